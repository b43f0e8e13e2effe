#pragma once
// The keyboard's focus frame: a white 2-pixel rounded frame drawn over a control while the
// keyboard is on it, the same in dialogs, popups and pages.
#include <QWidget>

namespace orvan {

class FocusFrame : public QWidget {
    Q_OBJECT
public:
    // Drawn inside its own rectangle; the owner places it over what it frames and raises it.
    FocusFrame(QWidget* parent, int radius);
    int radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int radius_;
};

} // namespace orvan
