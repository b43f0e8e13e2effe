#pragma once
// Importing the user's videos and their SRT files into a library folder: the plan of one batch
// (pure, so its rules are testable as a table) and the background job that carries it out.
#include "store/resource_base_option_item.h"
#include "store/resource_database_helper.h"
#include "store/subtitle_api.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

namespace import_rules {
// The extensions the picker offers and the drop and folder walk keep (lower case, no dot).
QStringList acceptedExtensions();
QStringList videoExtensions();
QStringList subtitleExtensions();
QString extensionOf(const QString& name); // lower case, no dot; "" without one
QString baseNameOf(const QString& name);  // without the last extension
bool isAccepted(const QString& name);
bool isVideo(const QString& name);
bool isSubtitle(const QString& name);
} // namespace import_rules

// One entry of the result dialog ("添加资源结果提示").
struct ImportProblem {
    QString name;
    QString error;
    QVariantMap toMap() const { return {{QStringLiteral("name"), name}, {QStringLiteral("error"), error}}; }
    bool operator==(const ImportProblem&) const = default;
};

// What one batch will do, before anything is stored.
struct ImportPlan {
    QList<ResourceFileInfo> videos;    // to store, in order, after the duplicates and the present ones
    QList<ResourceFileInfo> subtitles; // de-duplicated by base name
    QList<ImportProblem> problems;
};

// Splits entries into videos and subtitles, keeps the first of each base name, drops the videos
// whose base name the folder already holds (existingNames).
ImportPlan planImport(const QList<ResourceFileInfo>& entries, const QSet<QString>& existingNames);
// Base names of the videos among the entries, in order, each once.
QStringList videoBaseNames(const QList<ResourceFileInfo>& entries);

// The pairing of subtitles with video rows.
struct SubtitlePairing {
    QList<SubtitleDto> pairs;
    QList<SubtitleDto1> waiting; // not paired with a new row: looked up in the folder next
};
// newRows: base name -> id of the row stored in this batch.
SubtitlePairing pairWithNewRows(const QList<ResourceFileInfo>& subtitles,
                                const QHash<QString, QString>& newRows);
// Pairs the waiting subtitles with videos already in the folder; the rest become problems.
void pairWithExisting(const QList<SubtitleDto1>& waiting, const QList<ResourceFileDto1>& existing,
                      QList<SubtitleDto>* pairs, QList<ImportProblem>* problems);

// The target of one import.
struct ImportTarget {
    QString folderId;
    QString folderName;
    int status = ResourceDatabaseHelper::kUnlearned;
    bool mayCreate = false;
    ResourceBaseOptionItem item() const { return {folderId, folderName, status, std::nullopt, {}}; }
};

// The import jobs of the process. They run one after another; each belongs to the job collection,
// so closing the list or leaving the tab never stops one.
class ResourceImportJobs : public QObject {
    Q_OBJECT
public:
    static ResourceImportJobs& instance();

    struct Options {
        // Files stored per step; the ticker shows the count after each step.
        int filesPerStep = 10;
        // Called when the job ends successfully with the target item, before its events, so a
        // list that still lives takes it as its folder.
        std::function<void(const ResourceBaseOptionItem&)> onTarget;
        // Called at the named steps ("before_rows", "rows_stored", "subtitles",
        // "subtitles_stored"); a test makes a step fail by throwing here.
        std::function<void(const QString& step)> checkpoint;
    };
    // Adds the job to the collection and starts it; answers the job's id.
    QString start(QList<ResourceFileInfo> entries, ImportTarget target, Options options);
    // True while a job runs or waits.
    bool busy() const { return pending_ > 0; }

    // The job's task (tests await it directly).
    QCoro::Task<bool> run(QString jobId, QList<ResourceFileInfo> entries, ImportTarget target,
                          Options options);

Q_SIGNALS:
    void busyChanged(bool busy);
    void released();

private:
    int pending_ = 0;
    bool running_ = false;
};

} // namespace orvan
