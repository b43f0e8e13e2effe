/*
 * Draws the player icons as vector shapes and keeps the finished pixmaps in one cache for the
 * whole process. A request becomes a key of icon, size and colour; on a miss, a painter scaled
 * from the grid to the wanted size draws the shapes once. Calls belong on the GUI thread while the
 * application object lives, because QPixmap needs both and the cache has no lock.
 */
#include "player_icons.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace orvan {
namespace {

// Every icon is drawn on a 24 x 24 grid and scaled.
void draw(QPainter& p, PlayerIcon icon, const QColor& color) {
    // The width is in grid units, so strokes grow with the icon: 4 logical pixels at size 48.
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    switch (icon) {
    case PlayerIcon::previous: {
        p.drawRect(QRectF(5, 5, 2.4, 14));
        p.drawPolygon(QPolygonF({QPointF(19, 5), QPointF(19, 19), QPointF(8.5, 12)}));
        break;
    }
    case PlayerIcon::next: {
        p.drawRect(QRectF(16.6, 5, 2.4, 14));
        p.drawPolygon(QPolygonF({QPointF(5, 5), QPointF(5, 19), QPointF(15.5, 12)}));
        break;
    }
    case PlayerIcon::play:
        p.drawPolygon(QPolygonF({QPointF(7, 4.5), QPointF(7, 19.5), QPointF(19.5, 12)}));
        break;
    case PlayerIcon::pause:
        p.drawRoundedRect(QRectF(6, 5, 4, 14), 1, 1);
        p.drawRoundedRect(QRectF(14, 5, 4, 14), 1, 1);
        break;
    case PlayerIcon::singlePause: {
        // A sentence (two lines) followed by a pause mark.
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        p.drawLine(QPointF(3, 8), QPointF(12, 8));
        p.drawLine(QPointF(3, 13), QPointF(10, 13));
        p.drawLine(QPointF(3, 18), QPointF(12, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(14.5, 7, 2.8, 12), 0.8, 0.8);
        p.drawRoundedRect(QRectF(19.2, 7, 2.8, 12), 0.8, 0.8);
        break;
    }
    case PlayerIcon::loopOne: {
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        QPainterPath loop;
        loop.moveTo(6, 16.5);
        loop.lineTo(5, 16.5);
        // Degrees run counter-clockwise from three o'clock: 270 is the bottom (5, 16.5), and -180
        // sweeps clockwise over the left side to the top (5, 7.5).
        loop.arcTo(QRectF(2.5, 7.5, 5, 9), 270, -180);
        loop.lineTo(18, 7.5);
        p.drawPath(loop);
        QPainterPath back;
        back.moveTo(18, 7.5);
        back.lineTo(19, 7.5);
        back.arcTo(QRectF(16.5, 7.5, 5, 9), 90, -180);
        back.lineTo(8, 16.5);
        p.drawPath(back);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(15.5, 4.5), QPointF(19, 7.5), QPointF(15.5, 10.5)}));
        p.drawPolygon(QPolygonF({QPointF(8.5, 13.5), QPointF(5, 16.5), QPointF(8.5, 19.5)}));
        QFont font = QGuiApplication::font();
        // Pixels are grid units under the painter's scale, so the digit grows with the loop.
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(8, 8.5, 8, 7), Qt::AlignCenter, QStringLiteral("1"));
        break;
    }
    case PlayerIcon::slowToFast:
        // Three bars rising from left to right.
        p.drawRoundedRect(QRectF(4, 14, 4, 6), 1, 1);
        // Top plus height is 20 for each bar, which keeps them on one baseline.
        p.drawRoundedRect(QRectF(10, 9.5, 4, 10.5), 1, 1);
        p.drawRoundedRect(QRectF(16, 4, 4, 16), 1, 1);
        break;
    case PlayerIcon::volume: {
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(7, 9), QPointF(12, 4.5), QPointF(12, 19.5),
                                 QPointF(7, 15), QPointF(3, 15)}));
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        // drawArc counts in sixteenths of a degree, unlike arcTo: this spans -60 to 60 degrees,
        // bulging right.
        p.drawArc(QRectF(9, 8, 8, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(8, 4.5, 13, 15), -60 * 16, 120 * 16);
        break;
    }
    }
}

} // namespace

QPixmap PlayerIcons::pixmap(PlayerIcon icon, int size, const QColor& color) {
    // The bar asks for its icons at every position event; each is drawn once.
    // Emptied while the application object still exists, never during static destruction.
    static QHash<QString, QPixmap>* cache = [] {
        auto* c = new QHash<QString, QPixmap>;
        // Only the entries are dropped; the hash itself stays allocated.
        qAddPostRoutine([] { cache->clear(); });
        return c;
    }();
    // rgba() includes the alpha, so two opacities of one colour get separate entries.
    const QString key = QStringLiteral("%1/%2/%3").arg(int(icon)).arg(size).arg(color.rgba());
    if (auto it = cache->constFind(key); it != cache->constEnd()) return *it;
    const qreal ratio = 2.0;
    QPixmap pm(int(size * ratio), int(size * ratio));
    pm.fill(Qt::transparent);
    // Set before the painter opens, so that it works in logical pixels: size 24 has 48 device
    // pixels a side.
    pm.setDevicePixelRatio(ratio);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p, icon, color);
    // Painting ends before the pixmap is shared; copying it while a painter is active would force
    // a deep copy.
    p.end();
    cache->insert(key, pm);
    return pm;
}

} // namespace orvan
