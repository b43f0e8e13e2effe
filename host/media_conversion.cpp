/*
 * Turns a channel call into one child process per call, awaited in a coroutine, with its output
 * gathered into a log. Refused programs and unknown methods throw ChannelError, while a failed
 * start or an expired limit returns an ordinary answer, so callers must handle both.
 */
#include "media_conversion.h"

#include "host_api.h"

#include <QProcess>
#include <QTimer>
#include <qcoro/qcoroprocess.h>

namespace orvan::host {

namespace {
QVariantMap answer(int code, const QString& log) {
    return QVariantMap{{QStringLiteral("returnCode"), code}, {QStringLiteral("log"), log}};
}
} // namespace

QCoro::Task<QVariant> runMediaConversion(QString program, QStringList arguments, int limitMs) {
    // Only the two FFmpeg programs run here, each with an argument list and no shell.
    if (program != QLatin1String("ffmpeg") && program != QLatin1String("ffprobe"))
        throw ChannelError(QStringLiteral("forbidden"), QStringLiteral("不允许运行的程序: ") + program);
    if (limitMs <= 0) limitMs = kDefaultConversionLimitMs;
    QProcess process;
    // FFmpeg writes its diagnostics to stderr; merging puts them in the same log as stdout.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // FFmpeg must never wait for an answer on the terminal ("Overwrite? [y/N]").
    process.setStandardInputFile(QProcess::nullDevice());
    auto coro = qCoro(process);
    const bool started = co_await coro.start(program, arguments);
    if (!started) co_return answer(-1, QStringLiteral("无法启动 %1: %2").arg(program, process.errorString()));
    const bool finished = co_await coro.waitForFinished(std::chrono::milliseconds(limitMs));
    if (!finished) {
        process.kill();
        // kill() does not wait, so this bounded wait gives the process time to end before its
        // output is read and the QProcess is destroyed.
        co_await coro.waitForFinished(std::chrono::milliseconds(5000));
        const QString log = QString::fromUtf8(process.readAll());
        co_return answer(-1, QStringLiteral("媒体转换超时（%1 秒），已终止\n").arg(limitMs / 1000.0) + log);
    }
    const QString log = QString::fromUtf8(process.readAll());
    // exitCode() is meaningful only after a normal exit, so a crash answers -1.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return answer(code, log);
}

QCoro::Task<QVariant> mediaConversionChannel(QString method, QVariantList args) {
    if (method != QLatin1String("execute"))
        throw ChannelError(QStringLiteral("unknown_method"),
                           QStringLiteral("插件 media_conversion 不支持 ") + method);
    // A third argument that is not a number becomes 0 here, which runMediaConversion replaces with
    // the default.
    const int limit = args.size() > 2 ? args.value(2).toInt() : kDefaultConversionLimitMs;
    co_return co_await runMediaConversion(args.value(0).toString(), args.value(1).toStringList(), limit);
}

} // namespace orvan::host
