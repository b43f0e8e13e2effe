/*
 * Measures time as a kept total plus the run in progress, read from a replaceable clock on demand
 * instead of being summed by a timer. Pausing folds the run into the total; resuming opens a new
 * run at the clock's present reading.
 */
#include "learning_time_counter.h"

#include <algorithm>

namespace orvan {

namespace {
class MonotonicSource : public ElapsedSource {
public:
    MonotonicSource() { timer_.start(); }
    // QElapsedTimer reads CLOCK_MONOTONIC here, which stands still while the machine sleeps.
    qint64 elapsedMs() const override { return timer_.elapsed(); }

private:
    QElapsedTimer timer_;
};
} // namespace

const ElapsedSource& ElapsedSource::monotonic() {
    static const MonotonicSource source;
    return source;
}

void LearningTimeCounter::restart() {
    keptMs_ = 0;
    runStartMs_ = source_->elapsedMs();
    state_ = State::running;
}

void LearningTimeCounter::pause() {
    if (state_ != State::running) return;
    // Must come before the state change, since the current run is added only while running.
    keptMs_ = countedMs();
    state_ = State::paused;
}

void LearningTimeCounter::resume() {
    if (state_ != State::paused) return;
    runStartMs_ = source_->elapsedMs();
    state_ = State::running;
}

void LearningTimeCounter::stop() {
    state_ = State::stopped;
    keptMs_ = 0;
}

qint64 LearningTimeCounter::countedMs() const {
    switch (state_) {
    case State::stopped:
        return 0;
    case State::paused:
        return keptMs_;
    case State::running:
        // A clock reading below the run's start counts as 0 and never reduces the kept time.
        return keptMs_ + std::max<qint64>(0, source_->elapsedMs() - runStartMs_);
    }
    return 0;
}

qint64 LearningTimeCounter::seconds() const {
    return countedMs() / 1000;
}

qint64 LearningTimeCounter::take() {
    if (state_ == State::stopped) return 0;
    const qint64 ms = countedMs();
    const qint64 s = ms / 1000;
    // With 2750 ms counted, 2 is returned and 750 ms stay towards the next second.
    keptMs_ = ms - s * 1000;
    // Without a new start the time just taken would be counted again.
    runStartMs_ = source_->elapsedMs();
    return s;
}

} // namespace orvan
