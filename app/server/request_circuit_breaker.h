#pragma once
#include <QObject>
#include <QTimer>

namespace orvan {

// The process-wide request lock-out: once opened (after a 401, 426 or 503) every call of the
// shared client fails at once until it closes again, one lock-out period later. Opening it
// while it is open does not move the closing time.
class RequestCircuitBreaker : public QObject {
    Q_OBJECT
public:
    explicit RequestCircuitBreaker(int lockoutMs = 1000, QObject* parent = nullptr);

    bool isOpen() const { return isOpen_; }
    void openCircuit();

private:
    bool isOpen_ = false;
    QTimer timer_;
};

} // namespace orvan
