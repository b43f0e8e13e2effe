/*
 * Keeps the signed-in user's learning records: time and position per file in
 * resource_learn_record, and learned words in word_learn_record. Each public coroutine fetches the
 * user id first and then runs a job on a SqlConnection through DatabaseHelper. The functions that
 * add records refuse an empty user id, while those that read or delete use the id as it comes.
 * Deleting and summing file records log a failure and return normally; the other coroutines let
 * exceptions reach their caller.
 */
#include "learn_record_store.h"

#include "database_helper.h"

#include "core/base/log.h"
#include "core/session/prefs_manager.h"

namespace orvan {

namespace {
QVariantList userThenIds(const QString& userId, const QStringList& ids) {
    // The order follows the statements, where "user_id = ?" precedes the IN list; swapping them
    // would bind a file id as the user.
    QVariantList args{userId};
    for (const auto& id : ids)
        args << id;
    return args;
}

// Writing a record needs its owner, as the common fields do.
QCoro::Task<QString> signedInUser() {
    QString userId = co_await PrefsManager::getUserId();
    // Thrown before a job is started, so nothing is written for an empty owner.
    if (userId.isEmpty()) throw std::runtime_error("用户ID为空，无法构建通用字段");
    co_return userId;
}

// Runs "<statement> (?, ...)" over the user's rows once per chunk of values; statement ends in
// "user_id = ? AND <column> IN (".
qint64 deleteOwnedIn(SqlConnection& db, const Sql& statement, const QString& userId,
                     const QStringList& values) {
    qint64 removed = 0;
    // The number of placeholders must match the size of this chunk, so the statement is completed
    // anew for each one. No transaction is opened here; deleteWordRecords adds one around the
    // call.
    forEachValueChunk(values, [&](const QStringList& part) {
        removed +=
            db.execute(statement + Sql::placeholders(part.size()) + ")"_sql, userThenIds(userId, part));
    });
    return removed;
}
} // namespace

qint64 LearnRecordStore::deleteLocalLearnRecordIn(SqlConnection& db, const QString& userId,
                                                  const QStringList& fileIds) {
    return deleteOwnedIn(db, "DELETE FROM resource_learn_record WHERE user_id = ? AND file_id IN ("_sql,
                         userId, fileIds);
}

QList<ResourceLearnRecordDto> LearnRecordStore::getLocalLearnRecordsIn(SqlConnection& db,
                                                                       const QString& userId,
                                                                       const QStringList& fileIds) {
    QList<ResourceLearnRecordDto> out;
    // Each chunk is summed on its own, which is right as long as an id is not spread over two
    // chunks. Two records of 60 and 90 for one file come back as a single row of 150.
    forEachValueChunk(fileIds, [&](const QStringList& part) {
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

QCoro::Task<void> LearnRecordStore::deleteLocalLearnRecord(QStringList fileIds) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        // Copies are captured because the job runs on the database worker while this coroutine is
        // suspended.
        auto job = [userId, fileIds](SqlConnection& db) {
            return deleteLocalLearnRecordIn(db, userId, fileIds);
        };
        co_await DatabaseHelper::instance().run(job);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("删除本地学习记录失败：") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QList<ResourceLearnRecordDto>> LearnRecordStore::getLocalLearnRecords(QStringList fileIds) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        auto job = [userId, fileIds](SqlConnection& db) {
            return getLocalLearnRecordsIn(db, userId, fileIds);
        };
        co_return co_await DatabaseHelper::instance().run(job);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询本地学习记录失败：") + QString::fromUtf8(e.what()));
    }
    // Follows a logged failure only; to the caller it looks the same as no records.
    co_return {};
}

void LearnRecordStore::addLearnTimeIn(SqlConnection& db, const QString& userId, const QString& fileId,
                                      qint64 seconds, qint64 positionSeconds) {
    const QString now = DatabaseHelper::getCurrentTime();
    // Update and insert share one transaction, so the test for an existing record and the insert
    // that depends on it stand or fall together.
    db.transaction([&] {
        const qint64 changed =
            db.execute("UPDATE resource_learn_record SET learn_time = COALESCE(learn_time, 0) + ?, "
                       "update_time = ?, last_learn_time = ? WHERE file_id = ? AND user_id = ?"_sql,
                       {seconds, now, positionSeconds, fileId, userId});
        // Leaves only the lambda, so the transaction ends normally with the update in it. The
        // insert below is for a file without a record, which starts with these seconds as its
        // total.
        if (changed > 0) return;
        QVariantMap row{{QStringLiteral("learn_time"), seconds},
                        {QStringLiteral("file_id"), fileId},
                        {QStringLiteral("update_time"), now},
                        {QStringLiteral("last_learn_time"), positionSeconds}};
        DatabaseHelper::insertRow(db, QStringLiteral("resource_learn_record"),
                                  DatabaseHelper::withCommonFields(row, userId), false);
    });
}

QCoro::Task<void> LearnRecordStore::addLearnTime(QString fileId, qint64 seconds, qint64 positionSeconds) {
    // Nothing is caught here, so a missing user or a failed write reaches the caller, unlike in
    // deleteLocalLearnRecord.
    const QString userId = co_await signedInUser();
    auto job = [userId, fileId, seconds, positionSeconds](SqlConnection& db) {
        addLearnTimeIn(db, userId, fileId, seconds, positionSeconds);
    };
    co_await DatabaseHelper::instance().run(job);
}

QCoro::Task<std::optional<LastLearnResourceDto>> LearnRecordStore::latestLearnFile() {
    const QString userId = co_await PrefsManager::getUserId();
    // The return type is spelled out because the two returns, nullopt and a record, have different
    // types and could not be deduced.
    auto job = [userId](SqlConnection& db) -> std::optional<LastLearnResourceDto> {
        // Records with an equal update_time are ordered by rowid, so the choice between them does
        // not vary from call to call.
        const Rows rows =
            db.query("SELECT file_id, last_learn_time FROM resource_learn_record WHERE user_id = ? "
                     "ORDER BY update_time DESC, rowid DESC LIMIT 1"_sql,
                     {userId});
        if (rows.isEmpty()) return std::nullopt;
        return LastLearnResourceDto::fromRow(rows.first());
    };
    co_return co_await DatabaseHelper::instance().run(job);
}

QCoro::Task<void> LearnRecordStore::addWordRecords(QStringList words, QString contentId) {
    const QString userId = co_await signedInUser();
    auto job = [userId, words, contentId](SqlConnection& db) {
        QList<QVariantList> rows;
        for (const QString& word : words) {
            // Called once per word, so that each row gets common fields of its own, the id among
            // them. A word given twice makes two rows.
            const QVariantMap row = DatabaseHelper::withCommonFields({}, userId);
            // The values are bound by position and must keep the order of the column list in the
            // INSERT below: the four common fields, then content_id, content_type and word.
            rows.append({row.value(QStringLiteral("id")), row.value(QStringLiteral("user_id")),
                         row.value(QStringLiteral("create_time")), row.value(QStringLiteral("is_deleted")),
                         contentId, QStringLiteral("3"), word});
        }
        // One transaction covers the batch, so a failure part way leaves none of the words behind.
        db.transaction([&] {
            db.executeBatch(
                "INSERT INTO word_learn_record (id, user_id, create_time, is_deleted, content_id, "
                "content_type, word) VALUES (?, ?, ?, ?, ?, ?, ?)"_sql,
                rows);
        });
    };
    co_await DatabaseHelper::instance().run(job);
}

QCoro::Task<QList<WordLearnRow>> LearnRecordStore::wordRecords() {
    const QString userId = co_await PrefsManager::getUserId();
    auto job = [userId](SqlConnection& db) {
        QList<WordLearnRow> out;
        const Rows rows =
            db.query("SELECT id, word FROM word_learn_record WHERE user_id = ? ORDER BY rowid"_sql, {userId});
        for (const Row& row : rows)
            out.append(
                {row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("word")).toString()});
        return out;
    };
    co_return co_await DatabaseHelper::instance().run(job);
}

QCoro::Task<qint64> LearnRecordStore::deleteWordRecords(QStringList ids) {
    const QString userId = co_await PrefsManager::getUserId();
    auto job = [userId, ids](SqlConnection& db) {
        // The ids may be deleted in several chunks, and the transaction makes them one step. The
        // count of removed rows passes out through it. An id belonging to another user matches
        // nothing and is not counted.
        return db.transaction([&] {
            return deleteOwnedIn(db, "DELETE FROM word_learn_record WHERE user_id = ? AND id IN ("_sql,
                                 userId, ids);
        });
    };
    co_return co_await DatabaseHelper::instance().run(job);
}

} // namespace orvan
