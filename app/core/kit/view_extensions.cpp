#include "core/kit/view_extensions.h"

#include <QPainter>

#include <algorithm>
#include <optional>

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

namespace {
// The numbers of "rgb(r, g, b)" or "rgba(r, g, b[, a])" as a style sheet writes them: three whole
// numbers and an optional alpha of digits and points, blanks around each. Read by hand: a pattern
// would load the regular-expression engine while the first page is built.
std::optional<QList<QStringView>> cssColorFunction(QStringView text) {
    text = text.trimmed();
    qsizetype open = 0;
    if (text.startsWith(u"rgba("))
        open = 5;
    else if (text.startsWith(u"rgb("))
        open = 4;
    if (!open || !text.endsWith(u')')) return std::nullopt;
    QList<QStringView> parts = text.sliced(open, text.size() - open - 1).split(u',');
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        parts[i] = parts[i].trimmed();
        const auto allowed = [i](QChar c) {
            return (c.isDigit() && c.unicode() < 128) || (i == 3 && c == u'.');
        };
        if (parts[i].isEmpty() || !std::all_of(parts[i].begin(), parts[i].end(), allowed))
            return std::nullopt;
    }
    return parts;
}
} // namespace

QColor cssColor(const QString& value) {
    const std::optional<QList<QStringView>> parts = cssColorFunction(value);
    if (!parts) return QColor::fromString(value.trimmed()); // "#RRGGBB", "#AARRGGBB", names
    int alpha = 255;
    if (parts->size() == 4) {
        // As the style sheet reads it: a fraction up to 1, otherwise 0-255.
        const double a = parts->at(3).toDouble();
        alpha = a <= 1.0 ? int(a * 255) : int(a);
    }
    return QColor(std::clamp(parts->at(0).toInt(), 0, 255), std::clamp(parts->at(1).toInt(), 0, 255),
                  std::clamp(parts->at(2).toInt(), 0, 255), std::clamp(alpha, 0, 255));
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
