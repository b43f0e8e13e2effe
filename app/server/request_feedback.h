#pragma once
// What the request pipeline shows the user, behind small interfaces: the toast overlay and
// the update popup live in higher layers and install themselves here when they start.
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace orvan {

class RequestToasts {
public:
    virtual ~RequestToasts() = default;
    // The loading toast, shown for at most maxDurationMs.
    virtual void showLoading(const QString& text, int maxDurationMs);
    virtual void dismissLoading();
    // A short error text (fewer than 7 characters) as a warning toast.
    virtual void showWarning(const QString& text, int durationMs);
    // A longer error text as a plain text toast of limited width and line count.
    virtual void showText(const QString& text, int durationMs, int maxWidth, int maxLines);

    // The installed toasts, or the default that logs the loading toast and sends error
    // texts to MessageSink.
    static RequestToasts& instance();
    static void setInstance(RequestToasts* toasts); // not owned; nullptr restores the default
};

// The forced update popup. The account pages install the handler; until then the request
// is only logged.
class UpdatePrompt {
public:
    using Handler = std::function<QCoro::Task<void>(bool forceUpdate)>;
    static void setHandler(Handler handler);
    // Starts the popup without waiting for it.
    static void show(bool forceUpdate);
};

} // namespace orvan
