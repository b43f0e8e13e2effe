/*
 * Runs posted closures on a background thread: post() queues them under the mutex and wakes run(),
 * which takes them from the front until it is told to stop and the queue is empty.
 */
#include "database_worker.h"

namespace orvan {

DatabaseWorker::DatabaseWorker() {
    setObjectName(QStringLiteral("database-worker"));
}

DatabaseWorker::~DatabaseWorker() {
    // Joined here because run() uses the mutex and queue, which are destroyed right after this
    // body.
    stopAndWait();
}

void DatabaseWorker::post(std::function<void()> job) {
    QMutexLocker lock(&mutex_);
    jobs_.push_back(std::move(job));
    wake_.wakeOne();
}

void DatabaseWorker::stopAndWait() {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        wake_.wakeOne();
    }
    if (isRunning()) wait();
}

void DatabaseWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker lock(&mutex_);
            // Rechecked after each wake, since a wait can end with no job queued.
            while (jobs_.empty() && !stopping_)
                wake_.wait(&mutex_);
            if (jobs_.empty()) return; // stopping and drained
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called with the mutex released, so a job may itself call post() without deadlocking.
        job();
    }
}

} // namespace orvan
