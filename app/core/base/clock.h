#pragma once
#include <QDateTime>
#include <QtGlobal>

namespace orvan {

// The one source of time. Tests install a clock they move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMicros() const = 0;
    qint64 nowMs() const { return nowMicros() / 1000; }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    static Clock& instance();
    // Installs a clock for the process (nullptr restores the system clock). Not owned.
    static void setInstance(Clock* clock);
};

class SystemClock : public Clock {
public:
    qint64 nowMicros() const override;
};

} // namespace orvan
