#pragma once
// Reading subtitle files: the character-set detection and the SRT parser used by the subtitle
// store's import. Pure functions without database or event-loop access, so they run on any
// worker thread.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace orvan::subtitle_text {

// Decodes the bytes of a subtitle file: UTF-16 by byte-order mark, strict UTF-8, the legacy
// sets gb2312, gbk, big5, iso-8859-1 and windows-1252, and finally lenient UTF-8.
QString decode(const QByteArray& bytes);

// One timed line of an SRT text.
struct Cue {
    QString startTime, endTime; // HH:MM:SS,mmm
    qint64 startMs = 0, endMs = 0;
    QString chinese, english;
};

// The timed lines of an SRT text. A line that is empty or holds only blanks ends a block.
QList<Cue> parseCues(const QString& content);

// The same lines, each a map with start_time, end_time, start_millisecond, end_millisecond,
// chinese, english and video_file_id.
QList<QVariantMap> parseSrt(const QString& content, const QString& videoFileId);

// "chinese" and "english" of a block's text lines.
QVariantMap separateChineseAndEnglish(const QStringList& lines);

// HH:MM:SS,mmm or HH:MM:SS.mmm to milliseconds; throws std::invalid_argument on other text.
qint64 timeToMilliseconds(const QString& stamp);

// Lower-case words of a-z letters only.
QStringList segmentEnglish(const QString& english);

// Distinct words with their counts, in order of first occurrence.
QList<QPair<QString, int>> countWords(const QStringList& words);

} // namespace orvan::subtitle_text
