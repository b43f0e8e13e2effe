#include "core/kit/view_extensions.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace orvan {

void paintSoftShadow(QPainter& painter, const QRectF& panel, qreal radius, int blur, int offsetY,
                     QColor color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int steps = std::max(1, blur / 2);
    const int alpha = color.alpha();
    for (int i = steps; i >= 1; --i) {
        QColor c = color;
        c.setAlpha(alpha * (steps - i + 1) / (steps * steps));
        painter.setBrush(c);
        const qreal grow = i * qreal(blur) / steps / 2;
        painter.drawRoundedRect(panel.translated(0, offsetY).adjusted(-grow, -grow, grow, grow),
                                radius + grow, radius + grow);
    }
    painter.restore();
}

QColor cssColor(const QString& value) {
    static const QRegularExpression function(
        QStringLiteral(R"(^\s*rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([0-9.]+)\s*)?\)\s*$)"));
    const QRegularExpressionMatch m = function.match(value);
    if (!m.hasMatch()) return QColor::fromString(value.trimmed()); // "#RRGGBB", "#AARRGGBB", names
    int alpha = 255;
    if (m.capturedLength(4) > 0) {
        // As the style sheet reads it: a fraction up to 1, otherwise 0-255.
        const double a = m.captured(4).toDouble();
        alpha = a <= 1.0 ? int(a * 255) : int(a);
    }
    return QColor(std::clamp(m.captured(1).toInt(), 0, 255), std::clamp(m.captured(2).toInt(), 0, 255),
                  std::clamp(m.captured(3).toInt(), 0, 255), std::clamp(alpha, 0, 255));
}

QLabel* makeLabel(const QString& text, const QString& color, int pixelSize, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // A font and a palette rather than a style sheet of the label's own: Qt styles a widget with
    // its own sheet again, with everything inside it, each time it or one of its parents is put
    // into a layout, and pages are built bottom-up, so building the sign-in page took tens of
    // milliseconds before its first frame. Only size and weight are set: the family comes from
    // the parent and the application's sheet, as with the sheet this replaces.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    const QColor c = cssColor(color);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    label->setPalette(palette);
    return label;
}

} // namespace orvan
