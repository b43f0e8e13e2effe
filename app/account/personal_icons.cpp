#include "personal_icons.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace orvan {

QPixmap PersonalIcons::pixmap(PersonalIcon icon, int size, const QColor& color) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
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
        for (int i = 0; i < 10; ++i) {
            const qreal r = i % 2 == 0 ? 9.5 : 4.2;
            const qreal a = M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * std::cos(a), 12.8 - r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    }
    return pm;
}

} // namespace orvan
