#pragma once
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace orvan {

// 64-bit time-ordered ids: ((ms since 2024-01-01 UTC) << 17) | (1 << 12) | sequence.
// One instance serves the whole process, every thread included, so ids never repeat.
class SnowflakeIdGenerator {
public:
    static constexpr qint64 kEpochMs = 1704067200000LL;

    static qint64 generateId();
    static QString generateIdString();

    // Tests start from a clean state.
    static void resetForTest();

private:
    qint64 next();
    std::mutex mutex_;
    qint64 lastTimestamp_ = -1; // the stamp of the last id; may run ahead of the clock
    qint64 lastClockMs_ = -1;   // the clock's reading at the last id
    qint64 sequence_ = 0;
    static SnowflakeIdGenerator& instance();
};

} // namespace orvan
