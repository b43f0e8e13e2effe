#pragma once
#include <QString>
#include <QStringList>

#include <vector>

namespace orvan {

enum class FieldTypeEnum { StringType, IntType, DoubleType };

struct FieldType {
    static QString description(FieldTypeEnum type); // "字符串类型", "int类型", "double类型"
    static QString sqlType(FieldTypeEnum type);     // "TEXT", "INTEGER", "REAL"
};

struct CreateFieldInfoModel {
    QString name;
    FieldTypeEnum type = FieldTypeEnum::StringType;
    bool isPrimaryKey = false;
};

struct CreateTableInfoModel {
    QString tableName;
    std::vector<CreateFieldInfoModel> fields; // the table's own columns, without the common ones
    // The five common columns followed by fields.
    std::vector<CreateFieldInfoModel> allFields() const;
};

// The schema as code: the table list, the add-column list, the full-text table and indexes.
class DatabaseSchema {
public:
    static inline const QString kFts5Table = QStringLiteral("subtitle_fts5");
    // The file's version (PRAGMA user_version). 2: each full-text row has the rowid of its own
    // subtitle line, so a word's lines are reached from the full-text index without reading the
    // full-text table's copy of their ids. 3: the clip index of the analysis rows holds every row
    // (it was partial), and the (word, abbr) index it begins with is gone. Older files are brought
    // up to it when opened.
    static constexpr int kVersion = 3;
    static inline const QString kClipIndex = QStringLiteral("idx_subtitle_nlp_analysis_clip");

    static std::vector<CreateFieldInfoModel> commonFields();
    static std::vector<CreateTableInfoModel> getCreateTables();
    static std::vector<CreateTableInfoModel> getInsertTables();
    static QStringList fts5Columns();
    struct IndexInfo {
        IndexInfo(QString table, QString name, QStringList columns)
            : table(std::move(table)), name(std::move(name)), columns(std::move(columns)) {}
        QString table;
        QString name;
        QStringList columns;
    };
    static std::vector<IndexInfo> indexes();
    // Indexes older files may hold that the schema no longer keeps: dropped when found with
    // exactly these columns (an index of the same name over other columns is not ours to drop).
    static std::vector<IndexInfo> retiredIndexes();

    // Whether the generic operations may name this table / column.
    static bool hasTable(const QString& table);
    static bool hasColumn(const QString& table, const QString& column);
};

} // namespace orvan
