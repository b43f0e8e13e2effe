#pragma once
// What every picture drawn in code shares: a widget of a fixed size that paints one kind of
// picture in one colour, and the centred square, grid and outline pen each drawing starts from.
#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace orvan {

// The centred square of a picture's box: its side and a point given in fractions of it.
struct PictureGrid {
    qreal s = 0;
    QRectF r;
    QPointF at(qreal x, qreal y) const { return QPointF(r.left() + x * s, r.top() + y * s); }
};

// Saves the painter (the drawing restores it), turns on antialiasing and sets the round outline
// pen whose width follows the size, with no brush; answers the square the drawing fills.
PictureGrid beginPicture(QPainter& p, const QRectF& box, const QColor& color);

// The widget of a picture family: the family's enumeration travels as an int and the family
// draws it in paintKind.
class DrawnPicture : public QWidget {
public:
    void setColor(const QColor& color);
    // Turns the picture about its centre (a chevron that opens and closes).
    void setRotation(qreal degrees);

protected:
    DrawnPicture(int kind, QSize size, QWidget* parent, QColor color);
    void setKindValue(int kind);
    virtual void paintKind(QPainter& p, int kind, const QRectF& r, const QColor& color) const = 0;
    void paintEvent(QPaintEvent*) override;

private:
    int kind_;
    QColor color_;
    qreal rotation_ = 0;
};

} // namespace orvan
