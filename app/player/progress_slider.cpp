/*
 * Maps a value between 0 and maximum_ to an x on the track and back; painting and mouse input
 * share these two conversions, so the thumb lands where the click was. A left press moves value_
 * at once and emits dragStarted, moves emit changed while pressed_ is set, and the release emits
 * dragEnded. Values set through setRange emit nothing.
 */
#include "progress_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvan {

ProgressSlider::ProgressSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(30);
    setCursor(Qt::PointingHandCursor);
}

void ProgressSlider::setRange(qint64 maximum, qint64 value) {
    // xForValue divides by the maximum, so it never drops below 1, even for an empty medium.
    maximum_ = std::max<qint64>(maximum, 1);
    value_ = std::clamp<qint64>(value, 0, maximum_);
    update();
}

void ProgressSlider::setBufferedFraction(double fraction) {
    shape_.bufferedFraction = fraction;
    update();
}

QRectF ProgressSlider::trackRect() const {
    const qreal left = kInset;
    // The inset of 8 on both sides leaves room for the thumb's radius at either end; the span
    // stays at least 1 because valueForX divides by it.
    const qreal span = std::max<qreal>(width() - 2 * kInset, 1);
    return QRectF(left, std::floor(height() / 2.0), span, 1);
}

qreal ProgressSlider::xForValue(qint64 value) const {
    const QRectF track = trackRect();
    return track.left() + track.width() * double(std::clamp<qint64>(value, 0, maximum_)) / double(maximum_);
}

qint64 ProgressSlider::valueForX(qreal x) const {
    const QRectF track = trackRect();
    // Positions beyond the track count as its ends. In a widget 216 wide the track runs from 8 to
    // 208, so x = 58 gives 0.25, or 250 of 1000.
    const double fraction = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    return qint64(std::llround(fraction * double(maximum_)));
}

void ProgressSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal thumbX = xForValue(value_);
    shape_.paint(painter, trackRect(), thumbX, activeColor(), inactiveColor());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(thumbX, trackRect().center().y()), kThumbRadius, kThumbRadius);
}

void ProgressSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    value_ = valueForX(event->position().x());
    update();
    Q_EMIT dragStarted(value_);
}

void ProgressSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    value_ = valueForX(event->position().x());
    update();
    Q_EMIT changed(value_);
}

void ProgressSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button in mid-drag leaves the drag running.
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    value_ = valueForX(event->position().x());
    update();
    Q_EMIT dragEnded(value_);
}

void ProgressSlider::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

} // namespace orvan
