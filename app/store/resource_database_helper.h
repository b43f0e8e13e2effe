#pragma once
#include "entity_records.h"
#include "resource_base_option_item.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace orvan {

// The facts of one file chosen for import.
struct ResourceFileInfo {
    QString name; // last segment of the path
    QString path;
    qint64 size = 0;     // bytes; 0 for a folder
    qint64 duration = 0; // milliseconds
    std::optional<QString> cover;
    static ResourceFileInfo fromPath(const QString& path);
};

// One imported file: the new row's id and what it was made from.
struct ResourceBatchInsertInfo {
    QString id;
    ResourceFileInfo fileInfo;
};

// A video found for subtitle pairing.
struct ResourceFileDto1 {
    std::optional<QString> id;
    std::optional<QString> name;
    static ResourceFileDto1 fromJson(const QVariantMap& map);
};

// The outcome of moving one file to the other learn status.
struct UpdateStatusDto {
    QString directoryId;   // the folder that now holds the file
    QString directoryName; // the same in both statuses
    bool isFolderMoved = false;
};

// The store of the resource library: folders (resource_directory) and files (resource_file).
// Every multi-statement change runs as one job in one transaction on the database worker, so a
// failure halfway leaves the library as it was.
class ResourceDatabaseHelper {
public:
    static constexpr int kLearned = 10001;
    static constexpr int kUnlearned = 10002;
    static inline const QString kBuiltInPackId = QStringLiteral("3000");
    static QString statusLabel(int status); // "已学", "未学", "未知"

    // Folders.
    static QCoro::Task<std::pair<bool, std::optional<QString>>>
    createFolder(QString name, int status, bool existNeedTip = true,
                 std::optional<QString> folderId = std::nullopt,
                 std::optional<QString> userId = std::nullopt);
    static QCoro::Task<QList<ResourceFile>> queryFolderNameExists(QString name, int status);
    static QCoro::Task<std::pair<bool, std::optional<QString>>> queryExistFolderNameInStatus(QString name,
                                                                                             int status);
    static QCoro::Task<QList<ResourceBaseOptionItem>>
    getLearnedFolders(std::optional<QString> name = std::nullopt);
    static QCoro::Task<QList<ResourceBaseOptionItem>>
    getUnlearnedFolders(std::optional<QString> name = std::nullopt);
    static QCoro::Task<QList<ResourceBaseOptionItem>> getFoldersByStatus(std::optional<QString> name,
                                                                         int status);
    static QCoro::Task<void> updateSortOrder(QList<ResourceBaseOptionItem> items);
    static QCoro::Task<bool> updateFolderName(QString folderId, QString newName, QString oldName);
    // targetStatus as decimal text; the id of the folder that now holds the files, "" on failure.
    static QCoro::Task<QString> updateFolderStatus(QString folderId, QString targetStatus);
    static QCoro::Task<void> updateFilesStatusByDirectoryId(QString targetFolderId, QString sourceFolderId,
                                                            int status);
    static QCoro::Task<ResourceDirectory> getFolderById(QString folderId);
    static QCoro::Task<qint64> getFileVideoHoursStatistics();
    static QCoro::Task<qint64> getFileWordCountStatistics(int minCount);

    // Files.
    static QCoro::Task<QList<ResourceBatchInsertInfo>>
    insertFilesBatch(QString folderId, QList<ResourceFileInfo> infos, int status);
    static QCoro::Task<std::optional<QString>> insertFile(ResourceFileInfo info);
    // Whether the built-in pack has a library row for this stored video.
    static QCoro::Task<bool> hasBuiltInPackFile(QString videoKey);
    static QCoro::Task<QList<ResourceFile>> getFilesByDirectoryId(QString folderId, int status);
    static QCoro::Task<std::optional<ResourceFile>> getFile(QString fileId);
    static QCoro::Task<std::optional<ResourceFile>> getFileOrNull(QString fileId);
    static QCoro::Task<std::optional<QString>> getFirstFileInFolder(QString folderId);
    static QCoro::Task<std::optional<QString>> getLastFileInFolder(QString folderId);
    static QCoro::Task<std::optional<QSet<QString>>> queryFileNamesByNames(QString folderId,
                                                                           QStringList names, int status);
    static QCoro::Task<std::optional<QList<ResourceFileDto1>>>
    queryVideoFilesBySrtNames(QString folderId, QStringList names, int status);
    static QCoro::Task<std::optional<UpdateStatusDto>> updateFileStatus(QString fileId, QString targetStatus);
    static QCoro::Task<void> updateFileSortOrder(QList<ResourceFile> files);
    // Marks the files' subtitles as failed (subtitle_status 0).
    static QCoro::Task<void> markSubtitleFailed(QStringList fileIds);
    // A new id to store a video's replacement lines under until adoptStagedSubtitles swaps them
    // in. Lines still under such an id when the database next opens are removed then.
    static QString newStagingId();
    // In one transaction: removes the video's subtitle lines (with their words and analysis) and
    // gives it the lines that were stored under the staging id. A replacement never leaves a
    // video with neither its old nor its new lines.
    static QCoro::Task<void> adoptStagedSubtitles(QString stagingId, QString videoFileId);
    static QCoro::Task<void> deleteFile(QString fileId);
    static QCoro::Task<void> deleteFiles(QStringList fileIds);
    static QCoro::Task<bool> deleteFolder(QString folderId);
    static QCoro::Task<std::pair<bool, std::optional<QStringList>>> deleteFolders(int status);

    // "video", "subtitle" or "unknown" from the extension (lower case, no dot).
    static QString fileTypeOf(const QString& extension);
};

// Library files are never copied: the row keeps the path and a bookmark of the file.
class MacbookHelper {
public:
    static QCoro::Task<QString> resolveBookmark(QString bookmark);
};

// File access requests of the picker and the small player; every request is granted here.
class MacOSPermissionHelper {
public:
    static QCoro::Task<bool> requestFileAccess(QString path);
    static QCoro::Task<int> requestMultipleFileAccess(QStringList paths);
};

} // namespace orvan
