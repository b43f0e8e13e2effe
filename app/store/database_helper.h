#pragma once
#include "database_schema.h"
#include "database_worker.h"
#include "sql_connection.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvan {

// Named arguments of DatabaseHelper::query. where and orderBy are SQL text from code only.
struct QueryOptions {
    QStringList columns; // empty: all columns
    std::optional<Sql> where;
    QVariantList whereArgs;
    std::optional<Sql> orderBy;
    std::optional<int> limit;
};

// The single access point to the application's SQLite database. One connection lives on one
// worker thread; every statement runs there and callers await the result. A job given to run()
// executes on the worker as one unit, so a batch or a multi-statement change is one hop and,
// inside SqlConnection::transaction, one transaction.
class DatabaseHelper {
public:
    static DatabaseHelper& instance();

    // Waits until the database is open. The first call opens it; calls that arrive while that
    // open runs share its outcome; later calls return at once. A failed open is retried by the
    // next call.
    QCoro::Task<void> database();
    // Queues job(SqlConnection&) on the worker of the open database without waiting; jobs run in
    // the order they were queued. The future carries the job's result or its failure. Raises
    // DatabaseError when the database is not open yet (await database() first).
    template <typename F>
    auto enqueue(F job) -> QFuture<std::invoke_result_t<F&, SqlConnection&>> {
        if (!open_) throw DatabaseError(21, QStringLiteral("数据库未打开"));
        return submit(std::move(job));
    }
    // Starts the open for start-up without waiting (a failure is reported by spawn).
    static QCoro::Task<void> openForStartup();

    // Runs job(SqlConnection&) on the worker after the database is open.
    template <typename F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F&, SqlConnection&>> {
        co_await database();
        // Named, never a temporary inside co_await (GCC 12 destroys such temporaries twice).
        auto future = submit(std::move(job));
        co_return co_await future;
    }

    QCoro::Task<Rows> query(QString table, QueryOptions options = {});
    // Select on resource_file with "(" + where + ") AND is_deleted = ?" and 0 appended.
    QCoro::Task<Rows> queryActive(QStringList columns, Sql where, QVariantList whereArgs);
    QCoro::Task<Rows> rawQuery(Sql sql, QVariantList arguments = {});
    // INSERT with the conflict rule REPLACE; the SQLite row id.
    QCoro::Task<qint64> insert(QString table, QVariantMap values);
    QCoro::Task<qint64> update(QString table, QVariantMap values, Sql where, QVariantList whereArgs);
    QCoro::Task<qint64> deleteRows(QString table, Sql where, QVariantList whereArgs);
    // Marks a saved word deleted: whereArgs are the word, then the user id.
    QCoro::Task<qint64> softDelete(QVariantList whereArgs);
    // values with a new id, the owner, create_time and is_deleted 0. Fails with nobody signed in.
    QCoro::Task<QVariantMap> buildCommonFields(QVariantMap values,
                                               std::optional<QString> userId = std::nullopt);
    QCoro::Task<QString> insertWithCommonFields(QString table, QVariantMap values,
                                                std::optional<QString> userId = std::nullopt);
    static QString getCurrentTime();

    // Statement builders for code running on the worker. Table and column names are checked
    // against the schema.
    static qint64 insertRow(SqlConnection& db, const QString& table, const QVariantMap& values, bool replace);
    static qint64 updateRows(SqlConnection& db, const QString& table, const QVariantMap& values,
                             const Sql& where, const QVariantList& whereArgs);
    // Adds the common fields for ownerId (already checked to be non-empty).
    static QVariantMap withCommonFields(QVariantMap values, const QString& ownerId);

    // The schema check, run on the worker with the open connection.
    static void checkAndCreateTables(SqlConnection& db);
    static void checkAndAddMissingColumns(SqlConnection& db, const CreateTableInfoModel& entry);
    static bool doesTableExist(SqlConnection& db, const QString& table);
    static void createTables(SqlConnection& db, const QString& table,
                             const std::vector<CreateFieldInfoModel>& fields);
    // A table's columns as a new file gets them: its own list followed by the columns that the
    // later entries of the table list and of the add-column list give it.
    static std::vector<CreateFieldInfoModel> completeFields(const CreateTableInfoModel& entry);
    static void createFts5Table(SqlConnection& db);
    // Gives every full-text row the rowid of the line with its id (version 2); a row without a
    // line, or a second row of one line, gets a negative rowid that no line will take.
    static void alignFullTextRows(SqlConnection& db);
    // Makes the clip index whole and drops the (word, abbr) index it begins with (version 3).
    static void completeClipIndex(SqlConnection& db);
    // Brings a file of an older version up to DatabaseSchema::kVersion, in one transaction.
    static void upgrade(SqlConnection& db);
    static void createIndexes(SqlConnection& db, const QString& table, const QStringList& columns,
                              const QString& indexName);
    static void dropRetiredIndex(SqlConnection& db, const QString& table, const QStringList& columns,
                                 const QString& indexName);

    // Shut-down: finishes the jobs already posted, ends the worker thread and closes SQLite.
    // Later calls fail with a database error instead of waiting for ever.
    static QCoro::Task<void> shutdown();
    // The same, without an event loop, for when the application object goes first (its quit came
    // before the shut-down steps ended, or a test ended without them): runs when it is
    // destroyed, so no statement and no worker is left for static destruction. Waits for a
    // shut-down already under way.
    static void closeAtExit();
    bool isClosed() const { return closed_; }

    // Test hooks: forget the open connection and use this file next (empty: the normal path).
    static void resetForTest(const QString& databasePath = {});
    int openCount() const { return openCount_.load(); }
    int schemaCheckCount() const { return schemaCheckCount_.load(); }
    // Waits for the worker to finish the jobs posted so far (tests).
    void drainForTest();

private:
    DatabaseHelper();
    ~DatabaseHelper();

    template <typename F>
    auto submit(F job) -> QFuture<std::invoke_result_t<F&, SqlConnection&>> {
        using R = std::invoke_result_t<F&, SqlConnection&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        if (closed_) {
            promise->setException(std::make_exception_ptr(DatabaseError(1, QStringLiteral("数据库已关闭"))));
            promise->finish();
            return future;
        }
        SqlConnection* connection = connection_.get();
        worker_->post([promise, connection, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job(*connection);
                } else {
                    promise->addResult(job(*connection));
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }
    QCoro::Task<void> openOnce(std::shared_ptr<QPromise<void>> promise);
    static void openOnWorker(SqlConnection& db, const QString& path, std::atomic<int>& schemaChecks);

    std::unique_ptr<DatabaseWorker> worker_;
    std::unique_ptr<SqlConnection> connection_;
    bool open_ = false;
    bool closed_ = false;
    std::optional<QFuture<void>> pending_;
    std::optional<QFuture<void>> stopping_; // the shut-down's drain and close
    QString pathOverride_;
    std::atomic<int> openCount_{0};
    std::atomic<int> schemaCheckCount_{0};
};

} // namespace orvan
