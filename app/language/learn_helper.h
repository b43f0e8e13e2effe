#pragma once
#include "store/entity_records.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

// The learner's study records, for the player pages.
//
// Local files: learned seconds and the last position per library file of the signed-in user.
// Words: every played sentence's words are stored locally and later reported to the server as
// play counts per word. Server material: learned seconds and the position of a server video
// (type 1) or a reading or audio item (type 2) are reported to the server's play log.
//
// What every operation promises:
// - It never raises. A failure is printed and gives an empty or missing result; a failed report
//   changes nothing locally.
// - It runs on the UI thread; the SQL runs on the database worker.
// - The returned task ends when the operation has its outcome, a report included. Pages that must
//   not wait for the network (closing, switching content) start reports with spawn().
class LearnHelper {
public:
    // Adds the seconds to the file's record and sets its position (seconds), creating the record
    // on the first save. Overlapping saves of one file all count: one database job in one
    // transaction each, never a second record. Nothing is stored without a signed-in user.
    static QCoro::Task<void> saveLocalLearnRecord(qint64 seconds, QString fileId, qint64 positionSeconds);
    // Summed seconds per file that has records; empty for an empty list or on error.
    static QCoro::Task<QList<ResourceLearnRecordDto>> getLocalLearnRecords(QStringList fileIds);
    static QCoro::Task<void> deleteLocalLearnRecord(QStringList fileIds);
    // The file and position of the latest save; none without records or on error.
    static QCoro::Task<std::optional<LastLearnResourceDto>> getLatestLearnFileResource();

    // Stores one row per word of a played sentence (each reduced to its ASCII letters, so "123"
    // gives an empty word), all or none. An empty list does nothing.
    static QCoro::Task<void> recordStudyPlayLogToDB(QStringList words, QString contentId);
    // Reports the stored words as counts per word (in order of first occurrence) and deletes the
    // reported rows only when the server accepted the report; a refused or failed report keeps
    // them for the next one. Only one report is in flight: a call while one runs returns at once
    // and makes the running one report again afterwards (rows recorded meanwhile), so no row is
    // ever sent twice by overlapping calls.
    static QCoro::Task<void> submitRecordStudyPlayLog();

    // Reports a server video's learning (type 1). An empty id does nothing; a call within 500 ms
    // of the previous accepted one is ignored; an id that is not a number sends nothing.
    static QCoro::Task<void> submitLearningTime(QString frid, bool isFinish, qint64 positionSeconds,
                                                qint64 learnedSeconds);
    // Reports a reading or audio item's learning (type 2) when seconds > 0.
    static QCoro::Task<void> saveNewwrokLearnRecord(qint64 learnedSeconds, QString frid, qint64 position);

    // The text without any of specialChars().
    static QString removeSpecialCharacters(const QString& text);
    static const QStringList& specialChars();
    // Only the ASCII letters of a word.
    static QString asciiLetters(const QString& word);
};

} // namespace orvan
