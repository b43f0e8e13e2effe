/*
 * Delivers named events to subscribers through the Qt event queue. listenAny() stores a weak
 * reference in the name's stream and returns the owning subscription; emitAny() queues one call
 * per live subscriber; offName() ends a stream. The stream map has no lock, so these calls belong
 * on one thread. The mixin collects its subscriptions and cancels them together.
 */
#include "core/base/event_bus.h"

#include "core/base/spawn.h"

#include <QMetaObject>

namespace orvan {

EventBus& EventBus::instance() {
    static EventBus* bus = new EventBus; // lives for the whole process
    return *bus;
}

EventSubscription EventBus::listenAny(const QString& name, std::function<void(const std::any&)> handler,
                                      std::function<void()> onDone) {
    auto subscriber = std::make_shared<detail::Subscriber>();
    subscriber->handler = std::move(handler);
    subscriber->onDone = std::move(onDone);
    // Only a weak reference is kept here: the returned subscription owns the subscriber, and
    // dropping it ends delivery.
    streams_[name].push_back(subscriber);
    return EventSubscription(subscriber);
}

void EventBus::emitAny(const QString& name, std::any payload) {
    auto it = streams_.find(name);
    if (it == streams_.end()) return;
    Stream& stream = it->second;
    std::erase_if(stream, [](const std::weak_ptr<detail::Subscriber>& w) {
        auto s = w.lock();
        return !s || s->cancelled;
    });
    // The subscribers share this one payload, which lives until the last queued call is done.
    auto shared = std::make_shared<std::any>(std::move(payload));
    for (const auto& weak : stream) {
        auto subscriber = weak.lock();
        QMetaObject::invokeMethod(
            this,
            [subscriber, shared, name] {
                // Checked at delivery, because the subscription may have been cancelled after the
                // event was queued.
                if (subscriber->cancelled || !subscriber->handler) return;
                try {
                    subscriber->handler(*shared);
                } catch (...) {
                    GuardedScope::reportUncaught(std::current_exception(),
                                                 QStringLiteral("事件处理: ") + name);
                }
            },
            Qt::QueuedConnection);
    }
}

void EventBus::offName(const QString& name) {
    auto it = streams_.find(name);
    if (it == streams_.end()) return;
    for (const auto& weak : it->second) {
        auto subscriber = weak.lock();
        if (!subscriber || subscriber->cancelled) continue;
        // Queued calls run in order, so events emitted before off() still arrive ahead of onDone.
        QMetaObject::invokeMethod(
            this,
            [subscriber] {
                if (subscriber->cancelled) return;
                subscriber->handler = nullptr;
                if (subscriber->onDone) subscriber->onDone();
            },
            Qt::QueuedConnection);
    }
    streams_.erase(it);
}

// Call it once: a second call without clearSubscriptions() in between adds another set, and each
// handler would run twice per event.
void AppEventLisenterMixin::setupAppEventListeners() {
    addAppEventListener(events::fullScreen, [this](bool v) { onToggleFullScreen(v); });
    addAppEventListener(events::toolbar, [this](bool v) { onToggleToolbar(v); });
    addAppEventListener(events::appHeader, [this](bool v) { onToggleAppHeader(v); });
    addAppEventListener(events::appHeaderLeft, [this](bool v) { onToggleAppHeaderLeft(v); });
    addAppEventListener(events::appHeaderLeftRefresh, [this](bool v) { onAppHeaderLeftRefresh(v); });
    addAppEventListener(events::appHeaderRight, [this](bool v) { onToggleAppHeaderRight(v); });
    addAppEventListener(events::appSidebar, [this](bool v) { onToggleAppSidebar(v); });
    addAppEventListener(events::appFooter, [this](bool v) { onToggleAppFooter(v); });
}

void AppEventLisenterMixin::clearSubscriptions() {
    for (auto& s : subscriptions_)
        s.cancel();
    subscriptions_.clear();
}

} // namespace orvan
