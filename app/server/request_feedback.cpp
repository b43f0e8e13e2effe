/*
 * Keeps two replaceable slots, one for the toasts and one for the update popup, with logging or
 * MessageSink standing in while they are empty. The slots are looked up at each call, so an
 * installation affects later calls only.
 */
#include "request_feedback.h"

#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"

namespace orvan {
namespace {
RequestToasts defaultToasts;
RequestToasts* currentToasts = nullptr;
UpdatePrompt::Handler& updateHandler() {
    static UpdatePrompt::Handler h;
    return h;
}
} // namespace

void RequestToasts::showLoading(const QString& text, int) {
    Log::debug(QStringLiteral("加载提示: ") + text);
}
void RequestToasts::dismissLoading() {}
void RequestToasts::showWarning(const QString& text, int) {
    MessageSink::instance().error(text);
}
void RequestToasts::showText(const QString& text, int, int, int) {
    MessageSink::instance().error(text);
}

RequestToasts& RequestToasts::instance() {
    return currentToasts ? *currentToasts : defaultToasts;
}
// The raw pointer is kept as it is: pass nullptr before the installed object is destroyed.
void RequestToasts::setInstance(RequestToasts* toasts) {
    currentToasts = toasts;
}

void UpdatePrompt::setHandler(Handler handler) {
    updateHandler() = std::move(handler);
}

void UpdatePrompt::show(bool forceUpdate) {
    // Calling an empty std::function would raise, hence the check first.
    if (!updateHandler()) {
        Log::warn(QStringLiteral("需要更新应用版本（更新弹窗尚未安装）"));
        return;
    }
    spawn(updateHandler()(forceUpdate), QStringLiteral("强制更新"));
}

} // namespace orvan
