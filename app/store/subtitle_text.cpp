#include "subtitle_text.h"

#include "core/base/log.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <uchardet/uchardet.h>

#include <algorithm>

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

// Windows-1252 characters of the bytes 0x80-0x9F (0 where the set defines none).
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character a stray byte 0x80-0x9F stands for: windows-1252 punctuation, never a C1
// control character.
QChar windows1252Of(uchar byte) {
    const char16_t c = kWindows1252High[byte - 0x80];
    return c ? QChar(c) : QChar(QChar::ReplacementCharacter);
}

// C1 control characters (what Latin-1 makes of 0x80-0x9F) become windows-1252 punctuation.
QString withoutC1Controls(QString text) {
    for (QChar& c : text)
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) c = windows1252Of(uchar(c.unicode()));
    return text;
}

struct Utf8Scan {
    QString text;
    qsizetype invalidBytes = 0;
    qsizetype multiByte = 0; // valid sequences of two bytes or more
};

// UTF-8 decoding that replaces each byte outside a valid sequence: 0x80-0x9F by its
// windows-1252 character (a stray apostrophe or dash of that set), any other by U+FFFD.
Utf8Scan scanUtf8(const QByteArray& bytes) {
    Utf8Scan scan;
    scan.text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar b = p[i];
        if (b < 0x80) {
            scan.text.append(QChar(b));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0, minimum = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, code = b & 0x1F, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, code = b & 0x0F, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, code = b & 0x07, minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            // A broken sequence (a character cut off, say) becomes one replacement character; a
            // lone byte 0x80-0x9F is the punctuation of windows-1252 it most likely was.
            qsizetype consumed = 1;
            if (length > 0)
                while (consumed < length && i + consumed < n && (p[i + consumed] & 0xC0) == 0x80)
                    ++consumed;
            scan.invalidBytes += consumed;
            scan.text.append(length == 0 && b <= 0x9F ? windows1252Of(b)
                                                      : QChar(QChar::ReplacementCharacter));
            i += consumed;
            continue;
        }
        ++scan.multiByte;
        if (code >= 0x10000) {
            scan.text.append(QChar::highSurrogate(code));
            scan.text.append(QChar::lowSurrogate(code));
        } else {
            scan.text.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return scan;
}

// Valid UTF-8 except for a few bytes: a stray byte of another set or a character cut off at the
// end. Text of a legacy set has no or few valid sequences among many invalid bytes.
bool isMostlyUtf8(const Utf8Scan& scan) {
    return scan.multiByte > 0 && scan.invalidBytes <= std::max<qsizetype>(3, scan.multiByte / 100);
}

// The legacy set uchardet names, when it is one this decoder tries.
const char* legacySetOf(const QByteArray& bytes) {
    uchardet_t detector = uchardet_new();
    if (!detector) return nullptr;
    const char* found = nullptr;
    if (uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size())) == 0) {
        uchardet_data_end(detector);
        const QByteArray name = QByteArray(uchardet_get_charset(detector)).toLower();
        if (name == "gb18030" || name == "gbk" || name == "gb2312")
            found = "gbk";
        else if (name == "big5")
            found = "big5";
        else if (name == "iso-8859-1")
            found = "iso-8859-1";
        else if (name == "windows-1252")
            found = "windows-1252";
    }
    uchardet_delete(detector);
    return found;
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
    const Utf8Scan utf8 = scanUtf8(bytes);
    // UTF-8 but for a few bytes (a stray apostrophe of another set, a character cut off at the
    // end): read as UTF-8 with those bytes replaced, not as a legacy set, which would turn every
    // Chinese line into garbage.
    if (!sawUtf16Mark && isMostlyUtf8(utf8)) return utf8.text;
    if (!sawUtf16Mark) {
        // The set uchardet recognises goes first when it is one of ours; the fixed order breaks
        // the tie when it names none of them.
        const char* detected = legacySetOf(bytes);
        if (detected && decodeStrict(detected, bytes, &text, &error,
                                     qstrcmp(detected, "gbk") == 0 || qstrcmp(detected, "big5") == 0))
            return withoutC1Controls(text);
        for (const char* name : {"gb2312", "gbk", "big5", "iso-8859-1", "windows-1252"}) {
            if (decodeStrict(name, bytes, &text, &error, true)) return withoutC1Controls(text);
            Log::info(QStringLiteral("解码失败: ") + QString::fromLatin1(name) + QStringLiteral(",错误: ") +
                      error);
        }
    }
    return utf8.text; // malformed sequences replaced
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
