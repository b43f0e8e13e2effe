/*
 * Supplies the process time through an atomic clock pointer that can be swapped, and falls back to
 * the built-in system clock while it is null.
 */
#include "core/base/clock.h"

#include <atomic>
#include <chrono>

namespace orvan {
namespace {
SystemClock systemClock;
std::atomic<Clock*> currentClock{nullptr};
} // namespace

qint64 SystemClock::nowMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Clock& Clock::instance() {
    Clock* c = currentClock.load();
    return c ? *c : systemClock;
}

void Clock::setInstance(Clock* clock) {
    currentClock.store(clock);
}

} // namespace orvan
