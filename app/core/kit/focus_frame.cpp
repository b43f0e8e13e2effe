#include "core/kit/focus_frame.h"

#include <QPainter>

namespace orvan {

FocusFrame::FocusFrame(QWidget* parent, int radius) : QWidget(parent), radius_(radius) {
    setObjectName(QStringLiteral("focusFrame"));
    // Never in the way of the pointer or the keyboard: the control under it keeps both.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void FocusFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius_, radius_);
}

} // namespace orvan
