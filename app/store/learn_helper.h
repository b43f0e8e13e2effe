#pragma once
#include "entity_records.h"
#include "sql_connection.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

namespace orvan {

// The local learning records of library files (table resource_learn_record).
class LearnHelper {
public:
    // Deletes the current user's records of these files; a failure is only logged.
    static QCoro::Task<void> deleteLocalLearnRecord(QStringList fileIds);
    // The summed learn_time (seconds) per file that has records; empty on failure (logged).
    static QCoro::Task<QList<ResourceLearnRecordDto>> getLocalLearnRecords(QStringList fileIds);

    // The same statements for code already running on the database worker.
    static qint64 deleteLocalLearnRecordIn(SqlConnection& db, const QString& userId,
                                           const QStringList& fileIds);
    static QList<ResourceLearnRecordDto> getLocalLearnRecordsIn(SqlConnection& db, const QString& userId,
                                                                const QStringList& fileIds);
};

} // namespace orvan
