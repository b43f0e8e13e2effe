#pragma once
#include <QColor>
#include <QPainter>
#include <QRectF>

#include <optional>

namespace orvan {

// Paints a progress track with the buffered part of the media shown between the played part
// and the rest: the whole track in the inactive colour, then the buffered part in white at
// 70 %, then the ordinary track (active up to the thumb, inactive after it) over both, so the
// translucent inactive colour lets the buffered part show through.
class BufferedSliderTrackShape {
public:
    explicit BufferedSliderTrackShape(double bufferedFraction = 0) : bufferedFraction(bufferedFraction) {}

    // The inactive colour when the theme gives none.
    static QColor defaultInactiveColor() { return QColor(255, 255, 255, int(0.12 * 255)); }
    static QColor bufferedColor() { return QColor(255, 255, 255, int(0.70 * 255)); }

    // Values outside 0..1 are clamped.
    double clampedFraction() const;
    void paint(QPainter& painter, const QRectF& track, qreal thumbX, const QColor& active,
               std::optional<QColor> inactive = std::nullopt) const;

    double bufferedFraction;
};

} // namespace orvan
