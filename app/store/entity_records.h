#pragma once
// The in-memory form of rows of the local database, with conversions to and from row maps.
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace orvan {

// A row value of the wrong kind for its field (for example an integer where text is expected).
class EntityTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace entity_field {
// Each reads a key: null or missing give none, a value of another kind raises EntityTypeError.
std::optional<QString> text(const QVariantMap& map, const QString& key);
std::optional<qint64> integer(const QVariantMap& map, const QString& key);
// The same for a value already taken out (key names it in the error).
std::optional<QString> text(const QVariant& v, const QString& key);
std::optional<qint64> integer(const QVariant& v, const QString& key);
std::optional<double> real(const QVariantMap& map, const QString& key);
QVariant value(const std::optional<QString>& v);
QVariant value(const std::optional<qint64>& v);
QVariant value(const std::optional<double>& v);
} // namespace entity_field

// The common fields of every stored record.
struct DatabaseEntityMixin {
    std::optional<QString> id;
    std::optional<QString> createTime;
    std::optional<QString> userId;
    std::optional<QString> updateTime;

    // Only createTime has a default: now as local ISO-8601 text.
    void initBaseFields(std::optional<QString> id = std::nullopt,
                        std::optional<QString> createTime = std::nullopt,
                        std::optional<QString> userId = std::nullopt,
                        std::optional<QString> updateTime = std::nullopt);
    void fromDatabaseMap(const QVariantMap& map);
    // id, create_time, user_id, update_time (never is_deleted).
    QVariantMap toDatabaseMap() const;
};

enum class ResourceStatus : int { learned = 10001, unlearned = 10002 };

// One file of the resource library (table resource_file).
struct ResourceFile : DatabaseEntityMixin {
    std::optional<QString> name;
    std::optional<QString> filePath;
    std::optional<qint64> duration; // milliseconds
    std::optional<QString> directoryId;
    std::optional<qint64> status; // 10001 learned, 10002 unlearned
    std::optional<QString> fileCover;
    std::optional<QString> fileType;
    std::optional<QString> macBookmark;
    // Run-time facts, never stored.
    std::optional<bool> hasSubtitle;
    std::optional<bool> fileExists;
    qint64 learnTime = 0; // seconds
    bool selected = false;

    static ResourceFile fromJson(const QVariantMap& map);
    void fromDatabaseMap(const QVariantMap& map);
    // The stored columns a record is read from, and a record from their values in that order
    // (a folder's thousands of rows without a map each).
    static const QStringList& columns();
    static ResourceFile fromColumns(const QVariantList& values);
    QString statusText() const;
    QString durationText() const;
    QString learnTimeText() const;
    // A video whose length could not be read when it was added: FFmpeg cannot read the file
    // (it is damaged or not a video), so it will not play either.
    bool unreadable() const { return fileType == QLatin1String("video") && duration.value_or(0) <= 0; }
};

// One folder of the resource library (table resource_directory).
struct ResourceDirectory : DatabaseEntityMixin {
    std::optional<QString> name;
    static ResourceDirectory fromJson(const QVariantMap& map);
    void fromDatabaseMap(const QVariantMap& map);
};

enum class LearningTag { learned, current, unlearned };

// One subtitle line (table subtitle).
struct Subtitle : DatabaseEntityMixin {
    std::optional<QString> startTime;
    std::optional<QString> endTime;
    std::optional<qint64> startMillisecond;
    std::optional<qint64> endMillisecond;
    std::optional<QString> chinese;
    std::optional<QString> english;
    std::optional<QString> videoFileId;
    std::optional<QString> cover; // map key only, no column
    std::optional<qint64> needNlpAnalysis;
    std::optional<LearningTag> learningTag;
    std::optional<QString> mediaPath;

    static Subtitle fromJson(const QVariantMap& map);
    QVariantMap toJson() const;
    void fromDatabaseMap(const QVariantMap& map);
};

// A saved word with its subtitle context (table word_resource).
struct WordResource : DatabaseEntityMixin {
    std::optional<QString> word, subtitleId, videoFileId, abbr, prototypeWord, subtitle;
    std::optional<QString> tsDefinitionAudioUrl, tsExampleAudioUrl;
    std::optional<double> tsDefinitionScore, tsExampleScore;
    std::optional<QString> txDefinitionWrite, txExampleWrite;
    std::optional<double> tsDefinitionAudioDuration, tsExampleAudioDuration;
    std::optional<QString> tsDefinitionContent3, tsExampleContent3;

    static WordResource fromJson(const QVariantMap& map);
    void fromDatabaseMap(const QVariantMap& map);
    QVariantMap toJson() const;
    QVariantMap toDatabaseMap() const;
};

// One entry of the word-relation library (table words_couplet).
struct WordsCouplet : DatabaseEntityMixin {
    std::optional<QString> word, type, inflections, collocations, synonyms, antonyms, word_family;
    // Base fields from the id only: createTime now, userId and updateTime none.
    explicit WordsCouplet(std::optional<QString> id = std::nullopt);
    QVariantMap toDatabaseMap() const;
    void fromDatabaseMap(const QVariantMap& map);
};

// One phrase of the phrase library (table short_sentence).
struct ShortSentence : DatabaseEntityMixin {
    std::optional<QString> prototype, regex;
    static ShortSentence fromJson(const QVariantMap& map);
    QVariantMap toJson() const;
};

// One analysed token of a subtitle line (table subtitle_nlp_analysis).
struct SubtitleNlpAnalysis : DatabaseEntityMixin {
    std::optional<QString> subtitleId, word, tag, tagZh, pos, posZh, abbr, abbrZh;
    QVariantMap toDatabaseMap() const;
};

// Summed learning seconds of one library file.
struct ResourceLearnRecordDto {
    QString fileId;
    qint64 learnTime = 0;
};

// The file and playback position (seconds) of the latest saved learning record.
struct LastLearnResourceDto {
    std::optional<QString> fileId;
    std::optional<qint64> lastLearnTime;
    // Reads "file_id" and "last_learn_time".
    static LastLearnResourceDto fromRow(const QVariantMap& row);
    // {"file_id": fileId, "learn_time": lastLearnTime, or 0 when none}.
    QVariantMap toJson() const;
};

} // namespace orvan
