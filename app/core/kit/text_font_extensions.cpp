/*
 * Sets a label's font families, with a shared fallback for glyphs the first family lacks; size and
 * weight are kept, and the label is returned for chaining.
 */
#include "core/kit/text_font_extensions.h"

namespace orvan {

QLabel* TextFontExtensions::englishFont(QLabel* label) {
    QFont f = label->font();
    f.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Sans CJK SC")});
    label->setFont(f);
    return label;
}

QLabel* TextFontExtensions::titleFont(QLabel* label) {
    QFont f = label->font();
    f.setFamilies({QStringLiteral("SourceHan"), QStringLiteral("Noto Sans CJK SC")});
    label->setFont(f);
    return label;
}

} // namespace orvan
