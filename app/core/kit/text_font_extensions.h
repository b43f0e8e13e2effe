#pragma once
// The English and title font families of a label.
#include <QLabel>

namespace orvan {

class TextFontExtensions {
public:
    static QLabel* englishFont(QLabel* label);
    static QLabel* titleFont(QLabel* label);
};

} // namespace orvan
