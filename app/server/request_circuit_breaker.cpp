/*
 * Stores the lock-out as a closing time compared with the clock on each query, so no timer runs
 * and nothing needs resetting.
 */
#include "request_circuit_breaker.h"

#include "core/base/clock.h"

namespace orvan {

RequestCircuitBreaker::RequestCircuitBreaker(int lockoutMs, QObject* parent)
    : QObject(parent), lockoutMs_(lockoutMs) {}

bool RequestCircuitBreaker::isOpen() const {
    // Opened at 5000 with a period of 1000, it is open up to 5999 and closed from 6000.
    return openUntilMs_ != 0 && Clock::instance().nowMs() < openUntilMs_;
}

void RequestCircuitBreaker::openCircuit() {
    if (isOpen()) return;
    openUntilMs_ = Clock::instance().nowMs() + lockoutMs_;
}

} // namespace orvan
