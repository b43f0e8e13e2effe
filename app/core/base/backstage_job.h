#pragma once
#include "core/base/event_bus.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace orvan {

enum class BackstageJobStatus { pending, running, success, failed, canceled };
QString backstageJobStatusText(BackstageJobStatus status); // "BackstageJobStatus.running"

struct BackstageJobEvent {
    QString id;
    BackstageJobStatus status;
    QString message;
};

namespace events {
// A job's status or message changed.
inline const EventKey<BackstageJobEvent> backstageJobChange{QStringLiteral("backstage_job_change")};
} // namespace events

// Long work the user should know about. Its creator adds it to the collection first, then
// attaches and starts its task, and reports every change through emitJobChange.
class BackstageJob {
public:
    explicit BackstageJob(QString message);

    QString id;
    BackstageJobStatus status = BackstageJobStatus::pending;
    QString message;
    std::function<QCoro::Task<void>()> task;
    // Why it failed, in the learner's words (a click on its failed entry shows it).
    QString reason;
    // Starts the same work again as a new job. A failed job that has it is started again when
    // the servers answer again after they did not (work that needs them).
    std::function<void()> retry;

    // Sets the job's own status and message, then tells the collection through the event bus.
    void emitJobChange(BackstageJobStatus newStatus, const QString& newMessage);
    // Ends the job as failed with its message and the reason behind it.
    void fail(const QString& newMessage, const QString& why);
};

using BackstageJobPtr = std::shared_ptr<BackstageJob>;

// Every job of the process. Listeners hear only when the list is replaced (an addition or a
// removal); status changes inside a job are applied in place and tell nobody.
class BackstageJobCollection : public QObject {
    Q_OBJECT
public:
    explicit BackstageJobCollection(int removalDelayMs = 10000, QObject* parent = nullptr);

    // The process-wide collection (backstageJobs).
    static BackstageJobCollection& instance();

    const QList<BackstageJobPtr>& jobs() const { return jobs_; }
    // Appends the job; starts nothing.
    void addJob(BackstageJobPtr job);
    // The failed jobs that can start again go and start again (each as a new job).
    void retryFailed();

Q_SIGNALS:
    void jobsChanged();

private:
    void onJobEvent(const BackstageJobEvent& event);
    void removeJob(const QString& id);
    // Someone waits for the servers while a failed job can start again.
    void followFailures();

    int removalDelayMs_;
    QList<BackstageJobPtr> jobs_;
    EventSubscription subscription_;
};

inline BackstageJobCollection& backstageJobs() {
    return BackstageJobCollection::instance();
}

} // namespace orvan
