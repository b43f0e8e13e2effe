/*
 * Carries the status changes of jobs over the event bus to the collection, which updates its list
 * and drops succeeded or canceled jobs after a delay. A job has to be in the collection before it
 * reports, since an event with an unknown id finds nothing to update. Failed jobs stay listed, and
 * those with a retry function keep ServerReachability waiting until it signals that the servers
 * answer.
 */
#include "core/base/backstage_job.h"

#include "core/base/log.h"
#include "core/base/server_reachability.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace orvan {

QString backstageJobStatusText(BackstageJobStatus status) {
    // Indexed by the enum's numeric value, so the names must keep the order of BackstageJobStatus:
    // failed is 3 and gives "BackstageJobStatus.failed".
    static const char* names[] = {"pending", "running", "success", "failed", "canceled"};
    return QStringLiteral("BackstageJobStatus.") + QLatin1String(names[int(status)]);
}

BackstageJob::BackstageJob(QString message)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces)), message(std::move(message)) {}

void BackstageJob::emitJobChange(BackstageJobStatus newStatus, const QString& newMessage) {
    status = newStatus;
    message = newMessage;
    Log::debug(QStringLiteral("后台任务: ") + newMessage);
    eventBus().emit(events::backstageJobChange, BackstageJobEvent{id, newStatus, newMessage});
}

void BackstageJob::fail(const QString& newMessage, const QString& why) {
    // Stored before the event goes out, so a listener that looks at the job already finds the
    // reason.
    reason = why;
    emitJobChange(BackstageJobStatus::failed, newMessage);
}

BackstageJobCollection::BackstageJobCollection(int removalDelayMs, QObject* parent)
    : QObject(parent), removalDelayMs_(removalDelayMs) {
    subscription_ =
        eventBus().listen(events::backstageJobChange, [this](const BackstageJobEvent& e) { onJobEvent(e); });
    connect(&ServerReachability::instance(), &ServerReachability::answeredAgain, this,
            &BackstageJobCollection::retryFailed);
}

void BackstageJobCollection::retryFailed() {
    // The jobs are gathered in a list of their own because removing them, and a retry that adds a
    // new job, both change jobs_. The shared pointers also keep each old job alive while its retry
    // function runs.
    QList<BackstageJobPtr> again;
    for (const BackstageJobPtr& job : jobs_)
        if (job->status == BackstageJobStatus::failed && job->retry) again << job;
    if (again.isEmpty()) return;
    for (const BackstageJobPtr& job : again) {
        Log::info(QStringLiteral("服务器已恢复，重新开始: ") + job->message);
        jobs_.removeAll(job);
    }
    Q_EMIT jobsChanged();
    for (const BackstageJobPtr& job : again)
        job->retry();
    // Evaluated after the retries: the old jobs are gone from the list, so waiting ends unless a
    // retryable job has failed again by then.
    followFailures();
}

void BackstageJobCollection::followFailures() {
    const bool waiting = std::any_of(jobs_.begin(), jobs_.end(), [](const BackstageJobPtr& j) {
        return j->status == BackstageJobStatus::failed && j->retry;
    });
    ServerReachability::instance().setWaiting(waiting);
}

BackstageJobCollection& BackstageJobCollection::instance() {
    static BackstageJobCollection* c = new BackstageJobCollection; // lives as long as the process
    return *c;
}

void BackstageJobCollection::addJob(BackstageJobPtr job) {
    jobs_.push_back(std::move(job));
    Q_EMIT jobsChanged();
}

void BackstageJobCollection::onJobEvent(const BackstageJobEvent& event) {
    for (const BackstageJobPtr& job : jobs_) {
        if (job->id == event.id) {
            job->status = event.status;
            job->message = event.message;
            if (event.status == BackstageJobStatus::failed) followFailures();
            break;
        }
    }
    if (event.status == BackstageJobStatus::success || event.status == BackstageJobStatus::canceled) {
        QPointer<BackstageJobCollection> self(this);
        // The event is only a reference that will be gone when the timer fires, so the id is
        // copied. Until then the finished entry stays listed, 10 seconds by default.
        const QString id = event.id;
        QTimer::singleShot(removalDelayMs_, this, [self, id] {
            if (self) self->removeJob(id);
        });
    }
}

void BackstageJobCollection::removeJob(const QString& id) {
    const auto before = jobs_.size();
    jobs_.erase(
        std::remove_if(jobs_.begin(), jobs_.end(), [&](const BackstageJobPtr& j) { return j->id == id; }),
        jobs_.end());
    // Two finishing events for one job start two timers; the second finds nothing to remove and
    // stays silent.
    if (jobs_.size() != before) Q_EMIT jobsChanged();
}

} // namespace orvan
