#pragma once
#include "entity_records.h"
#include "sql_connection.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

// One stored word play (table word_learn_record), as a report reads it.
struct WordLearnRow {
    QString id;
    QString word;
};

// The statements of the local learning records: seconds and last position per library file
// (resource_learn_record) and the words of played sentences (word_learn_record). Every row
// belongs to the signed-in user. The reports to the server are built on top of these by the
// language layer's LearnHelper.
class LearnRecordStore {
public:
    // Deletes the current user's records of these files; a failure is only logged.
    static QCoro::Task<void> deleteLocalLearnRecord(QStringList fileIds);
    // The summed learn_time (seconds) per file that has records; empty on failure (logged).
    static QCoro::Task<QList<ResourceLearnRecordDto>> getLocalLearnRecords(QStringList fileIds);

    // The operations below raise on failure (DatabaseError, or std::runtime_error when nobody is
    // signed in where a row is written); the caller decides what to print.

    // Adds seconds to the file's record and sets its position and update time, inserting the
    // record when the file has none. One job on the database worker in one transaction, so saves
    // that overlap never lose seconds or create a second record.
    static QCoro::Task<void> addLearnTime(QString fileId, qint64 seconds, qint64 positionSeconds);
    // The file and position of the record saved last; none when the user has no record.
    static QCoro::Task<std::optional<LastLearnResourceDto>> latestLearnFile();
    // One row per word (in order, content_type 3), all or none in one transaction.
    static QCoro::Task<void> addWordRecords(QStringList words, QString contentId);
    // Every word row of the user in the order it was recorded.
    static QCoro::Task<QList<WordLearnRow>> wordRecords();
    // Deletes these word rows of the user (one transaction); the number deleted.
    static QCoro::Task<qint64> deleteWordRecords(QStringList ids);

    // The same statements for code already running on the database worker.
    static qint64 deleteLocalLearnRecordIn(SqlConnection& db, const QString& userId,
                                           const QStringList& fileIds);
    static QList<ResourceLearnRecordDto> getLocalLearnRecordsIn(SqlConnection& db, const QString& userId,
                                                                const QStringList& fileIds);
    static void addLearnTimeIn(SqlConnection& db, const QString& userId, const QString& fileId,
                               qint64 seconds, qint64 positionSeconds);
};

} // namespace orvan
