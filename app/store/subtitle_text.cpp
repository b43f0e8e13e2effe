#include "subtitle_text.h"

#include "core/base/lazy_library.h"
#include "core/base/log.h"
#include "han_frequency.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <uchardet/uchardet.h>

#include <algorithm>

#include <mutex>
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

// What the character-set detector makes of the bytes, among the readings this decoder knows.
enum class Detected { none, utf8, gbk, big5, western };

// The detector is loaded when the first file needs it.
struct DetectorApi {
    decltype(&::uchardet_new) create = nullptr;
    decltype(&::uchardet_handle_data) handleData = nullptr;
    decltype(&::uchardet_data_end) dataEnd = nullptr;
    decltype(&::uchardet_get_charset) charset = nullptr;
    decltype(&::uchardet_delete) destroy = nullptr;
};

DetectorApi loadDetector() {
    LibraryLoader lib(QStringLiteral("uchardet"), 0, QStringLiteral("无法加载字符集检测库: "));
    DetectorApi api;
    lib.resolve(api.create, "uchardet_new");
    lib.resolve(api.handleData, "uchardet_handle_data");
    lib.resolve(api.dataEnd, "uchardet_data_end");
    lib.resolve(api.charset, "uchardet_get_charset");
    lib.resolve(api.destroy, "uchardet_delete");
    lib.requireAll();
    return api;
}

// Without the detector the other signs decide, as when it has no answer.
Detected detect(QByteArrayView bytes) {
    const DetectorApi* api = nullptr;
    try {
        api = &lazyApi<DetectorApi, &loadDetector>();
    } catch (const std::exception& e) {
        static std::once_flag logged;
        std::call_once(logged, [&e] { Log::warn(QString::fromUtf8(e.what())); });
        return Detected::none;
    }
    uchardet_t detector = api->create();
    if (!detector) return Detected::none;
    Detected found = Detected::none;
    if (api->handleData(detector, bytes.data(), size_t(bytes.size())) == 0) {
        api->dataEnd(detector);
        const QByteArray name = QByteArray(api->charset(detector)).toLower();
        if (name == "utf-8")
            found = Detected::utf8;
        else if (name == "gb18030" || name == "gbk" || name == "gb2312")
            found = Detected::gbk;
        else if (name == "big5")
            found = Detected::big5;
        else if (name == "iso-8859-1" || name == "windows-1252")
            found = Detected::western;
    }
    api->destroy(detector);
    return found;
}

// The detector's legacy answers count only with this many bytes outside ASCII: on less text it
// guesses, and short Chinese files came out in the wrong set.
constexpr qsizetype kEnoughForDetector = 256;

qsizetype nonAsciiBytes(QByteArrayView bytes) {
    qsizetype n = 0;
    for (char b : bytes)
        if (uchar(b) >= 0x80) ++n;
    return n;
}

bool isHan(char16_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Punctuation a Chinese or English subtitle line holds besides letters and Chinese characters.
bool isCommonPunctuation(char16_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF5E) || (c >= 0x2010 && c <= 0x2027) ||
           c == 0x00B7;
}

// How plausible a reading is as the text of a subtitle: everyday Chinese characters count for
// it, rare ones, Chinese characters inside Latin words (an accented letter and its neighbour
// read as one character), symbols of other scripts and replacement characters against it.
struct Plausibility {
    int score = 0;
    int han = 0;
};

Plausibility plausibilityOf(const QString& text) {
    Plausibility p;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) continue;
        if (isHan(c)) {
            ++p.han;
            const int weight = hanFrequencyWeight(c);
            p.score += weight > 0 ? weight : -2;
            if ((i > 0 && isAsciiLetter(text[i - 1])) || (i + 1 < text.size() && isAsciiLetter(text[i + 1])))
                p.score -= 4;
        } else if (c == QChar::ReplacementCharacter) {
            p.score -= 6;
        } else if (c <= 0x024F || isCommonPunctuation(c)) {
            // Latin letters and punctuation: neither for nor against.
        } else {
            p.score -= 4;
        }
    }
    return p;
}

bool isStrictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool isAscii(QByteArrayView bytes) {
    for (char b : bytes)
        if (uchar(b) >= 0x80) return false;
    return true;
}

using Reading = TextDecoder::Reading;

const char* legacyName(Reading reading) {
    return reading == Reading::gbk ? "gbk" : "big5";
}

// The text of the bytes in the reading, or false when the reading does not fit them: invalid
// UTF-8 that is not mostly UTF-8, or bytes that are no valid text in the legacy set.
bool decodeIn(Reading reading, QByteArrayView bytes, QString* out) {
    QString error;
    switch (reading) {
    case Reading::utf8:
        return decodeStrict("UTF-8", bytes.toByteArray(), out, &error, false);
    case Reading::utf8Lenient: {
        Utf8Scan scan = scanUtf8(bytes.toByteArray());
        if (scan.invalidBytes > 0 && !isMostlyUtf8(scan)) return false;
        *out = std::move(scan.text);
        return true;
    }
    case Reading::gbk:
    case Reading::big5:
        return decodeStrict(legacyName(reading), bytes.toByteArray(), out, &error, true);
    case Reading::western:
        // Valid UTF-8 is never Latin-1 text.
        if (isStrictUtf8(bytes)) return false;
        *out = withoutC1Controls(QString::fromLatin1(bytes));
        return true;
    case Reading::undecided:
        break;
    }
    return false;
}

// The reading of bytes that are not plain ASCII, decided on these bytes alone, with their text.
Reading decideReading(QByteArrayView bytes, QString* out) {
    QString error;
    if (decodeStrict("UTF-8", bytes.toByteArray(), out, &error, false)) return Reading::utf8;
    Utf8Scan scan = scanUtf8(bytes.toByteArray());
    const Detected detected = detect(bytes);
    const bool enough = nonAsciiBytes(bytes) >= kEnoughForDetector;
    struct Candidate {
        Reading reading;
        QString text;
        int score;
    };
    QList<Candidate> candidates;
    for (Reading legacy : {Reading::gbk, Reading::big5}) {
        QString text;
        if (!decodeStrict(legacyName(legacy), bytes.toByteArray(), &text, &error, true)) {
            Log::info(QStringLiteral("解码失败: ") + QString::fromLatin1(legacyName(legacy)) +
                      QStringLiteral(",错误: ") + error);
            continue;
        }
        if (enough && ((legacy == Reading::gbk && detected == Detected::gbk) ||
                       (legacy == Reading::big5 && detected == Detected::big5))) {
            *out = withoutC1Controls(std::move(text));
            return legacy;
        }
        const Plausibility p = plausibilityOf(text);
        if (p.han > 0 && p.score > 0) candidates.append({legacy, std::move(text), p.score});
    }
    // A long Chinese text with a damaged byte: the detector's set, the damage replaced.
    if (enough && (detected == Detected::gbk || detected == Detected::big5)) {
        QStringDecoder lenient(detected == Detected::gbk ? "gbk" : "big5", QStringDecoder::Flag::Stateless);
        QString text = lenient.decode(bytes);
        // The sets map stray bytes to user-defined characters as well; no subtitle holds them.
        for (QChar& c : text)
            if (c.category() == QChar::Other_PrivateUse) c = QChar::ReplacementCharacter;
        *out = withoutC1Controls(std::move(text));
        return detected == Detected::gbk ? Reading::gbk : Reading::big5;
    }
    // UTF-8 but for a few bytes (a stray apostrophe of another set, a character cut off), or a
    // text the detector takes for UTF-8 (an English text with accents and a few stray bytes,
    // whose accents Latin-1 would garble): read as UTF-8 with the stray bytes replaced. It
    // competes with the Chinese readings, since a short GBK text can look like UTF-8 by chance.
    if (isMostlyUtf8(scan) || detected == Detected::utf8)
        candidates.append({Reading::utf8Lenient, scan.text, plausibilityOf(scan.text).score});
    if (!candidates.isEmpty()) {
        const Candidate* best = &candidates.first();
        for (const Candidate& c : candidates)
            if (c.score > best->score) best = &c;
        *out = best->reading == Reading::utf8Lenient ? best->text : withoutC1Controls(best->text);
        return best->reading;
    }
    *out = withoutC1Controls(QString::fromLatin1(bytes));
    return Reading::western;
}

// Where the last line of the bytes ends (the index after its line break), or 0 without one.
qsizetype afterLastLineBreak(QByteArrayView bytes) {
    for (qsizetype i = bytes.size(); i > 0; --i)
        if (bytes[i - 1] == '\n' || bytes[i - 1] == '\r') return i;
    return 0;
}

// A cut inside a long line that does not split a UTF-8 sequence.
qsizetype utf8Boundary(QByteArrayView bytes, qsizetype at) {
    qsizetype cut = at;
    while (cut > 0 && at - cut < 4 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return cut > 0 ? cut : at;
}

} // namespace

// ---------------------------------------------------------------- decoding

TextDecoder::TextDecoder(qint64 totalBytes) : totalBytes_(totalBytes) {}

QString TextDecoder::decodeWindow(QByteArrayView window) {
    if (window.isEmpty()) return {};
    if (isAscii(window)) return QString::fromLatin1(window);
    QString text;
    if (reading_ != Reading::undecided && decodeIn(reading_, window, &text)) return text;
    if (lenientOnly_) return scanUtf8(window.toByteArray()).text;
    reading_ = decideReading(window, &text);
    return text;
}

QString TextDecoder::takeWindows(bool all) {
    // A window ends at the last line break of its first kWindowBytes, so the windows are the
    // same however the bytes were fed; a longer line ends its window at its own end.
    QString out;
    while (!pending_.isEmpty()) {
        qsizetype cut = 0;
        if (pending_.size() >= kWindowBytes) {
            cut = afterLastLineBreak(QByteArrayView(pending_).first(kWindowBytes));
            if (cut == 0) {
                const qsizetype lf = pending_.indexOf('\n', kWindowBytes);
                const qsizetype cr = pending_.indexOf('\r', kWindowBytes);
                const qsizetype at = lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
                if (at >= 0)
                    cut = at + 1;
                else if (pending_.size() >= kMaxLineBytes)
                    cut = utf8Boundary(pending_, kMaxLineBytes);
            }
        }
        if (cut == 0 && all) cut = pending_.size();
        if (cut == 0) break;
        out += decodeWindow(QByteArrayView(pending_).first(cut));
        pending_.remove(0, cut);
    }
    return out;
}

QString TextDecoder::feed(QByteArrayView bytes) {
    if (!started_) {
        pending_.append(bytes);
        if (pending_.size() < 2 && (totalBytes_ < 0 || pending_.size() < totalBytes_)) return {};
        started_ = true;
        const QByteArray head = pending_;
        pending_.clear();
        if (head.size() >= 2) {
            const auto b0 = uchar(head[0]), b1 = uchar(head[1]);
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
                const qint64 payload = (totalBytes_ >= 0 ? totalBytes_ : head.size()) - 2;
                if (totalBytes_ >= 0 && payload % 2 != 0) {
                    Log::info(QStringLiteral("UTF-16解码失败: UTF-16数据长度必须是偶数"));
                    lenientOnly_ = true;
                    reading_ = Reading::utf8Lenient;
                } else {
                    utf16_ = true;
                    littleEndian_ = b0 == 0xFF;
                    // The mark is dropped here; a second one belongs to the text.
                    utf16Decoder_ =
                        QStringDecoder(littleEndian_ ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                                       QStringDecoder::Flag::ConvertInitialBom);
                    return utf16Decoder_.decode(QByteArrayView(head).sliced(2));
                }
            }
        }
        return feed(head);
    }
    if (utf16_) return utf16Decoder_.decode(bytes);
    pending_.append(bytes);
    return takeWindows(false);
}

QString TextDecoder::finish() {
    if (!started_) {
        started_ = true;
        const QByteArray head = pending_;
        pending_.clear();
        // Fewer than two bytes: no mark to look for.
        return decodeWindow(head);
    }
    if (utf16_) {
        QString rest = utf16Decoder_.decode(QByteArrayView());
        // An odd byte at the end of a text of unknown length.
        if (utf16Decoder_.hasError() && rest.isEmpty()) rest = QString(QChar::ReplacementCharacter);
        return rest;
    }
    return takeWindows(true);
}

QString decode(const QByteArray& bytes) {
    TextDecoder decoder(bytes.size());
    QString text = decoder.feed(bytes);
    text += decoder.finish();
    return text;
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

// A time stamp of a time line with its sign, every field read as it stands.
struct Stamp {
    bool negative = false;
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    bool inRange() const { return !negative && minutes < 60 && seconds < 60; }
    qint64 value() const {
        return qint64(hours) * 3600000 + qint64(minutes) * 60000 + qint64(seconds) * 1000 + milliseconds;
    }
    QString text() const {
        return QStringLiteral("%1:%2:%3,%4")
            .arg(hours, 2, 10, QLatin1Char('0'))
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'))
            .arg(milliseconds, 3, 10, QLatin1Char('0'));
    }
};

Stamp stampOf(const QRegularExpressionMatch& match, int first) {
    Stamp s;
    s.negative = !match.capturedView(first).isEmpty();
    s.hours = match.capturedView(first + 1).toInt();
    s.minutes = match.capturedView(first + 2).toInt();
    s.seconds = match.capturedView(first + 3).toInt();
    s.milliseconds = match.capturedView(first + 4).toInt();
    return s;
}

// The two stamps of a time line, a minus sign before a stamp included.
const QRegularExpression& timeLinePattern() {
    static const QRegularExpression pattern(QStringLiteral(
        "(-?)(\\d{2}):(\\d{2}):(\\d{2})[,.](\\d{3})\\s*-->\\s*(-?)(\\d{2}):(\\d{2}):(\\d{2})[,.](\\d{3})"));
    return pattern;
}

enum class BlockOutcome { cue, notACue, unreadableTime };

// The cue of one block's lines. A block that is no valid entry gives notACue; one whose time is
// out of range, or whose time line ("-->") is in no form read here, gives unreadableTime; a cue
// whose end is before its start ends at its start.
BlockOutcome cueOfBlock(const QStringList& lines, Cue* cue, bool* mended) {
    if (lines.size() < 3) return BlockOutcome::notACue;
    bool ok = false;
    trimText(lines[0]).toInt(&ok);
    if (!ok) return BlockOutcome::notACue;
    const QString timeLine = trimText(lines[1]);
    const QRegularExpressionMatch match = timeLinePattern().match(timeLine);
    QStringList chinese, english;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QString line = trimText(lines[i]);
        if (line.isEmpty()) continue;
        (hasHan(line) ? chinese : english) << line;
    }
    cue->chinese = trimText(chinese.join(QLatin1Char(' ')));
    cue->english = trimText(english.join(QLatin1Char(' ')));
    if (cue->chinese.isEmpty() && cue->english.isEmpty()) return BlockOutcome::notACue;
    if (!match.hasMatch())
        return timeLine.contains(QLatin1String("-->")) ? BlockOutcome::unreadableTime : BlockOutcome::notACue;
    const Stamp start = stampOf(match, 1), end = stampOf(match, 6);
    if (!start.inRange() || !end.inRange()) return BlockOutcome::unreadableTime;
    cue->startTime = start.text();
    cue->startMs = start.value();
    *mended = end.value() < start.value();
    cue->endTime = *mended ? cue->startTime : end.text();
    cue->endMs = *mended ? cue->startMs : end.value();
    return BlockOutcome::cue;
}

} // namespace

// ---------------------------------------------------------------- parsing

void CueParser::addText(QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype begin = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c != u'\n' && c != u'\r') {
            afterCr_ = false;
            continue;
        }
        if (c == u'\n' && afterCr_) { // CR LF is one line break, also across two pieces
            afterCr_ = false;
            begin = i + 1;
            continue;
        }
        partial_.append(text.sliced(begin, i - begin));
        addLine(partial_);
        partial_.clear();
        afterCr_ = c == u'\r';
        begin = i + 1;
    }
    if (begin == n) return;
    // A line without end that outgrows any entry is dropped with its block.
    if (partial_.size() + (n - begin) > kMaxBlockChars) {
        partial_.clear();
        block_.clear();
        blockChars_ = 0;
        dropping_ = true;
    } else {
        partial_.append(text.sliced(begin));
    }
}

void CueParser::addLine(const QString& line) {
    // A line that is empty or holds only blanks separates blocks: treating a line of spaces as
    // text would swallow the next entry's index and time into this entry's English text.
    if (trimText(line).isEmpty()) {
        finishBlock();
        return;
    }
    if (dropping_) return;
    blockChars_ += line.size();
    if (blockChars_ > kMaxBlockChars) {
        block_.clear();
        blockChars_ = 0;
        dropping_ = true;
        return;
    }
    block_ << line;
}

void CueParser::finishBlock() {
    dropping_ = false;
    if (block_.isEmpty()) return;
    Cue cue;
    bool mended = false;
    switch (cueOfBlock(block_, &cue, &mended)) {
    case BlockOutcome::cue:
        if (mended) ++counts_.mendedEnds;
        cues_.append(std::move(cue));
        break;
    case BlockOutcome::unreadableTime:
        ++counts_.skippedTimes;
        break;
    case BlockOutcome::notACue:
        break;
    }
    block_.clear();
    blockChars_ = 0;
}

void CueParser::finish() {
    if (!partial_.isEmpty()) {
        addLine(partial_);
        partial_.clear();
    }
    afterCr_ = false;
    finishBlock();
}

QList<Cue> CueParser::take(qsizetype max) {
    const qsizetype n = std::min(max, ready());
    QList<Cue> out = cues_.mid(taken_, n);
    taken_ += n;
    // Taken cues are dropped once they are the larger part, so the list does not grow.
    if (taken_ > 0 && taken_ * 2 >= cues_.size()) {
        cues_.remove(0, taken_);
        taken_ = 0;
    }
    return out;
}

QList<Cue> parseCues(const QString& content, CueCounts* counts) {
    CueParser parser;
    parser.addText(content);
    parser.finish();
    if (counts) *counts = parser.counts();
    return parser.take(parser.ready());
}

// ---------------------------------------------------------------- reading a file

CueReader::CueReader(const QString& path) : file_(path) {}

bool CueReader::open(QString* error) {
    if (!file_.open(QIODevice::ReadOnly)) {
        if (error) *error = file_.errorString();
        return false;
    }
    decoder_ = TextDecoder(file_.size());
    return true;
}

QList<Cue> CueReader::next(qsizetype max) {
    QByteArray chunk;
    // One cue beyond those taken is read ahead, so atEnd() tells whether any cue follows.
    while (!ended_ && parser_.ready() <= max) {
        chunk.resize(kReadBytes);
        const qint64 n = file_.read(chunk.data(), chunk.size());
        if (n < 0) throw std::runtime_error(file_.errorString().toStdString());
        if (n == 0) {
            parser_.addText(decoder_.finish());
            parser_.finish();
            ended_ = true;
            file_.close();
            break;
        }
        chunk.truncate(n);
        parser_.addText(decoder_.feed(chunk));
    }
    return parser_.take(max);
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
