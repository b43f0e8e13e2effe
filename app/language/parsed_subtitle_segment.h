#pragma once
#include <QString>

#include <chrono>
#include <optional>

namespace orvan {

// One timed subtitle line as the players show it and step through it. Set once, never changed.
class ParsedSubtitleSegment {
public:
    // filePath is kept only when it is an http(s) address or names an existing file now.
    ParsedSubtitleSegment(std::chrono::microseconds start, std::chrono::microseconds end, QString english,
                          QString chinese, qint64 key, std::optional<QString> id = std::nullopt,
                          std::optional<QString> filePath = std::nullopt);

    std::chrono::microseconds start() const { return start_; }
    std::chrono::microseconds end() const { return end_; }
    qint64 startMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(start_).count(); }
    qint64 endMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(end_).count(); }
    const QString& english() const { return english_; }
    const QString& chinese() const { return chinese_; }
    // The line's index in the list that holds it.
    qint64 key() const { return key_; }
    const std::optional<QString>& id() const { return id_; }
    // The media this line belongs to, where one list mixes lines of several files.
    const std::optional<QString>& filePath() const { return filePath_; }

    static std::optional<QString> validateFilePath(const std::optional<QString>& path);

private:
    std::chrono::microseconds start_;
    std::chrono::microseconds end_;
    QString english_;
    QString chinese_;
    qint64 key_;
    std::optional<QString> id_;
    std::optional<QString> filePath_;
};

} // namespace orvan
