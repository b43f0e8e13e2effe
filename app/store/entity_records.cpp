/*
 * Turns database rows, held as QVariantMap or as a list of column values, into record structs and
 * back. Reading goes through the entity_field helpers, which check the stored kind instead of
 * converting, so a mismatch surfaces as EntityTypeError at the field that caused it. Writing goes
 * through value(), which keeps the key of an empty field with a null value. Records built with
 * initBaseFields() get the current time when create_time is missing, whereas fromDatabaseMap()
 * leaves it empty. The word and couplet records are driven by tables of key and member, shared by
 * their reading and writing.
 */
#include "entity_records.h"

#include "video_helper.h"

#include "core/base/time_utils.h"

namespace orvan {

namespace entity_field {
namespace {
// Builds the message from the field's key, the expected kind and the actual Qt type name. A
// QString found in duration gives "字段 duration 类型错误: 需要整数, 实际 QString". It never returns, so the
// callers' conversions below it run only on a value of the right kind.
[[noreturn]] void wrongKind(const QString& key, const char* expected, const QVariant& v) {
    throw EntityTypeError((QStringLiteral("字段 ") + key + QStringLiteral(" 类型错误: 需要") +
                           QString::fromUtf8(expected) + QStringLiteral(", 实际 ") +
                           QString::fromUtf8(v.typeName()))
                              .toStdString());
}
// QVariantMap::value() gives an invalid variant for an absent key, while a NULL column can arrive
// as a variant with a type but no value. Both tests together make the two cases read alike.
bool isNull(const QVariant& v) {
    return !v.isValid() || v.isNull();
}
// Bool, floating-point and text values fall to the default, so 1.0 or "1" is refused rather than
// converted to 1.
bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}
} // namespace

std::optional<QString> text(const QVariant& v, const QString& key) {
    if (isNull(v)) return std::nullopt;
    // Checked before toString(), which would otherwise quietly turn the integer 5 into the text
    // "5".
    if (v.typeId() != QMetaType::QString) wrongKind(key, "文本", v);
    return v.toString();
}

std::optional<qint64> integer(const QVariant& v, const QString& key) {
    if (isNull(v)) return std::nullopt;
    if (!isInteger(v)) wrongKind(key, "整数", v);
    return v.toLongLong();
}

std::optional<QString> text(const QVariantMap& map, const QString& key) {
    return text(map.value(key), key);
}

// An absent key becomes an invalid variant here, which the overload above reads as none.
std::optional<qint64> integer(const QVariantMap& map, const QString& key) {
    return integer(map.value(key), key);
}

// Strict in the other direction too: 3.0 is accepted, but an integer 3 raises EntityTypeError.
std::optional<double> real(const QVariantMap& map, const QString& key) {
    const QVariant v = map.value(key);
    if (isNull(v)) return std::nullopt;
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float) wrongKind(key, "小数", v);
    return v.toDouble();
}

// None becomes an invalid variant, which text() reads back as none, so an empty field survives a
// round trip. An empty string stays a string and is not turned into null.
QVariant value(const std::optional<QString>& v) {
    return v ? QVariant(*v) : QVariant();
}
QVariant value(const std::optional<qint64>& v) {
    return v ? QVariant(*v) : QVariant();
}
QVariant value(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant();
}
} // namespace entity_field

using entity_field::integer;
using entity_field::real;
using entity_field::text;
using entity_field::value;

// Works only on string literals. Keys held in the field tables are plain char pointers at run time
// and go through QString::fromLatin1() instead.
#define KEY(k) QStringLiteral(k)

void DatabaseEntityMixin::initBaseFields(std::optional<QString> id_, std::optional<QString> createTime_,
                                         std::optional<QString> userId_, std::optional<QString> updateTime_) {
    id = std::move(id_);
    // The clock is read only when no time was passed in. A time that is present is kept as it is,
    // even if it is an empty string.
    createTime = createTime_ ? std::move(createTime_) : std::optional<QString>(TimeUtils::now());
    userId = std::move(userId_);
    updateTime = std::move(updateTime_);
}

// Assigns all four fields, so a key missing from the map clears what the record held before.
// Unlike initBaseFields(), it puts no default in createTime.
void DatabaseEntityMixin::fromDatabaseMap(const QVariantMap& map) {
    id = text(map, KEY("id"));
    createTime = text(map, KEY("create_time"));
    userId = text(map, KEY("user_id"));
    updateTime = text(map, KEY("update_time"));
}

// All four keys are present even when their fields are empty. Records with more columns start from
// this map and insert their own.
QVariantMap DatabaseEntityMixin::toDatabaseMap() const {
    return {{KEY("id"), value(id)},
            {KEY("create_time"), value(createTime)},
            {KEY("user_id"), value(userId)},
            {KEY("update_time"), value(updateTime)}};
}

ResourceFile ResourceFile::fromJson(const QVariantMap& map) {
    // The base fields all come from the map (an absent one stays empty): no initBaseFields(),
    // whose creation time, formatted for each of thousands of rows, would only be overwritten.
    ResourceFile f;
    f.selected = false;
    f.fromDatabaseMap(map);
    return f;
}

// The order is a contract with fromColumns(), which reads by position: index 6 must be the integer
// duration and index 8 the integer status. Change both functions together. The list is built once,
// on the first call.
const QStringList& ResourceFile::columns() {
    static const QStringList names{KEY("id"),     KEY("create_time"), KEY("user_id"),   KEY("update_time"),
                                   KEY("name"),   KEY("file_path"),   KEY("duration"),  KEY("directory_id"),
                                   KEY("status"), KEY("file_cover"),  KEY("file_type"), KEY("mac_bookmark")};
    return names;
}

ResourceFile ResourceFile::fromColumns(const QVariantList& values) {
    // Read in the order of columns() (the commas below keep that order); a missing value reads
    // as null.
    const QStringList& names = columns();
    qsizetype next = 0;
    // Both lambdas advance the same counter, so text and integer reads can be mixed while each
    // takes the next column. The name at that index serves only the error message.
    auto t = [&] {
        const qsizetype i = next++;
        return text(values.value(i), names[i]);
    };
    auto n = [&] {
        const qsizetype i = next++;
        return integer(values.value(i), names[i]);
    };
    ResourceFile f;
    f.id = t(), f.createTime = t(), f.userId = t(), f.updateTime = t();
    // Continues at index 4 after the four base fields: name 4, file_path 5, duration 6,
    // directory_id 7, status 8. The last three texts below take 9 to 11.
    f.name = t(), f.filePath = t(), f.duration = n(), f.directoryId = t(), f.status = n();
    f.fileCover = t(), f.fileType = t(), f.macBookmark = t();
    return f;
}

// Goes through fromColumns() so that the two ways of reading a file share one column order. The
// record is replaced only at the end, so an EntityTypeError leaves it unchanged. A new run-time
// field must be carried over here as well, or the assignment resets it to its default.
void ResourceFile::fromDatabaseMap(const QVariantMap& map) {
    QVariantList values;
    // A column missing from the map still appends an invalid variant, which keeps the later values
    // at their positions.
    for (const QString& column : columns())
        values << map.value(column);
    ResourceFile read = fromColumns(values);
    // The run-time facts are not stored: they stay as they were.
    read.hasSubtitle = hasSubtitle;
    read.fileExists = fileExists;
    read.learnTime = learnTime;
    read.selected = selected;
    *this = std::move(read);
}

// An empty status equals neither number, so it gets the same "未知" text as an unrecognised one.
QString ResourceFile::statusText() const {
    if (status == 10001) return QStringLiteral("已学");
    if (status == 10002) return QStringLiteral("未学");
    return QStringLiteral("未知");
}

QString ResourceFile::durationText() const {
    // duration is in milliseconds and may be none, while learnTime below is in seconds and has a
    // value from the start; the two calls differ in their last argument.
    return VideoHelper::formatDuration(duration, QStringLiteral("00:00"), true);
}

QString ResourceFile::learnTimeText() const {
    return VideoHelper::formatDuration(learnTime, QStringLiteral("00:00"), false);
}

ResourceDirectory ResourceDirectory::fromJson(const QVariantMap& map) {
    ResourceDirectory d; // its base fields all come from the map, as a file's do
    d.fromDatabaseMap(map);
    return d;
}

void ResourceDirectory::fromDatabaseMap(const QVariantMap& map) {
    DatabaseEntityMixin::fromDatabaseMap(map);
    name = text(map, KEY("name"));
}

Subtitle Subtitle::fromJson(const QVariantMap& map) {
    Subtitle s;
    // A map without create_time gets the current time here, while fromDatabaseMap() would leave
    // the field empty.
    s.initBaseFields(text(map, KEY("id")), text(map, KEY("create_time")), text(map, KEY("user_id")),
                     text(map, KEY("update_time")));
    s.startTime = text(map, KEY("start_time"));
    s.endTime = text(map, KEY("end_time"));
    s.startMillisecond = integer(map, KEY("start_millisecond"));
    s.endMillisecond = integer(map, KEY("end_millisecond"));
    s.chinese = text(map, KEY("chinese"));
    s.english = text(map, KEY("english"));
    s.videoFileId = text(map, KEY("video_file_id"));
    // Only this path reads cover from its map; fromDatabaseMap() clears it.
    s.cover = text(map, KEY("cover"));
    s.needNlpAnalysis = integer(map, KEY("need_nlp_analysis"));
    return s;
}

// Lists the base fields itself along with the line's own. cover is included although it has no
// column, while learningTag and mediaPath are left out.
QVariantMap Subtitle::toJson() const {
    return {{KEY("id"), value(id)},
            {KEY("start_time"), value(startTime)},
            {KEY("end_time"), value(endTime)},
            {KEY("start_millisecond"), value(startMillisecond)},
            {KEY("end_millisecond"), value(endMillisecond)},
            {KEY("chinese"), value(chinese)},
            {KEY("english"), value(english)},
            {KEY("video_file_id"), value(videoFileId)},
            {KEY("cover"), value(cover)},
            {KEY("create_time"), value(createTime)},
            {KEY("user_id"), value(userId)},
            {KEY("update_time"), value(updateTime)},
            {KEY("need_nlp_analysis"), value(needNlpAnalysis)}};
}

void Subtitle::fromDatabaseMap(const QVariantMap& map) {
    DatabaseEntityMixin::fromDatabaseMap(map);
    startTime = text(map, KEY("start_time"));
    endTime = text(map, KEY("end_time"));
    startMillisecond = integer(map, KEY("start_millisecond"));
    endMillisecond = integer(map, KEY("end_millisecond"));
    chinese = text(map, KEY("chinese"));
    english = text(map, KEY("english"));
    videoFileId = text(map, KEY("video_file_id"));
    needNlpAnalysis = integer(map, KEY("need_nlp_analysis"));
    // A row supplies neither of these, so they are cleared in case the record held another line
    // before. mediaPath keeps its value.
    cover.reset();
    learningTag.reset();
}

namespace {
// The word record's own columns, in the order the records write them.
struct WordTextField {
    const char* key;
    // A pointer to member, applied to a record with .*, lets one table serve both reading and
    // writing.
    std::optional<QString> WordResource::*member;
};
// Separate from the text entry because the type of a member pointer includes the type of the
// field.
struct WordRealField {
    const char* key;
    std::optional<double> WordResource::*member;
};
// A column added to one of these tables is both read and written with no further change. Its key
// must match the column's spelling exactly.
const WordTextField kWordLeadFields[] = {{"word", &WordResource::word},
                                         {"subtitle_id", &WordResource::subtitleId},
                                         {"video_file_id", &WordResource::videoFileId},
                                         {"abbr", &WordResource::abbr},
                                         {"prototype_word", &WordResource::prototypeWord},
                                         {"subtitle", &WordResource::subtitle}};
const WordTextField kWordTextFields[] = {{"ts_definition_audio_url", &WordResource::tsDefinitionAudioUrl},
                                         {"ts_example_audio_url", &WordResource::tsExampleAudioUrl},
                                         {"tx_definition_write", &WordResource::txDefinitionWrite},
                                         {"tx_example_write", &WordResource::txExampleWrite},
                                         {"ts_definition_content3", &WordResource::tsDefinitionContent3},
                                         {"ts_example_content3", &WordResource::tsExampleContent3}};
const WordRealField kWordRealFields[] = {
    {"ts_definition_score", &WordResource::tsDefinitionScore},
    {"ts_example_score", &WordResource::tsExampleScore},
    {"ts_definition_audio_duration", &WordResource::tsDefinitionAudioDuration},
    {"ts_example_audio_duration", &WordResource::tsExampleAudioDuration}};

// Each listed field is assigned, so an absent key empties it instead of leaving the old value.
void readWordFields(WordResource& w, const QVariantMap& map) {
    for (const auto& f : kWordLeadFields)
        w.*f.member = text(map, QString::fromLatin1(f.key));
    for (const auto& f : kWordTextFields)
        w.*f.member = text(map, QString::fromLatin1(f.key));
    for (const auto& f : kWordRealFields)
        w.*f.member = real(map, QString::fromLatin1(f.key));
}
void writeWordFields(const WordResource& w, QVariantMap& map) {
    for (const auto& f : kWordLeadFields)
        map.insert(QString::fromLatin1(f.key), value(w.*f.member));
    for (const auto& f : kWordTextFields)
        map.insert(QString::fromLatin1(f.key), value(w.*f.member));
    for (const auto& f : kWordRealFields)
        map.insert(QString::fromLatin1(f.key), value(w.*f.member));
}
} // namespace

WordResource WordResource::fromJson(const QVariantMap& map) {
    WordResource w;
    // Fills the base fields first, with the current time when create_time is absent;
    // readWordFields() does not touch them.
    w.initBaseFields(text(map, KEY("id")), text(map, KEY("create_time")), text(map, KEY("user_id")),
                     text(map, KEY("update_time")));
    readWordFields(w, map);
    return w;
}

void WordResource::fromDatabaseMap(const QVariantMap& map) {
    DatabaseEntityMixin::fromDatabaseMap(map);
    readWordFields(*this, map);
}

QVariantMap WordResource::toJson() const {
    return toDatabaseMap();
}

QVariantMap WordResource::toDatabaseMap() const {
    // The qualified name matters: this function hides the base one, so a bare call would recurse
    // without end. The result has 20 keys: 4 base, 12 text and 4 real.
    QVariantMap map = DatabaseEntityMixin::toDatabaseMap();
    writeWordFields(*this, map);
    return map;
}

WordsCouplet::WordsCouplet(std::optional<QString> id_) {
    initBaseFields(std::move(id_));
}

namespace {
struct CoupletField {
    const char* key;
    std::optional<QString> WordsCouplet::*member;
};
// Used by both conversions below, so a column added here is read and written alike. All the
// entries are text; another kind would need its own table.
const CoupletField kCoupletFields[] = {{"word", &WordsCouplet::word},
                                       {"type", &WordsCouplet::type},
                                       {"inflections", &WordsCouplet::inflections},
                                       {"collocations", &WordsCouplet::collocations},
                                       {"synonyms", &WordsCouplet::synonyms},
                                       {"antonyms", &WordsCouplet::antonyms},
                                       {"word_family", &WordsCouplet::word_family}};
} // namespace

QVariantMap WordsCouplet::toDatabaseMap() const {
    QVariantMap map = DatabaseEntityMixin::toDatabaseMap();
    for (const auto& f : kCoupletFields)
        map.insert(QString::fromLatin1(f.key), value(this->*f.member));
    return map;
}

// Replaces the creation time set by the constructor with the map's, even when the map has none.
void WordsCouplet::fromDatabaseMap(const QVariantMap& map) {
    DatabaseEntityMixin::fromDatabaseMap(map);
    for (const auto& f : kCoupletFields)
        this->*f.member = text(map, QString::fromLatin1(f.key));
}

ShortSentence ShortSentence::fromJson(const QVariantMap& map) {
    ShortSentence s;
    s.initBaseFields(text(map, KEY("id")), text(map, KEY("create_time")), text(map, KEY("user_id")),
                     text(map, KEY("update_time")));
    s.prototype = text(map, KEY("prototype"));
    s.regex = text(map, KEY("regex"));
    return s;
}

QVariantMap ShortSentence::toJson() const {
    // This record adds no toDatabaseMap() of its own, so the call gives just the four base keys,
    // and the two phrase columns are inserted after it.
    QVariantMap map = DatabaseEntityMixin::toDatabaseMap();
    map.insert(KEY("prototype"), value(prototype));
    map.insert(KEY("regex"), value(regex));
    return map;
}

QVariantMap SubtitleNlpAnalysis::toDatabaseMap() const {
    QVariantMap map = DatabaseEntityMixin::toDatabaseMap();
    map.insert(KEY("subtitle_id"), value(subtitleId));
    map.insert(KEY("word"), value(word));
    map.insert(KEY("tag"), value(tag));
    // Map keys are case-sensitive, and this record mixes styles: tagZh, posZh and abbrZh stand
    // beside subtitle_id. Keep each spelling as it is.
    map.insert(KEY("tagZh"), value(tagZh));
    map.insert(KEY("pos"), value(pos));
    map.insert(KEY("posZh"), value(posZh));
    map.insert(KEY("abbr"), value(abbr));
    map.insert(KEY("abbrZh"), value(abbrZh));
    return map;
}

LastLearnResourceDto LastLearnResourceDto::fromRow(const QVariantMap& row) {
    // Filled by position, so the order must follow the declaration: the file first, then the time.
    return {text(row, KEY("file_id")), integer(row, KEY("last_learn_time"))};
}

QVariantMap LastLearnResourceDto::toJson() const {
    // With no saved position the time is written as the integer 0, whereas a missing file id stays
    // null. A row holding only file_id "a" gives file_id "a" and learn_time 0.
    return {{KEY("file_id"), value(fileId)}, {KEY("learn_time"), lastLearnTime.value_or(0)}};
}

#undef KEY

} // namespace orvan
