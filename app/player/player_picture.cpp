/*
 * Draws the player's icons as shapes in one colour that scale with their box, and wraps one of
 * them in a tool button. paint does all the drawing, with points given as fractions of the box, x
 * to the right and y down. pixmap runs it on a transparent image and the button's paintEvent runs
 * it on the widget, so an icon has the same shape in both places. Changing a button's kind or
 * colour only stores the value and asks for a repaint.
 */
#include "player_picture.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace orvan {

QPixmap PlayerPicture::pixmap(Kind kind, int size, const QColor& color) {
    QPixmap pm(size, size);
    // A new pixmap starts with undefined contents, so it has to be cleared before the icon is
    // drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, kind, QRectF(0, 0, size, size), color);
    return pm;
}

void PlayerPicture::paint(QPainter& p, Kind kind, const QRectF& box, const QColor& color) {
    const PictureGrid g = beginPicture(p, box, color);
    const qreal s = g.s;
    const QRectF r = g.r;
    const auto at = [&g](qreal x, qreal y) { return g.at(x, y); };
    // Fills without an outline, then puts pen and brush back, because previous and next still draw
    // a line with the pen afterwards.
    const auto triangle = [&](QPointF a, QPointF b, QPointF c) {
        QPainterPath path;
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
        path.closeSubpath();
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
        p.restore();
    };
    // Several cases change the pen, brush or font and leave them so; the restore after the switch
    // undoes that, so a case has to end with break and not return.
    switch (kind) {
    case back: {
        QPainterPath path;
        path.moveTo(at(0.62, 0.2));
        path.lineTo(at(0.32, 0.5));
        path.lineTo(at(0.62, 0.8));
        p.drawPath(path);
        break;
    }
    case fullScreen:
    case exitFullScreen: {
        // Four corners pointing out (or in).
        const bool out = kind == fullScreen;
        // Each pair holds a point near the box's edge and one nearer the centre; the kind decides
        // which of them is the corner. The arms run along the axes for 0.9 of the distance to the
        // other point. At the top left, going out, the corner is at 0.18 and its arms reach 0.18 +
        // 0.22 * 0.9 = 0.378; going in, the corner is at 0.4 and they reach back to 0.202.
        const qreal a = 0.18, b = 0.4, c = 0.82, d = 0.6;
        const QList<std::pair<QPointF, QPointF>> corners{
            {at(a, a), at(b, b)}, {at(c, a), at(d, b)}, {at(a, c), at(b, d)}, {at(c, c), at(d, d)}};
        for (const auto& [edge, inner] : corners) {
            const QPointF corner = out ? edge : inner;
            const QPointF toward = out ? inner : edge;
            const qreal dx = (toward.x() - corner.x()) * 0.9, dy = (toward.y() - corner.y()) * 0.9;
            p.drawLine(corner, corner + QPointF(dx, 0));
            p.drawLine(corner, corner + QPointF(0, dy));
        }
        break;
    }
    case keyboard: {
        p.drawRoundedRect(QRectF(at(0.1, 0.26), at(0.9, 0.76)), s * 0.08, s * 0.08);
        // Eight keys as single points, each as large as the pen is wide, in columns from 0.24 to
        // 0.75 and rows at 0.4 and 0.53; the line below them is the space bar.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawPoint(at(0.24 + col * 0.17, 0.4 + row * 0.13));
        p.drawLine(at(0.32, 0.64), at(0.68, 0.64));
        break;
    }
    case fontSize: {
        QFont f = p.font();
        // Sized in pixels, not points, so the letter follows the box and not the screen's
        // resolution.
        f.setPixelSize(int(s * 0.7));
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case subtitles: {
        p.drawRoundedRect(QRectF(at(0.1, 0.2), at(0.9, 0.8)), s * 0.1, s * 0.1);
        p.drawLine(at(0.24, 0.5), at(0.5, 0.5));
        p.drawLine(at(0.58, 0.5), at(0.76, 0.5));
        p.drawLine(at(0.24, 0.64), at(0.4, 0.64));
        p.drawLine(at(0.48, 0.64), at(0.76, 0.64));
        break;
    }
    case episodes:
        // Three rows 0.22 apart, each a box 0.1 high with its line at the box's middle: the first
        // box spans 0.22 to 0.32 and its line is at 0.27.
        for (int i = 0; i < 3; ++i) {
            p.drawRect(QRectF(at(0.12, 0.22 + i * 0.22), at(0.24, 0.32 + i * 0.22)));
            p.drawLine(at(0.36, 0.27 + i * 0.22), at(0.88, 0.27 + i * 0.22));
        }
        break;
    case folderFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath path;
        path.moveTo(at(0.08, 0.22));
        path.lineTo(at(0.4, 0.22));
        path.lineTo(at(0.48, 0.32));
        path.lineTo(at(0.92, 0.32));
        path.lineTo(at(0.92, 0.8));
        path.lineTo(at(0.08, 0.8));
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case clock:
        p.drawEllipse(r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12));
        p.drawLine(at(0.5, 0.5), at(0.5, 0.28));
        p.drawLine(at(0.5, 0.5), at(0.66, 0.6));
        break;
    case playSmall:
    case playCircle: {
        // The ring needs the pen, so it is drawn before the pen is switched off for the filled
        // triangle.
        if (kind == playCircle) p.drawEllipse(r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Shrinks the triangle to fit inside the ring, while the shift of 0.04 to the right stays
        // unscaled. In the circle the left edge is at 0.5 - 0.112 + 0.04 = 0.428 and the tip at
        // 0.5 + 0.168 + 0.04 = 0.708.
        const qreal k = kind == playCircle ? 0.7 : 1.0;
        QPainterPath path;
        path.moveTo(at(0.5 - 0.16 * k + 0.04, 0.5 - 0.22 * k));
        path.lineTo(at(0.5 + 0.24 * k + 0.04, 0.5));
        path.lineTo(at(0.5 - 0.16 * k + 0.04, 0.5 + 0.22 * k));
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case loopOnce: {
        // A line with an arrow and a stop bar: play once.
        p.drawLine(at(0.14, 0.5), at(0.7, 0.5));
        p.drawLine(at(0.56, 0.36), at(0.7, 0.5));
        p.drawLine(at(0.56, 0.64), at(0.7, 0.5));
        p.drawLine(at(0.84, 0.3), at(0.84, 0.7));
        break;
    }
    case loopSingle:
    case loopSequence:
    case loopList: {
        // A loop of two arrows, with a "1", a dot list or a plain loop.
        const QRectF loop(at(0.12, 0.26), at(0.88, 0.74));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. These
        // cover 30 to 150 degrees at the top and 210 to 330 at the bottom, leaving a gap of 60
        // degrees at each side.
        p.drawArc(loop, 30 * 16, 120 * 16);
        p.drawArc(loop, 210 * 16, 120 * 16);
        p.drawLine(at(0.2, 0.26), at(0.3, 0.2));
        p.drawLine(at(0.8, 0.74), at(0.7, 0.8));
        QFont f = p.font();
        // The floor keeps the digit legible in small boxes: with s at 12 the product is cut to 4
        // and raised to 6.
        f.setPixelSize(std::max(6, int(s * 0.34)));
        f.setBold(true);
        p.setFont(f);
        if (kind == loopSingle) p.drawText(loop, Qt::AlignCenter, QStringLiteral("1"));
        if (kind == loopSequence) {
            p.drawLine(at(0.4, 0.44), at(0.6, 0.44));
            p.drawLine(at(0.4, 0.56), at(0.6, 0.56));
        }
        break;
    }
    case collect:
    case collectFilled: {
        // A five-pointed star, filled when collected.
        QPainterPath star;
        // Ten points 36 degrees apart, outer and inner in turn. The first angle is -90, which
        // points up because y grows downwards.
        for (int i = 0; i < 10; ++i) {
            const qreal radius = (i % 2 == 0 ? 0.42 : 0.18) * s;
            const qreal angle = (-90 + i * 36) * std::numbers::pi / 180.0;
            // The centre is lowered by 0.04 because a star reaches 0.42 above its centre but only
            // about 0.34 below it; after the shift both are about 0.38 from the middle of the box.
            const QPointF point(r.center().x() + radius * std::cos(angle),
                                r.center().y() + 0.04 * s + radius * std::sin(angle));
            if (i == 0)
                star.moveTo(point);
            else
                star.lineTo(point);
        }
        star.closeSubpath();
        if (kind == collectFilled) p.setBrush(color);
        p.drawPath(star);
        break;
    }
    case speaker: {
        QPainterPath body;
        body.moveTo(at(0.12, 0.38));
        body.lineTo(at(0.3, 0.38));
        body.lineTo(at(0.5, 0.2));
        body.lineTo(at(0.5, 0.8));
        body.lineTo(at(0.3, 0.62));
        body.lineTo(at(0.12, 0.62));
        body.closeSubpath();
        p.drawPath(body);
        // Both waves run from -60 to 60 degrees, so they open to the right, and both are centred
        // on the speaker's middle height of 0.5.
        p.drawArc(QRectF(at(0.46, 0.34), at(0.7, 0.66)), -60 * 16, 120 * 16);
        p.drawArc(QRectF(at(0.44, 0.2), at(0.88, 0.8)), -60 * 16, 120 * 16);
        break;
    }
    case translate: {
        p.drawRoundedRect(QRectF(at(0.1, 0.14), at(0.9, 0.86)), s * 0.12, s * 0.12);
        QFont f = p.font();
        f.setPixelSize(std::max(6, int(s * 0.5)));
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QString::fromUtf8("译"));
        break;
    }
    case play:
        triangle(at(0.3, 0.2), at(0.8, 0.5), at(0.3, 0.8));
        break;
    case pause:
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(at(0.26, 0.2), at(0.42, 0.8)), s * 0.04, s * 0.04);
        p.drawRoundedRect(QRectF(at(0.58, 0.2), at(0.74, 0.8)), s * 0.04, s * 0.04);
        p.restore();
        break;
    // The mirror image of next about the middle: 0.74 and 0.34 here are 0.26 and 0.66 there.
    case previous:
        triangle(at(0.74, 0.22), at(0.34, 0.5), at(0.74, 0.78));
        p.drawLine(at(0.26, 0.22), at(0.26, 0.78));
        break;
    case next:
        triangle(at(0.26, 0.22), at(0.66, 0.5), at(0.26, 0.78));
        p.drawLine(at(0.74, 0.22), at(0.74, 0.78));
        break;
    case window:
        p.drawRoundedRect(QRectF(at(0.12, 0.2), at(0.88, 0.8)), s * 0.08, s * 0.08);
        p.drawLine(at(0.12, 0.36), at(0.88, 0.36));
        break;
    }
    p.restore();
}

PlayerPictureButton::PlayerPictureButton(PlayerPicture::Kind kind, int size, const QString& tooltip,
                                         QWidget* parent)
    : QToolButton(parent), kind_(kind), size_(size) {
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard where it was instead of moving it to the button.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    // Leaves 6 pixels around the icon for the hover background: an icon of 20 makes a button of
    // 32.
    setFixedSize(size + 12, size + 12);
    setStyleSheet(
        QStringLiteral("QToolButton { border:none; background:transparent; }"
                       "QToolButton:hover { background: rgba(255,255,255,30); border-radius:6px; }"));
}

void PlayerPictureButton::setKind(PlayerPicture::Kind kind) {
    // Only the picture changes; a caller that swaps play for pause has to set a new tooltip
    // itself.
    kind_ = kind;
    update();
}

void PlayerPictureButton::setColor(const QColor& color) {
    color_ = color;
    update();
}

bool PlayerPictureButton::isGuardedKey(int key) {
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Tab:
        return true;
    default:
        return false;
    }
}

void PlayerPictureButton::paintEvent(QPaintEvent* e) {
    // The base paints first, so the hover background lies under the icon.
    QToolButton::paintEvent(e);
    QPainter p(this);
    PlayerPicture::paint(p, kind_, QRectF((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_),
                         color_);
}

void PlayerPictureButton::keyPressEvent(QKeyEvent* e) {
    // Accepted without reaching the base class: Space does not click the button, the arrows do not
    // move the focus to a neighbour, and the event does not climb to the parent widget. Other keys
    // keep the normal handling.
    if (isGuardedKey(e->key())) {
        e->accept();
        return;
    }
    QToolButton::keyPressEvent(e);
}

} // namespace orvan
