/*
 * Forwards window operations to the host over the window-manager channel. The operations are
 * coroutines that hand a method name and arguments to call, which awaits HostChannels::invoke; the
 * queries convert the QVariant that comes back. Events travel the other way: a listener is
 * registered with the channel registry and removed by its id.
 */
#include "core/base/window_manager.h"

#include "core/base/host_channels.h"

namespace orvan {
namespace {
// The parameters are taken by value so that they live in the coroutine's frame until the reply has
// come, whatever the caller does with its own strings and lists.
QCoro::Task<QVariant> call(QString method, QVariantList args = {}) {
    co_return co_await HostChannels::invoke(channel::windowManager, method, args);
}
} // namespace

QCoro::Task<void> WindowManager::ensureInitialized() {
    co_await call(QString::fromUtf8("ensureInitialized"));
}
QCoro::Task<void> WindowManager::setTitle(QString title) {
    co_await call(QString::fromUtf8("setTitle"), argList(title));
}
QCoro::Task<void> WindowManager::waitUntilReadyToShow(QVariantMap options,
                                                      std::function<QCoro::Task<void>()> onReady) {
    co_await call(QString::fromUtf8("waitUntilReadyToShow"), argList(options));
    // Runs only after the host's reply; an exception from the call above skips it. An empty
    // onReady is allowed.
    if (onReady) co_await onReady();
}
QCoro::Task<void> WindowManager::show() {
    co_await call(QString::fromUtf8("show"));
}
QCoro::Task<void> WindowManager::focus() {
    co_await call(QString::fromUtf8("focus"));
}
QCoro::Task<QSize> WindowManager::getSize() {
    // A reply that is no map, or lacks a key, raises no error: the missing numbers read as 0. The
    // result is then QSize(0, 0), for which isValid() is still true but isEmpty() is true too.
    const QVariantMap m = (co_await call(QString::fromUtf8("getSize"))).toMap();
    co_return QSize(m.value(QString::fromUtf8("width")).toInt(),
                    m.value(QString::fromUtf8("height")).toInt());
}
QCoro::Task<WindowManager::Placement> WindowManager::getPlacement() {
    const QVariantMap m = (co_await call(QString::fromUtf8("getPlacement"))).toMap();
    Placement placement;
    // Uses the same keys as getSize, but here they carry the normal size, which differs from the
    // current one while the window is maximised.
    placement.normalSize =
        QSize(m.value(QString::fromUtf8("width")).toInt(), m.value(QString::fromUtf8("height")).toInt());
    placement.maximized = m.value(QString::fromUtf8("maximized")).toBool();
    co_return placement;
}
QCoro::Task<void> WindowManager::setFullScreen(bool on) {
    co_await call(QString::fromUtf8("setFullScreen"), argList(on));
}
QCoro::Task<bool> WindowManager::isFullScreen() {
    // An invalid QVariant reads as false, so no answer looks the same as a window that is not full
    // screen.
    co_return (co_await call(QString::fromUtf8("isFullScreen"))).toBool();
}
QCoro::Task<void> WindowManager::maximize() {
    co_await call(QString::fromUtf8("maximize"));
}
QCoro::Task<void> WindowManager::unmaximize() {
    co_await call(QString::fromUtf8("unmaximize"));
}
QCoro::Task<bool> WindowManager::isMaximized() {
    co_return (co_await call(QString::fromUtf8("isMaximized"))).toBool();
}
QCoro::Task<void> WindowManager::minimize() {
    co_await call(QString::fromUtf8("minimize"));
}
QCoro::Task<void> WindowManager::startDragging() {
    co_await call(QString::fromUtf8("startDragging"));
}
QCoro::Task<void> WindowManager::startResizing(QString edge) {
    co_await call(QString::fromUtf8("startResizing"), argList(edge));
}
QCoro::Task<void> WindowManager::close() {
    co_await call(QString::fromUtf8("close"));
}
QCoro::Task<void> WindowManager::destroy() {
    co_await call(QString::fromUtf8("destroy"));
}

// The listener may be called until removeListener gets the returned id, so whatever it captures
// must live that long. It receives the event's name only; the value sent with the event is
// dropped.
int WindowManager::addListener(std::function<void(const QString& event)> listener) {
    return HostChannels::registry().addEventListener(
        channel::windowManager,
        [listener = std::move(listener)](const QString& event, const QVariant&) { listener(event); });
}
void WindowManager::removeListener(int id) {
    HostChannels::registry().removeEventListener(id);
}

} // namespace orvan
