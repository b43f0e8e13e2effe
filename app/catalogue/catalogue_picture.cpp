/*
 * Paints the catalogue's pictures with vector calls, mostly from positions given as fractions of
 * the picture's area. The widget's paintKind() hook and pixmap() both end in the static paint(),
 * which gets a grid from beginPicture(), draws the one case that matches the kind and restores the
 * painter. Plain outline icons draw with the pen and brush as they find them, while cases with
 * fixed colours set their own, so the order of setPen, setBrush and draw calls within a case
 * decides what is outlined and what is filled.
 */
#include "catalogue_picture.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvan {

CataloguePicture::CataloguePicture(Kind kind, QSize size, QWidget* parent, QColor color)
    : DrawnPicture(kind, size, parent, color) {
    // Mouse events pass through to what lies beneath, so a picture laid over something clickable
    // does not swallow the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPixmap CataloguePicture::pixmap(Kind kind, QSize size, const QColor& color) {
    QPixmap pm(size);
    // A new QPixmap has undefined contents, and most icons leave part of the box untouched, so it
    // must be cleared first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, kind, QRectF(QPointF(0, 0), QSizeF(size)), color);
    return pm;
}

void CataloguePicture::paint(QPainter& p, Kind kind, const QRectF& box, const QColor& color) {
    // Wide pictures (covers, the name plate) use the whole box; icons a centred square.
    const PictureGrid g = beginPicture(p, box, color);
    const qreal s = g.s;
    const auto at = [&g](qreal x, qreal y) { return g.at(x, y); };
    // There is no default case: a kind without a case of its own draws nothing.
    switch (kind) {
    case modeWords:
        p.drawRoundedRect(QRectF(at(0.28, 0.12), at(0.88, 0.78)), s * 0.08, s * 0.08);
        // The card behind shows only its left and bottom edges, so no line of it runs through the
        // front card.
        p.drawLine(at(0.16, 0.26), at(0.16, 0.88));
        p.drawLine(at(0.16, 0.88), at(0.72, 0.88));
        p.drawLine(at(0.42, 0.34), at(0.74, 0.34));
        p.drawLine(at(0.42, 0.5), at(0.74, 0.5));
        p.drawLine(at(0.42, 0.64), at(0.62, 0.64));
        break;
    case modeReading: {
        QPainterPath book;
        book.moveTo(at(0.5, 0.26));
        // The two pages mirror each other about x = 0.5 (0.38 and 0.62, 0.2 and 0.8, 0.08 and
        // 0.92), so change such values in pairs.
        book.cubicTo(at(0.38, 0.16), at(0.2, 0.16), at(0.08, 0.22));
        book.lineTo(at(0.08, 0.82));
        book.cubicTo(at(0.2, 0.76), at(0.38, 0.76), at(0.5, 0.86));
        book.cubicTo(at(0.62, 0.76), at(0.8, 0.76), at(0.92, 0.82));
        book.lineTo(at(0.92, 0.22));
        book.cubicTo(at(0.8, 0.16), at(0.62, 0.16), at(0.5, 0.26));
        p.drawPath(book);
        p.drawLine(at(0.5, 0.26), at(0.5, 0.86));
        break;
    }
    case modeLearning: {
        QPolygonF cap{at(0.5, 0.18), at(0.95, 0.38), at(0.5, 0.58), at(0.05, 0.38)};
        p.drawPolygon(cap);
        QPainterPath base;
        base.moveTo(at(0.24, 0.48));
        base.lineTo(at(0.24, 0.72));
        base.cubicTo(at(0.4, 0.84), at(0.6, 0.84), at(0.76, 0.72));
        base.lineTo(at(0.76, 0.48));
        p.drawPath(base);
        p.drawLine(at(0.88, 0.42), at(0.88, 0.7));
        break;
    }
    case modeTyping:
        p.drawRoundedRect(QRectF(at(0.06, 0.24), at(0.94, 0.78)), s * 0.08, s * 0.08);
        // Ten keys: x runs 0.2, 0.35, 0.5, 0.65, 0.8 and y is 0.38, then 0.52. A point is as large
        // as the pen is wide.
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 5; ++i)
                p.drawPoint(at(0.2 + i * 0.15, 0.38 + row * 0.14));
        p.drawLine(at(0.3, 0.66), at(0.7, 0.66));
        break;
    case modeCourses:
        p.drawRoundedRect(QRectF(at(0.06, 0.16), at(0.94, 0.72)), s * 0.08, s * 0.08);
        p.drawLine(at(0.3, 0.88), at(0.7, 0.88));
        // Set only after the screen is drawn; earlier, it would fill the screen as well as the
        // play mark.
        p.setBrush(color);
        p.drawPolygon(QPolygonF{at(0.42, 0.32), at(0.64, 0.44), at(0.42, 0.56)});
        break;
    case footerTitle: {
        // A logo mark and the name, filling the plate.
        const qreal h = box.height();
        // For a plate 200 by 40 the mark is 32 square, 4 below the top; the text then starts at 42
        // and has the remaining 158 of the width.
        const QRectF mark(box.left(), box.top() + h * 0.1, h * 0.8, h * 0.8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x42, 0x85, 0xFE));
        p.drawRoundedRect(mark, h * 0.2, h * 0.2);
        p.setPen(QPen(Qt::white, std::max<qreal>(1.5, h / 12)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark.adjusted(h * 0.2, h * 0.2, -h * 0.2, -h * 0.2));
        const QString name = QStringLiteral("Orvan English");
        const QRectF textBox(mark.right() + h * 0.25, box.top(), box.width() - mark.width() - h * 0.25, h);
        QFont f = p.font();
        f.setBold(true);
        // The whole name, never cut: the font shrinks until it fits the plate.
        for (int size = int(h * 0.56); size >= 8; --size) {
            // The size must be set before measuring, as the metrics describe the font they are
            // given. A plate 40 high tries 22 pixels first, then 21, and the first size that fits
            // ends the loop.
            f.setPixelSize(size);
            if (QFontMetricsF(f).horizontalAdvance(name) <= textBox.width()) break;
        }
        p.setFont(f);
        // The ring left a white pen behind; the name takes the caller's colour again.
        p.setPen(color);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, name);
        break;
    }
    case triangle: {
        p.setPen(Qt::NoPen);
        // Within these braces g is the gradient and hides the grid. The corners come from box
        // itself, so the shape spans the whole box, not a centred square.
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QColor(0x42, 0x85, 0xFE));
        g.setColorAt(1, QColor(0x42, 0x85, 0xFE, 60));
        p.setBrush(g);
        p.drawPolygon(QPolygonF{box.topLeft(), QPointF(box.right(), box.center().y()), box.bottomLeft()});
        break;
    }
    case circles:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x42, 0x85, 0xFE, 70));
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        // The inner disc lies over the outer one and their opacities combine: alpha 140 over 70
        // covers about 67 percent of the ground.
        p.setBrush(QColor(0x42, 0x85, 0xFE, 140));
        p.drawEllipse(QRectF(at(0.32, 0.32), at(0.68, 0.68)));
        break;
    case chevronLeft:
        // A polyline stays open, whereas drawPolygon would join the last point to the first and
        // turn the chevron into a triangle.
        p.drawPolyline(QPolygonF{at(0.62, 0.2), at(0.32, 0.5), at(0.62, 0.8)});
        break;
    case chevronDown:
        p.drawPolyline(QPolygonF{at(0.2, 0.36), at(0.5, 0.66), at(0.8, 0.36)});
        break;
    case arrowUp:
        p.drawPolyline(QPolygonF{at(0.22, 0.62), at(0.5, 0.34), at(0.78, 0.62)});
        break;
    case download:
        p.drawLine(at(0.5, 0.12), at(0.5, 0.64));
        p.drawPolyline(QPolygonF{at(0.28, 0.44), at(0.5, 0.66), at(0.72, 0.44)});
        p.drawPolyline(QPolygonF{at(0.14, 0.66), at(0.14, 0.86), at(0.86, 0.86), at(0.86, 0.66)});
        break;
    case filter:
        p.drawPolygon(QPolygonF{at(0.12, 0.18), at(0.88, 0.18), at(0.58, 0.54), at(0.58, 0.84),
                                at(0.42, 0.76), at(0.42, 0.54)});
        break;
    case classMusic:
        p.drawLine(at(0.38, 0.7), at(0.38, 0.18));
        p.drawLine(at(0.38, 0.18), at(0.8, 0.1));
        p.drawLine(at(0.8, 0.1), at(0.8, 0.62));
        p.setBrush(color);
        // This overload takes a centre and two radii. The head reaches from x = 0.16 to 0.4, just
        // past the stem at 0.38, so the two join.
        p.drawEllipse(at(0.28, 0.72), s * 0.12, s * 0.1);
        p.drawEllipse(at(0.7, 0.64), s * 0.12, s * 0.1);
        break;
    case classStudy:
        p.drawRoundedRect(QRectF(at(0.2, 0.1), at(0.8, 0.9)), s * 0.06, s * 0.06);
        p.drawLine(at(0.34, 0.32), at(0.66, 0.32));
        p.drawLine(at(0.34, 0.5), at(0.66, 0.5));
        p.drawLine(at(0.34, 0.68), at(0.54, 0.68));
        break;
    case readMark: {
        // A ribbon with a tick: this text has been read.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x42, 0x85, 0xFE));
        p.drawPolygon(
            QPolygonF{at(0.18, 0.06), at(0.82, 0.06), at(0.82, 0.94), at(0.5, 0.74), at(0.18, 0.94)});
        // The ribbon was filled without a pen, so the tick needs a new one: a tenth of s wide, but
        // at least 1.4, which takes over once s is below 14.
        p.setPen(QPen(Qt::white, std::max<qreal>(1.4, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{at(0.32, 0.4), at(0.46, 0.54), at(0.7, 0.28)});
        break;
    }
    case imageError:
        p.drawEllipse(QRectF(at(0.12, 0.12), at(0.88, 0.88)));
        p.drawLine(at(0.5, 0.28), at(0.5, 0.56));
        p.drawPoint(at(0.5, 0.7));
        break;
    case videoCover: {
        p.setPen(Qt::NoPen);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QColor(0x2B, 0x3A, 0x55));
        g.setColorAt(1, QColor(0x1B, 0x1B, 0x1C));
        p.setBrush(g);
        p.drawRect(box);
        // Sized by the shorter side, so the disc stays round and inside a box of any proportions:
        // 200 by 100 gives 36.
        const qreal d = std::min(box.width(), box.height()) * 0.36;
        const QRectF c(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
        p.setBrush(QColor(255, 255, 255, 50));
        p.drawEllipse(c);
        p.setBrush(QColor(255, 255, 255, 200));
        // The corners' x values 0.38, 0.38 and 0.74 average 0.5, so the triangle's centre of
        // gravity sits in the middle of the disc although its tip reaches further right.
        p.drawPolygon(QPolygonF{QPointF(c.left() + d * 0.38, c.top() + d * 0.28),
                                QPointF(c.left() + d * 0.74, c.center().y()),
                                QPointF(c.left() + d * 0.38, c.bottom() - d * 0.28)});
        break;
    }
    case logo: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x25, 0x25, 0x25));
        p.drawRect(box);
        const qreal d = std::min(box.width(), box.height()) * 0.4;
        const QRectF c(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
        p.setBrush(QColor(0x42, 0x85, 0xFE));
        p.drawRoundedRect(c, d * 0.25, d * 0.25);
        p.setPen(QPen(Qt::white, std::max<qreal>(1.5, d / 10)));
        p.setBrush(Qt::NoBrush);
        // Insetting by a quarter on each side leaves a ring half as wide as the blue square: 20 in
        // a square of 40.
        p.drawEllipse(c.adjusted(d * 0.25, d * 0.25, -d * 0.25, -d * 0.25));
        break;
    }
    case window:
        p.drawRoundedRect(QRectF(at(0.1, 0.16), at(0.9, 0.84)), s * 0.08, s * 0.08);
        p.drawLine(at(0.1, 0.34), at(0.9, 0.34));
        break;
    }
    // This function calls no save() itself: the restore pairs with the state beginPicture() saved,
    // so a case must leave by break and not by return.
    p.restore();
}

} // namespace orvan
