/*
 * Paints a checkable button as a pill with a round knob, both derived from the checked state and
 * the current size.
 */
#include "core/shell/toggle_switch.h"

#include <QPainter>

namespace orvan {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(0x00, 0x82, 0xF9) : QColor(0x4A, 0x4A, 0x4C));
    p.drawRoundedRect(QRectF(0, 0, width(), height()), height() / 2.0, height() / 2.0);
    p.setBrush(Qt::white);
    // Leaves 3 pixels around the knob: at 44 by 24 it is 18 wide, with its left edge at 3 when off
    // and 23 when on.
    const qreal d = height() - 6;
    p.drawEllipse(QRectF(isChecked() ? width() - d - 3 : 3, 3, d, d));
}

} // namespace orvan
