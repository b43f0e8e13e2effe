/*
 * Turns the text of an SRT file into timed blocks whose English and Chinese lines are kept apart.
 * The text is first cut into pieces at the number lines; parseBlock then checks each piece and
 * either returns a model or drops it. The segment form is built from the same models, so both
 * results agree block by block.
 */
#include "subtitles_service.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvan {
namespace {

const QRegularExpression& separatorPattern() {
    static const QRegularExpression p(QStringLiteral("^\\d+\\s*$"));
    return p;
}
const QRegularExpression& stampPattern() {
    static const QRegularExpression p(QStringLiteral("(\\d{2}):(\\d{2}):(\\d{2}),(\\d{3})"));
    return p;
}
// One character from these ranges is enough to put a whole line on the Chinese side, mixed lines
// included.
const QRegularExpression& chinesePattern() {
    static const QRegularExpression p(
        QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{3400}-\\x{4dbf}\\x{f900}-\\x{faff}]"));
    return p;
}
const QRegularExpression& bracePattern() {
    static const QRegularExpression p(QStringLiteral("\\{\\s*\\w+\\s*\\}"));
    return p;
}

// Looser than parseBlock: an arrow alone passes here, while a block needs two full stamps.
bool isTimeLine(const QString& line) {
    return line.contains(QLatin1String("-->")) || stampPattern().match(line).hasMatch();
}

// Expects a match of stampPattern: 00:01:02,500 gives 60000 + 2000 + 500 = 62500.
qint64 stampMs(const QRegularExpressionMatch& m) {
    return m.captured(1).toLongLong() * 3600000 + m.captured(2).toLongLong() * 60000 +
           m.captured(3).toLongLong() * 1000 + m.captured(4).toLongLong();
}

std::optional<SubtitleModel> parseBlock(const QString& piece, int ordinal) {
    const QStringList lines = piece.trimmed().split(QLatin1Char('\n'));
    if (lines.size() < 2) return std::nullopt;
    auto it = stampPattern().globalMatch(lines[0].trimmed());
    QList<qint64> stamps;
    // Stamps after the second are ignored. With fewer than two the piece is dropped, as happens to
    // a heading before the first number line.
    while (it.hasNext() && stamps.size() < 2)
        stamps << stampMs(it.next());
    if (stamps.size() < 2) return std::nullopt;
    QStringList english;
    QStringList chinese;
    bool anyText = false;
    for (int i = 1; i < lines.size(); ++i) {
        // Trimming also takes off the carriage return that a CRLF file leaves at the end of each
        // line.
        QString line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        line.remove(bracePattern());
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        anyText = true;
        if (chinesePattern().match(line).hasMatch())
            chinese << line;
        else
            english << line;
    }
    if (!anyText) return std::nullopt;
    SubtitleModel model;
    model.id = QString::number(ordinal);
    model.start = std::chrono::milliseconds(stamps[0]);
    model.end = std::chrono::milliseconds(stamps[1]);
    model.english = english.join(QLatin1Char(' '));
    if (!chinese.isEmpty()) model.chinese = chinese.join(QLatin1Char(' '));
    return model;
}

} // namespace

QList<SubtitleModel> SubtitlesService::parseSrtContainChinese(const QString& text) {
    QString content = text;
    if (content.startsWith(QChar(0xFEFF))) content.remove(0, 1);
    const QStringList lines = content.split(QLatin1Char('\n'));
    // Split into pieces at separator lines: digits alone, followed (after blank lines) by a time line.
    QStringList pieces;
    QStringList current;
    for (int i = 0; i < lines.size(); ++i) {
        if (separatorPattern().match(lines[i]).hasMatch()) {
            // Given "2024", a blank line, "5" and a time line, the search from 2024 stops at "5",
            // so 2024 stays text and 5 starts the block.
            int next = i + 1;
            while (next < lines.size() && lines[next].trimmed().isEmpty())
                ++next;
            if (next < lines.size() && isTimeLine(lines[next])) {
                // The number line itself goes into no piece, so the next piece opens with its time
                // line, where parseBlock looks for it.
                pieces << current.join(QLatin1Char('\n'));
                current.clear();
                continue;
            }
        }
        current << lines[i];
    }
    pieces << current.join(QLatin1Char('\n'));

    QList<SubtitleModel> models;
    for (const QString& piece : pieces) {
        if (piece.trimmed().isEmpty()) continue;
        // The ordinal is the count of models accepted so far, so a dropped piece leaves no gap in
        // the ids.
        if (auto model = parseBlock(piece, int(models.size()))) models << *model;
    }
    return models;
}

QList<ParsedSubtitleSegment> SubtitlesService::transitionSrtContainChinese(const QString& text) {
    QList<ParsedSubtitleSegment> segments;
    const QList<SubtitleModel> models = parseSrtContainChinese(text);
    for (qsizetype n = 0; n < models.size(); ++n) {
        const SubtitleModel& m = models[n];
        segments.append(
            ParsedSubtitleSegment(m.start, m.end, m.english, m.chinese.value_or(QString()), n, m.id));
    }
    return segments;
}

} // namespace orvan
