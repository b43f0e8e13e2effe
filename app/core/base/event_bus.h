#pragma once
#include <QObject>
#include <QString>

#include <any>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace orvan {

namespace detail {
struct Subscriber {
    bool cancelled = false;
    std::function<void(const std::any&)> handler;
    std::function<void()> onDone;
};
} // namespace detail

// What listen() returns. Its owner keeps it; destroying or cancelling it stops delivery to this
// subscriber only, also for events already queued.
class EventSubscription {
public:
    EventSubscription() = default;
    explicit EventSubscription(std::shared_ptr<detail::Subscriber> s) : subscriber_(std::move(s)) {}
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            subscriber_ = std::move(other.subscriber_);
        }
        return *this;
    }
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription() { cancel(); }

    void cancel() {
        if (subscriber_) subscriber_->cancelled = true;
        subscriber_.reset();
    }
    bool active() const { return subscriber_ && !subscriber_->cancelled; }

private:
    std::shared_ptr<detail::Subscriber> subscriber_;
};

// A hardware key event as the global key handler forwards it.
struct KeyEventData {
    int key = 0;
    int modifiers = 0;
    bool pressed = true; // false for a key release
    bool autoRepeat = false;
    QString text;
};

// The name of an event together with the type of its payload. Emitting and listening both go
// through a key, so a payload of another type does not compile.
//     inline const EventKey<bool> fullScreen{QStringLiteral("full_screen")};
template <typename T>
struct EventKey {
    using Payload = T;
    QString name;
};

// The application's event channel. Delivery is queued to a later turn of the event loop;
// an event emitted while a key has no live subscriber is lost.
class EventBus : public QObject {
    Q_OBJECT
public:
    static EventBus& instance();

    // Creates the key's stream when it has none.
    template <typename T>
    void on(const EventKey<T>& key) {
        streams_.try_emplace(key.name);
    }

    template <typename T>
    [[nodiscard]] EventSubscription listen(const EventKey<T>& key,
                                           std::type_identity_t<std::function<void(const T&)>> handler,
                                           std::function<void()> onDone = {}) {
        return listenAny(
            key.name,
            [handler = std::move(handler)](const std::any& payload) {
                // Always true unless two keys were declared with one name and different types.
                if (const T* value = std::any_cast<T>(&payload)) handler(*value);
            },
            std::move(onDone));
    }

    // The payload must be of the key's own type (no conversion: an int is not a bool).
    template <typename T, typename P>
    requires std::same_as<std::remove_cvref_t<P>, T>
    void emit(const EventKey<T>& key, P&& payload) {
        emitAny(key.name, std::any(T(std::forward<P>(payload))));
    }

    // Ends the key for every subscriber (each gets its onDone) and forgets the stream.
    template <typename T>
    void off(const EventKey<T>& key) {
        offName(key.name);
    }

    template <typename T>
    bool hasStream(const EventKey<T>& key) const {
        return streams_.count(key.name) > 0;
    }

private:
    EventSubscription listenAny(const QString& name, std::function<void(const std::any&)> handler,
                                std::function<void()> onDone);
    void emitAny(const QString& name, std::any payload);
    void offName(const QString& name);

    using Stream = std::vector<std::weak_ptr<detail::Subscriber>>;
    std::map<QString, Stream> streams_;
};

inline EventBus& eventBus() {
    return EventBus::instance();
}

// The keys of the shell. A folder that owns an event declares its key beside its payload
// (backstage_job.h holds backstageJobChange).
namespace events {
inline const EventKey<bool> fullScreen{QStringLiteral("full_screen")};
inline const EventKey<bool> toolbar{QStringLiteral("toolbar")};
inline const EventKey<bool> appHeader{QStringLiteral("app_header")};
inline const EventKey<bool> appHeaderLeft{QStringLiteral("app_header_left")};
inline const EventKey<bool> appHeaderLeftRefresh{QStringLiteral("app_header_left_refresh")};
inline const EventKey<bool> appHeaderRight{QStringLiteral("app_header_right")};
inline const EventKey<bool> appSidebar{QStringLiteral("app_sidebar")};
inline const EventKey<bool> appFooter{QStringLiteral("app_footer")};
// Every key event, forwarded by the global key handler.
inline const EventKey<KeyEventData> keyMappingListening{QStringLiteral("key_mapping_listening")};
// True while a text field has the focus (the key mappings pause).
inline const EventKey<bool> keyMappingBlocking{QStringLiteral("key_mapping_blocking")};
} // namespace events

class AppEventBus {
public:
    static void emitToggleFullScreen(EventBus& bus, bool value) { bus.emit(events::fullScreen, value); }
    static void emitToggleAppSidebar(EventBus& bus, bool value) { bus.emit(events::appSidebar, value); }
    static void emitToggleAppHeaderLeft(EventBus& bus, bool value) { bus.emit(events::appHeaderLeft, value); }
};

// A screen that takes this on gets the eight layout events as overridable handlers. The
// screen calls setupAppEventListeners() when it starts; its subscriptions end with it.
class AppEventLisenterMixin {
public:
    virtual ~AppEventLisenterMixin() { clearSubscriptions(); }

    void setupAppEventListeners();
    void clearSubscriptions();

protected:
    virtual void onToggleFullScreen(bool) {}
    virtual void onToggleToolbar(bool) {}
    virtual void onToggleAppHeader(bool) {}
    virtual void onToggleAppHeaderLeft(bool) {}
    virtual void onAppHeaderLeftRefresh(bool) {}
    virtual void onToggleAppHeaderRight(bool) {}
    virtual void onToggleAppSidebar(bool) {}
    virtual void onToggleAppFooter(bool) {}

    template <typename T>
    void addAppEventListener(const EventKey<T>& key,
                             std::type_identity_t<std::function<void(const T&)>> handler) {
        subscriptions_.push_back(eventBus().listen(key, std::move(handler)));
    }

private:
    std::vector<EventSubscription> subscriptions_;
};

} // namespace orvan
