/*
 * Draws small icons as vector shapes when asked for, instead of loading image files. Both public
 * functions work alike: they take a transparent pixmap at the device pixel ratio, open a painter
 * on it, scale that painter so that 24 units span the requested size, then stroke or fill shapes
 * in those units. Nothing is cached between calls, so each call paints a new picture.
 */
#include "personal_icons.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace orvan {

namespace {
// A clear picture of the size at the screen's pixel ratio.
QPixmap canvas(int size) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The backing store is in device pixels: size 20 at ratio 1.5 gives 30 by 30.
    QPixmap pm(QSize(size, size) * dpr);
    // Must come before a painter opens, so that drawing uses logical units; otherwise the icon
    // would fill only a corner on a dense screen.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until filled.
    pm.fill(Qt::transparent);
    return pm;
}

// Paints on the picture in the 24 by 24 grid the icons are drawn on.
void onGrid(QPainter& p, int size) {
    p.setRenderHint(QPainter::Antialiasing);
    // The scale applies to pen widths too: at size 12 a pen of 2.0 comes out one logical pixel
    // wide.
    p.scale(size / 24.0, size / 24.0);
}
} // namespace

QPixmap PersonalIcons::pixmap(PersonalIcon icon, int size, const QColor& color) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    onGrid(p, size);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // There is no default case, so an enumerator added without one yields an empty transparent
    // picture.
    switch (icon) {
    case PersonalIcon::edit: // a pencil over a line
        p.drawPolygon(QPolygonF(
            {QPointF(5, 19), QPointF(5.5, 15), QPointF(15.5, 5), QPointF(19, 8.5), QPointF(9, 18.5)}));
        p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
        p.drawLine(QPointF(12, 21), QPointF(20, 21));
        break;
    case PersonalIcon::phone: // a handset seen from the front
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2, 2);
        p.drawLine(QPointF(10.5, 18), QPointF(13.5, 18));
        break;
    case PersonalIcon::calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        break;
    case PersonalIcon::history: // a clock face
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case PersonalIcon::star: {
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between the outer and inner radius, starting
        // straight up. The sine is subtracted because y grows downwards: i = 0 gives (12, 3.3) and
        // i = 5 gives (12, 17).
        for (int i = 0; i < 10; ++i) {
            const qreal r = i % 2 == 0 ? 9.5 : 4.2;
            const qreal a = M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * std::cos(a), 12.8 - r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case PersonalIcon::modeAll:
        // The remainder picks the column and the integer quotient the row: i = 3 lands at (13,
        // 13), two units from its neighbours.
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(4 + (i % 2) * 9, 4 + (i / 2) * 9, 7, 7), 1.5, 1.5);
        break;
    case PersonalIcon::word3000:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 14), 2, 2);
        for (qreal x : {7.0, 17.0})
            p.drawLine(QPointF(x, 5), QPointF(x, 19));
        p.drawLine(QPointF(3.5, 12), QPointF(7, 12));
        p.drawLine(QPointF(17, 12), QPointF(20.5, 12));
        break;
    case PersonalIcon::bigRead:
        // One stroke runs round both pages back to the top of the spine, and its last segment
        // draws the spine.
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(8, 5), QPointF(3, 5), QPointF(3, 18),
                                  QPointF(8, 18), QPointF(12, 20), QPointF(16, 18), QPointF(21, 18),
                                  QPointF(21, 5), QPointF(16, 5), QPointF(12, 7), QPointF(12, 20)}));
        break;
    case PersonalIcon::orvanLearn:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        // Set only after the circle is drawn, so the ring stays hollow and just the triangle is
        // filled.
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(10, 8.5), QPointF(16, 12), QPointF(10, 15.5)}));
        break;
    case PersonalIcon::down:
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        break;
    case PersonalIcon::eye:
        p.drawPolygon(QPolygonF({QPointF(2.5, 12), QPointF(7, 7), QPointF(12, 5.5), QPointF(17, 7),
                                 QPointF(21.5, 12), QPointF(17, 17), QPointF(12, 18.5), QPointF(7, 17)}));
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    case PersonalIcon::left:
        p.drawPolyline(QPolygonF({QPointF(15, 6), QPointF(9, 12), QPointF(15, 18)}));
        break;
    case PersonalIcon::right:
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
        break;
    }
    return pm;
}

QPixmap PersonalIcons::classMark(bool music, int size) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    onGrid(p, size);
    p.setPen(Qt::NoPen);
    p.setBrush(music ? QColor(0xFF, 0x6B, 0x9A) : QColor(0x3C, 0xC8, 0x8C));
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (music) {
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(9, 16.5), 2.4, 2);
        p.drawEllipse(QPointF(16, 15), 2.4, 2);
        p.setBrush(Qt::NoBrush);
        // The stems start just inside the right edge of each head (9 + 2.4 = 11.4, stem at 11.2),
        // so they join without a gap.
        p.drawPolyline(
            QPolygonF({QPointF(11.2, 16.5), QPointF(11.2, 7.5), QPointF(18.2, 6), QPointF(18.2, 15)}));
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(9, 6.5), QPointF(6, 6.5), QPointF(6, 16.5),
                                  QPointF(9, 16.5), QPointF(12, 18), QPointF(15, 16.5), QPointF(18, 16.5),
                                  QPointF(18, 6.5), QPointF(15, 6.5), QPointF(12, 8), QPointF(12, 18)}));
    }
    return pm;
}

} // namespace orvan
