#pragma once
// The local subtitle store: importing SRT files into subtitle / subtitle_fts5 with the per-line
// word index, deleting and reading lines, the collected words, the clip queries of a collected
// word and the queue of lines waiting for language analysis.
#include "entity_records.h"
#include "sql_connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class SqlConnection;

// One subtitle file to import for one library media file.
struct SubtitleDto {
    QString videoFileId;
    QString srtFilePath;
};

// A subtitle file not yet paired with a media file: its normalised base name and its path.
struct SubtitleDto1 {
    QString name;
    QString srtFilePath;
};

// What became of one subtitle file of a batch import.
struct SubtitleFileResult {
    QString videoFileId;
    QString srtFilePath;
    bool imported = false; // every line of the file is stored and the media file is marked
    int count = 0;         // lines stored for this file
    QString error;         // why the file was not imported (empty when it was)
    int skippedCues = 0;   // cues left out because a time was out of range
    int mendedCues = 0;    // cues whose end was before their start, ended at their start
};

struct SubtitleImportResult {
    bool success = false;
    int count = 0;
    std::optional<QString> error;
    // One entry per file handed in, in the same order. A failed import still says which files
    // were completed before the failure.
    QList<SubtitleFileResult> files;
};

// One line waiting for language analysis.
struct GetUnAnalyzedSubtitleDto {
    QString id;
    QString english;
    int is3000Word = 0;
    static GetUnAnalyzedSubtitleDto fromJson(const QVariantMap& map);
};

// One analysis pass's lines (at most 500) and the figures of its progress (both 0 without lines).
struct AnalysisPassLines {
    QList<GetUnAnalyzedSubtitleDto> lines;
    qint64 total = 0;   // the user's lines with English text
    qint64 waiting = 0; // of these, not analysed yet
};

// Named arguments of SubtitleApi::addWordResource.
struct AddWordResourceArgs {
    QString word;
    std::optional<QString> abbr;
    std::optional<QString> prototypeWord;
    std::optional<QString> subtitle;
    std::optional<QString> subtitleId;
    std::optional<QString> videoFileId;
};

class SubtitleApi {
public:
    static constexpr int kFilesPerGroup = 50;
    static constexpr int kLinesPerTransaction = 1000;
    static constexpr int kWordsPerTransaction = 10000;
    static constexpr int kUnAnalyzedLimit = 500;
    static inline const QString kBuiltInPackUser = QStringLiteral("3000");

    // --- import, deletion and reading ---
    static QCoro::Task<SubtitleImportResult> batchInsertSubtitleBySrtFilePath(QList<SubtitleDto> files);
    // The built-in pack's single-file import (owner "3000"); failures end it silently.
    static QCoro::Task<void> insertSubtitleBySrtFilePath(QString videoFileId, QString srtFilePath);
    static QCoro::Task<qint64> deleteSubtitleByVideoFileIds(QStringList videoFileIds);
    // Texts of the per-file results.
    static inline const QString kFileMissing = QStringLiteral("字幕文件不存在");
    static inline const QString kFileUnreadable = QStringLiteral("字幕文件读取失败");
    static inline const QString kNoCues = QStringLiteral("字幕文件中没有可识别的字幕");
    static inline const QString kNotReached = QStringLiteral("导入中断，未处理");
    static QCoro::Task<void> deleteSubtitleByVideoFileId(QString videoFileId);
    static QCoro::Task<QList<Subtitle>> getSubtitlesByVideoFileId(QString videoFileId);

    // --- collected words ---
    static QCoro::Task<QString> addWordResource(AddWordResourceArgs args);
    static QCoro::Task<void> forceDeleteWord(QString word, std::optional<QString> abbr);
    static QCoro::Task<bool> checkWordResourceExists(std::optional<QString> abbr, QString word);
    static QCoro::Task<std::optional<WordResource>> getWordResource(QString word,
                                                                    std::optional<QString> abbr);
    static QCoro::Task<QList<WordResource>> queryWordResources(int isDeleted, std::optional<QString> word);
    // Copies the server's word list (fetched by the caller) into the user's collected words: each
    // entry trimmed, and kept only when it is a word or phrase (isWordListEntry).
    static QCoro::Task<void> initWorAssociationWords(QStringList serverWords);
    // Letters, with single spaces, apostrophes and hyphens inside, at most kMaxWordListEntry
    // characters.
    static bool isWordListEntry(const QString& entry);
    static constexpr qsizetype kMaxWordListEntry = 64;

    // --- clips of a collected word ---
    static QCoro::Task<QList<Subtitle>> getWordAssociationSubtitle(WordResource word, int learnedNum,
                                                                   int unLearnNum,
                                                                   std::optional<QString> abbr);
    static QCoro::Task<QList<Subtitle>> getLearnedSubtitleBySql(WordResource word, int num,
                                                                std::optional<QString> abbr);
    static QCoro::Task<QList<Subtitle>> getUnLearnSubtitleBySql(WordResource word, int num,
                                                                std::optional<QString> abbr);
    static std::optional<QString> getFilePath(const QString& filePath,
                                              const std::optional<QString>& bookmark);

    // --- analysis queue ---
    static QCoro::Task<qint64> getUnAnalyzedSubtitleCount();
    static QCoro::Task<QList<GetUnAnalyzedSubtitleDto>> getUnAnalyzedSubtitle();
    // The same three reads in one job on the database worker, leaving out the given lines (at
    // most 1000: those whose answers are still out).
    static AnalysisPassLines readAnalysisPass(SqlConnection& db, const QString& userId,
                                              const QStringList& excluding);
    static QCoro::Task<qint64> getAllAnalyzedSubtitleCount();

    // --- steps of the import, public for the tests and the benchmark ---
    static QCoro::Task<QString> _readFileWithEncodingAsync(QString filePath);
    static QList<QVariantMap> _parseSrtContent(const QString& content, const QString& videoFileId);
    static QVariantMap _separateChineseAndEnglish(const QStringList& lines);
    static qint64 _timeToMilliseconds(const QString& stamp);
    static QStringList _segmentEnglish(const QString& english);
    // The FTS5 phrase of a user text: enclosed in double quotes, inner quotes doubled.
    static QString ftsPhrase(const QString& text);
};

} // namespace orvan
