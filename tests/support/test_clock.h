#pragma once
#include "core/base/clock.h"

#include <atomic>

namespace orvan::test {

// A clock moved by hand. Installs itself as the process clock while it lives.
class TestClock : public Clock {
public:
    explicit TestClock(qint64 startMs = 1704067200001LL) : micros_(startMs * 1000) {
        Clock::setInstance(this);
    }
    ~TestClock() override { Clock::setInstance(nullptr); }
    qint64 nowMicros() const override { return micros_.load(); }
    void setMs(qint64 ms) { micros_ = ms * 1000; }
    void setMicros(qint64 us) { micros_ = us; }
    void advanceMs(qint64 ms) { micros_ += ms * 1000; }

private:
    std::atomic<qint64> micros_;
};

} // namespace orvan::test
