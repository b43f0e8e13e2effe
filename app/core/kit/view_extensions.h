#pragma once
// The kit's small view helpers (a soft shadow, a label in one call). The extension classes have
// their own headers, included here for the screens that use several of them.
#include "core/kit/string_extension.h"
#include "core/kit/tap_area.h"
#include "core/kit/text_font_extensions.h"
#include "core/kit/text_rounded_bg.h"
#include "core/kit/text_utils.h"
#include "core/kit/widget_extension.h"

#include <QColor>
#include <QLabel>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace orvan {

// Paints a soft shadow under a rounded panel (graphics effects cannot be nested with a fade).
void paintSoftShadow(QPainter& painter, const QRectF& panel, qreal radius, int blur, int offsetY,
                     QColor color);

// A colour written as in a style sheet ("#RRGGBB", "#AARRGGBB", a name, "rgb(r,g,b)",
// "rgba(r,g,b,a)" with the alpha 0-255 or a fraction up to 1), read as the style sheet reads it.
QColor cssColor(const QString& value);

// A plain-text label in one call: colour (as in a style sheet), pixel size, weight. It looks as
// a label with "color; font-size; font-weight; background:transparent" in its own sheet.
QLabel* makeLabel(const QString& text, const QString& color, int pixelSize, int weight = 400,
                  QWidget* parent = nullptr);

} // namespace orvan
