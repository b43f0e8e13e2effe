#pragma once
// The contract between the host program and the application library. The host does not
// link the library, so everything here is header-only: the channel registry through which
// the library reaches the platform plug-ins, and the context handed to the entry function.
// It is the only application header the host sees, and it needs nothing beyond Qt Core, so
// the lowest application folder can include it.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

class QEvent;
class QObject;
class QWidget;

namespace orvan {

// Raised by a channel call when the channel is missing or its plug-in reports a failure.
class ChannelError : public std::runtime_error {
public:
    ChannelError(const QString& code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

private:
    QString code_;
    QString message_;
};

// A plug-in answers method calls with plain values. It never receives a shell command line:
// a program and its arguments travel as a list.
using ChannelHandler = std::function<QCoro::Task<QVariant>(const QString& method, const QVariantList& args)>;
// Events flow the other way: a plug-in (for example the window manager) tells its listeners.
using ChannelEventListener = std::function<void(const QString& event, const QVariant& payload)>;

class ChannelRegistry {
public:
    void registerChannel(const QString& name, ChannelHandler handler) {
        if (!handlers_.count(name)) order_.append(name);
        handlers_[name] = std::move(handler);
    }
    bool has(const QString& name) const { return handlers_.count(name) > 0; }
    // Names in registration order.
    QStringList names() const { return order_; }

    QCoro::Task<QVariant> invoke(QString name, QString method, QVariantList args = {}) {
        auto it = handlers_.find(name);
        if (it == handlers_.end())
            throw ChannelError(QStringLiteral("missing_channel"), QStringLiteral("平台插件不存在: ") + name);
        // Copy the handler so that a re-registration during the call cannot free it.
        ChannelHandler handler = it->second;
        co_return co_await handler(method, args);
    }

    int addEventListener(const QString& name, ChannelEventListener listener) {
        const int id = ++lastListenerId_;
        listeners_[id] = {name, std::move(listener)};
        return id;
    }
    void removeEventListener(int id) { listeners_.erase(id); }
    void emitEvent(const QString& name, const QString& event, const QVariant& payload = {}) {
        std::vector<ChannelEventListener> targets;
        for (auto& [id, entry] : listeners_)
            if (entry.first == name) targets.push_back(entry.second);
        for (auto& target : targets)
            target(event, payload);
    }

private:
    std::map<QString, ChannelHandler> handlers_;
    QStringList order_;
    std::map<int, std::pair<QString, ChannelEventListener>> listeners_;
    int lastListenerId_ = 0;
};

// Builds an argument list. (GCC 12 miscompiles braced lists inside co_await expressions.)
template <typename... A>
QVariantList argList(A&&... a) {
    QVariantList list;
    (list.append(QVariant::fromValue(std::forward<A>(a))), ...);
    return list;
}

// Bumped whenever HostContext or ChannelRegistry changes shape.
constexpr int kHostAbiVersion = 1;

struct HostHooks {
    // Called by the host's QApplication::notify with an exception that escaped an event handler.
    std::function<void(std::exception_ptr)> uncaught;
    // Sees every key event once, before any widget; true consumes it.
    std::function<bool(QObject* receiver, QEvent* event)> keyEvent;
};

struct HostContext {
    int abiVersion = kHostAbiVersion;
    ChannelRegistry* channels = nullptr;
    QWidget* mainWindow = nullptr;
    HostHooks* hooks = nullptr;
};

} // namespace orvan

extern "C" {
// The library's one exported entry. Returns 0 when started, non-zero when the ABI differs.
typedef int (*OrvanAppMainFn)(orvan::HostContext* context);
}
#define ORVAN_APP_ENTRY_SYMBOL "orvan_app_main"
