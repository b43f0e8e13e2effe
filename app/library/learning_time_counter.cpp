/*
 * Counts whole seconds as the difference between a clock reading and a stored start, so no timer
 * has to tick.
 */
#include "learning_time_counter.h"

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
    // Lives until the process ends, so counters may keep a plain pointer to it.
    static const MonotonicSource source;
    return source;
}

void LearningTimeCounter::restart() {
    startMs_ = source_->elapsedMs();
    running_ = true;
}

qint64 LearningTimeCounter::seconds() const {
    if (!running_) return 0;
    return std::max<qint64>(0, source_->elapsedMs() - startMs_) / 1000;
}

qint64 LearningTimeCounter::take() {
    const qint64 s = seconds();
    // A stopped counter gives 0 and is not started by this call.
    if (running_) startMs_ = source_->elapsedMs();
    return s;
}

} // namespace orvan
