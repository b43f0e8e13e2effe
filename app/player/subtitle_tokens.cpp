/*
 * Splits a subtitle line into tokens, places them in rows, and answers questions about the placed
 * tokens: which one is under a point, which rectangles cover a selection or highlight, and which
 * abbreviation belongs to a word. split() comes first, and a layout function must fill in
 * positions and rows before hit tests or rectangles mean anything. Word lookups need only the
 * token texts and their order. Tokens are referred to by list index throughout, so the list must
 * not be reordered or thinned between these calls.
 */
#include "subtitle_tokens.h"

#include "core/kit/view_extensions.h"
#include "language/short_sentence_helper.h"

#include <QFontMetricsF>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orvan {
namespace {

bool isAsciiWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Lower-cased, with everything but ASCII letters, digits and the underscore removed.
QString normal(const QString& text) {
    // "Don't" gives "dont", and a text of blanks or marks gives an empty string, which callers use
    // as the test for "nothing spelled here".
    QString out;
    for (QChar c : text.toLower())
        if (isAsciiWordChar(c)) out += c;
    return out;
}

// A token with a word character in it; blanks and punctuation are not words.
bool isWordToken(const QString& text) {
    const QString t = text.trimmed();
    return !t.isEmpty() &&
           std::any_of(t.begin(), t.end(), [](QChar c) { return isAsciiWordChar(c) || c.isSpace(); });
}

bool isBlank(const EnglishWord& token) {
    return token.word.trimmed().isEmpty();
}

// Both tokens must be in the same row, as the box runs from the first one's top left to the last
// one's bottom right.
QRectF spanRect(const EnglishWord& first, const EnglishWord& last) {
    return QRectF(QPointF(first.x, first.y), QPointF(last.x + last.width, last.y + last.height));
}

// The tokens of the given indexes grouped by row, each row sorted by index.
QMap<int, QList<int>> byRow(const QList<EnglishWord>& tokens, const QList<int>& indexes) {
    // The map is ordered by row number, so callers get their rectangles from top to bottom.
    // Indexes outside the list are dropped.
    QMap<int, QList<int>> rows;
    for (int i : indexes)
        if (i >= 0 && i < tokens.size()) rows[tokens[i].wordRow] << i;
    for (QList<int>& row : rows)
        std::sort(row.begin(), row.end());
    return rows;
}

// Zero-width characters removed, trimmed.
QString clean(const std::optional<QString>& text) {
    if (!text) return {};
    QString out = *text;
    out.remove(QChar(0x200B)).remove(QChar(0x200C)).remove(QChar(0x200D)).remove(QChar(0xFEFF));
    return out.trimmed();
}

bool present(const std::optional<QString>& text) {
    return text && !text->trimmed().isEmpty();
}

bool isApostrophe(const QString& text) {
    return text == QLatin1String("'") || text == QStringLiteral("\u2019");
}

bool isWordRun(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiWordChar);
}

// Rows of a clitic that the analysis splits off a word ("n't", "'s", "'re", "na" of "gonna"),
// compared without their apostrophes.
bool isClitic(const QString& normalWord) {
    static const QSet<QString> clitics{QStringLiteral("nt"), QStringLiteral("s"),  QStringLiteral("re"),
                                       QStringLiteral("ve"), QStringLiteral("ll"), QStringLiteral("d"),
                                       QStringLiteral("m"),  QStringLiteral("na"), QStringLiteral("ta")};
    return clitics.contains(normalWord);
}

} // namespace

QList<EnglishWord> SubtitleTokens::split(const QString& text) {
    QList<EnglishWord> tokens;
    const QList<SentenceToken> parts = ShortSentenceHelper::tokenize(text);
    tokens.reserve(parts.size());
    for (const SentenceToken& part : parts) {
        EnglishWord w;
        w.word = part.text;
        // The index equals the position in the list; hitTest() returns it and the other functions
        // use it to address tokens.
        w.index = int(tokens.size());
        tokens << w;
    }
    return tokens;
}

qreal SubtitleTokens::englishPixelSize(qreal fontSize) {
    // The size is limited before 10 is added: 12 gives 25, 20 gives 30 and 40 gives 40.
    return std::clamp(fontSize, 15.0, 30.0) + 10;
}

QFont SubtitleTokens::englishFont(qreal fontSize) {
    QFont font;
    font.setPixelSize(int(std::lround(englishPixelSize(fontSize))));
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    font.setWordSpacing(0);
    return font;
}

qreal SubtitleTokens::tokenHeight(const QFont& font) {
    // The font must have its size set in pixels, as Qt reports -1 for a font sized in points. 25
    // px gives 27.5, rounded up to 28, plus 4 = 32.
    return std::ceil(font.pixelSize() * 1.1) + 4;
}

// Fills rows greedily from the left, then centres them in a second pass, because the widest row is
// known only at the end. Returns the size of the used area, not of maxWidth.
QSizeF SubtitleTokens::layout(QList<EnglishWord>& tokens, const QFont& font, qreal maxWidth) {
    const QFontMetricsF metrics(font);
    const qreal height = tokenHeight(font);
    // Rows of token indexes with their widths.
    QList<QList<int>> rows;
    QList<qreal> rowWidths;
    qreal x = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        EnglishWord& t = tokens[i];
        // A token wider than the line is cut to the line's width, so it can still be placed in a
        // row of its own.
        t.width = std::min(metrics.horizontalAdvance(t.word), std::max<qreal>(maxWidth, 1));
        t.height = height;
        t.textX = 0;
        // With maxWidth 100, tokens of 40, 50 and 30 give a row of 90 and then a second row, as 90
        // + 30 exceeds 100.
        if (rows.isEmpty() || (x + t.width > maxWidth && !rows.last().isEmpty())) {
            rows.append(QList<int>());
            rowWidths.append(0);
            x = 0;
        }
        t.x = x;
        t.wordRow = int(rows.size()) - 1;
        rows.last() << i;
        x += t.width;
        rowWidths.last() = x;
    }
    const qreal areaWidth = rowWidths.isEmpty() ? 0 : *std::max_element(rowWidths.begin(), rowWidths.end());
    for (int r = 0; r < rows.size(); ++r) {
        // With rows of 90 and 30 the area is 90 wide, and the second row moves right by 30.
        const qreal offset = (areaWidth - rowWidths[r]) / 2;
        for (int i : rows[r]) {
            tokens[i].x += offset;
            tokens[i].y = r * height;
        }
    }
    return {areaWidth, rows.size() * height};
}

// Tells which neighbour a punctuation mark belongs to: true joins it to the next token, false to
// the previous one, and no value means it stands alone or is not a mark. layoutStart() builds its
// unbreakable groups from this.
std::optional<bool> SubtitleTokens::markOpens(const QList<EnglishWord>& tokens, int index) {
    if (index < 0 || index >= tokens.size()) return std::nullopt;
    const QString w = tokens[index].word;
    if (w.trimmed().isEmpty() ||
        std::any_of(w.begin(), w.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return std::nullopt;
    static const QSet<QString> free{QStringLiteral("-"),  QStringLiteral("\u2013"), QStringLiteral("\u2014"),
                                    QStringLiteral("--"), QStringLiteral("/"),      QStringLiteral("&")};
    // Dashes, the slash and the ampersand belong to neither side, so a row may break before or
    // after them.
    if (free.contains(w)) return std::nullopt;
    static const QSet<QString> opening{QStringLiteral("("), QStringLiteral("["), QStringLiteral("{"),
                                       QStringLiteral("\u201C"), QStringLiteral("\u2018")};
    if (opening.contains(w)) return true;
    if (w == QLatin1String("\"") || w == QLatin1String("'")) {
        // A straight quote opens at the start, after a blank or after an opening mark.
        if (index == 0 || isBlank(tokens[index - 1])) return true;
        // The answer comes from the mark on the left: after "(" a quote opens too, while after a
        // word, which has no value, it closes. Each call moves one token left, so the recursion
        // ends at index 0 at the latest.
        return markOpens(tokens, index - 1) == std::optional<bool>(true);
    }
    return false;
}

// Lays tokens out from the left edge without centring. Marks are tied to their words first, then
// widths are set, and then whole groups are placed, so a comma never starts a row apart from its
// word. The padding is part of a token's width and height, and textX tells where the text begins
// inside it.
QSizeF SubtitleTokens::layoutStart(QList<EnglishWord>& tokens, const QFont& font, qreal maxWidth,
                                   qreal padding) {
    const QFontMetricsF metrics(font);
    const qreal height = tokenHeight(font) + 2 * padding;
    const qreal limit = std::max<qreal>(maxWidth, 1);
    const int n = int(tokens.size());
    // Which neighbour each mark joins, and the groups that wrap as one.
    std::vector<std::optional<bool>> opens(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        opens[size_t(i)] = markOpens(tokens, i);
    const auto joinsPrevious = [&](int i) {
        // A blank breaks a group on both sides, so marks never join across one.
        if (i <= 0 || isBlank(tokens[i]) || isBlank(tokens[i - 1])) return false;
        return opens[size_t(i)] == std::optional<bool>(false) ||
               opens[size_t(i - 1)] == std::optional<bool>(true);
    };
    for (int i = 0; i < n; ++i) {
        EnglishWord& t = tokens[i];
        // Where a mark joins its word neither has padding, so the two read as one ("day,").
        const qreal left = joinsPrevious(i) ? 0 : padding;
        // The right padding depends on the next token. With padding 3, "day" followed by "," gets
        // 3 on the left and 0 on the right, and the comma gets 0 and 3.
        const qreal right = i + 1 < n && joinsPrevious(i + 1) ? 0 : padding;
        t.textX = left;
        t.width = std::min(metrics.horizontalAdvance(t.word) + left + right, limit);
        t.height = height;
    }
    qreal x = 0;
    int row = 0;
    qreal areaWidth = 0;
    bool rowHasRoom = true; // nothing but blanks of no width in the row yet
    for (int start = 0; start < n;) {
        // A group is a token plus the tokens after it that join their predecessor, such as "(",
        // "day" and ")".
        int end = start + 1;
        while (end < n && joinsPrevious(end))
            ++end;
        qreal groupWidth = 0;
        for (int i = start; i < end; ++i)
            groupWidth += tokens[i].width;
        const bool blank = end == start + 1 && isBlank(tokens[start]);
        // Only a row that already shows something can wrap. A group wider than the limit therefore
        // starts at the row's left edge and does not leave an empty row above it.
        if (!rowHasRoom && x + groupWidth > limit) {
            if (blank) {
                // The blank that does not fit stays at the end of its row, without width.
                tokens[start].width = 0;
            } else {
                ++row;
                x = 0;
                rowHasRoom = true;
            }
        }
        for (int i = start; i < end; ++i) {
            EnglishWord& t = tokens[i];
            // No row starts with a blank.
            if (rowHasRoom && isBlank(t)) t.width = 0;
            t.x = x;
            t.y = row * height;
            t.wordRow = row;
            x += t.width;
            if (!isBlank(t)) rowHasRoom = false;
        }
        // A blank that fits at the end of a row still counts towards the area's width.
        areaWidth = std::max(areaWidth, x);
        start = end;
    }
    return {areaWidth, n == 0 ? 0 : (row + 1) * height};
}

std::optional<int> SubtitleTokens::hitTest(const QList<EnglishWord>& tokens, const QPointF& p) {
    // Edges belong to the token, so at an edge shared by two neighbours the earlier one wins.
    for (const EnglishWord& t : tokens)
        if (t.x <= p.x() && p.x() <= t.x + t.width && t.y <= p.y() && p.y() <= t.y + t.height) return t.index;
    return std::nullopt;
}

QList<int> SubtitleTokens::selectionBetween(int anchor, int hit) {
    // Both ends are included and the order follows the drag: anchor 5 and hit 3 give 5, 4, 3.
    // Equal ends give one index.
    QList<int> out;
    const int step = hit >= anchor ? 1 : -1;
    for (int i = anchor;; i += step) {
        out << i;
        if (i == hit) break;
    }
    return out;
}

QList<QRectF> SubtitleTokens::selectionRects(const QList<EnglishWord>& tokens, const QList<int>& selection) {
    QList<QRectF> rects;
    // Each row gets one box from its lowest to its highest selected token, which also covers
    // unselected tokens between them. highlightRects() splits at such gaps instead.
    for (const QList<int>& row : byRow(tokens, selection))
        rects << spanRect(tokens[row.first()], tokens[row.last()]);
    return rects;
}

// Finds the tokens that spell the highlight words. One word marks each token equal to it; several
// must follow one another in order, with only blanks or punctuation between them.
QSet<int> SubtitleTokens::highlightMarks(const QList<EnglishWord>& tokens,
                                         const QStringList& highlightWords) {
    QSet<int> marks;
    if (tokens.isEmpty()) return marks;
    // A part without any letter or digit would equal every blank; it marks nothing.
    QStringList parts;
    for (const QString& w : highlightWords)
        if (!normal(w.trimmed()).isEmpty()) parts << normal(w.trimmed());
    if (parts.isEmpty()) return marks;

    QList<QString> normals;
    for (const EnglishWord& t : tokens)
        normals << normal(t.word);

    if (parts.size() == 1) {
        for (int i = 0; i < tokens.size(); ++i)
            if (normals[i] == parts.first()) marks.insert(i);
    } else {
        int start = 0;
        while (start < tokens.size()) {
            QList<int> run;
            int p = 0;
            // Tries to match all parts from this start. For "give" and "up", the tokens "give", "
            // ", "up" form the run 0 to 2, while a word between them ends the attempt.
            for (int k = start; k < tokens.size() && p < parts.size(); ++k) {
                const QString& n = normals[k];
                if (n == parts[p]) {
                    run << k;
                    ++p;
                } else if (!n.isEmpty() && n.contains(parts[p])) {
                    run << k;
                    ++p;
                    // One token may hold two parts: "don't" as a single token is "dont", which
                    // satisfies both "do" and "nt".
                    if (p < parts.size() && n.contains(parts[p])) ++p;
                } else if (isWordToken(tokens[k].word)) {
                    break;
                } else if (run.isEmpty()) {
                    break;
                } else {
                    run << k;
                }
            }
            if (p == parts.size() && !run.isEmpty()) {
                for (int k : run)
                    marks.insert(k);
                // The search resumes after the match, so matches do not overlap; a failed attempt
                // moves on by just one token.
                start = run.last() + 1;
            } else {
                ++start;
            }
        }
    }

    // Blanks between two marked words are marked too, so a phrase reads as one band.
    for (int i = 0; i < tokens.size(); ++i) {
        if (marks.contains(i) || !isBlank(tokens[i])) continue;
        // The nearest non-blank token on each side decides, so several blanks in a row are all
        // bridged. Blanks at the line's ends have no such neighbour and stay unmarked.
        int before = i - 1, after = i + 1;
        while (before >= 0 && isBlank(tokens[before]))
            --before;
        while (after < tokens.size() && isBlank(tokens[after]))
            ++after;
        if (before >= 0 && after < tokens.size() && marks.contains(before) && marks.contains(after))
            marks.insert(i);
    }
    return marks;
}

QList<QRectF> SubtitleTokens::highlightRects(const QList<EnglishWord>& tokens, const QSet<int>& marks,
                                             const QList<int>& selection) {
    // Selected tokens are left out, so a highlight under a selection is cut there and the two are
    // not painted over each other.
    QList<int> shown;
    for (int i : marks)
        if (!selection.contains(i)) shown << i;
    QList<QRectF> rects;
    for (const QList<int>& row : byRow(tokens, shown)) {
        int first = row.first();
        // The loop goes one past the end to close the last stretch. Indexes 2, 3, 5 give one box
        // for 2 to 3 and another for 5. This relies on byRow() having sorted the row.
        for (int j = 1; j <= row.size(); ++j) {
            if (j < row.size() && row[j] == row[j - 1] + 1) continue;
            rects << spanRect(tokens[first], tokens[row[j - 1]]);
            if (j < row.size()) first = row[j];
        }
    }
    return rects;
}

bool SubtitleTokens::isSentence(const QStringList& selectedTexts, const std::optional<QString>& phraseText) {
    if (!phraseText) return false;
    // The texts are joined without a separator, so the blanks between words must be among the
    // selected texts for the two sides to match.
    const QString selected = StringExtension::removePunctuation(selectedTexts.join(QString()).trimmed());
    const QString phrase = StringExtension::removePunctuation(phraseText->trimmed());
    return selected == phrase;
}

std::optional<QString> SubtitleTokens::pickAbbreviation(const QList<AnalysisRow>& rows,
                                                        const QList<EnglishWord>& tokens, int selected) {
    if (rows.isEmpty() || selected < 0 || selected >= tokens.size()) return std::nullopt;
    const QString target = clean(tokens[selected].word.toLower());
    auto lower = [](const std::optional<QString>& t) -> std::optional<QString> {
        return t ? std::optional<QString>(t->toLower()) : std::nullopt;
    };

    QList<QString> usableAbbrs; // of the usable rows with the target word, in query order
    for (const AnalysisRow& row : rows)
        if (present(row.word) && present(row.abbr) && clean(lower(row.word)) == target)
            usableAbbrs << clean(lower(row.abbr));

    // With a single usable row there is nothing to tell apart, so the position of the word in the
    // line is not counted.
    if (usableAbbrs.size() == 1) {
        for (const AnalysisRow& row : rows)
            if (clean(lower(row.word)) == target) return clean(lower(row.abbr));
        return std::nullopt;
    }
    // The n-th occurrence of the word in the line takes the n-th row of the word. Occurrences are
    // counted as the rows are compared (case and zero-width characters aside), so a capital at the
    // start of the line does not shift the rows of the words after it.
    int n = 0;
    for (int i = 0; i < selected; ++i)
        if (clean(tokens[i].word.toLower()) == target) ++n;
    // In "the cat the dog" the second "the" has one earlier occurrence and takes the second row's
    // abbreviation. With more occurrences than rows, the surplus ones get none.
    if (n < usableAbbrs.size()) return usableAbbrs[n];
    return std::nullopt;
}

// Widens a token to the whole word the reader sees, joined over apostrophes. For "don", "'", "t"
// both 0 and 2 give the pair 0 and 2; the apostrophe itself gives nothing, as it is no word run.
std::optional<std::pair<int, int>> SubtitleTokens::shownWord(const QList<EnglishWord>& tokens, int index) {
    if (index < 0 || index >= tokens.size() || !isWordRun(tokens[index].word)) return std::nullopt;
    int first = index, last = index;
    // Steps go by two, an apostrophe and the piece beyond it, so a quote mark without letters on
    // its far side is not taken in.
    while (first >= 2 && isApostrophe(tokens[first - 1].word) && isWordRun(tokens[first - 2].word))
        first -= 2;
    while (last + 2 < tokens.size() && isApostrophe(tokens[last + 1].word) &&
           isWordRun(tokens[last + 2].word))
        last += 2;
    return std::make_pair(first, last);
}

// Drops blanks and marks from both ends but keeps those inside: " ", "look", " ", "up", ","
// becomes "look", " ", "up".
QList<int> SubtitleTokens::trimmedSelection(const QList<EnglishWord>& tokens, const QList<int>& selection) {
    auto spelled = [&tokens](int i) {
        return i >= 0 && i < tokens.size() && !normal(tokens[i].word).isEmpty();
    };
    qsizetype first = 0, last = selection.size() - 1;
    while (first <= last && !spelled(selection[first]))
        ++first;
    while (last >= first && !spelled(selection[last]))
        --last;
    // A selection with nothing spelled in it comes back unchanged, not empty.
    if (first > last) return selection;
    return selection.mid(first, last - first + 1);
}

// Decides whether a selection is one thing to look up: a single non-blank token, or several tokens
// within one shown word. The first and last entries are read as the lowest and highest index, so
// the selection should be ascending.
bool SubtitleTokens::looksUp(const QList<EnglishWord>& tokens, const QList<int>& selection) {
    if (selection.isEmpty() || selection.first() < 0 || selection.last() >= tokens.size()) return false;
    if (selection.size() == 1) return !tokens[selection.first()].word.trimmed().isEmpty();
    const auto word = shownWord(tokens, selection.first());
    return word && selection.last() <= word->second;
}

// Finds the abbreviation for a selection in up to three ways: the token's own row, then a run of
// rows that together spell the shown word, then a row of which the word is only a piece. The later
// ways cover lines that were split differently from the analysis rows.
std::optional<QString> SubtitleTokens::pickSelectionAbbreviation(const QList<AnalysisRow>& rows,
                                                                 const QList<EnglishWord>& tokens,
                                                                 const QList<int>& selection) {
    if (!looksUp(tokens, selection)) return std::nullopt;
    std::optional<QString> own;
    if (selection.size() == 1) {
        own = pickAbbreviation(rows, tokens, selection.first());
        if (own) return own;
    }
    const auto word = shownWord(tokens, selection.first());
    if (!word) return own;
    auto spelled = [&tokens](int first, int last) {
        QString text;
        for (int i = first; i <= last; ++i)
            text += tokens[i].word;
        return normal(text);
    };
    const QString target = spelled(word->first, word->second);

    // The usable rows (a word and an abbreviation) in query order, compared without apostrophes.
    QList<QString> raws, words, abbrs;
    for (const AnalysisRow& row : rows)
        if (present(row.word) && present(row.abbr) && !normal(clean(row.word)).isEmpty()) {
            // The raw text keeps its punctuation for the split into pieces further down. It is
            // lower-cased because that pattern treats capitals as separators.
            raws << clean(row.word).toLower();
            words << normal(clean(row.word));
            abbrs << clean(row.abbr->toLower());
        }
    // Runs of consecutive rows that spell the word, left to right.
    QList<std::pair<int, int>> runs;
    for (int i = 0; i < words.size();) {
        QString spelling;
        int end = -1;
        // For the target "dont", the rows "do" and "n't" add up to "do" and then "dont", which
        // ends the run at the second row. A spelling that is no prefix of the target stops the
        // attempt.
        for (int j = i; j < words.size() && spelling.size() < target.size(); ++j) {
            spelling += words[j];
            if (!target.startsWith(spelling)) break;
            if (spelling == target) end = j;
        }
        if (end < 0) {
            ++i;
            continue;
        }
        runs.append({i, end});
        // Rows already used by a run are skipped, so each run stands for a separate occurrence of
        // the word.
        i = end + 1;
    }
    // The shown words before this one that spell the same.
    int n = 0;
    for (int i = 0; i < word->first;) {
        const auto earlier = shownWord(tokens, i);
        if (!earlier) {
            ++i;
            continue;
        }
        if (spelled(earlier->first, earlier->second) == target) ++n;
        // Jumping past the whole word counts "don't" once, not once for each of its pieces.
        i = earlier->second + 1;
    }
    if (n >= runs.size()) {
        // A word that is a piece of one analysed token ("com" of "www.example.com", "mail" of
        // "e-mail") takes that token's abbreviation: the n-th such piece for the n-th word.
        static const QRegularExpression nonWord(QStringLiteral("[^a-z0-9_]+"));
        QList<QString> pieceAbbrs;
        for (int k = 0; k < raws.size(); ++k) {
            const QStringList pieces = raws[k].split(nonWord, Qt::SkipEmptyParts);
            // A row with one piece is the whole word, which the runs have already covered.
            if (pieces.size() > 1)
                for (const QString& piece : pieces)
                    if (piece == target) pieceAbbrs << abbrs[k];
        }
        if (n < pieceAbbrs.size()) return pieceAbbrs[n];
        return own;
    }
    const auto [first, last] = runs[n];
    // The main part of the word gives the abbreviation: for "do" and "n't" it is that of "do". If
    // the run has nothing but clitics, its first row is used.
    for (int k = first; k <= last; ++k)
        if (!isClitic(words[k])) return abbrs[k];
    return abbrs[first];
}

} // namespace orvan
