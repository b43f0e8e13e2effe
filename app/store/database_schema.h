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

    static std::vector<CreateFieldInfoModel> commonFields();
    static std::vector<CreateTableInfoModel> getCreateTables();
    static std::vector<CreateTableInfoModel> getInsertTables();
    static QStringList fts5Columns();
    struct IndexInfo {
        QString table;
        QString name;
        QStringList columns;
    };
    static std::vector<IndexInfo> indexes();

    // Whether the generic operations may name this table / column.
    static bool hasTable(const QString& table);
    static bool hasColumn(const QString& table, const QString& column);
};

} // namespace orvan
