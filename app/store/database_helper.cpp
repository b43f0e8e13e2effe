/*
 * Owns the one connection to the local SQLite database and the worker its jobs run on. Callers
 * await coroutines that check names against the schema, assemble a statement and hand it to the
 * worker as a job. Opening is shared: callers that arrive during an opening wait for that same
 * attempt. Closing stops the worker before the connection is closed, either through shutdown() or,
 * failing that, in the exit routine.
 */
#include "database_helper.h"
#include "resource_store_jobs.h"

#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/snowflake_id_generator.h"
#include "core/base/time_utils.h"
#include "core/session/prefs_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace orvan {

namespace {
// Table and column names become part of the SQL text and cannot be bound as parameters, so they
// must be known to the schema before a statement is built from them.
void checkTable(const QString& table) {
    if (!DatabaseSchema::hasTable(table)) throw DatabaseError(1, QStringLiteral("未知的表: ") + table);
}
void checkColumns(const QString& table, const QStringList& columns) {
    for (const auto& c : columns)
        if (!DatabaseSchema::hasColumn(table, c))
            throw DatabaseError(1, QStringLiteral("表 ") + table + QStringLiteral(" 没有字段: ") + c);
}
} // namespace

DatabaseHelper::DatabaseHelper()
    : worker_(std::make_unique<DatabaseWorker>()), connection_(std::make_unique<SqlConnection>()) {
    worker_->start();
    // Qt runs this routine when the application object is destroyed, which covers an exit without
    // shutdown().
    qAddPostRoutine(&DatabaseHelper::closeAtExit);
}

DatabaseHelper::~DatabaseHelper() {
    // The worker stops first, so no job is still using the connection when it closes.
    worker_->stopAndWait();
    connection_->close();
}

DatabaseHelper& DatabaseHelper::instance() {
    // Lives for the whole process; the connection is never closed while running.
    static DatabaseHelper* helper = new DatabaseHelper;
    return *helper;
}

// Returns at once when open, joins an opening in progress, or starts one. If A and B call
// together, A runs openOnce and B waits on A's future, so the file is opened once.
QCoro::Task<void> DatabaseHelper::database() {
    if (open_) co_return;
    if (pending_) {
        // A copy is awaited because openOnce resets pending_ before it finishes the promise; a
        // reference into pending_ would then be left dangling.
        QFuture<void> shared = *pending_;
        co_await shared;
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Set before the first suspension, so a second caller already finds it.
    pending_ = promise->future();
    co_await openOnce(promise);
}

QCoro::Task<void> DatabaseHelper::openOnce(std::shared_ptr<QPromise<void>> promise) {
    std::exception_ptr failure;
    try {
        QString path = pathOverride_;
        if (path.isEmpty()) {
            const QString sub = QStringLiteral("data");
            const QString folder = co_await PathConverter::buildAbsolutePathAndCreate(sub);
            path = QDir(folder).filePath(QStringLiteral("app.db"));
        }
        Log::debug(QStringLiteral("本地数据库路径: ") + path);
        // Counts attempts, including those that fail.
        openCount_.fetch_add(1);
        std::atomic<int>* checks = &schemaCheckCount_;
        auto opened = submit([path, checks](SqlConnection& db) { openOnWorker(db, path, *checks); });
        co_await opened;
        open_ = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the promise is finished: after a failure the next database() call starts a
    // new attempt instead of joining the failed one. Callers already waiting get the failure
    // through the promise, the caller that started it through the rethrow.
    pending_.reset();
    if (failure) {
        promise->setException(failure);
        promise->finish();
        std::rethrow_exception(failure);
    }
    promise->finish();
}

void DatabaseHelper::openOnWorker(SqlConnection& db, const QString& path, std::atomic<int>& schemaChecks) {
    try {
        // Asked before opening, since opening can create the file and would make every start look
        // like a later one.
        const bool exists = QFileInfo::exists(path);
        db.open(path);
        if (exists) {
            Log::debug(QStringLiteral("数据库已存在，直接打开"));
            db.exec("PRAGMA journal_mode=WAL;"_sql);
            Log::debug(QStringLiteral("已启用 WAL 模式"));
            schemaChecks.fetch_add(1);
            checkAndCreateTables(db);
            upgrade(db);
        } else {
            Log::info(QStringLiteral("首次启动，正在创建本地数据库: ") + path);
            // The whole schema is built in one exclusive transaction before the journal mode changes.
            db.exec("BEGIN EXCLUSIVE"_sql);
            try {
                schemaChecks.fetch_add(1);
                checkAndCreateTables(db);
                // The statement below holds the version as literal text. Raising kVersion stops
                // the build here until both numbers are changed. A new file does not go through
                // upgrade(), so checkAndCreateTables must build the current schema by itself.
                static_assert(DatabaseSchema::kVersion == 3, "the version a new file starts at");
                // Written in the same transaction as the tables, so a file cannot carry the
                // version without its schema.
                db.exec("PRAGMA user_version = 3"_sql);
                db.exec("COMMIT"_sql);
            } catch (...) {
                db.exec("ROLLBACK"_sql);
                throw;
            }
            // SQLite cannot switch to WAL inside a transaction, hence after the COMMIT.
            db.exec("PRAGMA journal_mode=WAL;"_sql);
            Log::info(QStringLiteral("本地数据库已创建"));
        }
        if (exists) {
            // An import stopped in the middle of a media file leaves lines without the file's
            // mark; they are removed so the next import of that file brings them back whole.
            try {
                resource_jobs::clearUnfinishedSubtitleImports(db);
            } catch (const std::exception& e) {
                // Only a warning: a failed cleanup does not keep the database from opening.
                Log::warn(QStringLiteral("清理未完成导入的字幕失败: ") + QString::fromUtf8(e.what()));
            }
        }
        // Read back because SQLite can keep the old mode without raising an error when it cannot
        // switch.
        const Rows mode = db.query("PRAGMA journal_mode;"_sql);
        Log::debug(
            QStringLiteral("当前日志模式: ") +
            (mode.isEmpty() ? QString() : mode.first().value(QStringLiteral("journal_mode")).toString()));
    } catch (...) {
        // A half-opened handle is not kept: the next attempt starts from the beginning.
        db.close();
        throw;
    }
}

QCoro::Task<void> DatabaseHelper::openForStartup() {
    co_await instance().database();
}

// Builds the statement in clause order, with an empty column list meaning all columns. With a
// where of "user_id = ?" and a limit of 10 the text ends in "WHERE user_id = ? LIMIT ?" and the
// arguments are the user id, then 10.
QCoro::Task<Rows> DatabaseHelper::query(QString table, QueryOptions options) {
    checkTable(table);
    checkColumns(table, options.columns);
    Sql sql = "SELECT "_sql + (options.columns.isEmpty() ? "*"_sql : Sql::identifiers(options.columns)) +
              " FROM "_sql + Sql::identifier(table);
    QVariantList args = options.whereArgs;
    if (options.where) sql += " WHERE "_sql + *options.where;
    if (options.orderBy) sql += " ORDER BY "_sql + *options.orderBy;
    if (options.limit) {
        sql += " LIMIT ?"_sql;
        args << *options.limit;
    }
    auto job = [sql, args](SqlConnection& db) { return db.query(sql, args); };
    co_return co_await run(job);
}

QCoro::Task<Rows> DatabaseHelper::queryActive(QStringList columns, Sql where, QVariantList whereArgs) {
    QVariantList args = whereArgs;
    args << 0;
    const QString table = QStringLiteral("resource_file");
    // The brackets keep the caller's condition whole: in "a = ? OR b = ? AND is_deleted = ?" the
    // last test would apply to b alone. The added 0 comes last, as its placeholder does.
    const QueryOptions options{columns, "("_sql + where + ") AND is_deleted = ?"_sql, args, {}, {}};
    co_return co_await query(table, options);
}

QCoro::Task<Rows> DatabaseHelper::rawQuery(Sql sql, QVariantList arguments) {
    auto job = [sql, arguments](SqlConnection& db) { return db.query(sql, arguments); };
    co_return co_await run(job);
}

// Runs on the worker, inside a job. Column names and values both come from the map in key order,
// so each placeholder meets its own value. With replace, SQLite deletes a row that conflicts on a
// unique key first, so columns not given take their defaults rather than their old values.
qint64 DatabaseHelper::insertRow(SqlConnection& db, const QString& table, const QVariantMap& values,
                                 bool replace) {
    checkTable(table);
    checkColumns(table, values.keys());
    if (values.isEmpty()) throw DatabaseError(1, QStringLiteral("插入的数据为空"));
    const Sql sql = (replace ? "INSERT OR REPLACE INTO "_sql : "INSERT INTO "_sql) + Sql::identifier(table) +
                    " ("_sql + Sql::identifiers(values.keys()) + ") VALUES ("_sql +
                    Sql::placeholders(values.size()) + ")"_sql;
    return db.insert(sql, values.values());
}

qint64 DatabaseHelper::updateRows(SqlConnection& db, const QString& table, const QVariantMap& values,
                                  const Sql& where, const QVariantList& whereArgs) {
    checkTable(table);
    checkColumns(table, values.keys());
    // Must come before firstKey(), which requires a map that is not empty.
    if (values.isEmpty()) throw DatabaseError(1, QStringLiteral("更新的数据为空"));
    Sql sets = Sql::identifier(values.firstKey()) + " = ?"_sql;
    for (auto it = std::next(values.begin()); it != values.end(); ++it)
        sets += ", "_sql + Sql::identifier(it.key()) + " = ?"_sql;
    // The new values are bound before the condition's arguments, so the condition must use plain
    // "?" placeholders; a "?1" would pick up the first new value.
    return db.execute("UPDATE "_sql + Sql::identifier(table) + " SET "_sql + sets + " WHERE "_sql + where,
                      values.values() + whereArgs);
}

QCoro::Task<qint64> DatabaseHelper::insert(QString table, QVariantMap values) {
    checkTable(table);
    // Inserts with replace: a row with the same key is overwritten whole. Columns are checked only
    // once the job runs.
    auto job = [table, values](SqlConnection& db) { return insertRow(db, table, values, true); };
    co_return co_await run(job);
}

QCoro::Task<qint64> DatabaseHelper::update(QString table, QVariantMap values, Sql where,
                                           QVariantList whereArgs) {
    checkTable(table);
    auto job = [table, values, where, whereArgs](SqlConnection& db) {
        return updateRows(db, table, values, where, whereArgs);
    };
    co_return co_await run(job);
}

// Removes the rows for good; softDelete only marks them.
QCoro::Task<qint64> DatabaseHelper::deleteRows(QString table, Sql where, QVariantList whereArgs) {
    checkTable(table);
    const Sql sql = "DELETE FROM "_sql + Sql::identifier(table) + " WHERE "_sql + where;
    auto job = [sql, whereArgs](SqlConnection& db) { return db.execute(sql, whereArgs); };
    co_return co_await run(job);
}

// whereArgs must hold the word, then the user id. Rows already marked are not matched, so a
// repeated call leaves their first deletion time alone.
QCoro::Task<qint64> DatabaseHelper::softDelete(QVariantList whereArgs) {
    QVariantMap values;
    values.insert(QStringLiteral("is_deleted"), 1);
    values.insert(QStringLiteral("update_time"), getCurrentTime());
    const QString table = QStringLiteral("word_resource");
    const Sql where = "word = ? AND user_id = ? AND is_deleted = 0"_sql;
    co_return co_await update(table, values, where, whereArgs);
}

// Overwrites these four fields if the caller has set them.
QVariantMap DatabaseHelper::withCommonFields(QVariantMap values, const QString& ownerId) {
    values.insert(QStringLiteral("id"), SnowflakeIdGenerator::generateIdString());
    values.insert(QStringLiteral("user_id"), ownerId);
    values.insert(QStringLiteral("create_time"), getCurrentTime());
    values.insert(QStringLiteral("is_deleted"), 0);
    return values;
}

QCoro::Task<QVariantMap> DatabaseHelper::buildCommonFields(QVariantMap values,
                                                           std::optional<QString> userId) {
    const QString current = co_await PrefsManager::getUserId();
    // A signed-in user is required even when userId names another owner for the row.
    if (current.isEmpty()) throw std::runtime_error("用户ID为空，无法构建通用字段");
    co_return withCommonFields(std::move(values), userId ? *userId : current);
}

QCoro::Task<QString> DatabaseHelper::insertWithCommonFields(QString table, QVariantMap values,
                                                            std::optional<QString> userId) {
    checkTable(table);
    const QVariantMap row = co_await buildCommonFields(values, userId);
    Log::debug(QStringLiteral("准备插入数据: ") + row.value(QStringLiteral("id")).toString() +
               QStringLiteral(" -> ") + table);
    const qint64 rowId = co_await insert(table, row);
    const QString id = row.value(QStringLiteral("id")).toString();
    Log::debug(QStringLiteral("插入完成，行ID: %1, 返回ID: %2").arg(rowId).arg(id));
    // The generated id is returned, not SQLite's row id.
    co_return id;
}

QString DatabaseHelper::getCurrentTime() {
    return DatetimeExtension::nowText();
}

QCoro::Task<void> DatabaseHelper::shutdown() {
    DatabaseHelper& self = instance();
    if (self.closed_) co_return;
    // Set before anything is awaited, so a second call returns at once, without waiting for the
    // first to finish closing.
    self.closed_ = true; // nothing new is posted from here on
    DatabaseWorker* worker = self.worker_.get();
    SqlConnection* connection = self.connection_.get();
    // The drain may take a while: the UI thread keeps running meanwhile.
    QFuture<void> stopped = QtConcurrent::run([worker, connection] {
        worker->stopAndWait();
        connection->close();
    });
    // Kept so that closeAtExit and resetForTest can wait for a closing still under way.
    self.stopping_ = stopped;
    co_await stopped;
    self.open_ = false;
    Log::info(QStringLiteral("数据库已关闭"));
}

// Blocks instead of awaiting, as the event loop has ended by now. If shutdown() has begun, it
// waits for that to finish rather than stopping the worker from a second thread.
void DatabaseHelper::closeAtExit() {
    DatabaseHelper& self = instance();
    if (self.stopping_) {
        self.stopping_->waitForFinished();
        return;
    }
    self.closed_ = true;
    self.worker_->stopAndWait();
    self.connection_->close();
    self.open_ = false;
}

// Brings the helper back to its unopened state on another path, with a new worker in place of the
// stopped one. After a shutdown() the old worker and connection are stopped and closed a second
// time here, so both calls must tolerate that.
void DatabaseHelper::resetForTest(const QString& databasePath) {
    DatabaseHelper& self = instance();
    if (self.stopping_) self.stopping_->waitForFinished();
    self.stopping_.reset();
    self.closed_ = false;
    self.worker_->stopAndWait();
    self.connection_->close();
    self.worker_ = std::make_unique<DatabaseWorker>();
    self.worker_->start();
    self.open_ = false;
    self.pending_.reset();
    self.pathOverride_ = databasePath;
    self.openCount_ = 0;
    self.schemaCheckCount_ = 0;
}

// Blocks until an empty job has run; with jobs taken in the order posted, those posted earlier are
// then done.
void DatabaseHelper::drainForTest() {
    QFuture<int> done = submit([](SqlConnection&) { return 0; });
    done.waitForFinished();
}

} // namespace orvan
