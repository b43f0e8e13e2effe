#pragma once
#include <QElapsedTimer>
#include <QtGlobal>

namespace orvan {

// Where the learning time comes from: a monotonic clock that does not run while the computer
// sleeps and that does not depend on timers firing (a busy user-interface thread loses nothing).
class ElapsedSource {
public:
    virtual ~ElapsedSource() = default;
    virtual qint64 elapsedMs() const = 0;
    // The process's monotonic clock.
    static const ElapsedSource& monotonic();
};

// The seconds a file has been open on the player page since it started or since its seconds
// were last taken.
class LearningTimeCounter {
public:
    explicit LearningTimeCounter(const ElapsedSource& source = ElapsedSource::monotonic())
        : source_(&source) {}

    // Starts counting from 0.
    void restart();
    // Stops counting; seconds() is then 0 until the next restart.
    void stop() { running_ = false; }
    bool running() const { return running_; }
    // Whole seconds counted so far (fraction dropped).
    qint64 seconds() const;
    // The whole seconds counted so far; the count goes on from 0.
    qint64 take();

private:
    const ElapsedSource* source_;
    qint64 startMs_ = 0;
    bool running_ = false;
};

} // namespace orvan
