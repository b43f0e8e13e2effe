#pragma once
// Statements of the library store that run on the database worker, shared by the folder and
// file operations so that a move or a delete can run them inside one transaction.
#include "sql_connection.h"

#include <QStringList>

#include <optional>

namespace orvan::resource_jobs {

// The id of the user's folder with this name and status.
std::optional<QString> folderIdInStatus(SqlConnection& db, const QString& name, int status,
                                        const QString& userId);

struct CreatedFolder {
    bool created = false;
    QString id; // the new folder, or the existing same-named one when not created
};
// currentUser must be signed in; ownerId "3000" makes the built-in pack's folder.
CreatedFolder createFolder(SqlConnection& db, const QString& name, int status, const QString& currentUser,
                           const std::optional<QString>& folderId, const std::optional<QString>& ownerId);

// Moves every file of the source folder to the destination with the status, after the
// destination's last positioned file, keeping their order.
void moveFilesInto(SqlConnection& db, const QString& destinationId, const QString& sourceId, int status,
                   const QString& userId);

// 1 + the highest position among the user's files of the folder (files without one ignored).
qint64 nextFilePosition(SqlConnection& db, const QString& folderId, const QString& userId);

// Deletes the user's file rows with their learning records and subtitles; returns the cover
// paths the rows had. Raises AppException 30004 when the subtitle removal fails.
QStringList deleteFilesCascade(SqlConnection& db, const QStringList& fileIds, const QString& userId);

// Removes the subtitle lines of these media files with their full-text, word-index and analysis rows.
qint64 deleteSubtitlesOf(SqlConnection& db, const QStringList& videoFileIds);

// Media file id under which a re-import stores the lines that replace a video's old ones until
// they are swapped in.
inline constexpr char kStagingPrefix[] = "staging_";

// Removes the lines (with their full-text, word and analysis rows) of every user media file that
// has lines but is not marked as having subtitles, and every line still under a staging id: what
// an import stopped in the middle of a file or before its swap leaves behind. The built-in pack's
// lines (owner "3000") are never marked and are kept. Returns the number of media (and staging)
// ids cleared. Only for the moment the database opens, when no import is running.
qint64 clearUnfinishedSubtitleImports(SqlConnection& db);

// A status given as text (the target of a move); raises std::invalid_argument when it is not a number.
int targetStatusNumber(const QString& targetStatus);

// Values for "IN (...)" after the leading values.
QVariantList withList(QVariantList leading, const QStringList& values);

} // namespace orvan::resource_jobs
