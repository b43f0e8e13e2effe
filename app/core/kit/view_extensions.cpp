#include "core/kit/view_extensions.h"

#include <QPainter>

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

QLabel* makeLabel(const QString& text, const QString& color, int pixelSize, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1; font-size:%2px; font-weight:%3; background:transparent;")
                             .arg(color)
                             .arg(pixelSize)
                             .arg(weight));
    return label;
}

} // namespace orvan
