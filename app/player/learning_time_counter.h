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

// The seconds a page has counted since it started or since its seconds were last taken. A pause
// keeps the count and stops adding to it (a server video counts only while it plays); stop()
// drops the count.
class LearningTimeCounter {
public:
    explicit LearningTimeCounter(const ElapsedSource& source = ElapsedSource::monotonic())
        : source_(&source) {}

    // Starts counting from 0.
    void restart();
    // Stops adding time; the count so far is kept. Nothing happens unless it is running.
    void pause();
    // Goes on adding time after a pause. Nothing happens unless it is paused.
    void resume();
    // Stops counting; seconds() is then 0 until the next restart.
    void stop();
    bool running() const { return state_ == State::running; }
    bool paused() const { return state_ == State::paused; }
    // Whole seconds counted so far (fraction dropped).
    qint64 seconds() const;
    // The whole seconds counted so far; the count goes on from 0 (the fraction of a second not yet
    // counted is kept), running or paused as it was.
    qint64 take();

private:
    enum class State { stopped, running, paused };
    qint64 countedMs() const;

    const ElapsedSource* source_;
    State state_ = State::stopped;
    qint64 keptMs_ = 0;     // counted before the current run
    qint64 runStartMs_ = 0; // where the current run started
};

} // namespace orvan
