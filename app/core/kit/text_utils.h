#pragma once
// Eliding and truncating text for labels.
#include <QFont>
#include <QString>

namespace orvan {

class TextUtils {
public:
    // Breaks the text into at most maxLines lines of at most width pixels; the last line ends
    // with an ellipsis when text was left over. Lines are joined with '\n'.
    static QString elideLines(const QString& text, const QFont& font, int width, int maxLines);
    // The text cut to its first maxChars characters followed by "..." when it is longer.
    static QString truncate(const QString& text, int maxChars);
};

} // namespace orvan
