#include "core/base/snowflake_id_generator.h"

#include "core/base/clock.h"

#include <algorithm>
#include <stdexcept>

namespace orvan {

SnowflakeIdGenerator& SnowflakeIdGenerator::instance() {
    static SnowflakeIdGenerator g;
    return g;
}

qint64 SnowflakeIdGenerator::next() {
    std::lock_guard lock(mutex_);
    const qint64 now = Clock::instance().nowMs();
    if (now < lastClockMs_) throw std::runtime_error("时钟回拨，无法生成ID");
    lastClockMs_ = now;
    // When a millisecond's 4096 ids are used up the next ids take the following millisecond
    // at once rather than waiting for the clock to get there: a clock that stands still (a
    // test clock, a coarse system timer) would otherwise be waited for forever. The ids stay
    // unique and increasing; the stamp runs ahead of the clock until the clock catches up.
    qint64 stamp = std::max(now, lastTimestamp_);
    if (stamp == lastTimestamp_) {
        sequence_ = (sequence_ + 1) % 4096;
        if (sequence_ == 0) ++stamp;
    } else {
        sequence_ = 0;
    }
    lastTimestamp_ = stamp;
    return ((stamp - kEpochMs) << 17) | (qint64(1) << 12) | sequence_;
}

qint64 SnowflakeIdGenerator::generateId() {
    return instance().next();
}
QString SnowflakeIdGenerator::generateIdString() {
    return QString::number(generateId());
}

void SnowflakeIdGenerator::resetForTest() {
    std::lock_guard lock(instance().mutex_);
    instance().lastTimestamp_ = -1;
    instance().lastClockMs_ = -1;
    instance().sequence_ = 0;
}

} // namespace orvan
