#pragma once
// Reading subtitle files: the character-set detection and the SRT parser used by the subtitle
// store's import. Pure functions and classes without database or event-loop access, so they run
// on any worker thread. A file is read, decoded and parsed piece by piece (CueReader), so memory
// stays bounded whatever the file's size.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

namespace orvan::subtitle_text {

// Decodes the bytes of a subtitle file: UTF-16 by byte-order mark; valid UTF-8; for other bytes
// GBK or Big5 when one of them decodes them cleanly into plausible Chinese (the character-set
// detector decides when there is enough text), UTF-8 with the stray bytes replaced when that is
// the better reading or the detector says UTF-8; else Latin-1 with the bytes 0x80-0x9F read as
// windows-1252.
QString decode(const QByteArray& bytes);

// The same decoding fed a piece at a time. The text comes out a window of whole lines at a time;
// the character set is decided on the first window that is not plain ASCII and decided again
// for any later window the decision cannot decode (a file whose sets differ from part to part).
class TextDecoder {
public:
    // totalBytes: the size of the whole input when known (it tells a UTF-16 text of odd length).
    explicit TextDecoder(qint64 totalBytes = -1);
    // The text of the complete lines decoded so far (may be empty).
    QString feed(QByteArrayView bytes);
    // The rest of the text.
    QString finish();

    // Bytes collected before a window is decoded, and the most a line may hold before it is cut.
    static constexpr qsizetype kWindowBytes = 1 << 20;
    static constexpr qsizetype kMaxLineBytes = 16 << 20;

    enum class Reading { undecided, utf8, utf8Lenient, gbk, big5, western };

private:
    QString decodeWindow(QByteArrayView window);
    QString takeWindows(bool all);

    qint64 totalBytes_;
    bool started_ = false;
    bool utf16_ = false;
    bool littleEndian_ = false;
    bool lenientOnly_ = false; // a UTF-16 mark with an odd length: lenient UTF-8 throughout
    Reading reading_ = Reading::undecided;
    QByteArray pending_;
    QStringDecoder utf16Decoder_;
};

// One timed line of an SRT text.
struct Cue {
    QString startTime, endTime; // HH:MM:SS,mmm
    qint64 startMs = 0, endMs = 0;
    QString chinese, english;
};

// What the parser did with cues whose times cannot be right. A cue with a time out of range (a
// negative time, minutes or seconds above 59) or a time line ("-->") in a form it does not read is
// unreadable and skipped; a cue whose end is before its start ends at its start, as players show it.
struct CueCounts {
    qsizetype skippedTimes = 0;
    qsizetype mendedEnds = 0;
};

// The SRT parser fed text a piece at a time, cut anywhere. A line that is empty or holds only
// blanks ends a block.
class CueParser {
public:
    void addText(QStringView text);
    // The end of the text: the last line and block are complete.
    void finish();
    // Cues ready to be taken.
    qsizetype ready() const { return cues_.size() - taken_; }
    // Up to max of the ready cues, in file order.
    QList<Cue> take(qsizetype max);
    const CueCounts& counts() const { return counts_; }

    // A block longer than this is no subtitle entry; it is dropped up to the next blank line.
    static constexpr qsizetype kMaxBlockChars = 1 << 20;

private:
    void addLine(const QString& line);
    void finishBlock();

    QString partial_;
    bool afterCr_ = false;
    QStringList block_;
    qsizetype blockChars_ = 0;
    bool dropping_ = false;
    QList<Cue> cues_;
    qsizetype taken_ = 0;
    CueCounts counts_;
};

// The cues of one SRT file, read, decoded and parsed a piece at a time.
class CueReader {
public:
    explicit CueReader(const QString& path);
    // False with the reason when the file cannot be opened.
    bool open(QString* error);
    // The next cues, at most max; fewer only at the end of the file. Throws std::runtime_error
    // when the file cannot be read.
    QList<Cue> next(qsizetype max);
    // No cue follows those taken (known as soon as the last one is taken).
    bool atEnd() const { return ended_ && parser_.ready() == 0; }
    const CueCounts& counts() const { return parser_.counts(); }

    static constexpr qsizetype kReadBytes = 256 << 10;

private:
    QFile file_;
    TextDecoder decoder_;
    CueParser parser_;
    bool ended_ = false;
};

// The timed lines of an SRT text.
QList<Cue> parseCues(const QString& content, CueCounts* counts = nullptr);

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
