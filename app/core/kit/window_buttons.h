#pragma once
#include <QWidget>
#include <qcoro/qcorotask.h>

class QToolButton;

namespace orvan {

// The frameless window's own controls: minimise, maximise (a restore mark while the window is
// maximised) and close, 40 by 30 each; only Tab gives them the keyboard (a click never does).
// Every page that fills the window shows them in its top-right corner.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(QWidget* parent = nullptr);
    ~WindowButtons() override;

    QToolButton* minimizeButton() const { return minimize_; }
    QToolButton* maximizeButton() const { return maximize_; }
    QToolButton* closeButton() const { return close_; }
    // Whether the middle button shows the restore mark.
    bool showsRestore() const { return maximized_; }
    // Maximises a normal window, restores a maximised one (asks the window for its state).
    static QCoro::Task<void> toggleMaximized();

private:
    QToolButton* button(const QString& tooltip);
    void setMaximized(bool maximized);
    QCoro::Task<void> readState();

    QToolButton* minimize_;
    QToolButton* maximize_;
    QToolButton* close_;
    bool maximized_ = false;
    int listener_ = -1;
};

} // namespace orvan
