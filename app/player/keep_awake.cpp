/*
 * Counts the holders of one process-wide wake request and tells the host only when the count
 * leaves 0 or returns to it. With two views shown, the second acquire and the first release send
 * nothing.
 */
#include "keep_awake.h"

#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {
namespace {
int count = 0;

QCoro::Task<void> tell(bool enable) {
    try {
        const QString method = QStringLiteral("enable");
        const QVariantList args = argList(enable);
        co_await HostChannels::invoke(channel::keepAwake, method, args);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("保持屏幕常亮失败: ") + QString::fromUtf8(e.what()));
    }
}
} // namespace

void KeepAwake::acquire() {
    if (++count == 1 && HostChannels::available()) spawn(tell(true), QStringLiteral("保持屏幕常亮"));
}

void KeepAwake::release() {
    // A release without a matching acquire is ignored, so the count never goes below 0.
    if (count == 0) return;
    if (--count == 0 && HostChannels::available()) spawn(tell(false), QStringLiteral("取消屏幕常亮"));
}

int KeepAwake::holders() {
    return count;
}

} // namespace orvan
