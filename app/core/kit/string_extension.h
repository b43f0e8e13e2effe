#pragma once
// Colours from hexadecimal text and punctuation removal.
#include <QColor>
#include <QString>

#include <stdexcept>

namespace orvan {

// Raised by hexToColor for a text that is not hexadecimal.
class FormatException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class StringExtension {
public:
    // "#RRGGBB" or "RRGGBB" is opaque; eight digits carry their own alpha in front; any other
    // length is read as the number it is. Throws FormatException for a text that is not hex.
    static QColor hexToColor(const QString& text);
    // Lower-cased text without punctuation and symbols; words joined by an apostrophe, a hyphen
    // (or em dash) or an underscore keep their joining character.
    static QString removePunctuation(const QString& text);
};

} // namespace orvan
