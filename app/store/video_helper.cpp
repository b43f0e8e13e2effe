/*
 * Takes cover pictures and durations from video files by running FFmpeg through a host channel.
 * FfmpegArgs builds the argument list, FfmpegRunner sends it and turns the answer into a return
 * code and a log, and VideoHelper judges success from these and from the output file. MediaProbe
 * sits in front of the local work, so another probe can be installed in place of the FFmpeg one.
 * Network addresses go to FFmpeg directly first and are downloaded to a temporary file if FFmpeg
 * lacks the protocol. The rest are small pure helpers for time texts, cover offsets and subtitle
 * names.
 */
#include "video_helper.h"

#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/network_access.h"
#include "core/base/path_converter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <cmath>
#include <memory>

namespace orvan {

namespace {

// The FFmpeg-backed probe.
class FfmpegMediaProbe : public MediaProbe {
public:
    // The probe call carries no quality, so this passes 2, the one value for which
    // generateThumbnailFast goes through the probe.
    QCoro::Task<std::optional<QString>> generateThumbnail(QString videoPath, QString outputPath,
                                                          qint64 offsetMs, int width, int height) override {
        co_return co_await VideoHelper::ffmpegThumbnail(videoPath, outputPath, offsetMs, width, height, 2);
    }
    QCoro::Task<std::optional<qint64>> durationMs(QString path) override {
        co_return co_await VideoHelper::ffmpegDurationMs(path);
    }
};

// Returns the slot itself by reference, so instance() reads and setInstance() writes the same
// pointer. Null means that no probe is installed. As a function-local static it is ready whenever
// it is first used.
MediaProbe*& installedProbe() {
    static MediaProbe* probe = nullptr;
    return probe;
}

// The error notice: console lines with the details and a toast with what the user is told. The
// details may be FFmpeg's own (English) log, which stays in the console.
void showFFmpegError(const QString& title, const QString& details, const QString& shown) {
    Log::error(QStringLiteral("🚨 FFmpeg错误: ") + title);
    Log::error(QStringLiteral("详细信息: ") + details);
    MessageSink::instance().error(shown);
}
// For texts written for the user in the first place, which can go to both the console and the
// toast.
void showFFmpegError(const QString& title, const QString& text) {
    showFFmpegError(title, text, text);
}

// Downloads an http(s) address into a temporary file, at most the cap and within the time-out.
// The file is removed when the returned holder goes.
QCoro::Task<std::unique_ptr<QTemporaryFile>> downloadToTemporary(QUrl url) {
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        throw std::runtime_error("只支持 http 和 https 地址");
    // The XXXXXX is replaced to make a unique name and the .mp4 ending is kept. The file is
    // declared before the reply, so the reply, whose handler writes to it, is destroyed first.
    auto file =
        std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("temp_video_XXXXXX.mp4")));
    if (!file->open()) throw std::runtime_error("无法创建临时文件");
    QNetworkRequest request(url);
    request.setTransferTimeout(int(VideoHelper::kDownloadTimeout.count()));
    std::unique_ptr<QNetworkReply> reply(NetworkAccess::manager().get(request));
    NetworkAccess::boundReadBuffer(reply.get());
    bool tooLarge = false;
    QFile* out = file.get();
    // The handler refers to locals of this coroutine; they live in its frame across the co_await
    // below. Writing as data arrives keeps the video out of memory.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&reply, out, &tooLarge] {
        out->write(reply->readAll());
        // The size is tested after the write, so the file can pass the cap by the last piece
        // before the transfer stops.
        if (out->size() > VideoHelper::kDownloadCapBytes) {
            // Set before abort(), because abort() finishes the reply and the code after the wait
            // has to find the reason.
            tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply.get()).waitForFinished();
    // Tested before the reply's error: an aborted reply also reports an error, and that would hide
    // the size message behind a general download failure.
    if (tooLarge) throw std::runtime_error("下载的视频超过大小上限");
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(("下载视频失败: " + reply->errorString()).toStdString());
    out->write(reply->readAll());
    // FFmpeg opens the file by name, so bytes still in the QFile buffer have to reach the disk
    // first.
    out->flush();
    co_return file;
}

} // namespace

// An installed probe wins; otherwise the FFmpeg one is used. The choice is made anew on each call,
// so a change takes effect for the next caller.
MediaProbe& MediaProbe::instance() {
    static FfmpegMediaProbe fallback;
    return installedProbe() ? *installedProbe() : fallback;
}

// Only the pointer is kept, without ownership: the probe must outlive its use here. Passing null
// brings the FFmpeg probe back.
void MediaProbe::setInstance(MediaProbe* probe) {
    installedProbe() = probe;
}

// ---- arguments and runner ----

QString FfmpegResult::reason() const {
    // Walks the log from its end and returns the last line that is not blank, trimmed, as FFmpeg
    // tends to name the final cause there. For "a\n bad header \n \n" the result is "bad header";
    // a blank log gives an empty string.
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty()) return it->trimmed();
    return {};
}

// Anything without one of these two prefixes counts as a local path, including addresses with
// other schemes.
bool FfmpegArgs::isRemote(const QString& pathOrUrl) {
    return pathOrUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           pathOrUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The first certificate bundle that exists is taken. With none of them the result is empty and
// input() leaves -ca_file out.
QString FfmpegArgs::caFile() {
    for (const char* path :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"})
        if (QFile::exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
    return {};
}

QStringList FfmpegArgs::input(const QString& pathOrUrl) {
    if (isRemote(pathOrUrl)) {
        // FFmpeg applies input options to the next -i, so these have to stand before it. https
        // needs tls and tcp beneath it, hence the four names; file is absent, so a remote playlist
        // cannot make FFmpeg open local files.
        QStringList args{QStringLiteral("-protocol_whitelist"), QStringLiteral("http,https,tcp,tls"),
                         QStringLiteral("-tls_verify"), QStringLiteral("1")};
        const QString ca = caFile();
        if (!ca.isEmpty()) args << QStringLiteral("-ca_file") << ca;
        args << QStringLiteral("-i") << pathOrUrl;
        return args;
    }
    // The absolute path keeps a file name that begins with a dash, or has a colon in it, from
    // being read as an option or a protocol.
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"),
            QFileInfo(pathOrUrl).absoluteFilePath()};
}

QString FfmpegArgs::seconds(qint64 ms) {
    // 1500 gives "1.5"; 10000 gives "10", which becomes "10.0" on the next line. Seventeen digits
    // carry the double without loss.
    QString text = QString::number(double(ms) / 1000.0, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

QStringList FfmpegArgs::durationProbe(const QString& pathOrUrl) {
    QStringList args = input(pathOrUrl);
    // No -loglevel here, unlike in thumbnail(): the Duration line that parseDurationLog needs is
    // printed at the info level and would vanish under "error". The options after the input apply
    // to the output, so -t limits what is processed.
    args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-t") << QStringLiteral("0.1")
         << QStringLiteral("-");
    return args;
}

QStringList FfmpegArgs::thumbnail(const QString& pathOrUrl, const QString& output, qint64 offsetMs, int width,
                                  int height, int quality) {
    // Placed before the input, -ss seeks in the file instead of decoding everything up to the
    // offset.
    QStringList args{QStringLiteral("-ss"), seconds(offsetMs)};
    args << input(pathOrUrl);
    // With -y an existing picture is overwritten without a prompt, which nobody could answer here.
    // At log level "error" the log holds little but the cause, which suits reason(). The scale
    // filter uses width and height exactly, without keeping the aspect ratio. The output path must
    // come last.
    args << QStringLiteral("-vframes") << QStringLiteral("1") << QStringLiteral("-q:v")
         << QString::number(quality) << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero")
         << QStringLiteral("-fflags") << QStringLiteral("+genpts") << QStringLiteral("-threads")
         << QStringLiteral("0") << QStringLiteral("-y") << QStringLiteral("-loglevel")
         << QStringLiteral("error") << QStringLiteral("-vf")
         << QStringLiteral("scale=%1:%2:flags=lanczos").arg(width).arg(height) << output;
    return args;
}

// Standard exceptions do not leave this method. A caller has to test both that returnCode is set
// and that it is 0, since an unset code stands for a run that gave no usable answer.
QCoro::Task<FfmpegResult> FfmpegRunner::run(QStringList arguments, std::chrono::milliseconds limit) {
    FfmpegResult result;
    try {
        const QVariantList args = argList(QStringLiteral("ffmpeg"), arguments, qint64(limit.count()));
        const QString method = QStringLiteral("execute");
        const QVariantMap answer =
            (co_await HostChannels::invoke(channel::mediaConversion, method, args)).toMap();
        const int code = answer.value(QStringLiteral("returnCode"), -1).toInt();
        // A missing code reads as -1 and, like other negative values, leaves returnCode unset.
        if (code >= 0) result.returnCode = code;
        result.log = answer.value(QStringLiteral("log")).toString();
    } catch (const std::exception& e) {
        // The exception's text takes the place of the log, so reason() works for this failure too.
        result.log = QString::fromUtf8(e.what());
    }
    co_return result;
}

// ---- VideoHelper ----

QString VideoHelper::formatDuration(std::optional<qint64> duration, const QString& defaultText,
                                    bool isMilliseconds) {
    // No duration gives the caller's default text, whereas a negative one gives the fixed text
    // below.
    if (!duration) return defaultText;
    const qint64 ms = isMilliseconds ? *duration : *duration * 1000;
    if (ms < 0) return QStringLiteral("未知");
    // Fractions of a second are cut, not rounded: 59999 ms gives "00:59" and 3661000 ms gives
    // "01:01:01". The hours appear from one hour on.
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms % 3600000) / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours > 0) return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return two(minutes) + QLatin1Char(':') + two(seconds);
}

QCoro::Task<QString> VideoHelper::thumbnailRoot() {
    const QString sub = QStringLiteral("video_thumbnail");
    co_return co_await PathConverter::buildAbsolutePath(sub);
}

QCoro::Task<QString> VideoHelper::getVideoThumbnailSaveFolder(QString subFolder) {
    const QString sub = QStringLiteral("video_thumbnail/") + subFolder;
    co_return co_await PathConverter::buildAbsolutePath(sub);
}

// Half the duration keeps the offset inside short clips, and longer ones stop at 10 s: 8000 gives
// 4000, 60000 gives 10000. An unknown or non-positive duration gives the first frame.
qint64 VideoHelper::coverOffsetMs(std::optional<qint64> durationMs) {
    if (!durationMs || *durationMs <= 0) return 0;
    return std::min<qint64>(10000, *durationMs / 2);
}

// Cuts the folder, the extension and then one language code, so "subs/Movie.en.srt" gives "Movie".
// Both slash kinds are looked for, whichever platform the path came from.
QString VideoHelper::normalizeSubtitleFileName(const QString& path) {
    QString name = path;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0) name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not an extension, so a name such as ".srt" stays whole.
    if (dot > 0) name = name.left(dot);
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("cn"),
                                   QStringLiteral("tw"), QStringLiteral("hk"), QStringLiteral("ja"),
                                   QStringLiteral("ko"), QStringLiteral("fr"), QStringLiteral("de"),
                                   QStringLiteral("es"), QStringLiteral("it"), QStringLiteral("pt"),
                                   QStringLiteral("ru"), QStringLiteral("ar"), QStringLiteral("hi")};
    for (const QString& code : codes) {
        const QString suffix = QLatin1Char('.') + code;
        // Returns at the first match, so a single code goes: "Movie.en.zh" becomes "Movie.en". The
        // comparison is case-sensitive and "Movie.EN" stays as it is.
        if (name.endsWith(suffix)) return name.left(name.size() - suffix.size());
    }
    return name;
}

std::optional<qint64> VideoHelper::parseDurationLog(const QString& log) {
    // The first Duration line in the log counts. A stream without a known length prints N/A there,
    // does not match and gives no value.
    static const QRegularExpression pattern(QStringLiteral("Duration: (\\d{2}):(\\d{2}):(\\d{2}\\.\\d{2})"));
    const auto m = pattern.match(log);
    if (!m.hasMatch()) return std::nullopt;
    const double seconds =
        m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    // "00:01:02.50" gives 62.5 s and so 62500. Rounding rather than cutting keeps a product just
    // below a whole number from losing a millisecond.
    return qint64(std::llround(seconds * 1000.0));
}

QCoro::Task<std::optional<QString>> VideoHelper::generateThumbnailFast(QString videoPath, QString outputPath,
                                                                       qint64 offsetMs, int width, int height,
                                                                       int quality,
                                                                       ThumbnailCallback onSuccess) {
    std::optional<QString> result;
    // Other qualities bypass the probe, whose interface cannot express them, and so reach FFmpeg
    // even when another probe is installed.
    if (quality == 2)
        result =
            co_await MediaProbe::instance().generateThumbnail(videoPath, outputPath, offsetMs, width, height);
    else
        result = co_await ffmpegThumbnail(videoPath, outputPath, offsetMs, width, height, quality);
    // Called with an empty result as well, so the callback has to test it. If the work above
    // throws, it is not called.
    if (onSuccess) onSuccess(result);
    co_return result;
}

QCoro::Task<std::optional<QString>> VideoHelper::ffmpegThumbnail(QString videoPath, QString outputPath,
                                                                 qint64 offsetMs, int width, int height,
                                                                 int quality) {
    // Only "http://" skips the file check; any other text is a local path.
    if (!videoPath.contains(QLatin1String("http://")) && !QFileInfo::exists(videoPath))
        co_return std::nullopt;
    // The same absolute path goes to FFmpeg and to the existence check below, so both mean one
    // file whatever working directory FFmpeg runs in.
    const QString output = QFileInfo(outputPath).absoluteFilePath();
    const QStringList args = FfmpegArgs::thumbnail(videoPath, output, offsetMs, width, height, quality);
    const FfmpegResult run = co_await FfmpegRunner::run(args);
    if (!run.returnCode || *run.returnCode != 0) {
        // The log's reason goes to the console and the exception, while the toast gives a general
        // message with the bare file name.
        showFFmpegError(QStringLiteral("FFmpeg 执行失败"), run.reason(),
                        QStringLiteral("无法读取视频画面，文件可能已损坏：") +
                            QFileInfo(videoPath).fileName());
        throw std::runtime_error((QStringLiteral("FFmpeg 执行失败, logs: ") + run.reason()).toStdString());
    }
    // FFmpeg can end with code 0 without writing a picture, for example when the offset lies past
    // the end, so the code alone is no proof.
    if (!QFileInfo::exists(output))
        throw std::runtime_error((QStringLiteral("视频截图失败: 输出文件不存在: ") + output).toStdString());
    co_return output;
}

// Standard exceptions are logged and turned into an empty result, so callers need not catch what
// ffmpegThumbnail would throw.
QCoro::Task<std::optional<QString>> VideoHelper::generateNetworkThumbnail(QString outputPath, qint64 offsetMs,
                                                                          QString url) {
    try {
        const QUrl encoded = QUrl::fromUserInput(url);
        // The raw text is tested for its scheme because fromUserInput fills one in: a bare host
        // name would come out as an http address.
        if (!FfmpegArgs::isRemote(url) || !encoded.isValid()) {
            Log::warn(QStringLiteral("网络视频截图只支持 http 和 https 地址"));
            co_return std::nullopt;
        }
        // The encoded form has spaces and non-ASCII characters percent-encoded, as an HTTP request
        // needs.
        const QString address = QString::fromUtf8(encoded.toEncoded());
        const QString output = QFileInfo(outputPath).absoluteFilePath();
        QStringList args;
        args << QStringLiteral("-ss") << FfmpegArgs::seconds(offsetMs) << FfmpegArgs::input(address)
             << QStringLiteral("-vframes") << QStringLiteral("1") << QStringLiteral("-q:v")
             << QStringLiteral("4") << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero")
             << QStringLiteral("-fflags") << QStringLiteral("+genpts") << QStringLiteral("-threads")
             << QStringLiteral("1") << QStringLiteral("-y") << QStringLiteral("-loglevel")
             << QStringLiteral("error") << QStringLiteral("-vf")
             << QStringLiteral("scale=200:150:flags=lanczos") << output;
        Log::info(QStringLiteral("网络视频截图命令: ffmpeg ") + args.join(QLatin1Char(' ')));
        const FfmpegResult run = co_await FfmpegRunner::run(args);
        if (run.returnCode && *run.returnCode == 0) {
            if (QFileInfo::exists(output)) co_return output;
            co_return std::nullopt;
        }
        Log::warn(QStringLiteral("网络视频截图失败: ") + run.log);
        // Only an FFmpeg without the needed protocol leads to a download, since Qt fetches the
        // file itself then. Other failures end with an empty result.
        if (run.log.contains(QLatin1String("Protocol not found")) ||
            run.log.contains(QLatin1String("unsupported protocol"))) {
            // The download fallback: the whole file in a temporary file, removed on every path.
            std::unique_ptr<QTemporaryFile> file = co_await downloadToTemporary(encoded);
            std::optional<QString> thumbnail;
            try {
                // The temporary file has to stay alive until this returns; its holder outlives the
                // try block.
                thumbnail = co_await ffmpegThumbnail(file->fileName(), output, offsetMs, 200, 150, 2);
            } catch (const std::exception& e) {
                Log::warn(QStringLiteral("下载后截图失败: ") + QString::fromUtf8(e.what()));
            }
            co_return thumbnail;
        }
        co_return std::nullopt;
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("网络视频截图失败: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<qint64>> VideoHelper::getVideoDurationMs(QString path) {
    co_return co_await MediaProbe::instance().durationMs(path);
}

// Works on local files. The cheap checks run first because they can tell the user what is wrong; a
// missing duration after the FFmpeg run is logged without a toast.
QCoro::Task<std::optional<qint64>> VideoHelper::ffmpegDurationMs(QString path) {
    try {
        const QFileInfo info(path);
        if (!info.exists()) {
            Log::error(QStringLiteral("❌ 错误: 视频文件不存在 - ") + path);
            showFFmpegError(QStringLiteral("视频文件不存在"),
                            QStringLiteral("无法找到视频文件：\n%1\n\n请检查文件路径是否正确。").arg(path));
            co_return std::nullopt;
        }
        // Opening the file is the real test of access; nothing is read from it, and it is closed
        // again before FFmpeg runs.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Log::error(QStringLiteral("❌ 视频文件权限检查失败: ") + file.errorString());
            showFFmpegError(
                QStringLiteral("视频文件访问被拒绝"),
                QStringLiteral("无法访问视频文件：\n%1\n\n错误: %2").arg(path, file.errorString()),
                QStringLiteral("无法访问视频文件：\n%1\n\n请检查文件权限或重新选择文件。").arg(path));
            co_return std::nullopt;
        }
        const qint64 size = file.size();
        file.close();
        Log::info(QStringLiteral("✅ 视频文件权限检查通过"));
        Log::info(QStringLiteral("文件大小: %1 bytes").arg(size));
        if (size < 100) {
            Log::warn(QStringLiteral("⚠️ 警告: 文件太小，可能不是有效的视频文件"));
            showFFmpegError(
                QStringLiteral("无效的视频文件"),
                QStringLiteral("视频文件太小或损坏：\n%1\n\n文件大小: %2 bytes").arg(path).arg(size));
            co_return std::nullopt;
        }
        // Decode 0.1 s into the null muxer; the header's duration is in the log.
        const QStringList args = FfmpegArgs::durationProbe(path);
        const FfmpegResult run = co_await FfmpegRunner::run(args, std::chrono::seconds(30));
        // The return code is not looked at: a Duration line in the log is enough, even if decoding
        // failed after it was printed.
        const std::optional<qint64> ms = parseDurationLog(run.log);
        if (!ms) {
            Log::error(QStringLiteral("❌ 无法解析视频时长: ") + run.reason());
            co_return std::nullopt;
        }
        Log::info(QStringLiteral("✅ 视频时长获取成功"));
        // For 3723500 ms the parts are 1 hour, 2 minutes and 3.5 seconds; the division by 1000.0
        // keeps the fraction.
        Log::info(QStringLiteral("时长: %1小时 %2分钟 %3秒")
                      .arg(*ms / 3600000)
                      .arg((*ms % 3600000) / 60000)
                      .arg(double(*ms % 60000) / 1000.0));
        Log::info(QStringLiteral("总毫秒数: %1ms").arg(*ms));
        co_return ms;
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("❌ 获取视频时长时发生异常: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

} // namespace orvan
