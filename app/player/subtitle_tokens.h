#pragma once
// The English line of the subtitle overlay as tokens: their boxes in the wrapped line, which token
// lies under a point, the selection and highlight rectangles behind them, the phrase test of a
// selection and the part of speech of a selected word from the line's analysis rows.
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvan {

// One token of the English line. The box is relative to the token area (the origin of every
// position, hit test and background).
struct EnglishWord {
    QString word;
    int index = 0;
    qreal x = 0, y = 0, width = 0, height = 0;
    bool isStart = false;    // the present drag began on it
    int wordRow = 0;         // visual row of the wrapped line, from 0
    bool isSentence = false; // part of the phrase the matcher found
    qreal textX = 0;         // where the text begins inside the box

    QRectF rect() const { return {x, y, width, height}; }
};

// One analysis row of a subtitle line: the token as analysed and its part-of-speech abbreviation.
struct AnalysisRow {
    std::optional<QString> word;
    std::optional<QString> abbr;
};

class SubtitleTokens {
public:
    // The line split as the phrase matcher splits it, so its token numbers index these tokens.
    static QList<EnglishWord> split(const QString& text);

    // Pixel size of the English tokens for a base font size (clamped to 15..30): 10 larger.
    static qreal englishPixelSize(qreal fontSize);
    // The bold font of the tokens.
    static QFont englishFont(qreal fontSize);
    // Height of one token: the line height (1.1 of the pixel size) and 2 px above and below.
    static qreal tokenHeight(const QFont& font);

    // Lays the tokens out in rows no wider than maxWidth, each row centred on the widest one,
    // and sets their boxes and rows. Gives the size of the token area.
    static QSizeF layout(QList<EnglishWord>& tokens, const QFont& font, qreal maxWidth);
    // The same for chips that wrap like text: rows start at the left edge, and each token's box
    // is wider and taller by `padding` on every side. English typography holds: a mark that ends
    // something (comma, full stop, closing quote or bracket) joins the word before it and an
    // opening quote or bracket the word after it, without padding between them and never wrapped
    // apart; a blank at the start of a row takes no room.
    static QSizeF layoutStart(QList<EnglishWord>& tokens, const QFont& font, qreal maxWidth, qreal padding);
    // Whether a token is a mark that joins the word before it (false) or after it (true); none
    // for words, blanks and free marks (dashes). A straight quote opens after a blank or at the
    // start, else it closes.
    static std::optional<bool> markOpens(const QList<EnglishWord>& tokens, int index);

    // The first token whose box holds the point (edges included), or none.
    static std::optional<int> hitTest(const QList<EnglishWord>& tokens, const QPointF& point);
    // The indexes from the anchor to the hit token, both included, starting at the anchor.
    static QList<int> selectionBetween(int anchor, int hit);

    // One rectangle per row from the first to the last selected token of that row.
    static QList<QRectF> selectionRects(const QList<EnglishWord>& tokens, const QList<int>& selection);
    // The tokens that the highlight words mark: one word marks every equal token; several parts
    // mark each run of tokens holding the parts in order (a token may contain its part: "gives"
    // holds "give"), with the blanks between them.
    static QSet<int> highlightMarks(const QList<EnglishWord>& tokens, const QStringList& highlightWords);
    // Red rectangles: the marked tokens that are not selected, one per run of neighbours in a row.
    static QList<QRectF> highlightRects(const QList<EnglishWord>& tokens, const QSet<int>& marks,
                                        const QList<int>& selection);

    // The selected texts joined, trimmed and stripped of punctuation equal the phrase stripped
    // likewise.
    static bool isSentence(const QStringList& selectedTexts, const std::optional<QString>& phraseText);
    // The abbreviation for the selected token from the line's rows in query order: the row of its
    // word when there is one; else the n-th row of the word for the n-th occurrence of the token.
    static std::optional<QString> pickAbbreviation(const QList<AnalysisRow>& rows,
                                                   const QList<EnglishWord>& tokens, int selected);

    // The first and last token of the word the overlay shows around a word token: word tokens
    // joined by apostrophes ("can" "'" "t", "John" "'" "s"); none for a blank or punctuation.
    static std::optional<std::pair<int, int>> shownWord(const QList<EnglishWord>& tokens, int index);
    // The selection (sorted token indexes) without the blanks and punctuation at its two ends: a
    // drag that overshoots a word by a few pixels into the space or the full stop after it still
    // selects that word. A selection of nothing but blanks and punctuation stays as it is.
    static QList<int> trimmedSelection(const QList<EnglishWord>& tokens, const QList<int>& selection);
    // Whether a selection (sorted token indexes) is looked up for its part of speech: one token
    // that is not blank, or tokens of one shown word.
    static bool looksUp(const QList<EnglishWord>& tokens, const QList<int>& selection);
    // The abbreviation for a selection that looksUp: one token takes its row by occurrence
    // (pickAbbreviation). A shown word that the analysis split into several tokens ("can't" as
    // "ca" "n't", "gonna" as "gon" "na") takes the abbreviation of its first token that is not a
    // clitic; its n-th occurrence in the line takes the n-th run of rows that spells it. A word
    // that is a piece of one analysed token ("mail" of "e-mail") takes that token's.
    static std::optional<QString> pickSelectionAbbreviation(const QList<AnalysisRow>& rows,
                                                            const QList<EnglishWord>& tokens,
                                                            const QList<int>& selection);
};

} // namespace orvan
