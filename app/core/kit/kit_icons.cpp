/*
 * Paints small icons into pixmaps with QPainter and animates a busy arc as a widget.
 * KitIcons::pixmap() keeps no state between calls: it prepares a transparent pixmap for the
 * screen's pixel density, sets up one pen and scale, and lets a switch draw the shape. ArcSpinner
 * works through its angle: the timer advances angle_ and asks for a repaint, and paintEvent()
 * turns the angle into an arc. The show and hide events start and stop that timer, so the
 * constructor only prepares it.
 */
#include "core/kit/kit_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace orvan {

QPixmap KitIcons::pixmap(KitIcon icon, int size, const QColor& color) {
    // The ratio is the application's, not that of one window. Size 20 at a ratio of 1.5 gives a
    // pixmap of 30 by 30 device pixels that still counts as 20 by 20 in layouts.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    // Must come before the painter is created: the painter then works in logical units, and the
    // scale below needs no knowledge of the pixel density.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0); // every icon is drawn on a 24 by 24 grid
    // The pen width is in grid units and scales with the icon: at size 12 the factor is 0.5 and
    // the stroke is 1 logical pixel wide.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // There is no default branch, so a KitIcon value added without a case here comes back as an
    // empty transparent pixmap.
    switch (icon) {
    case KitIcon::service: // headset
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so 0
        // to 180 * 16 is the upper half.
        p.drawArc(QRectF(4, 3, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(3, 11, 4, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(17, 11, 4, 7), 1.5, 1.5);
        p.drawLine(QPointF(19, 18), QPointF(19, 20));
        p.drawLine(QPointF(19, 20), QPointF(14, 21));
        break;
    case KitIcon::settings: { // gear
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            // Each tooth starts from the unrotated grid. Without save and restore the translations
            // and rotations would add up from one tooth to the next.
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            // Drawn around the moved origin, the tooth runs from radius 7, where the rim below
            // lies, out to 9.5.
            p.drawLine(QPointF(0, -7), QPointF(0, -9.5));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 7, 7);
        break;
    }
    case KitIcon::checkCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The circled tick shares the plain tick's stroke, so these two cases must stay next to
        // each other in this order.
        [[fallthrough]];
    case KitIcon::check:
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    case KitIcon::error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        // The brush is set after the ring is drawn, so the ring stays hollow and just the dot is
        // filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16.5), 0.8, 0.8);
        break;
    case KitIcon::cancel:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        break;
    case KitIcon::close:
    case KitIcon::windowClose:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case KitIcon::arrowRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case KitIcon::person:
        // This icon is a solid shape: without a pen, no outline widens the head and shoulders.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 8), 4.5, 4.5);
        // The upper half of an ellipse 17 wide and 16 high, closed by a flat edge at y = 21.5.
        p.drawPie(QRectF(3.5, 13.5, 17, 16), 0, 180 * 16);
        break;
    case KitIcon::refresh:
        // Starts at 30 degrees and sweeps 300, which leaves a gap of 60 degrees on the right. The
        // arrowhead's corner at (18.8, 8.2) sits close to the arc's start.
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 30 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(19, 3.5), QPointF(18.8, 8.2), QPointF(14.2, 8)}));
        break;
    case KitIcon::minimize:
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case KitIcon::maximize:
        p.drawRect(QRectF(6, 6, 12, 12));
        break;
    case KitIcon::restore:
        p.drawRect(QRectF(5, 9, 10, 10));
        // Only the edges of the rear window that the front one leaves visible: the line begins on
        // the front square's top edge and ends on its right edge.
        p.drawPolyline(
            QPolygonF({QPointF(9, 9), QPointF(9, 5), QPointF(19, 5), QPointF(19, 15), QPointF(15, 15)}));
        break;
    case KitIcon::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case KitIcon::resource: // folder
        p.drawPolyline(QPolygonF({QPointF(3, 19), QPointF(3, 5), QPointF(9, 5), QPointF(11, 7.5),
                                  QPointF(21, 7.5), QPointF(21, 19), QPointF(3, 19)}));
        p.drawLine(QPointF(3, 10.5), QPointF(21, 10.5));
        break;
    case KitIcon::association: // linked nodes
        p.drawEllipse(QPointF(6, 12), 3, 3);
        p.drawEllipse(QPointF(18, 6), 3, 3);
        p.drawEllipse(QPointF(18, 18), 3, 3);
        // The end points lie on the circles' rims: (8.7, 10.7) is 2.7 and 1.3 away from the centre
        // (6, 12), about 3 in all, which is the radius.
        p.drawLine(QPointF(8.7, 10.7), QPointF(15.3, 7.3));
        p.drawLine(QPointF(8.7, 13.3), QPointF(15.3, 16.7));
        break;
    case KitIcon::courseware: // open book
        // One unbroken stroke goes round both pages, returns to (12, 7) and ends with the spine
        // down to (12, 20).
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(7, 5), QPointF(3, 5), QPointF(3, 18),
                                  QPointF(7, 18), QPointF(12, 20), QPointF(17, 18), QPointF(21, 18),
                                  QPointF(21, 5), QPointF(17, 5), QPointF(12, 7), QPointF(12, 20)}));
        break;
    case KitIcon::cleanup: // broom-like sweep
        p.drawLine(QPointF(14, 3), QPointF(10, 12));
        p.drawPolyline(
            QPolygonF({QPointF(5, 12), QPointF(15, 12), QPointF(17, 21), QPointF(3, 21), QPointF(5, 12)}));
        break;
    case KitIcon::exportFile:
        p.drawPolyline(QPolygonF({QPointF(4, 14), QPointF(4, 20), QPointF(20, 20), QPointF(20, 14)}));
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7.5, 8.5), QPointF(12, 4), QPointF(16.5, 8.5)}));
        break;
    case KitIcon::bug:
        p.drawEllipse(QRectF(7, 7, 10, 13));
        p.drawLine(QPointF(7, 12), QPointF(3, 11));
        p.drawLine(QPointF(17, 12), QPointF(21, 11));
        p.drawLine(QPointF(7, 16), QPointF(3, 18));
        p.drawLine(QPointF(17, 16), QPointF(21, 18));
        p.drawLine(QPointF(9, 7), QPointF(7, 3));
        p.drawLine(QPointF(15, 7), QPointF(17, 3));
        break;
    case KitIcon::view:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // The two lids are arcs of ellipses shifted by 4 units, mirrored about y = 12: the upper
        // one peaks at y = 5, the lower one at y = 19.
        p.drawArc(QRectF(2, 5, 20, 18), 20 * 16, 140 * 16);
        p.drawArc(QRectF(2, 1, 20, 18), 200 * 16, 140 * 16);
        break;
    case KitIcon::remove:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9, 3), QPointF(15, 3), QPointF(15, 6)}));
        break;
    case KitIcon::imageMissing:
        p.drawRect(QRectF(3, 4, 18, 16));
        p.drawPolyline(
            QPolygonF({QPointF(3, 17), QPointF(9, 11), QPointF(13, 15), QPointF(16, 12), QPointF(21, 17)}));
        p.drawLine(QPointF(3, 21), QPointF(21, 3));
        break;
    case KitIcon::emptyBox:
        p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(6, 4), QPointF(18, 4), QPointF(21, 11),
                                  QPointF(21, 20), QPointF(3, 20), QPointF(3, 11)}));
        p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(9, 11), QPointF(10, 14), QPointF(14, 14),
                                  QPointF(15, 11), QPointF(21, 11)}));
        break;
    case KitIcon::logo: { // a speech bubble with the letter O
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(2, 3, 20, 15), 5, 5);
        p.drawPolygon(QPolygonF({QPointF(6.5, 16), QPointF(6, 22), QPointF(12.5, 16)}));
        // The ring has a fixed near-black colour whatever the caller passes, so it stands out only
        // on a lighter bubble.
        p.setPen(QPen(QColor(0x12, 0x12, 0x12), 2.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 10.5), 4, 4);
        break;
    }
    }
    return pm;
}

// The timer is a child of the widget and goes with it. It is not started here; showEvent() does
// that.
ArcSpinner::ArcSpinner(int size, qreal penWidth, const QColor& color, qreal inset, QWidget* parent,
                       int stepMs)
    : QWidget(parent), penWidth_(penWidth), color_(color), inset_(inset), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    timer_->setInterval(stepMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees make a turn, 960 ms at the default 80 ms. The remainder keeps
        // the angle between 0 and 330.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

// Starting a timer that already runs merely restarts it, so repeated show events do not speed up
// the arc.
void ArcSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void ArcSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void ArcSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color_, penWidth_, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles grow counter-clockwise, so the minus sign makes the arc turn clockwise. The
    // sweep of 270 degrees leaves a quarter open. The inset must be at least half the pen width,
    // or the widget's edge cuts the stroke.
    p.drawArc(QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_), -angle_ * 16, 270 * 16);
}

} // namespace orvan
