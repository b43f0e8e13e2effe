/*
 * Deletes and sums the learning records of given files in the local database, for one user. The
 * two coroutines fetch the user id, then run the matching "In" function as a job through
 * DatabaseHelper; code that already holds a connection calls the "In" functions directly. Ids are
 * bound in chunks, and the results of the chunks are joined.
 */
#include "learn_helper.h"

#include "database_helper.h"

#include "core/base/log.h"
#include "core/session/prefs_manager.h"

namespace orvan {

namespace {
QVariantList userThenIds(const QString& userId, const QStringList& ids) {
    // The user id must come first, because "user_id = ?" stands before the IN list in both
    // statements.
    QVariantList args{userId};
    for (const auto& id : ids)
        args << id;
    return args;
}
} // namespace

qint64 LearnHelper::deleteLocalLearnRecordIn(SqlConnection& db, const QString& userId,
                                             const QStringList& fileIds) {
    qint64 removed = 0;
    forEachValueChunk(fileIds, [&](const QStringList& part) {
        // No transaction is opened here, so a caller that needs all chunks deleted or none must
        // open one around the call.
        removed += db.execute("DELETE FROM resource_learn_record WHERE user_id = ? AND file_id IN ("_sql +
                                  Sql::placeholders(part.size()) + ")"_sql,
                              userThenIds(userId, part));
    });
    return removed;
}

QList<ResourceLearnRecordDto> LearnHelper::getLocalLearnRecordsIn(SqlConnection& db, const QString& userId,
                                                                  const QStringList& fileIds) {
    QList<ResourceLearnRecordDto> out;
    forEachValueChunk(fileIds, [&](const QStringList& part) {
        // Grouping works within one chunk, so an id that landed in two chunks would appear twice
        // in the result. Files without records are absent rather than listed with 0.
        const Rows rows = db.query("SELECT file_id, SUM(learn_time) AS learn_time FROM resource_learn_record "
                                   "WHERE user_id = ? AND file_id IN ("_sql +
                                       Sql::placeholders(part.size()) + ") GROUP BY file_id"_sql,
                                   userThenIds(userId, part));
        for (const Row& row : rows)
            out.append({row.value(QStringLiteral("file_id")).toString(),
                        row.value(QStringLiteral("learn_time")).toLongLong()});
    });
    return out;
}

QCoro::Task<void> LearnHelper::deleteLocalLearnRecord(QStringList fileIds) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        // The job captures copies and is a local of the coroutine, so both it and its data live
        // until the awaited run has finished.
        auto job = [userId, fileIds](SqlConnection& db) {
            return deleteLocalLearnRecordIn(db, userId, fileIds);
        };
        co_await DatabaseHelper::instance().run(job);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("删除本地学习记录失败：") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QList<ResourceLearnRecordDto>> LearnHelper::getLocalLearnRecords(QStringList fileIds) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        auto job = [userId, fileIds](SqlConnection& db) {
            return getLocalLearnRecordsIn(db, userId, fileIds);
        };
        co_return co_await DatabaseHelper::instance().run(job);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询本地学习记录失败：") + QString::fromUtf8(e.what()));
    }
    // Reached only after a logged failure, so a caller cannot tell an error from having no
    // records.
    co_return {};
}

} // namespace orvan
