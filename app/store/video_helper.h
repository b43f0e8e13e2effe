#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orvan {

// Thumbnails and durations of media files. The library store asks through this interface so
// that the FFmpeg probe (or a test) can provide them.
class MediaProbe {
public:
    virtual ~MediaProbe() = default;
    // The frame at offsetMs scaled to width x height, written to outputPath. None when the
    // video is a local path with no file; raises when the conversion fails.
    virtual QCoro::Task<std::optional<QString>> generateThumbnail(QString videoPath, QString outputPath,
                                                                  qint64 offsetMs, int width, int height) = 0;
    // Duration in milliseconds, or none when it cannot be told. Never raises.
    virtual QCoro::Task<std::optional<qint64>> durationMs(QString path) = 0;

    // The FFmpeg-backed probe unless one was installed. setInstance does not take ownership;
    // nullptr restores the default.
    static MediaProbe& instance();
    static void setInstance(MediaProbe* probe);
};

// One run of ffmpeg through the host's media-conversion plug-in.
struct FfmpegResult {
    std::optional<int> returnCode; // none when the run could not be made (or was stopped at its limit)
    QString log;
    // The log's last line that says something: FFmpeg ends a failed run with its reason there
    // (its version banner and build configuration, which come first, never reach the console).
    QString reason() const;
};

// Builds FFmpeg argument lists. Inputs are absolute paths (a name starting with "-" is never an
// option) read with only the file protocol, or http/https addresses read without it, with TLS
// verified against the system's CA file.
class FfmpegArgs {
public:
    // The input options and "-i" with the input: local paths become absolute.
    static QStringList input(const QString& pathOrUrl);
    static bool isRemote(const QString& pathOrUrl);
    // The time in seconds in its shortest form with at least one decimal: 10000 -> "10.0", 1500 -> "1.5".
    static QString seconds(qint64 ms);
    // The system's CA file ("" when none is found).
    static QString caFile();
    // The duration probe: 0.1 s decoded into the null muxer, the header's duration in the log.
    static QStringList durationProbe(const QString& pathOrUrl);
    // One frame at offsetMs scaled to width x height into the output file (JPEG quality 2-31).
    static QStringList thumbnail(const QString& pathOrUrl, const QString& output, qint64 offsetMs, int width,
                                 int height, int quality);
};

class FfmpegRunner {
public:
    // Runs ffmpeg with the arguments for at most `limit`. Never raises for a failed run: the
    // return code is none and the log says why.
    static QCoro::Task<FfmpegResult> run(QStringList arguments,
                                         std::chrono::milliseconds limit = std::chrono::seconds(60));
};

class VideoHelper {
public:
    using ThumbnailCallback = std::function<void(std::optional<QString>)>;

    // The default text for no duration, "未知" for a negative one, else mm:ss below one hour
    // and hh:mm:ss from one hour on.
    static QString formatDuration(std::optional<qint64> duration, const QString& defaultText,
                                  bool isMilliseconds = true);
    // <data folder>/video_thumbnail/<subFolder>, created when missing.
    static QCoro::Task<QString> getVideoThumbnailSaveFolder(QString subFolder);
    // <data folder>/video_thumbnail: every thumbnail the application makes lies inside it.
    static QCoro::Task<QString> thumbnailRoot();
    // The frame at offsetMs of a local file (or "http://" address) scaled to width x height.
    // None (and onSuccess with none) when a local input has no file; raises on an FFmpeg failure.
    // Goes through the installed MediaProbe.
    static QCoro::Task<std::optional<QString>> generateThumbnailFast(QString videoPath, QString outputPath,
                                                                     qint64 offsetMs, int width, int height,
                                                                     int quality = 2,
                                                                     ThumbnailCallback onSuccess = {});
    // A 200 x 150 frame of a remote video; none on any failure (never raises).
    static QCoro::Task<std::optional<QString>> generateNetworkThumbnail(QString outputPath, qint64 offsetMs,
                                                                        QString url);
    // Duration in milliseconds from a short decode; none (with a notice for a missing, unreadable
    // or too small file) when it cannot be told. Never raises. Goes through the installed MediaProbe.
    static QCoro::Task<std::optional<qint64>> getVideoDurationMs(QString path);
    // Where the frame of a video's cover is taken: min(10 s, half the duration); 0 without one.
    static qint64 coverOffsetMs(std::optional<qint64> durationMs);
    // The base name by which a subtitle file is paired with its video.
    static QString normalizeSubtitleFileName(const QString& path);
    // Reads "Duration: hh:mm:ss.xx" from an FFmpeg log.
    static std::optional<qint64> parseDurationLog(const QString& log);

    // The FFmpeg forms behind the probe (the default MediaProbe calls these).
    static QCoro::Task<std::optional<QString>> ffmpegThumbnail(QString videoPath, QString outputPath,
                                                               qint64 offsetMs, int width, int height,
                                                               int quality);
    static QCoro::Task<std::optional<qint64>> ffmpegDurationMs(QString path);

    // Limits of the remote thumbnail's download fallback.
    static constexpr qint64 kDownloadCapBytes = 512LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDownloadTimeout{120000};
};

} // namespace orvan
