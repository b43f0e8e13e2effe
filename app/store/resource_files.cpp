// File operations of the library store.
#include "database_helper.h"
#include "learn_record_store.h"
#include "resource_database_helper.h"
#include "resource_store_jobs.h"
#include "security_bookmarks.h"
#include "video_helper.h"

#include "core/base/app_exception.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/snowflake_id_generator.h"
#include "core/session/prefs_manager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace orvan {

namespace resource_jobs {

// Gives the place after the last numbered file of the folder. Sorts 1, 2 and 5 give 6, so gaps are
// not filled; an empty folder, or one whose files all have a null sort, gives 1. It must run in
// the same transaction as the statement that stores the number, as updateFileStatus does, or two
// moves could get the same place.
qint64 nextFilePosition(SqlConnection& db, const QString& folderId, const QString& userId) {
    const Rows top = db.query("SELECT sort FROM resource_file WHERE directory_id = ? AND user_id = ? "
                              "AND sort IS NOT NULL ORDER BY sort DESC LIMIT 1"_sql,
                              {folderId, userId});
    return top.isEmpty() ? 1 : top.first().value(QStringLiteral("sort")).toLongLong() + 1;
}

// Opens no transaction of its own, so callers wrap it in one to keep the four tables in step. Rows
// are found by video_file_id alone and no resource_file row is needed, which is why staging ids
// can be passed in as well as file ids. The result adds up the rows removed from all four tables,
// not the number of videos.
qint64 deleteSubtitlesOf(SqlConnection& db, const QStringList& videoFileIds) {
    qint64 removed = 0;
    forEachValueChunk(videoFileIds, [&](const QStringList& part) {
        const QVariantList args = withList({}, part);
        const Sql in = " IN ("_sql + Sql::placeholders(part.size()) + ")"_sql;
        removed += db.execute("DELETE FROM subtitle_word WHERE video_file_id"_sql + in, args);
        // The analysis rows are found through their lines, so they go before the lines do; a
        // sub-select keeps the statement at one value per media file, however many lines it has.
        removed += db.execute(
            "DELETE FROM subtitle_nlp_analysis WHERE subtitle_id IN (SELECT id FROM subtitle WHERE video_file_id"_sql +
                in + ")"_sql,
            args);
        removed += db.execute("DELETE FROM subtitle WHERE video_file_id"_sql + in, args);
        removed += db.execute("DELETE FROM subtitle_fts5 WHERE video_file_id"_sql + in, args);
    });
    return removed;
}

// Collects two kinds of leftovers and removes both in one transaction: lines of files whose
// subtitle_status never became 1, and lines still under a staging id. The result counts files and
// staging ids, not lines, and is 0 when nothing had to be removed.
qint64 clearUnfinishedSubtitleImports(SqlConnection& db) {
    QStringList unfinished;
    // COALESCE makes a null status count as 0; without it the comparison with null would yield
    // null and the row would be passed over. Lines stored under user 3000, the built-in pack, do
    // not make a file count as unfinished.
    for (const Row& r : db.query("SELECT f.id FROM resource_file f WHERE COALESCE(f.subtitle_status, 0) != 1 "
                                 "AND EXISTS (SELECT 1 FROM subtitle s WHERE s.video_file_id = f.id "
                                 "AND s.user_id != '3000')"_sql))
        unfinished << r.value(QStringLiteral("id")).toString();
    // Lines a re-import stored under a staging id and never swapped in. This runs while the
    // database opens, before any import can start, so no running job owns any of them. GLOB
    // keeps "_" literal and lets the prefix use the index on video_file_id.
    QStringList staged;
    for (const Row& r : db.query("SELECT DISTINCT video_file_id FROM subtitle WHERE video_file_id GLOB ?"_sql,
                                 {QString::fromLatin1(kStagingPrefix) + QLatin1Char('*')}))
        staged << r.value(QStringLiteral("video_file_id")).toString();
    if (unfinished.isEmpty() && staged.isEmpty()) return 0;
    db.transaction([&] { deleteSubtitlesOf(db, unfinished + staged); });
    if (!unfinished.isEmpty())
        Log::info(QStringLiteral("已清理未完成导入的字幕: ") + QString::number(unfinished.size()) +
                  QStringLiteral(" 个文件"));
    if (!staged.isEmpty())
        Log::info(QStringLiteral("已清理未完成替换的字幕: ") + QString::number(staged.size()) +
                  QStringLiteral(" 个文件"));
    return unfinished.size() + staged.size();
}

// Must run inside the caller's transaction, because it changes several tables one after another.
// It touches no image on disk: the cover paths are returned, so that the caller can remove the
// images once the transaction has committed.
QStringList deleteFilesCascade(SqlConnection& db, const QStringList& fileIds, const QString& userId) {
    QStringList covers;
    forEachValueChunk(fileIds, [&](const QStringList& part) {
        const Sql in = Sql::placeholders(part.size());
        // The user id goes last because its placeholder follows the IN list in both statements
        // below; the same values serve the SELECT and the DELETE.
        const QVariantList values = withList({}, part) << userId;
        // The covers are read before the DELETE, since the paths are gone once the rows are.
        for (const Row& r :
             db.query("SELECT file_cover FROM resource_file WHERE id IN ("_sql + in + ") AND user_id = ?"_sql,
                      values)) {
            const QString cover = r.value(QStringLiteral("file_cover")).toString();
            if (!cover.isEmpty()) covers << cover;
        }
        db.execute("DELETE FROM resource_file WHERE id IN ("_sql + in + ") AND user_id = ?"_sql, values);
    });
    LearnRecordStore::deleteLocalLearnRecordIn(db, userId, fileIds);
    // The failure is logged and thrown on under code 30004, not swallowed: the exception has to
    // leave the caller's transaction for the file rows and learning records deleted above to come
    // back.
    try {
        deleteSubtitlesOf(db, fileIds);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("删除资源字幕失败: ") + QString::fromUtf8(e.what()));
        throw AppException::businessException(QStringLiteral("30004"), QStringLiteral("删除资源字幕失败"));
    }
    return covers;
}

} // namespace resource_jobs

namespace {
// Entries of both lists must be lower case and without a dot, because fileTypeOf lowers its
// argument before it looks here. Only files typed "video" get a cover and a measured duration on
// import and appear in getFilesByDirectoryId.
const QStringList kVideoExtensions{QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mov"),
                                   QStringLiteral("mkv"), QStringLiteral("wmv"), QStringLiteral("flv"),
                                   QStringLiteral("webm")};
const QStringList kSubtitleExtensions{QStringLiteral("srt"), QStringLiteral("ass"), QStringLiteral("sub"),
                                      QStringLiteral("vtt")};

// Cuts at the last dot only: "a.b.mp4" becomes "a.b". A name without a dot stays whole, and so
// does one whose only dot comes first, such as ".mp4", which would otherwise become empty. Stored
// file names have this form, so lookups by name must use it too.
QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The callers hash a path, not the contents of the file. The same media under two paths therefore
// gets two values, and editing a file in place does not change its value.
QString md5Of(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The columns every imported or built-in file row shares.
QVariantMap fileRow(const ResourceFileInfo& info, const QString& folderId, int status) {
    // The suffix is the part after the last dot, so "Lesson.One.MP4" gives "mp4". Lowering it here
    // keeps the stored file_extension in one form however the file was named.
    const QString extension = QFileInfo(info.path).suffix().toLower();
    qint64 size = info.size;
    // A size of 0 is taken as "not filled in" and asked from the disk again. For a file that does
    // not exist QFileInfo also reports 0, so the row is still built.
    if (size == 0) size = QFileInfo(info.path).size();
    // The sort starts as null, and SQLite places nulls before numbers in ascending order, so files
    // without a number are listed ahead of the sorted ones and by name among themselves. The
    // subtitle_status starts at 0 and becomes 1 when adoptStagedSubtitles gives the video its
    // lines.
    return {{QStringLiteral("name"), withoutExtension(info.name)},
            {QStringLiteral("file_path"), info.path},
            {QStringLiteral("file_size"), size},
            {QStringLiteral("sort"), QVariant()},
            {QStringLiteral("directory_id"), folderId},
            {QStringLiteral("status"), status},
            {QStringLiteral("file_md5"), md5Of(info.path)},
            {QStringLiteral("file_type"), ResourceDatabaseHelper::fileTypeOf(extension)},
            {QStringLiteral("file_extension"), extension},
            {QStringLiteral("is_3000_word"), 0},
            {QStringLiteral("mac_bookmark"), SecurityBookmarks::create(info.path)},
            {QStringLiteral("subtitle_status"), 0}};
}

// An absent text becomes a null QVariant, which is bound as SQL NULL and not as empty text.
QVariant optionalValue(const std::optional<QString>& v) {
    return v ? QVariant(*v) : QVariant();
}

// Cover images are removed only when they are the application's own thumbnails.
QCoro::Task<void> removeCovers(QStringList covers) {
    if (covers.isEmpty()) co_return;
    // canonicalFilePath resolves links and ".." parts, so a path that merely looks as if it lay
    // under the thumbnail folder is judged by where it really leads. It returns an empty string
    // for anything that does not exist.
    const QString root = QFileInfo(co_await VideoHelper::thumbnailRoot()).canonicalFilePath();
    for (const QString& cover : covers) {
        const QString canonical = QFileInfo(cover).canonicalFilePath();
        // The added slash keeps sibling folders out: with the root "/data/thumbs", the path
        // "/data/thumbs-old/a.jpg" does not match. The test for an empty root matters just as
        // much, for the prefix would then be "/" alone and every absolute Unix path would pass. A
        // cover that is already gone has an empty canonical path and ends here too.
        if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/'))) {
            Log::warn(QStringLiteral("封面不在缩略图目录中，未删除: ") + cover);
            continue;
        }
        QFile::remove(canonical); // a cover that cannot be removed is ignored
    }
}

// No row becomes an empty optional, which is how getFile and getFileOrNull report an unknown id
// without raising an error.
std::optional<ResourceFile> firstFile(const Rows& rows) {
    if (rows.isEmpty()) return std::nullopt;
    return ResourceFile::fromJson(rows.first());
}
} // namespace

// Accepts any letter case, but the dot must already be cut off: "MP4" gives "video", while ".mp4"
// gives "unknown".
QString ResourceDatabaseHelper::fileTypeOf(const QString& extension) {
    const QString e = extension.toLower();
    if (kVideoExtensions.contains(e)) return QStringLiteral("video");
    if (kSubtitleExtensions.contains(e)) return QStringLiteral("subtitle");
    return QStringLiteral("unknown");
}

// Leaves the duration at 0 and the cover unset; insertFilesBatch measures the duration of a video
// and makes its cover later. For a path that ends in a slash Qt returns an empty file name, so
// folder paths should come without one.
ResourceFileInfo ResourceFileInfo::fromPath(const QString& path) {
    const QFileInfo info(path);
    ResourceFileInfo out;
    out.name = info.fileName();
    out.path = path;
    // A folder is set to 0 explicitly, because the size the system reports for a directory entry
    // says nothing about the files in it.
    out.size = info.isDir() ? 0 : info.size();
    return out;
}

ResourceFileDto1 ResourceFileDto1::fromJson(const QVariantMap& map) {
    return {entity_field::text(map, QStringLiteral("id")), entity_field::text(map, QStringLiteral("name"))};
}

// Checks that the folder belongs to the user, builds a row for each file, makes the covers, and
// only then writes all rows at once, so the slow media work holds no transaction open. An empty
// list or an unknown folder gives an empty result, the latter with a message; other failures are
// thrown to the caller. Entries without a path are skipped, so the result can be shorter than the
// input and must be matched by its fileInfo, not by position.
QCoro::Task<QList<ResourceBatchInsertInfo>>
ResourceDatabaseHelper::insertFilesBatch(QString folderId, QList<ResourceFileInfo> infos, int status) {
    if (infos.isEmpty()) co_return {};
    co_await DatabaseHelper::instance().database();
    const QString userId = co_await PrefsManager::getUserId();
    auto folderJob = [folderId, userId](SqlConnection& db) {
        return db.query("SELECT id FROM resource_directory WHERE id = ? AND user_id = ? LIMIT 1"_sql,
                        {folderId, userId});
    };
    const Rows folder = co_await DatabaseHelper::instance().run(folderJob);
    // Without this check the rows would carry the id of a folder this user does not have, and the
    // joins from file to folder, as in updateFileStatus, would not find them.
    if (folder.isEmpty()) {
        MessageSink::instance().error(QStringLiteral("目标文件夹不存在或无权限。"));
        co_return {};
    }
    if (userId.isEmpty()) throw std::runtime_error("用户ID为空，无法构建通用字段");
    QList<QVariantMap> rows;
    QList<ResourceBatchInsertInfo> result;
    const QString thumbnailSub = QStringLiteral("resource");
    const QString thumbnailFolder = co_await VideoHelper::getVideoThumbnailSaveFolder(thumbnailSub);
    // Holds only the covers generated in this call. A cover that came in with the file info is not
    // listed, so the cleanup after a failed insert cannot take an image that existed before.
    QStringList madeCovers;
    for (const ResourceFileInfo& info : infos) {
        if (info.path.isEmpty()) continue;
        // The common fields have to be added before the media work, because the row id that names
        // the cover file comes from them.
        QVariantMap row = DatabaseHelper::withCommonFields(fileRow(info, folderId, status), userId);
        // These start from what the caller supplied and are stored unchanged for files that are
        // not videos.
        std::optional<QString> cover = info.cover;
        std::optional<qint64> duration = info.duration;
        if (row.value(QStringLiteral("file_type")).toString() == QLatin1String("video")) {
            // Named after the row id: a long name of the media could pass the file-name limit.
            const QString output =
                QDir(thumbnailFolder)
                    .filePath(row.value(QStringLiteral("id")).toString() + QStringLiteral("_cover.jpg"));
            // The duration first: the cover frame is taken at min(10 s, half the duration), so a
            // short video still gets a cover, and a failed cover never costs the duration.
            duration = co_await VideoHelper::getVideoDurationMs(info.path);
            // When the length cannot be read, the caller's value is used, which is 0 for an info
            // made by fromPath.
            if (!duration) duration = info.duration;
            // A video whose cover fails is logged and still imported with the cover it came with;
            // an exception passing this point would stop the import of the whole batch.
            try {
                // By the rule above, a 12 second video gives an offset of 6000 ms and a three
                // minute one 10000 ms.
                cover = co_await VideoHelper::generateThumbnailFast(
                    info.path, output, VideoHelper::coverOffsetMs(duration), 200, 150);
                if (cover) madeCovers << *cover;
            } catch (const std::exception& e) {
                Log::warn(QStringLiteral("获取视频信息失败[缩略图，时长]: ") + QString::fromUtf8(e.what()));
                cover = info.cover;
            }
        }
        row.insert(QStringLiteral("file_cover"), optionalValue(cover));
        row.insert(QStringLiteral("duration"), duration ? QVariant(*duration) : QVariant());
        // The ids are collected before anything is stored. That is sound because the list is
        // returned only after the insert has succeeded; a failure is rethrown instead.
        result.append({row.value(QStringLiteral("id")).toString(), info});
        rows.append(row);
    }
    // One transaction for the whole import.
    auto insertJob = [rows](SqlConnection& db) {
        // One row that fails rolls back the whole import, so there is no partly imported batch for
        // which the caller would need ids.
        db.transaction([&] {
            for (const QVariantMap& row : rows)
                DatabaseHelper::insertRow(db, QStringLiteral("resource_file"), row, false);
        });
    };
    // The exception is kept so that the covers can be removed first and the caller still gets the
    // error with its own type.
    std::exception_ptr failure;
    try {
        co_await DatabaseHelper::instance().run(insertJob);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cover is removed only if its parent is the thumbnail folder of this import. The name "x"
    // is added because absolutePath returns the parent of a path: with it, both sides of the
    // comparison come out in the same form, and no file called x has to exist.
    if (failure) {
        // Covers of rows that were never stored would stay behind for ever.
        for (const QString& path : madeCovers)
            if (QFileInfo(path).absolutePath() ==
                QFileInfo(thumbnailFolder + QStringLiteral("/x")).absolutePath())
                QFile::remove(path);
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Stores one file of the built-in pack: folder and owner are both id 3000 and the status is
// learned. Unlike insertFilesBatch it measures nothing and makes no cover, so the duration and
// cover in the info are stored as given. After a failure the result is empty.
QCoro::Task<std::optional<QString>> ResourceDatabaseHelper::insertFile(ResourceFileInfo info) {
    try {
        co_await DatabaseHelper::instance().database();
        if (info.path.isEmpty())
            throw AppException::businessException(QStringLiteral("30012"), QStringLiteral("无效的文件"));
        QVariantMap row = fileRow(info, kBuiltInPackId, kLearned);
        row.insert(QStringLiteral("file_cover"), optionalValue(info.cover));
        row.insert(QStringLiteral("duration"), info.duration);
        // Replaces the 0 that fileRow put under this key, since inserting an existing key into a
        // QVariantMap overwrites its value.
        row.insert(QStringLiteral("is_3000_word"), 1);
        const QString table = QStringLiteral("resource_file");
        const std::optional<QString> owner = kBuiltInPackId;
        co_return co_await DatabaseHelper::instance().insertWithCommonFields(table, row, owner);
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("30007"), QStringLiteral("保存文件失败")), false);
    }
    co_return std::nullopt;
}

// Looks for a row owned by id 3000, whoever is signed in, whose file_path equals the key exactly;
// a path spelled differently does not match. A failed query is thrown to the caller and not
// reported as "no".
QCoro::Task<bool> ResourceDatabaseHelper::hasBuiltInPackFile(QString videoKey) {
    auto job = [videoKey](SqlConnection& db) {
        return !db.query("SELECT id FROM resource_file WHERE file_path = ? AND user_id = ? LIMIT 1"_sql,
                         {videoKey, kBuiltInPackId})
                    .isEmpty();
    };
    co_return co_await DatabaseHelper::instance().run(job);
}

// Builds the list in two stages. A database job reads the videos with their subtitle state; then
// the learning times and the check for the files on disk run side by side and are merged in.
// Subtitle files of the folder are left out, and a failure ends in an empty list.
QCoro::Task<QList<ResourceFile>> ResourceDatabaseHelper::getFilesByDirectoryId(QString folderId, int status) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        // The rows become records on the database worker, with their subtitle counts: a folder
        // of thousands of rows would otherwise hold the UI thread for tens of milliseconds.
        auto job = [=](SqlConnection& db) {
            // The record's columns by position, not a map per row: the map was most of the
            // time a folder of thousands of rows took to open.
            QList<ResourceFile> files;
            QStringList ids;
            // subtitle_status is selected right after the record's own columns, so its index
            // equals their count: with 20 columns they take 0 to 19 and it sits at 20. fromColumns
            // reads by position, so a further column belongs behind these, not between them.
            const qsizetype subtitleColumn = ResourceFile::columns().size();
            db.queryEach("SELECT "_sql + Sql::identifiers(ResourceFile::columns()) +
                             ", subtitle_status FROM resource_file WHERE directory_id = ? AND user_id = ? "
                             "AND file_type = ? AND status = ? ORDER BY sort ASC,name ASC"_sql,
                         {folderId, userId, QStringLiteral("video"), status},
                         [&](const QStringList&, const QVariantList& values) {
                             ResourceFile f = ResourceFile::fromColumns(values);
                             const QVariant subtitleStatus = values.value(subtitleColumn);
                             // A stored status settles the matter: 1 means subtitles, any other
                             // number none, even if lines exist. Only a null status leaves the
                             // answer open for the line count below.
                             if (!subtitleStatus.isNull()) f.hasSubtitle = subtitleStatus.toLongLong() == 1;
                             ids << f.id.value_or(QString());
                             files << std::move(f);
                         });
            // The counts only refine the list, so a failure here is logged and the folder still
            // opens; files whose state is still open are then shown without subtitles.
            try {
                QHash<QString, qint64> counts;
                forEachValueChunk(ids, [&](const QStringList& part) {
                    const Rows countRows = db.query(
                        "SELECT video_file_id, COUNT(1) as count FROM subtitle WHERE user_id = ? AND "
                        "video_file_id IN ("_sql +
                            Sql::placeholders(part.size()) + ") GROUP BY video_file_id"_sql,
                        resource_jobs::withList({userId}, part));
                    for (const Row& r : countRows)
                        counts.insert(r.value(QStringLiteral("video_file_id")).toString(),
                                      r.value(QStringLiteral("count")).toLongLong());
                });
                // Videos without lines have no entry in the map, because GROUP BY returns no row
                // for them; the default of 0 turns that into false.
                for (auto& f : files)
                    if (!f.hasSubtitle) f.hasSubtitle = counts.value(f.id.value_or(QString())) > 0;
            } catch (const std::exception& e) {
                Log::warn(QStringLiteral("查询字幕数量失败: ") + QString::fromUtf8(e.what()));
                for (auto& f : files)
                    if (!f.hasSubtitle) f.hasSubtitle = false;
            }
            return files;
        };
        QList<ResourceFile> files = co_await DatabaseHelper::instance().run(job);
        if (files.isEmpty()) co_return files;
        QStringList ids;
        for (const ResourceFile& f : files)
            ids << f.id.value_or(QString());
        // One look at the disk per row: on a worker, never on the thread that paints the list (a
        // folder of thousands of rows on a slow or sleeping drive would stall it), and while the
        // learning records are read.
        QStringList paths;
        // One entry per file in the same order, with an empty text where a path is absent, so that
        // the answer at index i belongs to files[i]. Leaving such files out would shift the
        // answers of those behind them.
        paths.reserve(files.size());
        for (const ResourceFile& f : files)
            paths << f.filePath.value_or(QString());
        // Captures the paths by value because it runs on another thread and may outlast this
        // coroutine, for instance when reading the learning records throws before the future is
        // awaited.
        auto look = [paths] {
            QList<bool> exists;
            exists.reserve(paths.size());
            for (const QString& path : paths)
                exists << (!path.isEmpty() && QFileInfo::exists(path));
            return exists;
        };
        // Started before the learning records are awaited and collected after them, so the two
        // waits overlap instead of adding up.
        QFuture<QList<bool>> looking = QtConcurrent::run(look);
        QHash<QString, qint64> learned;
        const QList<ResourceLearnRecordDto> records = co_await LearnRecordStore::getLocalLearnRecords(ids);
        for (const auto& r : records)
            learned.insert(r.fileId, r.learnTime);
        // A file without a learning record gets 0.
        for (auto& f : files)
            f.learnTime = learned.value(f.id.value_or(QString()), 0);
        const QList<bool> exists = co_await looking;
        for (qsizetype i = 0; i < files.size(); ++i)
            files[i].fileExists = files[i].filePath && exists.value(i);
        co_return files;
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("30009"), QStringLiteral("查询资源文件失败")));
    }
    co_return {};
}

namespace {
// The user id is part of the condition, so a file of another user looks the same as one that does
// not exist. Errors are left to the two callers, which treat them differently.
QCoro::Task<Rows> fileRowsById(QString fileId) {
    const QString userId = co_await PrefsManager::getUserId();
    auto job = [fileId, userId](SqlConnection& db) {
        return db.query("SELECT * FROM resource_file WHERE id = ? AND user_id = ?"_sql, {fileId, userId});
    };
    co_return co_await DatabaseHelper::instance().run(job);
}

// The first file id of the folder in the given order ("sort ASC,name ASC" or its reverse).
QCoro::Task<std::optional<QString>> edgeFileOfFolder(QString folderId, bool last) {
    const QString userId = co_await PrefsManager::getUserId();
    auto job = [folderId, userId, last](SqlConnection& db) {
        // The descending order reverses both columns, so "last" is exactly the end of the
        // ascending list. With (sort 1, b), (sort 1, c) and (sort 2, a), the first is b and the
        // last is a. Null sorts fit in, as SQLite puts them first when ascending and last when
        // descending.
        return db.query(last ? "SELECT id FROM resource_file WHERE directory_id = ? AND user_id = ? "
                               "ORDER BY sort DESC,name DESC LIMIT 1"_sql
                             : "SELECT id FROM resource_file WHERE directory_id = ? AND user_id = ? "
                               "ORDER BY sort ASC,name ASC LIMIT 1"_sql,
                        {folderId, userId});
    };
    const Rows rows = co_await DatabaseHelper::instance().run(job);
    if (rows.isEmpty()) co_return std::nullopt;
    co_return rows.first().value(QStringLiteral("id")).toString();
}
} // namespace

// An unknown id gives an empty result without an error. A failed query goes to
// AppException::handle, whereas getFileOrNull only writes it to the log; that is the difference
// between the two.
QCoro::Task<std::optional<ResourceFile>> ResourceDatabaseHelper::getFile(QString fileId) {
    try {
        co_return firstFile(co_await fileRowsById(fileId));
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("30009"), QStringLiteral("查询资源文件失败")));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ResourceFile>> ResourceDatabaseHelper::getFileOrNull(QString fileId) {
    try {
        co_return firstFile(co_await fileRowsById(fileId));
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询资源文件失败: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// An empty result can mean an empty folder or a failed query; only the log tells them apart. The
// same holds for getLastFileInFolder.
QCoro::Task<std::optional<QString>> ResourceDatabaseHelper::getFirstFileInFolder(QString folderId) {
    try {
        co_return co_await edgeFileOfFolder(folderId, false);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("获取文件夹第一个文件失败: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ResourceDatabaseHelper::getLastFileInFolder(QString folderId) {
    try {
        co_return co_await edgeFileOfFolder(folderId, true);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("获取文件夹最后一个文件失败: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Returns those of the given names that the folder already has in this status. An empty set means
// no clash, while an empty optional means that the question could not be answered, so callers must
// not treat the two alike. The names are compared as stored, without extension.
QCoro::Task<std::optional<QSet<QString>>>
ResourceDatabaseHelper::queryFileNamesByNames(QString folderId, QStringList names, int status) {
    try {
        if (names.isEmpty()) co_return QSet<QString>();
        const QString userId = co_await PrefsManager::getUserId();
        const QStringList columns{QStringLiteral("name")};
        Rows rows;
        QStringList parts = names;
        // The parts are cut by hand because each query is awaited, which the plain callback passed
        // to forEachValueChunk could not do. Every round removes what it took from the front, so
        // the last part is simply shorter.
        while (!parts.isEmpty()) {
            const QStringList part = parts.mid(0, kMaxValuesPerList);
            parts.remove(0, part.size());
            const Sql where = "directory_id = ? AND user_id = ? AND status = ? AND name IN ("_sql +
                              Sql::placeholders(part.size()) + ")"_sql;
            // The order of these values follows the placeholders: folder, user and status first,
            // then the names of the IN list.
            const QVariantList args = resource_jobs::withList({folderId, userId, status}, part);
            rows += co_await DatabaseHelper::instance().queryActive(columns, where, args);
        }
        QSet<QString> out;
        for (const Row& r : rows)
            out.insert(r.value(QStringLiteral("name")).toString());
        co_return out;
    } catch (...) {
    }
    co_return std::nullopt;
}

// Finds the videos that subtitle files belong to by equal names. Names must come without
// extension: "lesson" finds the row of lesson.mp4, "lesson.srt" would not. If lesson.mp4 and
// lesson.mkv are both in the folder, both are returned. Unlike queryFileNamesByNames, an empty
// optional here also stands for an empty input or no match, not just for a failure.
QCoro::Task<std::optional<QList<ResourceFileDto1>>>
ResourceDatabaseHelper::queryVideoFilesBySrtNames(QString folderId, QStringList names, int status) {
    try {
        if (names.isEmpty()) co_return std::nullopt;
        const QString userId = co_await PrefsManager::getUserId();
        const QStringList columns{QStringLiteral("id"), QStringLiteral("name"),
                                  QStringLiteral("file_extension"), QStringLiteral("file_type")};
        Rows rows;
        QStringList parts = names;
        while (!parts.isEmpty()) {
            const QStringList part = parts.mid(0, kMaxValuesPerList);
            parts.remove(0, part.size());
            const Sql where =
                "directory_id = ? AND user_id = ? AND status = ? AND file_type = ? AND name IN ("_sql +
                Sql::placeholders(part.size()) + ")"_sql;
            const QVariantList args =
                resource_jobs::withList({folderId, userId, status, QStringLiteral("video")}, part);
            rows += co_await DatabaseHelper::instance().queryActive(columns, where, args);
        }
        if (rows.isEmpty()) co_return std::nullopt;
        QList<ResourceFileDto1> out;
        for (const Row& r : rows)
            out << ResourceFileDto1::fromJson(r);
        co_return out;
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("查询视频文件失败: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Moves a file to the folder of the same name in the other status. What happens to the old folder
// depends on whether this was its only file and whether the other status already has such a
// folder, called twin below.
QCoro::Task<std::optional<UpdateStatusDto>> ResourceDatabaseHelper::updateFileStatus(QString fileId,
                                                                                     QString targetStatus) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        const int target = resource_jobs::targetStatusNumber(targetStatus);
        // The whole move, a folder made or removed on the way included, is one transaction.
        auto job = [=](SqlConnection& db) {
            return db.transaction([&] {
                // The inner join demands that file and folder both exist and belong to the user;
                // otherwise the exception ends the transaction before anything has changed.
                const Rows found =
                    db.query("SELECT f.*, d.name as directory_name, d.status as directory_status, d.sort as "
                             "directory_sort "
                             "FROM resource_file f INNER JOIN resource_directory d ON f.directory_id = d.id "
                             "WHERE f.id = ? AND f.user_id = ? AND d.user_id = ?"_sql,
                             {fileId, userId, userId});
                if (found.isEmpty())
                    throw AppException::businessException(QStringLiteral("30009"),
                                                          QStringLiteral("文件不存在或文件夹不存在"));
                const Row& file = found.first();
                const QString name = file.value(QStringLiteral("directory_name")).toString();
                const qint64 source = file.value(QStringLiteral("directory_status")).toLongLong();
                const QString folder = file.value(QStringLiteral("directory_id")).toString();
                // Counts files of every type and includes the one being moved, so 1 means that the
                // folder would be left empty.
                const qint64 count =
                    db.query(
                          "select count(1) as count from resource_file where directory_id = ? and user_id = ?"_sql,
                          {folder, userId})
                        .first()
                        .value(QStringLiteral("count"))
                        .toLongLong();
                const std::optional<QString> twin = resource_jobs::folderIdInStatus(db, name, target, userId);
                // With one file and a move from 10002 to 10001 this is true: the folder itself
                // changes status, or is deleted if a twin takes the file. With three files it is
                // false: the folder stays, and the file goes to the twin or to a new folder. If
                // the folder already has the target status it is false as well, so the folder is
                // neither changed nor deleted.
                const bool isFolderMoved = count == 1 && source != target;
                QString destination;
                if (isFolderMoved && !twin) {
                    db.execute("UPDATE resource_directory SET status = ? WHERE id = ? AND user_id = ?"_sql,
                               {target, folder, userId});
                    destination = folder;
                } else if (isFolderMoved) {
                    // Until the UPDATE further down, the file still names the folder deleted here;
                    // the shared transaction keeps that state from being committed.
                    db.execute("DELETE FROM resource_directory WHERE id = ? AND user_id = ?"_sql,
                               {folder, userId});
                    destination = *twin;
                } else if (twin) {
                    destination = *twin;
                } else {
                    const auto made =
                        resource_jobs::createFolder(db, name, target, userId, std::nullopt, std::nullopt);
                    // Never leave the file with a status other than its folder's.
                    if (!made.created) throw std::runtime_error("无法创建目标文件夹");
                    destination = made.id;
                }
                // Asked only once the destination is known, and it puts the file at the end there.
                // If the folder itself moved, the file is still counted in it, so a single file
                // with sort 4 gets 5; only the order matters, not the gap.
                const qint64 position = resource_jobs::nextFilePosition(db, destination, userId);
                db.execute("UPDATE resource_file SET status = ?, directory_id = ?, sort = ? WHERE id = ? AND "
                           "user_id = ?"_sql,
                           {target, destination, position, fileId, userId});
                return UpdateStatusDto{destination, name, isFolderMoved};
            });
        };
        co_return co_await DatabaseHelper::instance().run(job);
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("30011"), QStringLiteral("更新资源文件状态失败")));
    }
    co_return std::nullopt;
}

// The position in the list becomes the new sort, counted from 1, and one transaction keeps a
// failure from leaving half of the new order. A file without an id still uses up its number: the
// list A, no id, C gives A 1 and C 3. Errors are thrown to the caller.
QCoro::Task<void> ResourceDatabaseHelper::updateFileSortOrder(QList<ResourceFile> files) {
    QStringList ids;
    for (const auto& f : files)
        ids << f.id.value_or(QString());
    auto job = [ids](SqlConnection& db) {
        db.transaction([&] {
            for (qsizetype i = 0; i < ids.size(); ++i)
                db.execute("UPDATE resource_file SET sort = ? WHERE id = ?"_sql, {i + 1, ids[i]});
        });
    };
    co_await DatabaseHelper::instance().run(job);
}

// Goes through deleteFiles so that a single file gets the same cascade, cover removal and error
// handling as a batch.
QCoro::Task<void> ResourceDatabaseHelper::deleteFile(QString fileId) {
    const QStringList ids{fileId};
    co_await deleteFiles(ids);
}

QCoro::Task<void> ResourceDatabaseHelper::deleteFiles(QStringList fileIds) {
    if (fileIds.isEmpty()) co_return;
    try {
        const QString userId = co_await PrefsManager::getUserId();
        auto job = [fileIds, userId](SqlConnection& db) {
            return db.transaction([&] { return resource_jobs::deleteFilesCascade(db, fileIds, userId); });
        };
        const QStringList covers = co_await DatabaseHelper::instance().run(job);
        // The images go only after the job has committed. A rollback can restore rows but not a
        // removed file, so doing this inside the job could leave rows without their covers.
        co_await removeCovers(covers);
    } catch (...) {
        AppException::handle(std::current_exception());
    }
}

QCoro::Task<bool> ResourceDatabaseHelper::deleteFolder(QString folderId) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        // The job reports a refusal as a value, and an empty refusal means success. Returning a
        // value does not roll back as an exception does, so a refusal may only be returned while
        // nothing has been changed yet.
        struct Outcome {
            QString refusal;
            QStringList covers;
        };
        auto job = [folderId, userId](SqlConnection& db) {
            return db.transaction([&]() -> Outcome {
                if (db.query("SELECT id FROM resource_directory WHERE id = ? AND user_id = ?"_sql,
                             {folderId, userId})
                        .isEmpty())
                    return {QStringLiteral("文件夹不存在或无权限删除。"), {}};
                QStringList fileIds;
                for (const Row& r :
                     db.query("SELECT id FROM resource_file WHERE directory_id = ? AND user_id = ?"_sql,
                              {folderId, userId}))
                    fileIds << r.value(QStringLiteral("id")).toString();
                // The folder row goes first and the files after it, so that when no row was
                // removed the refusal leaves the files untouched.
                if (db.execute("DELETE FROM resource_directory WHERE id = ? AND user_id = ?"_sql,
                               {folderId, userId}) == 0)
                    return {QStringLiteral("删除文件夹失败"), {}};
                return {QString(), resource_jobs::deleteFilesCascade(db, fileIds, userId)};
            });
        };
        const Outcome outcome = co_await DatabaseHelper::instance().run(job);
        if (!outcome.refusal.isEmpty()) {
            MessageSink::instance().error(outcome.refusal);
            co_return false;
        }
        co_await removeCovers(outcome.covers);
        co_return true;
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("31004"), QStringLiteral("删除文件夹失败")));
    }
    co_return false;
}

// Deletes all folders of one status with their files, or all folders of the user when the status
// is 0. On success the second value holds the ids of the removed folders.
QCoro::Task<std::pair<bool, std::optional<QStringList>>> ResourceDatabaseHelper::deleteFolders(int status) {
    try {
        const QString userId = co_await PrefsManager::getUserId();
        using Outcome = std::pair<QStringList, QStringList>; // folder ids, cover paths
        auto job = [status, userId](SqlConnection& db) {
            return db.transaction([&]() -> Outcome {
                const Rows folders =
                    status != 0
                        ? db.query("SELECT id FROM resource_directory WHERE status = ? AND user_id = ?"_sql,
                                   {status, userId})
                        : db.query("SELECT id FROM resource_directory WHERE user_id = ?"_sql, {userId});
                // The empty id list is the signal for "nothing to delete", which is turned into a
                // message and false after the job.
                if (folders.isEmpty()) return {};
                QStringList folderIds;
                for (const Row& r : folders)
                    folderIds << r.value(QStringLiteral("id")).toString();
                QStringList fileIds;
                // Each part collects its file ids before its folders are deleted. The cascade then
                // runs once over the files of all parts, still in the same transaction.
                forEachValueChunk(folderIds, [&](const QStringList& part) {
                    const Sql in = Sql::placeholders(part.size());
                    const QVariantList values = resource_jobs::withList({}, part) << userId;
                    for (const Row& r : db.query("SELECT id FROM resource_file WHERE directory_id IN ("_sql +
                                                     in + ") AND user_id = ?"_sql,
                                                 values))
                        fileIds << r.value(QStringLiteral("id")).toString();
                    db.execute("DELETE FROM resource_directory WHERE id IN ("_sql + in +
                                   ") AND user_id = ?"_sql,
                               values);
                });
                return {folderIds, resource_jobs::deleteFilesCascade(db, fileIds, userId)};
            });
        };
        const Outcome outcome = co_await DatabaseHelper::instance().run(job);
        if (outcome.first.isEmpty()) {
            MessageSink::instance().error(QStringLiteral("没有找到需要删除的文件夹"));
            co_return std::make_pair(false, std::optional<QStringList>());
        }
        co_await removeCovers(outcome.second);
        co_return std::make_pair(true, std::optional<QStringList>(outcome.first));
    } catch (...) {
        AppException::handle(
            std::current_exception(),
            AppException::businessException(QStringLiteral("31004"), QStringLiteral("批量删除文件夹失败")));
    }
    co_return std::make_pair(false, std::optional<QStringList>());
}

QCoro::Task<QString> MacbookHelper::resolveBookmark(QString bookmark) {
    co_return SecurityBookmarks::resolve(bookmark);
}

QCoro::Task<bool> MacOSPermissionHelper::requestFileAccess(QString) {
    co_return true;
}

QCoro::Task<int> MacOSPermissionHelper::requestMultipleFileAccess(QStringList paths) {
    int granted = 0;
    for (const QString& path : paths) {
        const bool allowed = co_await requestFileAccess(path); // never inside the condition
        if (allowed) ++granted;
    }
    Log::debug(QStringLiteral("批量文件权限请求完成: %1/%2 成功").arg(granted).arg(paths.size()));
    co_return granted;
}

// Sets only the flag and leaves any lines in place. A file with status 0 that still has lines
// counts as an unfinished import, so clearUnfinishedSubtitleImports removes those lines when the
// database next opens, except for lines of the built-in pack.
QCoro::Task<void> ResourceDatabaseHelper::markSubtitleFailed(QStringList fileIds) {
    if (fileIds.isEmpty()) co_return;
    const QString userId = co_await PrefsManager::getUserId();
    // In chunks well below SQLite's limit of bound variables.
    for (qsizetype first = 0; first < fileIds.size(); first += 500) {
        const QStringList chunk = fileIds.mid(first, 500);
        auto job = [userId, chunk](SqlConnection& db) {
            db.execute("UPDATE resource_file SET subtitle_status = 0 WHERE user_id = ? AND id IN ("_sql +
                           Sql::placeholders(chunk.size()) + ")"_sql,
                       resource_jobs::withList({userId}, chunk));
        };
        co_await DatabaseHelper::instance().run(job);
    }
}

// The prefix is what clearUnfinishedSubtitleImports searches for, so both must keep using the same
// constant. The generated part keeps the lines of two replacements apart.
QString ResourceDatabaseHelper::newStagingId() {
    return QString::fromLatin1(resource_jobs::kStagingPrefix) + SnowflakeIdGenerator::generateIdString();
}

// All new lines must already be stored under the staging id when this is called, since the old
// ones are deleted without comparing the two sets. Any error rolls everything back and is thrown
// to the caller, leaving the old lines in place and the new ones under the staging id.
QCoro::Task<void> ResourceDatabaseHelper::adoptStagedSubtitles(QString stagingId, QString videoFileId) {
    const QString userId = co_await PrefsManager::getUserId();
    auto job = [stagingId, videoFileId, userId](SqlConnection& db) {
        db.transaction([&] {
            const QVariantList old{videoFileId};
            db.execute("DELETE FROM subtitle_word WHERE video_file_id = ?"_sql, old);
            // The analysis rows are found through the old lines, so this has to run before those
            // lines are deleted.
            db.execute("DELETE FROM subtitle_nlp_analysis WHERE subtitle_id IN "
                       "(SELECT id FROM subtitle WHERE video_file_id = ?)"_sql,
                       old);
            db.execute("DELETE FROM subtitle WHERE video_file_id = ?"_sql, old);
            db.execute("DELETE FROM subtitle_fts5 WHERE video_file_id = ?"_sql, old);
            // The renaming must follow the deletes: once old and new lines share the video's id, a
            // delete by that id would take both. The analysis table needs no update, because its
            // rows point to the line ids, which do not change.
            const QVariantList moved{videoFileId, stagingId};
            db.execute("UPDATE subtitle_word SET video_file_id = ? WHERE video_file_id = ?"_sql, moved);
            db.execute("UPDATE subtitle SET video_file_id = ? WHERE video_file_id = ?"_sql, moved);
            db.execute("UPDATE subtitle_fts5 SET video_file_id = ? WHERE video_file_id = ?"_sql, moved);
            // Set in the same transaction as the swap. If the lines were committed while the
            // status was still 0, a restart in between would make clearUnfinishedSubtitleImports
            // remove them as an unfinished import.
            db.execute("UPDATE resource_file SET subtitle_status = 1 WHERE id = ? AND user_id = ?"_sql,
                       {videoFileId, userId});
        });
    };
    co_await DatabaseHelper::instance().run(job);
}

} // namespace orvan
