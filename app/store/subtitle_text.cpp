#include "subtitle_text.h"

#include "core/base/log.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>
#include <stdexcept>

namespace orvan::subtitle_text {

namespace {

// Strict decoding in a named set: the text, or an error text.
bool decodeStrict(const char* name, const QByteArray& bytes, QString* out, QString* error,
                  bool rejectPrivateUse) {
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) {
        *error = QStringLiteral("不支持的字符集");
        return false;
    }
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        *error = QStringLiteral("无效的字节序列");
        return false;
    }
    // The Chinese sets map their user-defined byte ranges to private-use characters, so text of
    // another set (Big5 read as GBK) would "decode" into them; no subtitle holds such characters.
    if (rejectPrivateUse) {
        for (QChar c : text)
            if (c.category() == QChar::Other_PrivateUse) {
                *error = QStringLiteral("包含私用区字符");
                return false;
            }
    }
    *out = std::move(text);
    return true;
}

QString decodeUtf16(const QByteArray& bytes, bool littleEndian) {
    const qsizetype payload = bytes.size() - 2;
    if (payload % 2 != 0) throw std::runtime_error("UTF-16数据长度必须是偶数");
    QString text(payload / 2, Qt::Uninitialized);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < payload / 2; ++i) {
        const uchar a = data[2 * i], b = data[2 * i + 1];
        text[i] = QChar(littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
    }
    return text;
}

bool isTrimmedAway(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString trimText(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimmedAway(text[begin]))
        ++begin;
    while (end > begin && isTrimmedAway(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool hasHan(const QString& line) {
    for (QChar c : line)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

// A stamp with its digits checked; "." already replaced by ",".
const QRegularExpression& timeLinePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("(\\d{2}:\\d{2}:\\d{2}[,.]\\d{3})\\s*-->\\s*(\\d{2}:\\d{2}:\\d{2}[,.]\\d{3})"));
    return pattern;
}

int toIntStrict(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) throw std::invalid_argument("not an integer");
    return value;
}

} // namespace

QString decode(const QByteArray& bytes) {
    bool sawUtf16Mark = false;
    if (bytes.size() >= 2) {
        const auto b0 = uchar(bytes[0]), b1 = uchar(bytes[1]);
        const bool le = b0 == 0xFF && b1 == 0xFE;
        const bool be = b0 == 0xFE && b1 == 0xFF;
        if (le || be) {
            sawUtf16Mark = true;
            try {
                return decodeUtf16(bytes, le);
            } catch (const std::exception& e) {
                Log::info(QStringLiteral("UTF-16解码失败: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    QString text, error;
    if (decodeStrict("UTF-8", bytes, &text, &error, false)) return text;
    if (!sawUtf16Mark) {
        for (const char* name : {"gb2312", "gbk", "big5", "iso-8859-1", "windows-1252"}) {
            if (decodeStrict(name, bytes, &text, &error, true)) return text;
            Log::info(QStringLiteral("解码失败: ") + QString::fromLatin1(name) + QStringLiteral(",错误: ") +
                      error);
        }
    }
    return QString::fromUtf8(bytes); // malformed sequences become U+FFFD
}

qint64 timeToMilliseconds(const QString& stamp) {
    const QStringList parts = stamp.split(QLatin1Char(':'));
    if (parts.size() != 3) throw std::invalid_argument("bad stamp");
    static const QRegularExpression secondsSplit(QStringLiteral("[,.]"));
    const QStringList rest = parts[2].split(secondsSplit);
    if (rest.size() != 2) throw std::invalid_argument("bad stamp");
    return qint64(toIntStrict(parts[0])) * 3600000 + qint64(toIntStrict(parts[1])) * 60000 +
           qint64(toIntStrict(rest[0])) * 1000 + toIntStrict(rest[1]);
}

QVariantMap separateChineseAndEnglish(const QStringList& lines) {
    QStringList chinese, english;
    for (const QString& raw : lines) {
        const QString line = trimText(raw);
        if (line.isEmpty()) continue;
        (hasHan(line) ? chinese : english) << line;
    }
    return {{QStringLiteral("chinese"), trimText(chinese.join(QLatin1Char(' ')))},
            {QStringLiteral("english"), trimText(english.join(QLatin1Char(' ')))}};
}

namespace {

// The cue of one block's lines, or nothing when the block is not a valid entry.
std::optional<Cue> cueOfBlock(const QStringList& lines) {
    if (lines.size() < 3) return std::nullopt;
    bool ok = false;
    trimText(lines[0]).toInt(&ok);
    if (!ok) return std::nullopt;
    const auto match = timeLinePattern().match(trimText(lines[1]));
    if (!match.hasMatch()) return std::nullopt;
    Cue cue;
    cue.startTime = match.captured(1).replace(QLatin1Char('.'), QLatin1Char(','));
    cue.endTime = match.captured(2).replace(QLatin1Char('.'), QLatin1Char(','));
    cue.startMs = timeToMilliseconds(cue.startTime);
    cue.endMs = timeToMilliseconds(cue.endTime);
    QStringList chinese, english;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QString line = trimText(lines[i]);
        if (line.isEmpty()) continue;
        (hasHan(line) ? chinese : english) << line;
    }
    cue.chinese = trimText(chinese.join(QLatin1Char(' ')));
    cue.english = trimText(english.join(QLatin1Char(' ')));
    if (cue.chinese.isEmpty() && cue.english.isEmpty()) return std::nullopt;
    return cue;
}

} // namespace

QList<Cue> parseCues(const QString& content) {
    QString text = content;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QList<Cue> out;
    QStringList block;
    auto finishBlock = [&] {
        // Leading and trailing blank lines of the block are trimmed away like the block's ends.
        try {
            if (std::optional<Cue> cue = cueOfBlock(block)) out.append(std::move(*cue));
        } catch (const std::exception&) {
            // A block that does not parse is left out; the others go on.
        }
        block.clear();
    };
    // A line that is empty or holds only blanks separates blocks: treating a line of spaces as
    // text would swallow the next entry's index and time into this entry's English text.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (trimText(line.toString()).isEmpty()) {
            if (!block.isEmpty()) finishBlock();
            continue;
        }
        block << line.toString();
    }
    if (!block.isEmpty()) finishBlock();
    return out;
}

QList<QVariantMap> parseSrt(const QString& content, const QString& videoFileId) {
    QList<QVariantMap> out;
    for (const Cue& cue : parseCues(content))
        out.append({{QStringLiteral("start_time"), cue.startTime},
                    {QStringLiteral("end_time"), cue.endTime},
                    {QStringLiteral("start_millisecond"), cue.startMs},
                    {QStringLiteral("end_millisecond"), cue.endMs},
                    {QStringLiteral("chinese"), cue.chinese},
                    {QStringLiteral("english"), cue.english},
                    {QStringLiteral("video_file_id"), videoFileId}});
    return out;
}

QStringList segmentEnglish(const QString& english) {
    if (english.isEmpty()) return {};
    QString text = english.toLower();
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || c.isSpace())) c = QLatin1Char(' ');
    }
    return text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QList<QPair<QString, int>> countWords(const QStringList& words) {
    QList<QPair<QString, int>> counts;
    QHash<QString, qsizetype> position;
    for (const QString& w : words) {
        auto it = position.constFind(w);
        if (it == position.constEnd()) {
            position.insert(w, counts.size());
            counts.append({w, 1});
        } else {
            ++counts[*it].second;
        }
    }
    return counts;
}

} // namespace orvan::subtitle_text
