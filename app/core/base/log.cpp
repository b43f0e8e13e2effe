#include "core/base/log.h"

#include <QDebug>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <cstdio>

namespace orvan {
namespace {
// Never destroyed: a worker thread that is still running while the program exits (the database
// worker opening its file, say) may log after static destruction has begun.
QMutex& secretMutex() {
    static QMutex* m = new QMutex;
    return *m;
}
QSet<QString>& secrets() {
    static QSet<QString>* s = new QSet<QString>;
    return *s;
}
// The rules below are plain scans instead of regular expressions: compiling patterns cost the
// first log line of every start more than a million instructions. They read as these patterns
// (ASCII classes; the names match regardless of case):
//   (\b(?:https?|wss?)://[^\s?#"'<>]*)\?[^\s"'<>]*                       -> \1?***
//   (Bearer)\s+[^\s"',]+                                                   -> \1 ***
//   \b(token|access_token|refresh_token|password|pwd|appkey|app_key|signature|Authorization|
//      OSSAccessKeyId|policy)(["']?\s*[:=]\s*["']?)([^\s"'&,;}]+)         -> \1\2***
// applied one after the other to the whole text.
bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}
bool isSpaceChar(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}
bool isOneOf(QChar c, const char16_t* set) {
    for (; *set; ++set)
        if (c.unicode() == *set) return true;
    return false;
}
bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}
// A word boundary before position i.
bool boundaryAt(const QString& s, qsizetype i) {
    const bool before = i > 0 && isWordChar(s[i - 1]);
    const bool after = i < s.size() && isWordChar(s[i]);
    return before != after;
}
// Compares regardless of case; k and s also match the Kelvin sign and the long s, as case
// folding does.
bool sameLetter(QChar c, char16_t lower) {
    char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') u = char16_t(u + 32);
    return u == lower || (lower == u'k' && u == 0x212A) || (lower == u's' && u == 0x017F);
}
bool startsWithAnyCase(const QString& s, qsizetype i, const char16_t* lowerWord, qsizetype length) {
    if (i + length > s.size()) return false;
    for (qsizetype k = 0; k < length; ++k)
        if (!sameLetter(s[i + k], lowerWord[k])) return false;
    return true;
}
bool startsWithExactly(const QString& s, qsizetype i, QLatin1StringView word) {
    return QStringView(s).mid(i).startsWith(word);
}
qsizetype skipWhile(const QString& s, qsizetype i, bool (*keep)(QChar, const char16_t*),
                    const char16_t* set) {
    while (i < s.size() && keep(s[i], set))
        ++i;
    return i;
}
bool notSpaceNorIn(QChar c, const char16_t* set) {
    return !isSpaceChar(c) && !isOneOf(c, set);
}
bool spaceChar(QChar c, const char16_t*) {
    return isSpaceChar(c);
}

// Where a match of a rule starting at i ends, the end of the part kept, or -1 for no match.
struct RuleMatch {
    qsizetype keptEnd = -1;
    qsizetype end = -1;
};

RuleMatch urlQueryAt(const QString& s, qsizetype i) {
    if (!boundaryAt(s, i)) return {};
    qsizetype j = -1;
    for (QLatin1StringView scheme : {QLatin1StringView("https://"), QLatin1StringView("http://"),
                                     QLatin1StringView("wss://"), QLatin1StringView("ws://")})
        if (startsWithExactly(s, i, scheme)) {
            j = i + scheme.size();
            break;
        }
    if (j < 0) return {};
    const qsizetype question = skipWhile(s, j, notSpaceNorIn, u"?#\"'<>");
    if (question >= s.size() || s[question] != u'?') return {};
    return {question, skipWhile(s, question + 1, notSpaceNorIn, u"\"'<>")};
}

RuleMatch bearerAt(const QString& s, qsizetype i) {
    static constexpr char16_t word[] = u"bearer";
    if (!startsWithAnyCase(s, i, word, 6)) return {};
    const qsizetype value = skipWhile(s, i + 6, spaceChar, nullptr);
    if (value == i + 6) return {};
    const qsizetype end = skipWhile(s, value, notSpaceNorIn, u"\"',");
    if (end == value) return {};
    return {i + 6, end};
}

RuleMatch pairAt(const QString& s, qsizetype i) {
    static constexpr const char16_t* names[] = {
        u"token",   u"access_token", u"refresh_token", u"password",       u"pwd",   u"appkey",
        u"app_key", u"signature",    u"authorization", u"ossaccesskeyid", u"policy"};
    if (!boundaryAt(s, i)) return {};
    qsizetype p = -1;
    for (const char16_t* name : names) {
        const qsizetype length = qsizetype(std::char_traits<char16_t>::length(name));
        if (startsWithAnyCase(s, i, name, length)) {
            p = i + length;
            break;
        }
    }
    if (p < 0) return {};
    if (p < s.size() && isQuote(s[p])) ++p;
    p = skipWhile(s, p, spaceChar, nullptr);
    if (p >= s.size() || (s[p] != u':' && s[p] != u'=')) return {};
    p = skipWhile(s, p + 1, spaceChar, nullptr);
    if (p < s.size() && isQuote(s[p])) ++p;
    const qsizetype end = skipWhile(s, p, notSpaceNorIn, u"\"'&,;}");
    if (end == p) return {};
    return {p, end};
}

// Replaces every match of one rule, left to right, by its kept part and the mask.
QString applyRule(const QString& s, RuleMatch (*at)(const QString&, qsizetype), QLatin1StringView mask) {
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < s.size();) {
        const RuleMatch m = at(s, i);
        if (m.end < 0) {
            ++i;
            continue;
        }
        if (out.isEmpty()) out.reserve(s.size());
        out += QStringView(s).mid(copied, m.keptEnd - copied);
        out += mask;
        copied = i = m.end;
    }
    if (copied == 0) return s;
    out += QStringView(s).mid(copied);
    return out;
}

void write(const char* level, const QString& text) {
    const QByteArray line =
        QStringLiteral("[%1] %2\n").arg(QString::fromUtf8(level), Log::redact(text)).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
} // namespace

QString Log::redact(const QString& text) {
    QString out = applyRule(text, urlQueryAt, QLatin1StringView("?***"));
    out = applyRule(out, bearerAt, QLatin1StringView(" ***"));
    out = applyRule(out, pairAt, QLatin1StringView("***"));
    QMutexLocker lock(&secretMutex());
    for (const QString& s : secrets())
        if (s.size() >= 4) out.replace(s, QStringLiteral("***"));
    return out;
}

void Log::addSecret(const QString& value) {
    if (value.isEmpty()) return;
    QMutexLocker lock(&secretMutex());
    secrets().insert(value);
}

void Log::removeSecret(const QString& value) {
    QMutexLocker lock(&secretMutex());
    secrets().remove(value);
}

namespace {
std::atomic<bool>& debugFlag() {
    static std::atomic<bool> flag(
        qEnvironmentVariable("ORVAN_LOG").compare(QLatin1String("debug"), Qt::CaseInsensitive) == 0);
    return flag;
}
} // namespace

bool Log::debugEnabled() {
    return debugFlag().load(std::memory_order_relaxed);
}
void Log::setDebugEnabled(bool on) {
    debugFlag().store(on);
}
void Log::debug(const QString& text) {
    if (debugEnabled()) write("调试", text);
}
void Log::info(const QString& text) {
    write("信息", text);
}
void Log::warn(const QString& text) {
    write("警告", text);
}
void Log::error(const QString& text) {
    write("错误", text);
}

} // namespace orvan
