#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

// Thumbnails and durations of media files. The library store asks through this interface so
// that the media-probing service (or a test) can provide them.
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

class VideoHelper {
public:
    // The default text for no duration, "未知" for a negative one, else mm:ss below one hour
    // and hh:mm:ss from one hour on.
    static QString formatDuration(std::optional<qint64> duration, const QString& defaultText,
                                  bool isMilliseconds = true);
    // <data folder>/video_thumbnail/<subFolder>, created when missing.
    static QCoro::Task<QString> getVideoThumbnailSaveFolder(QString subFolder);
    // <data folder>/video_thumbnail: every thumbnail the application makes lies inside it.
    static QCoro::Task<QString> thumbnailRoot();
    static QCoro::Task<std::optional<QString>> generateThumbnailFast(QString videoPath, QString outputPath,
                                                                     qint64 offsetMs, int width, int height);
    static QCoro::Task<std::optional<qint64>> getVideoDurationMs(QString path);
    // Reads "Duration: hh:mm:ss.xx" from an FFmpeg log.
    static std::optional<qint64> parseDurationLog(const QString& log);
};

} // namespace orvan
