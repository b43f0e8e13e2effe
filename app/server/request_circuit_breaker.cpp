#include "request_circuit_breaker.h"

namespace orvan {

RequestCircuitBreaker::RequestCircuitBreaker(int lockoutMs, QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(lockoutMs);
    connect(&timer_, &QTimer::timeout, this, [this] { isOpen_ = false; });
}

void RequestCircuitBreaker::openCircuit() {
    if (isOpen_) return;
    isOpen_ = true;
    timer_.start();
}

} // namespace orvan
