#pragma once
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace orvan {

// The learned/unlearned toggle of the player page: 60 by 24, fully rounded; blue with "已学" and
// the knob at the right when on, red with "未学" and the knob at the left when off. A tap asks for
// the opposite value; the page sets the value when the store has taken it.
class LearnStatusSwitch : public QWidget {
    Q_OBJECT
public:
    explicit LearnStatusSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr,
                               QColor active = QColor(0xFF4285FE), QColor inactive = QColor(0xFFE12A5B));
    bool value() const { return value_; }
    void setValue(bool value);
    // 0 (off) .. 1 (on) while the knob moves.
    qreal position() const { return position_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool value_;
    qreal position_;
    std::function<void(bool)> onChanged_;
    QColor active_;
    QColor inactive_;
    QVariantAnimation animation_;
};

} // namespace orvan
