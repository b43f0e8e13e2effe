/*
 * Draws small icons with QPainter, and a speaker widget that animates one of them. Coordinates are
 * fractions of the requested size, so one set of shapes serves all sizes, with a lower limit on
 * line width to keep small icons readable. SpeakerIcon keeps a frame number that its timer
 * advances while playing, and each repaint turns that number into a count of sound waves.
 */
#include "translation_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace orvan {
namespace {

// A new pixmap has undefined contents, so it must be cleared before anything is drawn with
// transparency around it.
QPixmap canvas(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

// Ten points, 36 degrees apart from the top, alternate between the outer and inner radius. The
// centre sits 4% low because the two bottom tips reach less far than the top one: at size 100 the
// star spans about 8 to 91 in height.
QPainterPath star(qreal size) {
    QPainterPath path;
    const qreal cx = size / 2, cy = size / 2 + size * 0.04, outer = size * 0.46, inner = size * 0.19;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? inner : outer;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

QPixmap TranslationPictures::pixmap(TranslationPicture picture, int size, const QColor& color) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (picture) {
    case TranslationPicture::collectOff:
        // The width stops shrinking at 1.5: size 28 gives 2, while size 14 would give 1 and gets
        // 1.5.
        p.setPen(QPen(color, std::max(1.5, s / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(star(s));
        break;
    case TranslationPicture::collectOn:
        // The filled star has a fixed colour; the color argument has no effect here.
        p.setPen(QPen(QColor(0xFF, 0xC1, 0x07), std::max(1.5, s / 14), Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(QColor(0xFF, 0xC1, 0x07));
        p.drawPath(star(s));
        break;
    case TranslationPicture::ranking: {
        // Three bars of a podium, the middle one highest.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const qreal w = s * 0.24;
        // All three bars end at 0.9 of the size, so a change to a top needs the matching change to
        // the height.
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.5, w, s * 0.4), 1.5, 1.5);
        p.drawRoundedRect(QRectF(s * 0.38, s * 0.18, w, s * 0.72), 1.5, 1.5);
        p.drawRoundedRect(QRectF(s * 0.66, s * 0.36, w, s * 0.54), 1.5, 1.5);
        break;
    }
    case TranslationPicture::level: {
        // Rising steps.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int i = 0; i < 3; ++i) {
            // Heights of 0.28, 0.54 and 0.80 are measured up from a foot line at 0.9.
            const qreal h = s * (0.28 + 0.26 * i);
            p.drawRoundedRect(QRectF(s * (0.1 + 0.28 * i), s * 0.9 - h, s * 0.24, h), 1.5, 1.5);
        }
        break;
    }
    case TranslationPicture::dragHandle:
        p.setPen(QPen(color, std::max(1.5, s / 12), Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const qreal y = s * (0.3 + 0.2 * i);
            p.drawLine(QPointF(s * 0.22, y), QPointF(s * 0.78, y));
        }
        break;
    case TranslationPicture::chevronRight:
    case TranslationPicture::chevronDown: {
        p.setPen(QPen(color, std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        // The two chevrons are the same shape with x and y swapped.
        if (picture == TranslationPicture::chevronRight) {
            path.moveTo(s * 0.38, s * 0.22);
            path.lineTo(s * 0.66, s * 0.5);
            path.lineTo(s * 0.38, s * 0.78);
        } else {
            path.moveTo(s * 0.22, s * 0.38);
            path.lineTo(s * 0.5, s * 0.66);
            path.lineTo(s * 0.78, s * 0.38);
        }
        p.drawPath(path);
        break;
    }
    }
    return pm;
}

QPixmap TranslationPictures::speaker(int size, const QColor& color, int waves) {
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath body;
    body.moveTo(s * 0.1, s * 0.38);
    body.lineTo(s * 0.28, s * 0.38);
    body.lineTo(s * 0.5, s * 0.18);
    body.lineTo(s * 0.5, s * 0.82);
    body.lineTo(s * 0.28, s * 0.62);
    body.lineTo(s * 0.1, s * 0.62);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, std::max(1.2, s / 14), Qt::SolidLine, Qt::RoundCap));
    // Counts above three are cut to three, and zero or less draws the body alone.
    for (int i = 0; i < waves && i < 3; ++i) {
        const qreal r = s * (0.14 + 0.13 * i);
        const QRectF arc(s * 0.5 - r, s * 0.5 - r, 2 * r, 2 * r);
        // Angles are in sixteenths of a degree: from -45 over 90 degrees, a quarter circle opening
        // to the right.
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
    return pm;
}

SpeakerIcon::SpeakerIcon(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    timer_ = new QTimer(this);
    timer_->setInterval(220);
    connect(timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % 3;
        update();
    });
}

void SpeakerIcon::setPlaying(bool playing) {
    // Repeated calls with the same value must not restart the animation, as callers may repeat the
    // state on each update.
    if (playing_ == playing) return;
    playing_ = playing;
    frame_ = 0;
    if (playing)
        timer_->start();
    else
        timer_->stop();
    update();
}

void SpeakerIcon::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

void SpeakerIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Frames 0, 1 and 2 show one, two and three waves; at rest all three are shown.
    p.drawPixmap(0, 0, TranslationPictures::speaker(size_, color_, playing_ ? frame_ + 1 : 3));
}

} // namespace orvan
