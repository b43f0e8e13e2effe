#pragma once
// Small helpers shared by the bench programs: medians of rounds and a process's memory figures.
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace orvan::bench {

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A field of /proc/<pid>/status in kB ("VmRSS:", "VmHWM:"); pid 0 is this process. -1 when unknown.
inline qint64 statusKb(const char* key, qint64 pid = 0) {
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts measuring a peak from the current size: VmHWM is reset to VmRSS.
inline void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The value below which the given share of the values lie (0.99: the 99th percentile).
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5));
    return values[at];
}

// The gaps between turns of this thread's event loop while it runs: a precise timer of 2 ms whose
// late ticks are the stalls a user would feel (what the window cannot paint or answer). The
// longest gap, and the 99th percentile of all of them.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longestMs_ = 0;
        gaps_.clear();
        clock_.start();
        lastNs_ = 0;
        timer_.start();
    }
    // Milliseconds of the longest gap since start().
    double stop() {
        tick();
        timer_.stop();
        return longestMs_;
    }
    // Milliseconds of the gap that 99 % of the gaps since start() did not exceed (after stop()).
    double p99() const { return percentile(gaps_, 0.99); }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const double gap = double(now - lastNs_) / 1e6;
        longestMs_ = std::max(longestMs_, gap);
        gaps_.push_back(gap);
        lastNs_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    double longestMs_ = 0;
    std::vector<double> gaps_;
};

// Runs this thread's event loop for the given time, idle (no busy polling).
inline void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace orvan::bench
