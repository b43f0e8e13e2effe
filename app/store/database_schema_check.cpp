// The schema check: brings any file up to the schema list, adding and never dropping.
#include "database_helper.h"

#include "core/base/log.h"

#include <QSet>

#include <algorithm>

namespace orvan {

bool DatabaseHelper::doesTableExist(SqlConnection& db, const QString& table) {
    return !db.query("SELECT name FROM sqlite_master WHERE type='table' AND name=?"_sql, {table}).isEmpty();
}

void DatabaseHelper::createTables(SqlConnection& db, const QString& table,
                                  const std::vector<CreateFieldInfoModel>& fields) {
    if (fields.empty()) return;
    Sql sql = "CREATE TABLE "_sql + Sql::identifier(table) + " ("_sql;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        sql += " "_sql + Sql::identifier(f.name) + " "_sql + Sql::identifier(FieldType::sqlType(f.type)) +
               " "_sql + (f.isPrimaryKey ? "PRIMARY KEY"_sql : ""_sql) +
               (i + 1 < fields.size() ? ","_sql : ""_sql);
    }
    sql += " )"_sql;
    Log::debug(QStringLiteral("表 ") + table + QStringLiteral(" 创建的sql语句 ") + sql.text());
    db.exec(sql);
    Log::debug(QStringLiteral("表 ") + table + QStringLiteral(" 创建成功"));
}

void DatabaseHelper::checkAndAddMissingColumns(SqlConnection& db, const CreateTableInfoModel& entry) {
    const QString& table = entry.tableName;
    try {
        QStringList existingNames;
        for (const Row& row : db.query("PRAGMA table_info("_sql + Sql::identifier(table) + ")"_sql))
            existingNames << row.value(QStringLiteral("name")).toString();
        Log::debug(QStringLiteral("表 ") + table + QStringLiteral(" 现有字段: ") +
                   existingNames.join(QStringLiteral(", ")));
        const QSet<QString> existing(existingNames.begin(), existingNames.end());
        std::vector<CreateFieldInfoModel> missing;
        QStringList missingNames;
        for (const auto& f : entry.allFields())
            if (!existing.contains(f.name)) {
                missing.push_back(f);
                missingNames << f.name;
            }
        if (missing.empty()) {
            Log::debug(QStringLiteral("表 ") + table + QStringLiteral(" 字段完整，无需添加"));
            return;
        }
        Log::info(QStringLiteral("表 ") + table + QStringLiteral(" 缺失字段: ") +
                  missingNames.join(QStringLiteral(", ")));
        for (const auto& f : missing) {
            const QString type = FieldType::sqlType(f.type);
            try {
                if (f.isPrimaryKey)
                    throw std::invalid_argument((QStringLiteral("无法通过 ALTER TABLE 添加主键字段 `") +
                                                 f.name + QStringLiteral("`，请通过重建表处理主键"))
                                                    .toStdString());
                db.exec("ALTER TABLE "_sql + Sql::identifier(table) + " ADD COLUMN "_sql +
                        Sql::identifier(f.name) + " "_sql + Sql::identifier(type));
                Log::info(QStringLiteral("✓ 表 ") + table + QStringLiteral(" 成功新增字段: ") + f.name +
                          QStringLiteral(" (") + f.name + QStringLiteral(" ") + type + QStringLiteral(")"));
            } catch (const std::exception& e) {
                Log::warn(QStringLiteral("✗ 表 ") + table + QStringLiteral(" 新增字段 ") + f.name +
                          QStringLiteral(" 失败: ") + QString::fromUtf8(e.what()));
            }
        }
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("检查表 ") + table + QStringLiteral(" 字段时发生错误: ") +
                  QString::fromUtf8(e.what()));
    }
}

void DatabaseHelper::createFts5Table(SqlConnection& db) {
    try {
        if (doesTableExist(db, DatabaseSchema::kFts5Table)) {
            Log::debug(QStringLiteral("FTS5全文搜索表已存在"));
            return;
        }
        Log::debug(QStringLiteral("创建FTS5全文搜索表..."));
        Sql columns = ""_sql;
        const QStringList names = DatabaseSchema::fts5Columns();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const bool indexed = names[i] == QLatin1String("chinese") || names[i] == QLatin1String("english");
            columns +=
                (i ? ", "_sql : ""_sql) + Sql::identifier(names[i]) + (indexed ? ""_sql : " UNINDEXED"_sql);
        }
        db.exec("CREATE VIRTUAL TABLE subtitle_fts5 USING fts5("_sql + columns +
                ", tokenize = 'unicode61 remove_diacritics 1')"_sql);
        Log::debug(QStringLiteral("FTS5全文搜索表创建成功"));
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("创建FTS5表失败: ") + QString::fromUtf8(e.what()));
    }
}

void DatabaseHelper::alignFullTextRows(SqlConnection& db) {
    // Only the rows whose rowid is not their line's move (in a file whose lines and full-text
    // rows were always written together, none): each is taken out and written again under its
    // line's rowid. A table of another shape (made by something else) is left as it is; without
    // the lines' ids there is nothing to align it by.
    QStringList held;
    for (const Row& row : db.query("PRAGMA table_info(subtitle_fts5)"_sql))
        held << row.value(QStringLiteral("name")).toString();
    QStringList names;
    for (const QString& name : DatabaseSchema::fts5Columns())
        if (held.contains(name)) names << name;
    if (!names.contains(QStringLiteral("id"))) {
        Log::warn(QStringLiteral("全文索引表没有 id 列，未对齐"));
        return;
    }
    Sql fromFts = ""_sql, fromCopy = ""_sql;
    for (qsizetype i = 0; i < names.size(); ++i) {
        fromFts += (i ? ", f."_sql : "f."_sql) + Sql::identifier(names[i]);
        fromCopy += (i ? ", r."_sql : "r."_sql) + Sql::identifier(names[i]);
    }
    db.exec("DROP TABLE IF EXISTS temp.fts_realign"_sql);
    db.exec("CREATE TEMP TABLE fts_realign AS SELECT f.rowid AS old_rowid, s.rowid AS line_rowid, "
            "NULL AS new_rowid, "_sql +
            fromFts +
            " FROM subtitle_fts5 f LEFT JOIN subtitle s ON s.id = f.id "
            "WHERE s.rowid IS NULL OR s.rowid <> f.rowid"_sql);
    const qint64 moving = db.query("SELECT count(*) AS n FROM temp.fts_realign"_sql)
                              .first()
                              .value(QStringLiteral("n"))
                              .toLongLong();
    if (moving > 0) {
        db.exec("DELETE FROM subtitle_fts5 WHERE rowid IN (SELECT old_rowid FROM temp.fts_realign)"_sql);
        // A line's rowid still held by a row that stays (the line's own), or going to an earlier
        // row of the same line, leaves the row the negative of its old rowid, which no line takes
        // (lines only ever get positive ones); so does a row without a line.
        db.exec("UPDATE temp.fts_realign AS r SET new_rowid = CASE WHEN r.line_rowid IS NULL "
                "OR EXISTS (SELECT 1 FROM subtitle_fts5 k WHERE k.rowid = r.line_rowid) "
                "OR r.old_rowid <> (SELECT min(o.old_rowid) FROM temp.fts_realign o "
                "WHERE o.line_rowid = r.line_rowid) THEN -r.old_rowid ELSE r.line_rowid END"_sql);
        db.exec("INSERT INTO subtitle_fts5 (rowid, "_sql + Sql::identifiers(names) +
                ") SELECT r.new_rowid, "_sql + fromCopy +
                " FROM temp.fts_realign r ORDER BY r.old_rowid"_sql);
        Log::info(QStringLiteral("全文索引行已对齐字幕行: %1 行").arg(moving));
    }
    db.exec("DROP TABLE temp.fts_realign"_sql);
}

void DatabaseHelper::completeClipIndex(SqlConnection& db) {
    // Version 2 kept the clip index partial (rows with a line only), so that the plain word
    // look-up kept the (word, abbr) index; a full index answers that look-up from the index alone,
    // and the (word, abbr) index, its leading part, only cost every analysis row written an entry.
    const QString analysis = QStringLiteral("subtitle_nlp_analysis");
    const Rows partial = db.query(
        "SELECT name FROM pragma_index_list('subtitle_nlp_analysis') WHERE name = ? AND partial = 1"_sql,
        {DatabaseSchema::kClipIndex});
    if (!partial.isEmpty()) db.exec("DROP INDEX "_sql + Sql::identifier(DatabaseSchema::kClipIndex));
    for (const auto& index : DatabaseSchema::indexes())
        if (index.name == DatabaseSchema::kClipIndex)
            createIndexes(db, index.table, index.columns, index.name);
    dropRetiredIndex(db, analysis, {QStringLiteral("word"), QStringLiteral("abbr")},
                     QStringLiteral("idx_subtitle_nlp_analysis_word_abbr"));
}

void DatabaseHelper::upgrade(SqlConnection& db) {
    const int version =
        db.query("PRAGMA user_version"_sql).first().value(QStringLiteral("user_version")).toInt();
    if (version >= DatabaseSchema::kVersion) return;
    // A step that fails leaves the file as it was, to be tried at the next start; the file opens.
    try {
        db.transaction([&] {
            if (version < 2) alignFullTextRows(db);
            if (version < 3) completeClipIndex(db);
            static_assert(DatabaseSchema::kVersion == 3, "each version's step above, and the number below");
            db.exec("PRAGMA user_version = 3"_sql);
        });
        Log::info(QStringLiteral("数据库已升级到版本 %1").arg(DatabaseSchema::kVersion));
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("数据库升级失败: ") + QString::fromUtf8(e.what()));
    }
}

void DatabaseHelper::createIndexes(SqlConnection& db, const QString& table, const QStringList& columns,
                                   const QString& indexName) {
    if (!db.query("SELECT name FROM sqlite_master WHERE type='index' AND name=?"_sql, {indexName}).isEmpty())
        return;
    db.exec("CREATE INDEX "_sql + Sql::identifier(indexName) + " ON "_sql + Sql::identifier(table) + "("_sql +
            Sql::identifiers(columns) + ")"_sql);
}

std::vector<CreateFieldInfoModel> DatabaseHelper::completeFields(const CreateTableInfoModel& entry) {
    std::vector<CreateFieldInfoModel> fields = entry.allFields();
    // Later entries of the table list and the add-column list that name the same table.
    std::vector<CreateTableInfoModel> additions = DatabaseSchema::getCreateTables();
    for (auto& extra : DatabaseSchema::getInsertTables())
        additions.push_back(std::move(extra));
    for (const auto& addition : additions) {
        if (addition.tableName != entry.tableName) continue;
        for (const auto& f : addition.fields) {
            const bool present =
                std::any_of(fields.begin(), fields.end(),
                            [&f](const CreateFieldInfoModel& g) { return g.name == f.name; });
            if (!present) fields.push_back(f);
        }
    }
    return fields;
}

void DatabaseHelper::checkAndCreateTables(SqlConnection& db) {
    QSet<QString> created;
    for (const auto& entry : DatabaseSchema::getCreateTables()) {
        if (doesTableExist(db, entry.tableName)) {
            Log::debug(QStringLiteral("表 ") + entry.tableName + QStringLiteral(" 已存在，检查缺失字段..."));
            checkAndAddMissingColumns(db, entry);
        } else {
            Log::debug(QStringLiteral("表 ") + entry.tableName + QStringLiteral(" 不存在，开始创建..."));
            // A new table is created complete, with the columns that older files gain from the
            // add-column list, so a fresh file never goes through an upgrade.
            createTables(db, entry.tableName, completeFields(entry));
            created.insert(entry.tableName);
        }
    }
    for (const auto& entry : DatabaseSchema::getInsertTables())
        if (!created.contains(entry.tableName)) checkAndAddMissingColumns(db, entry);
    createFts5Table(db);
    for (const auto& index : DatabaseSchema::indexes())
        createIndexes(db, index.table, index.columns, index.name);
    for (const auto& index : DatabaseSchema::retiredIndexes())
        dropRetiredIndex(db, index.table, index.columns, index.name);
}

void DatabaseHelper::dropRetiredIndex(SqlConnection& db, const QString& table, const QStringList& columns,
                                      const QString& indexName) {
    const Rows found =
        db.query("SELECT tbl_name FROM sqlite_master WHERE type='index' AND name=?"_sql, {indexName});
    if (found.isEmpty() || found.first().value(QStringLiteral("tbl_name")).toString() != table) return;
    QStringList held;
    for (const Row& row : db.query("PRAGMA index_info("_sql + Sql::identifier(indexName) + ")"_sql))
        held << row.value(QStringLiteral("name")).toString();
    if (held != columns) return;
    db.exec("DROP INDEX "_sql + Sql::identifier(indexName));
    Log::info(QStringLiteral("已删除不再使用的索引: ") + indexName);
}

} // namespace orvan
