#pragma once
// A medium switch in filled style.
#include <QAbstractButton>

namespace orvan {

// A medium switch in filled style.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(44, 24); }

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace orvan
