#include "core/base/snowflake_id_generator.h"

#include "core/base/clock.h"

#include <stdexcept>

namespace orvan {

SnowflakeIdGenerator& SnowflakeIdGenerator::instance() {
    static SnowflakeIdGenerator g;
    return g;
}

qint64 SnowflakeIdGenerator::next() {
    std::lock_guard lock(mutex_);
    qint64 now = Clock::instance().nowMs();
    if (now < lastTimestamp_) throw std::runtime_error("时钟回拨，无法生成ID");
    if (now == lastTimestamp_) {
        sequence_ = (sequence_ + 1) % 4096;
        if (sequence_ == 0) {
            while (now <= lastTimestamp_)
                now = Clock::instance().nowMs();
        }
    } else {
        sequence_ = 0;
    }
    lastTimestamp_ = now;
    return ((now - kEpochMs) << 17) | (qint64(1) << 12) | sequence_;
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
    instance().sequence_ = 0;
}

} // namespace orvan
