/*
 * Fits text to a label, either by measured width or by plain character count. elideLines lays out
 * one paragraph at a time and counts all their lines against a single limit.
 */
#include "core/kit/text_utils.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace orvan {

QString TextUtils::elideLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QFontMetrics fm(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // The last permitted line takes the paragraph's whole remainder, not just what fits.
            // Later paragraphs also count as left over: "ab\ncd" with one line gives "ab…" if the
            // width allows.
            if (lines.size() == maxLines - 1) {
                const QString rest = paragraph.mid(line.textStart());
                const bool more = p + 1 < paragraphs.size() || fm.horizontalAdvance(rest) > width;
                lines << (more ? fm.elidedText(rest + QString::fromUtf8("…"), Qt::ElideRight, width) : rest);
                layout.endLayout();
                return lines.join(QLatin1Char('\n'));
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty()) lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

QString TextUtils::truncate(const QString& text, int maxChars) {
    // The dots come on top of the limit: "abcde" cut at 3 gives "abc...", six characters.
    return text.size() > maxChars ? text.left(maxChars) + QStringLiteral("...") : text;
}

} // namespace orvan
