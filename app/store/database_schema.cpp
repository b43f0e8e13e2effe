#include "database_schema.h"

#include <QHash>
#include <QSet>

namespace orvan {

QString FieldType::description(FieldTypeEnum type) {
    switch (type) {
    case FieldTypeEnum::StringType:
        return QStringLiteral("字符串类型");
    case FieldTypeEnum::IntType:
        return QStringLiteral("int类型");
    case FieldTypeEnum::DoubleType:
        return QStringLiteral("double类型");
    }
    return {};
}

QString FieldType::sqlType(FieldTypeEnum type) {
    switch (type) {
    case FieldTypeEnum::StringType:
        return QStringLiteral("TEXT");
    case FieldTypeEnum::IntType:
        return QStringLiteral("INTEGER");
    case FieldTypeEnum::DoubleType:
        return QStringLiteral("REAL");
    }
    return {};
}

std::vector<CreateFieldInfoModel> CreateTableInfoModel::allFields() const {
    auto all = DatabaseSchema::commonFields();
    all.insert(all.end(), fields.begin(), fields.end());
    return all;
}

namespace {
constexpr auto S = FieldTypeEnum::StringType;
constexpr auto I = FieldTypeEnum::IntType;
constexpr auto D = FieldTypeEnum::DoubleType;

CreateTableInfoModel table(const char* name,
                           std::initializer_list<std::pair<const char*, FieldTypeEnum>> columns) {
    CreateTableInfoModel t{QString::fromLatin1(name), {}};
    for (const auto& [column, type] : columns)
        t.fields.push_back({QString::fromLatin1(column), type, false});
    return t;
}
} // namespace

std::vector<CreateFieldInfoModel> DatabaseSchema::commonFields() {
    return {{QStringLiteral("id"), S, true},
            {QStringLiteral("user_id"), S, false},
            {QStringLiteral("create_time"), S, false},
            {QStringLiteral("update_time"), S, false},
            {QStringLiteral("is_deleted"), I, false}};
}

std::vector<CreateTableInfoModel> DatabaseSchema::getCreateTables() {
    return {
        table("download_resource",
              {{"name", S}, {"downloadFile", S}, {"resourceType", S}, {"keyWords", S}, {"json", S}}),
        table("big_read_record", {{"contentId", S},
                                  {"contentItemId", S},
                                  {"segmentId", S},
                                  {"recordFilePath", S},
                                  {"fileSize", D}}),
        table("my_net_disk", {{"name", S},
                              {"category", S},
                              {"size", S},
                              {"cover", S},
                              {"baiduCreateTime", S},
                              {"baiduUpdateTime", S},
                              {"remark", S}}),
        table("word_resource", {{"word", S},
                                {"subtitle_id", S},
                                {"video_file_id", S},
                                {"subtitle", S},
                                {"ts_definition_audio_url", S},
                                {"ts_definition_audio_duration", D},
                                {"ts_definition_score", D},
                                {"ts_example_audio_url", S},
                                {"ts_example_audio_duration", D},
                                {"ts_example_score", D},
                                {"tx_definition_write", S},
                                {"tx_example_write", S},
                                {"ts_definition_content3", S},
                                {"ts_example_content3", S}}),
        table("subtitle", {{"start_time", S},
                           {"end_time", S},
                           {"start_millisecond", I},
                           {"end_millisecond", I},
                           {"chinese", S},
                           {"english", S},
                           {"video_file_id", S},
                           {"need_nlp_analysis", I}}),
        table("sys_setting", {{"name", S}, {"value", S}, {"description", S}, {"module", S}, {"enabled", I}}),
        table("resource_file", {{"name", S},
                                {"file_path", S},
                                {"duration", I},
                                {"file_size", I},
                                {"directory_id", S},
                                {"status", I},
                                {"sort", I},
                                {"file_type", S},
                                {"file_extension", S},
                                {"file_md5", S},
                                {"file_cover", S},
                                {"is_3000_word", I},
                                {"mac_bookmark", S},
                                {"subtitle_status", I}}),
        table("resource_directory", {{"name", S}, {"status", I}, {"sort", I}}),
        table("word_learn_record", {{"content_type", S}, {"word", S}, {"content_id", S}}),
        table("resource_learn_record",
              {{"content_type", S}, {"learn_time", I}, {"file_id", S}, {"last_learn_time", I}}),
        table("subtitle_word", {{"subtitle_id", S}, {"word", S}, {"num", I}, {"video_file_id", S}}),
        table("short_sentence", {{"prototype", S}, {"regex", S}}),
        table("subtitle_nlp_analysis",
              {{"subtitle_id", S}, {"word", S}, {"tag", S}, {"tagZh", S}, {"pos", S}, {"posZh", S}}),
        table("subtitle_nlp_analysis", {{"abbr", S}, {"abbrZh", S}}),
        table("word_resource", {{"abbr", S}, {"prototype_word", S}}),
        table("words_couplet", {{"word", S},
                                {"type", S},
                                {"inflections", S},
                                {"collocations", S},
                                {"synonyms", S},
                                {"antonyms", S},
                                {"word_family", S}}),
    };
}

std::vector<CreateTableInfoModel> DatabaseSchema::getInsertTables() {
    return {
        table("download_resource", {{"resourceId", I}, {"size", S}, {"downloadCover", S}}),
        table("my_net_disk", {{"nameWithoutExtension", S}, {"path", S}}),
    };
}

QStringList DatabaseSchema::fts5Columns() {
    return {
        QStringLiteral("id"),       QStringLiteral("create_time"),       QStringLiteral("update_time"),
        QStringLiteral("user_id"),  QStringLiteral("is_deleted"),        QStringLiteral("start_time"),
        QStringLiteral("end_time"), QStringLiteral("start_millisecond"), QStringLiteral("end_millisecond"),
        QStringLiteral("chinese"),  QStringLiteral("english"),           QStringLiteral("video_file_id")};
}

std::vector<DatabaseSchema::IndexInfo> DatabaseSchema::indexes() {
    const QString analysis = QStringLiteral("subtitle_nlp_analysis");
    const QString lines = QStringLiteral("subtitle");
    return {{analysis, QStringLiteral("idx_subtitle_nlp_analysis_abbr"), {QStringLiteral("abbr")}},
            // The lines, word rows and analysis rows of one media file or line are read and
            // deleted by these columns; without them each such statement scans the whole table.
            // The first also gives a file's first and last line by rowid in one step each.
            {lines, QStringLiteral("idx_subtitle_video_file_id"), {QStringLiteral("video_file_id")}},
            {QStringLiteral("subtitle_word"),
             QStringLiteral("idx_subtitle_word_video_file_id"),
             {QStringLiteral("video_file_id")}},
            // What the analysis queue asks for: whether a line has rows of its owner.
            {analysis,
             QStringLiteral("idx_subtitle_nlp_analysis_subtitle_user"),
             {QStringLiteral("subtitle_id"), QStringLiteral("user_id")}},
            {lines,
             QStringLiteral("idx_subtitle_user_need_nlp"),
             {QStringLiteral("user_id"), QStringLiteral("need_nlp_analysis")}},
            // A word's lines (with or without a part of speech) straight from the index, without
            // reading the rows they come from; the clip lists take the lines of one file from it.
            {analysis,
             kClipIndex,
             {QStringLiteral("word"), QStringLiteral("abbr"), QStringLiteral("subtitle_id")}},
            // Each line's owner, state and media file without reading the line.
            {lines,
             QStringLiteral("idx_subtitle_clip_lookup"),
             {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("is_deleted"),
              QStringLiteral("video_file_id")}},
            // A file's smallest and largest line id in one step each: the clip lists walk the files
            // in order and take each one's lines of the word from the clip index.
            {lines,
             QStringLiteral("idx_subtitle_file_line"),
             {QStringLiteral("video_file_id"), QStringLiteral("id")}},
            // The files of the learned or unlearned folders in folder and file order, one folder
            // sort at a time.
            {QStringLiteral("resource_directory"),
             QStringLiteral("idx_resource_directory_sort"),
             {QStringLiteral("sort")}},
            {QStringLiteral("resource_file"),
             QStringLiteral("idx_resource_file_directory_sort"),
             {QStringLiteral("directory_id"), QStringLiteral("sort")}}};
}

std::vector<DatabaseSchema::IndexInfo> DatabaseSchema::retiredIndexes() {
    // The first two are the leading part of a kept index (word, abbr, subtitle_id / subtitle_id,
    // user_id), which answers the same look-ups; every analysis row written paid for both. The
    // (word, abbr) index goes with the version 3 step, once the clip index holds every row.
    // The (user_id, word, abbr) index served only the relation test, which now asks the clip index
    // whether a word has one row of the user and stops there. Its entries land all over the index
    // by word, as the clip index's do: the two were most of the analysis job's database time.
    const QString analysis = QStringLiteral("subtitle_nlp_analysis");
    return {
        {analysis, QStringLiteral("idx_subtitle_nlp_analysis_word"), {QStringLiteral("word")}},
        {analysis, QStringLiteral("idx_subtitle_nlp_analysis_subtitle_id"), {QStringLiteral("subtitle_id")}},
        {analysis,
         QStringLiteral("idx_subtitle_nlp_analysis_user_word_abbr"),
         {QStringLiteral("user_id"), QStringLiteral("word"), QStringLiteral("abbr")}}};
}

namespace {
const QHash<QString, QSet<QString>>& knownColumns() {
    static const QHash<QString, QSet<QString>> columns = [] {
        QHash<QString, QSet<QString>> map;
        auto add = [&map](const std::vector<CreateTableInfoModel>& tables) {
            for (const auto& t : tables)
                for (const auto& f : t.allFields())
                    map[t.tableName].insert(f.name);
        };
        add(DatabaseSchema::getCreateTables());
        add(DatabaseSchema::getInsertTables());
        for (const auto& c : DatabaseSchema::fts5Columns())
            map[DatabaseSchema::kFts5Table].insert(c);
        return map;
    }();
    return columns;
}
} // namespace

bool DatabaseSchema::hasTable(const QString& table) {
    return knownColumns().contains(table);
}

bool DatabaseSchema::hasColumn(const QString& table, const QString& column) {
    auto it = knownColumns().find(table);
    return it != knownColumns().end() && it->contains(column);
}

} // namespace orvan
