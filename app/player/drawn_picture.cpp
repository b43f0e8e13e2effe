/*
 * Gives drawn pictures their common frame: beginPicture prepares the painter and the square, and
 * the widget keeps kind, colour and angle. Each setter stores its value and asks for a repaint;
 * paintEvent then applies the rotation and leaves the drawing to the subclass's paintKind.
 */
#include "drawn_picture.h"

#include <QPainter>

namespace orvan {

PictureGrid beginPicture(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    PictureGrid g;
    // A 40 by 24 box gives a side of 24 and a square starting at x = 8. The pen is then 24 / 12 =
    // 2 wide; below a side of 14.4 it stays at 1.2.
    g.s = std::min(box.width(), box.height());
    g.r = QRectF(box.center().x() - g.s / 2, box.center().y() - g.s / 2, g.s, g.s);
    p.setPen(QPen(color, std::max<qreal>(1.2, g.s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    return g;
}

DrawnPicture::DrawnPicture(int kind, QSize size, QWidget* parent, QColor color)
    : QWidget(parent), kind_(kind), color_(color) {
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void DrawnPicture::setKindValue(int kind) {
    kind_ = kind;
    update();
}

void DrawnPicture::setColor(const QColor& color) {
    color_ = color;
    update();
}

void DrawnPicture::setRotation(qreal degrees) {
    rotation_ = degrees;
    update();
}

void DrawnPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (rotation_ != 0) {
        // The painter applies the last transform first: the centre moves to the origin, the
        // picture turns, and the centre moves back.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(rotation_);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    paintKind(p, kind_, QRectF(rect()), color_);
}

} // namespace orvan
