/*
 * Paints a slider track as stacked rounded bars: a base, the buffered part, then the active and
 * inactive parts split at the thumb. The order matters, since the last inactive bar covers the
 * buffered one, which shows only as far as that colour is translucent.
 */
#include "buffered_slider_track_shape.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvan {
namespace {
void roundedBar(QPainter& painter, const QRectF& rect, const QColor& color) {
    // With the thumb at either end one part has no width and is skipped here.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const qreal radius = rect.height() / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}
} // namespace

double BufferedSliderTrackShape::clampedFraction() const {
    // std::clamp would let NaN through, so it and the infinities become 0 and no buffered bar is
    // drawn.
    if (!std::isfinite(bufferedFraction)) return 0;
    return std::clamp(bufferedFraction, 0.0, 1.0);
}

void BufferedSliderTrackShape::paint(QPainter& painter, const QRectF& track, qreal thumbX,
                                     const QColor& active, std::optional<QColor> inactive) const {
    const QColor rest = inactive.value_or(defaultInactiveColor());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    roundedBar(painter, track, rest);
    const double fraction = clampedFraction();
    if (fraction > 0)
        roundedBar(painter, QRectF(track.left(), track.top(), track.width() * fraction, track.height()),
                   bufferedColor());
    // On a track from 0 to 200, a thumb at 250 is held to 200. With the thumb at 50 and a fraction
    // of 0.5, the buffered part shows from 50 to 100.
    const qreal split = std::clamp(thumbX, track.left(), track.right());
    roundedBar(painter, QRectF(track.left(), track.top(), split - track.left(), track.height()), active);
    roundedBar(painter, QRectF(split, track.top(), track.right() - split, track.height()), rest);
    painter.restore();
}

} // namespace orvan
