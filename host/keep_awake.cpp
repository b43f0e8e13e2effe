/*
 * Keeps a wanted state and a held state and sends D-Bus calls until they agree. A channel call
 * only records what is wanted; a single settling loop at a time does the sending, and a call that
 * arrives meanwhile leaves its wish for that loop. The state is shared with the running coroutine,
 * so it outlives the inhibitor object while a reply is pending.
 */
#include "keep_awake.h"

#include "host_api.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <qcoro/qcorodbuspendingreply.h>

#include <cstdio>
#include <future>

namespace orvan::host {

struct ScreenSaverInhibitor::State {
    std::optional<QDBusConnection> connection;
    // The session bus being connected in the background (connecting can take a moment, and the
    // window's first frame must not wait for it).
    std::shared_future<QDBusConnection> pending;
    bool wanted = false;
    bool busy = false;
    // Set exactly while the inhibition is held; releasing it needs this value.
    std::optional<uint> cookie;
    bool warned = false;

    explicit State(std::optional<QDBusConnection> b) : connection(std::move(b)) {}
    QDBusConnection& bus() {
        // Waits here if the background connection is not ready. An inhibitor given its bus never
        // gets this far, as its future is not valid.
        if (!connection) connection = pending.get();
        return *connection;
    }

    void warnOnce(const QString& why) {
        // One flag covers every cause: after a first warning, later and different errors stay
        // silent.
        if (warned) return;
        warned = true;
        const QByteArray line =
            (QStringLiteral("[警告] 无法保持屏幕常亮: ") + why + QLatin1Char('\n')).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
};

ScreenSaverInhibitor::ScreenSaverInhibitor() : state_(std::make_shared<State>(std::nullopt)) {
    // Dropping the last reference to a future from std::async waits for its thread, so destroying
    // the state early waits for the connection.
    state_->pending = std::async(std::launch::async, [] { return QDBusConnection::sessionBus(); }).share();
}

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus)
    : state_(std::make_shared<State>(std::move(bus))) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() = default;

bool ScreenSaverInhibitor::isHeld() const {
    return state_->cookie.has_value();
}

namespace {
// Brings the inhibition to the wanted state, one D-Bus call at a time.
QCoro::Task<void> settle(std::shared_ptr<ScreenSaverInhibitor::State> s);
} // namespace

QCoro::Task<QVariant> ScreenSaverInhibitor::call(QString method, QVariantList args) {
    if (method != QLatin1String("enable"))
        throw ChannelError(QStringLiteral("unknown_method"),
                           QStringLiteral("插件 keep_awake 不支持 ") + method);
    state_->wanted = args.value(0).toBool();
    // While another call is settling, this one returns at once, without waiting for the bus.
    if (!state_->busy) co_await settle(state_);
    co_return QVariant();
}

namespace {
QCoro::Task<void> settle(std::shared_ptr<ScreenSaverInhibitor::State> s) {
    s->busy = true;
    // The wish is read again after each reply. If it turns false while Inhibit is under way, the
    // cookie arrives, the two differ and UnInhibit follows; if it turns false and then true again,
    // nothing more is sent.
    while (s->wanted != s->cookie.has_value()) {
        if (!s->bus().isConnected()) {
            s->warnOnce(QStringLiteral("没有会话总线"));
            break;
        }
        // A plain asynchronous message: an interface object would introspect the service with a
        // blocking call first.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"),
            s->wanted ? QStringLiteral("Inhibit") : QStringLiteral("UnInhibit"));
        if (s->wanted) {
            call << QStringLiteral("OrvanEng") << QStringLiteral("正在播放视频");
            QDBusPendingReply<uint> reply = s->bus().asyncCall(call);
            co_await reply;
            if (reply.isError()) {
                s->warnOnce(reply.error().message());
                // Leaving the loop prevents endless retries; the next enable call tries again.
                break;
            }
            s->cookie = reply.value();
        } else {
            call << *s->cookie;
            QDBusPendingReply<> reply = s->bus().asyncCall(call);
            co_await reply;
            // Cleared even if the release failed, or the loop would send the same release again.
            s->cookie.reset();
            if (reply.isError()) s->warnOnce(reply.error().message());
        }
    }
    s->busy = false;
}
} // namespace

} // namespace orvan::host
