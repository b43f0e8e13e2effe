#include "video_helper.h"

#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/path_converter.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace orvan {

namespace {
// Runs FFmpeg programs through the host's media-conversion plug-in (argument lists only).
class FfmpegMediaProbe : public MediaProbe {
public:
    QCoro::Task<std::optional<QString>> generateThumbnail(QString videoPath, QString outputPath,
                                                          qint64 offsetMs, int width, int height) override {
        if (!videoPath.contains(QStringLiteral("://")) && !QFileInfo::exists(videoPath))
            co_return std::nullopt;
        const QStringList arguments{QStringLiteral("-y"),
                                    QStringLiteral("-ss"),
                                    QString::number(double(offsetMs) / 1000.0, 'f', 3),
                                    QStringLiteral("-i"),
                                    videoPath,
                                    QStringLiteral("-frames:v"),
                                    QStringLiteral("1"),
                                    QStringLiteral("-vf"),
                                    QStringLiteral("scale=%1:%2:flags=lanczos").arg(width).arg(height),
                                    QStringLiteral("-q:v"),
                                    QStringLiteral("2"),
                                    outputPath};
        const QVariantList args = argList(QStringLiteral("ffmpeg"), arguments);
        const QString method = QStringLiteral("execute");
        const QVariantMap result =
            (co_await HostChannels::invoke(channel::mediaConversion, method, args)).toMap();
        if (result.value(QStringLiteral("returnCode")).toInt() != 0) {
            const QString log = result.value(QStringLiteral("log")).toString();
            MessageSink::instance().error(log);
            throw std::runtime_error((QStringLiteral("FFmpeg 执行失败, logs: ") + log).toStdString());
        }
        if (!QFileInfo::exists(outputPath))
            throw std::runtime_error(
                (QStringLiteral("视频截图失败: 输出文件不存在: ") + outputPath).toStdString());
        co_return outputPath;
    }

    QCoro::Task<std::optional<qint64>> durationMs(QString path) override {
        const QFileInfo info(path);
        if (!info.exists() || !info.isReadable() || info.size() < 100) {
            MessageSink::instance().error(QStringLiteral("无法读取视频时长: ") + info.fileName());
            co_return std::nullopt;
        }
        try {
            const QVariantList args =
                argList(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-i"), path});
            const QString method = QStringLiteral("execute");
            const QVariantMap result =
                (co_await HostChannels::invoke(channel::mediaConversion, method, args)).toMap();
            co_return VideoHelper::parseDurationLog(result.value(QStringLiteral("log")).toString());
        } catch (const std::exception& e) {
            Log::warn(QStringLiteral("获取视频时长失败: ") + QString::fromUtf8(e.what()));
            co_return std::nullopt;
        }
    }
};

MediaProbe*& installedProbe() {
    static MediaProbe* probe = nullptr;
    return probe;
}
} // namespace

MediaProbe& MediaProbe::instance() {
    static FfmpegMediaProbe fallback;
    return installedProbe() ? *installedProbe() : fallback;
}

void MediaProbe::setInstance(MediaProbe* probe) {
    installedProbe() = probe;
}

QString VideoHelper::formatDuration(std::optional<qint64> duration, const QString& defaultText,
                                    bool isMilliseconds) {
    if (!duration) return defaultText;
    if (*duration < 0) return QStringLiteral("未知");
    const qint64 ms = isMilliseconds ? *duration : *duration * 1000;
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

QCoro::Task<std::optional<QString>> VideoHelper::generateThumbnailFast(QString videoPath, QString outputPath,
                                                                       qint64 offsetMs, int width,
                                                                       int height) {
    co_return co_await MediaProbe::instance().generateThumbnail(videoPath, outputPath, offsetMs, width,
                                                                height);
}

QCoro::Task<std::optional<qint64>> VideoHelper::getVideoDurationMs(QString path) {
    co_return co_await MediaProbe::instance().durationMs(path);
}

std::optional<qint64> VideoHelper::parseDurationLog(const QString& log) {
    static const QRegularExpression pattern(QStringLiteral("Duration: (\\d+):(\\d{2}):(\\d{2})\\.(\\d{2})"));
    const auto m = pattern.match(log);
    if (!m.hasMatch()) return std::nullopt;
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
            m.captured(3).toLongLong()) *
               1000 +
           m.captured(4).toLongLong() * 10;
}

} // namespace orvan
