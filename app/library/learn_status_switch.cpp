/*
 * Draws a two-state switch and reports taps and key presses without changing its own value. The
 * callback receives the value asked for, and the owner answers with setValue, which alone changes
 * value_ and slides the knob. The animation drives position_, from which paintEvent takes both the
 * colour and the knob's place.
 */
#include "learn_status_switch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace orvan {

LearnStatusSwitch::LearnStatusSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent,
                                     QColor active, QColor inactive)
    : QWidget(parent), value_(value), position_(value ? 1 : 0), onChanged_(std::move(onChanged)),
      active_(active), inactive_(inactive) {
    setFixedSize(60, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QString::fromUtf8("学习状态"));
    animation_.setDuration(200);
    animation_.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toReal();
        update();
    });
}

// Does not call onChanged_, so the owner can set the value from inside the callback without a
// loop.
void LearnStatusSwitch::setValue(bool value) {
    if (value == value_) return;
    value_ = value;
    animation_.stop();
    // Starts from where the knob is now, so a change in mid-slide turns back without a jump.
    animation_.setStartValue(position_);
    animation_.setEndValue(value ? 1.0 : 0.0);
    animation_.start();
}

void LearnStatusSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Blends channel by channel: position 0 gives the inactive colour, 1 the active one.
    const QColor fill =
        QColor::fromRgbF(inactive_.redF() + (active_.redF() - inactive_.redF()) * position_,
                         inactive_.greenF() + (active_.greenF() - inactive_.greenF()) * position_,
                         inactive_.blueF() + (active_.blueF() - inactive_.blueF()) * position_);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const qreal knob = 18;
    const qreal gap = (height() - knob) / 2.0;
    // At 60 by 24 the gap is 3, so x runs from 3 to 3 + 36 = 39, and the knob ends at 57, again 3
    // from the edge.
    const qreal x = gap + (width() - knob - 2 * gap) * position_;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, gap, knob, knob));
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The label follows value_ and changes at once, while the knob is still moving; its box lies
    // on the side the knob leaves free.
    if (value_)
        p.drawText(QRectF(6, 0, width() - knob - 8, height()), Qt::AlignCenter, QString::fromUtf8("已学"));
    else
        p.drawText(QRectF(knob + 4, 0, width() - knob - 10, height()), Qt::AlignCenter,
                   QString::fromUtf8("未学"));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 160), 1));
        // The half-pixel inset keeps the one-pixel outline inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

void LearnStatusSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the switch asks for nothing, so a press can be taken back by dragging
    // away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onChanged_)
        onChanged_(!value_);
}

void LearnStatusSwitch::keyPressEvent(QKeyEvent* event) {
    // Only a focused switch takes Space; the page's keys stay the player's otherwise.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && onChanged_) {
        onChanged_(!value_);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace orvan
