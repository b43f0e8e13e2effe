#pragma once
#include <QObject>

namespace orvan {

// The process-wide request lock-out: once opened (after a 401, 426 or 503) every call of the
// shared client fails at once until it closes again, one lock-out period later. Opening it
// while it is open does not move the closing time. Time comes from the injectable Clock.
class RequestCircuitBreaker : public QObject {
    Q_OBJECT
public:
    explicit RequestCircuitBreaker(int lockoutMs = 1000, QObject* parent = nullptr);

    bool isOpen() const;
    void openCircuit();

private:
    int lockoutMs_;
    qint64 openUntilMs_ = 0; // 0: never opened
};

} // namespace orvan
