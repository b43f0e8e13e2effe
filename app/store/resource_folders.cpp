// Folder operations of the library store.
#include "database_helper.h"
#include "resource_database_helper.h"
#include "resource_store_jobs.h"

#include "core/base/app_exception.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/session/prefs_manager.h"

namespace orvan {

namespace resource_jobs {

// Works on its own copy of leading, so the caller's list stays as it was. The result follows
// placeholder order: {5} with "a" and "b" gives {5, "a", "b"}, and an empty values list gives back
// leading alone.
QVariantList withList(QVariantList leading, const QStringList& values) {
    for (const auto& v : values)
        leading << v;
    return leading;
}

// The whole text must parse as an integer: "2" gives 2, while "" and "2x" leave ok false and reach
// the throw.
int targetStatusNumber(const QString& targetStatus) {
    bool ok = false;
    if (const int target = targetStatus.toInt(&ok); ok) return target;
    throw std::invalid_argument("目标状态无效");
}

// Looks for an exact name among one user's folders of one status. An empty optional means there is
// no such folder, which createFolder and updateFolderStatus use to choose between reusing a folder
// and writing a row.
std::optional<QString> folderIdInStatus(SqlConnection& db, const QString& name, int status,
                                        const QString& userId) {
    const Rows rows = db.query(
        "SELECT id FROM resource_directory WHERE status = ? AND name = ? AND user_id = ? LIMIT 1"_sql,
        {status, name, userId});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first().value(QStringLiteral("id")).toString();
}

// Runs inside the caller's transaction. Unless the owner is the built-in pack, a folder of the
// same name and status that belongs to currentUser is returned with created = false and nothing is
// written.
CreatedFolder createFolder(SqlConnection& db, const QString& name, int status, const QString& currentUser,
                           const std::optional<QString>& folderId, const std::optional<QString>& ownerId) {
    // Checked before any statement runs, because currentUser is both the key of the name check and
    // the owner of the row when no ownerId is given.
    if (currentUser.isEmpty()) throw std::runtime_error("用户ID为空，无法构建通用字段");
    qint64 sort = 0;
    // An absent ownerId also compares unequal, so ordinary calls enter this branch. Built-in pack
    // folders skip the name check and keep position 0.
    if (ownerId != ResourceDatabaseHelper::kBuiltInPackId) {
        if (auto existing = folderIdInStatus(db, name, status, currentUser)) return {false, *existing};
        // Positions continue after the highest one of this status, whoever owns it.
        const Rows top = db.query(
            "SELECT sort FROM resource_directory WHERE status = ? ORDER BY sort DESC LIMIT 1"_sql, {status});
        // With a highest position of 7 the new folder gets 8; the first folder of a status gets 1.
        sort = top.isEmpty() ? 1 : top.first().value(QStringLiteral("sort")).toLongLong() + 1;
    }
    QVariantMap row{
        {QStringLiteral("name"), name}, {QStringLiteral("status"), status}, {QStringLiteral("sort"), sort}};
    row = DatabaseHelper::withCommonFields(row, ownerId ? *ownerId : currentUser);
    // Must come after withCommonFields so that the caller's id is the one stored. The returned id
    // is read from this same row, so both agree.
    if (folderId) row.insert(QStringLiteral("id"), *folderId);
    DatabaseHelper::insertRow(db, QStringLiteral("resource_directory"), row, false);
    return {true, row.value(QStringLiteral("id")).toString()};
}

// Renumbers the files one by one after the destination's highest position. With a base of 4, three
// files get 5, 6 and 7. Several updates depend on each other here, so callers wrap the call in a
// transaction.
void moveFilesInto(SqlConnection& db, const QString& destinationId, const QString& sourceId, int status,
                   const QString& userId) {
    // Only files that already have the target status count. This matters when source and
    // destination are the same folder, as when updateFolderStatus finds no twin: files still in
    // another status do not raise the base.
    const Rows top =
        db.query("SELECT sort FROM resource_file WHERE directory_id = ? AND user_id = ? AND status = ? "
                 "AND sort IS NOT NULL ORDER BY sort DESC LIMIT 1"_sql,
                 {destinationId, userId, status});
    const qint64 base = top.isEmpty() ? 0 : top.first().value(QStringLiteral("sort")).toLongLong();
    // The order is read in full before the first update, since the updates overwrite the sort
    // values it depends on. Files are taken whatever their current status, and name settles equal
    // positions.
    const Rows files = db.query(
        "SELECT id FROM resource_file WHERE directory_id = ? AND user_id = ? ORDER BY sort ASC, name ASC"_sql,
        {sourceId, userId});
    for (qsizetype i = 0; i < files.size(); ++i)
        db.execute(
            "UPDATE resource_file SET status = ?, directory_id = ?, sort = ? WHERE id = ? AND user_id = ?"_sql,
            {status, destinationId, base + i + 1, files[i].value(QStringLiteral("id")), userId});
}

} // namespace resource_jobs

namespace {
// A rename that matched no row: refused, with the transaction rolled back.
struct NoRowChanged : std::exception {};

// Gives a braced list of mixed types one definite type, so lambdas can pass text and numbers as
// bound values in placeholder order.
QVariantList args(std::initializer_list<QVariant> values) {
    return QVariantList(values);
}

QString sameNameMessage(int status) {
    return QStringLiteral("在\"") + ResourceDatabaseHelper::statusLabel(status) +
           QStringLiteral("\"中已存在同名的文件夹");
}
} // namespace

// Any value other than the two known statuses gets the "unknown" label, so messages built from it
// never have a gap.
QString ResourceDatabaseHelper::statusLabel(int status) {
    if (status == kLearned) return QStringLiteral("已学");
    if (status == kUnlearned) return QStringLiteral("未学");
    return QStringLiteral("未知");
}

// The result has three forms: true with the new id, false with the id of the existing folder, and
// false with no id when an exception was handled. Callers need the second part to tell a duplicate
// from a failure.
QCoro::Task<std::pair<bool, std::optional<QString>>>
ResourceDatabaseHelper::createFolder(QString name, int status, bool existNeedTip,
                                     std::optional<QString> folderId, std::optional<QString> userId) {
    try {
        const QString current = co_await PrefsManager::getUserId();
        // The job captures copies, so it does not depend on this coroutine's variables while it
        // runs elsewhere. The user id is awaited beforehand because the job is a plain function
        // and cannot await.
        auto job = [=](SqlConnection& db) {
            return db.transaction(
                [&] { return resource_jobs::createFolder(db, name, status, current, folderId, userId); });
        };
        const resource_jobs::CreatedFolder outcome = co_await DatabaseHelper::instance().run(job);
        if (!outcome.created) {
            // The flag decides only whether the user sees a message; the returned pair is the same
            // either way.
            if (existNeedTip)
                MessageSink::instance().error(QStringLiteral("在\"") + statusLabel(status) +
                                              QStringLiteral("\"中已存在名为\"") + name +
                                              QStringLiteral("\"的文件夹，请使用其他名称。"));
            co_return std::make_pair(false, std::optional<QString>(outcome.id));
        }
        co_return std::make_pair(true, std::optional<QString>(outcome.id));
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("31005"), QStringLiteral("创建文件夹失败")));
    }
    co_return std::make_pair(false, std::optional<QString>());
}

// There is no catch here, so a failed query reaches the awaiting caller as an exception. An empty
// list means that no folder of the current user has this name and status.
QCoro::Task<QList<ResourceFile>> ResourceDatabaseHelper::queryFolderNameExists(QString name, int status) {
    const QString userId = co_await PrefsManager::getUserId();
    auto job = [=](SqlConnection& db) {
        return db.query("SELECT * FROM resource_directory WHERE name = ? AND status = ? AND user_id = ?"_sql,
                        args({name, status, userId}));
    };
    const Rows rows = co_await DatabaseHelper::instance().run(job);
    QList<ResourceFile> out;
    for (const Row& row : rows)
        out << ResourceFile::fromJson(row);
    co_return out;
}

// Wraps the lookup that createFolder also uses, so both agree on what counts as an existing name.
// A handled error returns the same pair as "not found": false with no id.
QCoro::Task<std::pair<bool, std::optional<QString>>>
ResourceDatabaseHelper::queryExistFolderNameInStatus(QString name, int status) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        auto job = [=](SqlConnection& db) {
            return resource_jobs::folderIdInStatus(db, name, status, userId);
        };
        const std::optional<QString> id = co_await DatabaseHelper::instance().run(job);
        co_return std::make_pair(id.has_value(), id);
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("31006"), QStringLiteral("查询文件夹状态失败")));
    }
    co_return std::make_pair(false, std::optional<QString>());
}

QCoro::Task<QList<ResourceBaseOptionItem>>
ResourceDatabaseHelper::getLearnedFolders(std::optional<QString> name) {
    co_return co_await getFoldersByStatus(name, kLearned);
}

QCoro::Task<QList<ResourceBaseOptionItem>>
ResourceDatabaseHelper::getUnlearnedFolders(std::optional<QString> name) {
    co_return co_await getFoldersByStatus(name, kUnlearned);
}

// Serves both getLearnedFolders and getUnlearnedFolders. Folders without files stay in the list,
// because the LEFT JOIN keeps them and COALESCE turns their missing count into 0.
QCoro::Task<QList<ResourceBaseOptionItem>>
ResourceDatabaseHelper::getFoldersByStatus(std::optional<QString> name, int status) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        // An absent name and an empty one both mean no filter, so every folder of the status is
        // listed.
        const QString filter = name.value_or(QString());
        auto job = [=](SqlConnection& db) {
            // One query: a grouped count of the user's files of this status joined to the folders.
            Sql sql = "SELECT rd.id, rd.name, rd.status, COALESCE(rf.file_count, 0) as count "
                      "FROM resource_directory rd LEFT JOIN (SELECT directory_id, COUNT(1) as file_count "
                      "FROM resource_file WHERE user_id = ? AND status = ? GROUP BY directory_id) rf "
                      "ON rf.directory_id = rd.id WHERE rd.user_id = ? AND rd.status = ?"_sql;
            // User and status appear twice because the first pair binds inside the counting
            // subquery and the second in the outer WHERE. The order must follow the question marks
            // in the text.
            QVariantList values{userId, status, userId, status};
            if (!filter.isEmpty()) {
                // The typed text is matched literally: "%", "_" and "\" are no wildcards.
                QString literal = filter;
                // Backslashes have to be doubled first; done later, this would also double the
                // ones added before "%" and "_". For example, 50%_a becomes 50\%\_a.
                literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
                literal.replace(QLatin1Char('%'), QStringLiteral("\\%"));
                literal.replace(QLatin1Char('_'), QStringLiteral("\\_"));
                sql += " AND rd.name LIKE ? ESCAPE '\\'"_sql;
                // The surrounding wildcards are added after escaping, so they keep their meaning
                // and the text matches anywhere in the name. The value goes last, matching the
                // placeholder just appended.
                values << QStringLiteral("%") + literal + QStringLiteral("%");
            }
            // Appended last because ORDER BY must follow the optional name condition. Folders with
            // equal positions are listed newest first.
            sql += " ORDER BY rd.sort ASC, rd.create_time DESC"_sql;
            return db.query(sql, values);
        };
        const Rows rows = co_await DatabaseHelper::instance().run(job);
        QList<ResourceBaseOptionItem> out;
        for (const Row& row : rows)
            out << ResourceBaseOptionItem::fromJson(row);
        co_return out;
    } catch (...) {
        AppException::handle(std::current_exception(),
                             AppException::businessException(QStringLiteral("31006"),
                                                             status == kLearned
                                                                 ? QStringLiteral("查询已学资源文件夹失败")
                                                                 : QStringLiteral("查询未学资源文件夹失败")));
    }
    co_return {};
}

// The order of the list is the new order: the first item gets position 1, the second 2, and so on.
// Errors are not caught here and reach the awaiting caller.
QCoro::Task<void> ResourceDatabaseHelper::updateSortOrder(QList<ResourceBaseOptionItem> items) {
    QStringList ids;
    for (const auto& item : items)
        ids << item.id;
    auto job = [ids](SqlConnection& db) {
        // One transaction for all rows, so a failure halfway does not leave old and new positions
        // mixed.
        db.transaction([&] {
            for (qsizetype i = 0; i < ids.size(); ++i)
                db.execute("UPDATE resource_directory SET sort = ? WHERE id = ?"_sql, args({i + 1, ids[i]}));
        });
    };
    co_await DatabaseHelper::instance().run(job);
}

// Folders of one user that share a name across statuses are renamed together: changing "A" to "B"
// in one status also changes "A" in the other. Returns true only when the job gives back an empty
// refusal; refusals show a message, and exceptions go to AppException.
QCoro::Task<bool> ResourceDatabaseHelper::updateFolderName(QString folderId, QString newName,
                                                           QString oldName) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        const QString now = DatabaseHelper::getCurrentTime();
        // The refusal text, or "" when both folders were renamed; one transaction.
        auto job = [=](SqlConnection& db) {
            return db.transaction([&]() -> QString {
                const Rows folder =
                    db.query("SELECT status FROM resource_directory WHERE id = ? AND user_id = ?"_sql,
                             {folderId, userId});
                // This and the other refusals return normally instead of throwing, which is fine
                // for the transaction because they all come before the first UPDATE.
                if (folder.isEmpty()) return QStringLiteral("文件夹不存在或无权限修改。");
                const int s = folder.first().value(QStringLiteral("status")).toInt();
                // The folder's own row is excluded, so its current name does not count as a
                // conflict with itself.
                if (!db.query("SELECT id FROM resource_directory WHERE name = ? AND status = ? AND id != ? "
                              "AND user_id = ?"_sql,
                              {newName, s, folderId, userId})
                         .isEmpty())
                    return sameNameMessage(s);
                const Rows twin = db.query(
                    "SELECT id, status FROM resource_directory WHERE name = ? AND status != ? AND user_id = ?"_sql,
                    {oldName, s, userId});
                const Rows otherWithNewName = db.query(
                    "SELECT id FROM resource_directory WHERE name = ? AND status != ? AND user_id = ?"_sql,
                    {newName, s, userId});
                // Both conditions are needed. A folder elsewhere that already has the new name
                // only conflicts if a twin would be renamed next to it; without a twin, the rename
                // stays within this folder's status.
                if (!twin.isEmpty() && !otherWithNewName.isEmpty())
                    return sameNameMessage(twin.first().value(QStringLiteral("status")).toInt());
                // Finds the twins by oldName, as the checks above did, and may match no row at
                // all. That is normal for a folder that exists in one status only.
                const qint64 twins = db.execute("UPDATE resource_directory SET name = ?, update_time = ? "
                                                "WHERE name = ? AND status != ? AND user_id = ?"_sql,
                                                {newName, now, oldName, s, userId});
                Log::info(QStringLiteral("需要更新其他状态下的文件夹名称结果: ") + QString::number(twins));
                const qint64 changed = db.execute(
                    "UPDATE resource_directory SET name = ?, update_time = ? WHERE id = ? AND user_id = ?"_sql,
                    {newName, now, folderId, userId});
                // Nothing changed: undo the twin's rename with the rest.
                if (changed == 0) throw NoRowChanged();
                return QString();
            });
        };
        // The catch sits outside the transaction on purpose: the exception has to leave
        // db.transaction for the rollback to happen, and only then is it turned into a refusal
        // text.
        auto guardedJob = [job](SqlConnection& db) {
            try {
                return job(db);
            } catch (const NoRowChanged&) {
                return QStringLiteral("更新文件夹名称失败");
            }
        };
        const QString refusal = co_await DatabaseHelper::instance().run(guardedJob);
        // Empty text is the success signal, so each refusal produced by the job must be non-empty.
        if (refusal.isEmpty()) co_return true;
        MessageSink::instance().error(refusal);
        co_return false;
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("31003"), QStringLiteral("更新文件夹名称失败")));
    }
    co_return false;
}

// Returns the id of the folder that the files now belong to, which is folderId itself or the id of
// the same-named folder found in the target status. An empty string means that an error was
// handled.
QCoro::Task<QString> ResourceDatabaseHelper::updateFolderStatus(QString folderId, QString targetStatus) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        // Parsed before the job is built, so unusable text ends in the catch below without any
        // database work.
        const int target = resource_jobs::targetStatusNumber(targetStatus);
        // The folder's row and its files move in one transaction.
        auto job = [=](SqlConnection& db) {
            return db.transaction([&] {
                const Rows folder =
                    db.query("SELECT name FROM resource_directory WHERE id = ? AND user_id = ? LIMIT 1"_sql,
                             {folderId, userId});
                // Thrown inside the transaction, so it ends the job and is reported by the outer
                // catch.
                if (folder.isEmpty()) throw std::runtime_error("文件夹不存在");
                const QString name = folder.first().value(QStringLiteral("name")).toString();
                QString destination;
                if (auto twin = resource_jobs::folderIdInStatus(db, name, target, userId)) {
                    // moveFilesInto finds files by their directory_id and does not read the folder
                    // row, so it can still run with folderId as the source after this delete.
                    db.execute("DELETE FROM resource_directory WHERE id = ? AND user_id = ?"_sql,
                               {folderId, userId});
                    destination = *twin;
                } else {
                    const Rows top =
                        db.query("SELECT sort FROM resource_directory WHERE status = ? AND user_id = ? "
                                 "ORDER BY sort DESC LIMIT 1"_sql,
                                 {target, userId});
                    const qint64 base =
                        top.isEmpty() ? 0 : top.first().value(QStringLiteral("sort")).toLongLong();
                    // The folder goes to the end of the user's folders in the target status: after
                    // a highest position of 6 it gets 7, and in an empty status it gets 1.
                    db.execute(
                        "UPDATE resource_directory SET status = ?, sort = ? WHERE id = ? AND user_id = ?"_sql,
                        {target, base + 1, folderId, userId});
                    destination = folderId;
                }
                // Needed in both branches, because each file row has its own status column. Even
                // when the folder keeps its id, its files must be updated to match it.
                resource_jobs::moveFilesInto(db, destination, folderId, target, userId);
                return destination;
            });
        };
        co_return co_await DatabaseHelper::instance().run(job);
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("31003"), QStringLiteral("更新文件夹状态失败")));
    }
    co_return QString();
}

// Changes file rows only; the two folder rows stay as they are. Nothing is returned, so a caller
// learns of a failure only through AppException::handle.
QCoro::Task<void> ResourceDatabaseHelper::updateFilesStatusByDirectoryId(QString targetFolderId,
                                                                         QString sourceFolderId, int status) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        auto job = [=](SqlConnection& db) {
            db.transaction(
                [&] { resource_jobs::moveFilesInto(db, targetFolderId, sourceFolderId, status, userId); });
        };
        co_await DatabaseHelper::instance().run(job);
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("30011"), QStringLiteral("更新资源文件状态失败")));
    }
}

QCoro::Task<ResourceDirectory> ResourceDatabaseHelper::getFolderById(QString folderId) {
    auto job = [folderId](SqlConnection& db) {
        return db.query("SELECT * FROM resource_directory WHERE id = ?"_sql, {folderId});
    };
    const Rows rows = co_await DatabaseHelper::instance().run(job);
    // A missing folder is an exception here rather than an empty result, and callers must be ready
    // for it since nothing in this method catches it.
    if (rows.isEmpty()) throw std::runtime_error("文件夹不存在");
    co_return ResourceDirectory::fromJson(rows.first());
}

// Adds up the stored durations without converting their unit. Errors are only logged and give 0,
// so a result of 0 can mean no files or a failed query.
QCoro::Task<qint64> ResourceDatabaseHelper::getFileVideoHoursStatistics() {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        auto job = [userId](SqlConnection& db) {
            return db.query("SELECT SUM(duration) AS total FROM resource_file WHERE user_id = ?"_sql,
                            {userId});
        };
        const Rows rows = co_await DatabaseHelper::instance().run(job);
        // SUM over no files still yields one row, with a NULL total, and toLongLong turns that
        // into 0.
        co_return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("total")).toLongLong();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("获取文件视频时长统计信息失败: ") + QString::fromUtf8(e.what()));
    }
    co_return 0;
}

// Counts distinct words, not occurrences. The num values of a word are summed over all the user's
// rows first: rows with 2 and 3 make 5, so the word counts once for a minCount of 5 and not for 6.
QCoro::Task<qint64> ResourceDatabaseHelper::getFileWordCountStatistics(int minCount) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        auto job = [userId, minCount](SqlConnection& db) {
            return db.query("SELECT COUNT(1) AS total FROM (SELECT word FROM subtitle_word WHERE user_id = ? "
                            "GROUP BY word HAVING SUM(num) >= ?)"_sql,
                            {userId, minCount});
        };
        const Rows rows = co_await DatabaseHelper::instance().run(job);
        co_return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("total")).toLongLong();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("获取文件单词统计信息失败: ") + QString::fromUtf8(e.what()));
    }
    co_return 0;
}

} // namespace orvan
