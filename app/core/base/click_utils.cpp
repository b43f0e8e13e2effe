/*
 * Rejects repeated clicks by comparing the clock with a remembered time, kept process-wide, per
 * key or per object.
 */
#include "core/base/click_utils.h"

#include "core/base/clock.h"

namespace orvan {
namespace {
std::optional<qint64>& lastClick() {
    static std::optional<qint64> v;
    return v;
}
QHash<QString, qint64>& keyMap() {
    static QHash<QString, qint64> m;
    return m;
}
} // namespace

bool ClickUtils::isDuplicatedClick() {
    const qint64 now = Clock::instance().nowMs();
    if (!lastClick()) {
        lastClick() = now;
        return false;
    }
    // The time is renewed even on a duplicate, so clicks at 0, 400 and 800 ms give false, true,
    // true.
    const bool duplicated = now - *lastClick() < kIntervalMs;
    lastClick() = now;
    return duplicated;
}

bool ClickUtils::isDuplicatedClickByKey(const QString& key) {
    const qint64 now = Clock::instance().nowMs();
    auto it = keyMap().find(key);
    // A duplicate keeps the old time, so 0, 400 and 800 ms give false, true, false.
    if (it != keyMap().end() && now - it.value() < kIntervalMs) return true;
    keyMap()[key] = now;
    return false;
}

void ClickUtils::resetForTest() {
    lastClick().reset();
    keyMap().clear();
}

bool TapThrottle::accept() {
    const qint64 now = Clock::instance().nowMs();
    if (lastAccepted_ && now - *lastAccepted_ <= intervalMs_) return false;
    lastAccepted_ = now;
    return true;
}

} // namespace orvan
