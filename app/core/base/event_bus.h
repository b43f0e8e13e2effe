#pragma once
#include <QObject>
#include <QString>

#include <any>
#include <functional>
#include <map>
#include <memory>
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

// The application's named event channel. Delivery is queued to a later turn of the event loop;
// an event emitted while a name has no live subscriber is lost.
class EventBus : public QObject {
    Q_OBJECT
public:
    static EventBus& instance();

    // Creates the name's stream when it has none.
    void on(const QString& name);

    template <typename T>
    [[nodiscard]] EventSubscription listen(const QString& name, std::function<void(const T&)> handler,
                                           std::function<void()> onDone = {}) {
        return listenAny(
            name,
            [handler = std::move(handler)](const std::any& payload) {
                if (const T* value = std::any_cast<T>(&payload)) handler(*value);
            },
            std::move(onDone));
    }
    [[nodiscard]] EventSubscription listenAny(const QString& name,
                                              std::function<void(const std::any&)> handler,
                                              std::function<void()> onDone = {});

    void emit(const QString& name, std::any payload);
    // Ends the name for every subscriber (each gets its onDone) and forgets the stream.
    void off(const QString& name);

    bool hasStream(const QString& name) const { return streams_.count(name) > 0; }

private:
    using Stream = std::vector<std::weak_ptr<detail::Subscriber>>;
    std::map<QString, Stream> streams_;
};

inline EventBus& eventBus() {
    return EventBus::instance();
}

namespace events {
inline const QString fullScreen = QStringLiteral("full_screen");
inline const QString toolbar = QStringLiteral("toolbar");
inline const QString appHeader = QStringLiteral("app_header");
inline const QString appHeaderLeft = QStringLiteral("app_header_left");
inline const QString appHeaderLeftRefresh = QStringLiteral("app_header_left_refresh");
inline const QString appHeaderRight = QStringLiteral("app_header_right");
inline const QString appSidebar = QStringLiteral("app_sidebar");
inline const QString appFooter = QStringLiteral("app_footer");
inline const QString backstageJobChange = QStringLiteral("backstage_job_change");
inline const QString keyMappingListening = QStringLiteral("key_mapping_listening");
inline const QString keyMappingBlocking = QStringLiteral("key_mapping_blocking");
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
    void addAppEventListener(const QString& name, std::function<void(const T&)> handler) {
        subscriptions_.push_back(eventBus().listen<T>(name, std::move(handler)));
    }

private:
    std::vector<EventSubscription> subscriptions_;
};

} // namespace orvan
