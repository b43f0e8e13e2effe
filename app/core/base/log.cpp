#include "core/base/log.h"

#include <QDebug>
#include <QMutex>
#include <QRegularExpression>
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
struct RedactPatterns {
    QRegularExpression urlQuery{QStringLiteral(R"((\b(?:https?|wss?)://[^\s?#"'<>]*)\?[^\s"'<>]*)")};
    QRegularExpression bearer{QStringLiteral(R"((Bearer)\s+[^\s"',]+)"),
                              QRegularExpression::CaseInsensitiveOption};
    QRegularExpression pairs{
        QStringLiteral(
            R"(\b(token|access_token|refresh_token|password|passWord|pwd|appkey|app_key|signature|)"
            R"(Authorization|OSSAccessKeyId|policy)(["']?\s*[:=]\s*["']?)([^\s"'&,;}]+))"),
        QRegularExpression::CaseInsensitiveOption};
};
const RedactPatterns& patterns() {
    static const RedactPatterns* p = new RedactPatterns; // never destroyed, as above
    return *p;
}
void write(const char* level, const QString& text) {
    const QByteArray line =
        QStringLiteral("[%1] %2\n").arg(QString::fromUtf8(level), Log::redact(text)).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
} // namespace

QString Log::redact(const QString& text) {
    const RedactPatterns& p = patterns();
    QString out = text;
    out.replace(p.urlQuery, QStringLiteral("\\1?***"));
    out.replace(p.bearer, QStringLiteral("\\1 ***"));
    out.replace(p.pairs, QStringLiteral("\\1\\2***"));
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
