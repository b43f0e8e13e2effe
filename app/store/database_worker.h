#pragma once
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>

namespace orvan {

// The one thread on which every statement runs, one job after another in the order posted.
class DatabaseWorker : public QThread {
public:
    DatabaseWorker();
    ~DatabaseWorker() override;

    void post(std::function<void()> job);
    // Runs the jobs already posted, then ends the thread and waits for it.
    void stopAndWait();

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
};

} // namespace orvan
