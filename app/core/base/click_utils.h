#pragma once
#include <QHash>
#include <QString>

#include <optional>

namespace orvan {

// Guards against a handler triggered again within 500 ms.
class ClickUtils {
public:
    static constexpr qint64 kIntervalMs = 500;
    static bool isDuplicatedClick();
    static bool isDuplicatedClickByKey(const QString& key);
    static void resetForTest();
};

// The tap guard of buttons and icons: a tap within 200 ms of the same handler's last
// accepted tap is ignored.
class TapThrottle {
public:
    explicit TapThrottle(qint64 intervalMs = 200) : intervalMs_(intervalMs) {}
    // True when the tap should run.
    bool accept();

private:
    qint64 intervalMs_;
    std::optional<qint64> lastAccepted_;
};

} // namespace orvan
