/*
 * Builds a segment from a line's times, texts and key, moving the texts in and passing the
 * optional file path through a filter before it is stored.
 */
#include "parsed_subtitle_segment.h"

#include <QFileInfo>

namespace orvan {

ParsedSubtitleSegment::ParsedSubtitleSegment(std::chrono::microseconds start, std::chrono::microseconds end,
                                             QString english, QString chinese, qint64 key,
                                             std::optional<QString> id, std::optional<QString> filePath)
    : start_(start), end_(end), english_(std::move(english)), chinese_(std::move(chinese)), key_(key),
      id_(std::move(id)), filePath_(validateFilePath(filePath)) {}

std::optional<QString> ParsedSubtitleSegment::validateFilePath(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) return std::nullopt;
    // An address is kept on its prefix alone; other text is looked up on disk, where a folder is
    // refused just like a missing file.
    if (path->startsWith(QLatin1String("http://")) || path->startsWith(QLatin1String("https://")))
        return path;
    if (QFileInfo(*path).isFile()) return path;
    return std::nullopt;
}

} // namespace orvan
