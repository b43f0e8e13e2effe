#pragma once
// The embedded web view as the application sees it. The web engine lives in a library of its
// own (libappwebview.so) that libapp.so never links: the typing page loads it with QLibrary when
// it first opens, so nothing of the engine is mapped before a page needs it. This header is the
// whole contract between the two: plain Qt Core and Widgets types and one C entry function.
// Every decision (which address may load, what the bridge answers) is the caller's; the
// library only carries the engine's events to the hooks.
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

namespace orvan::webview {

// Raised whenever this header changes in a way the two sides must agree on.
inline constexpr int kApiVersion = 2;
inline constexpr const char* kCreateSymbol = "orvan_webview_create";
inline constexpr const char* kLibraryName = "libappwebview.so";

// Why a load failed, in the engine's own groups.
enum class LoadError { aborted, connection, certificate, dns, http, other };

struct Hooks {
    // A navigation of the main frame or of a sub-frame (a link, a redirect, a script): true lets
    // it load. Asked for every navigation, including the first load.
    std::function<bool(const QUrl& url, bool mainFrame)> acceptNavigation;
    // The page asked for a new window (a link with a target, window.open). The view opens none.
    std::function<void(const QUrl& url)> newWindow;
    // A call of the page's bridge with the main frame's address at the time of the call; the
    // answer goes back to the page (an invalid QVariant arrives as null).
    std::function<QVariant(const QUrl& mainFrameUrl, const QVariantList& args)> bridgeCall;
    std::function<void(const QUrl& url)> loadStarted;
    std::function<void(const QUrl& url)> loadFinished;
    std::function<void(int percent)> loadProgress;
    // A failed load; a navigation refused by acceptNavigation is reported as aborted.
    std::function<void(const QUrl& url, LoadError kind, int code)> loadFailed;
    std::function<void(const QString& message)> consoleMessage;
    // An element of the page asked to enter (true) or leave (false) full screen; accepted.
    std::function<void(bool on)> fullScreenRequested;
    // A message of the page's alert, confirm or prompt (confirm and prompt are answered "no").
    std::function<void(const QString& message)> dialog;
    // The widget that takes the view's keys, whenever the engine creates a new one.
    std::function<void(QWidget* proxy)> focusProxyChanged;
    // Tab went past the page's last control (forward), or Shift+Tab before its first: the
    // keyboard leaves the view for the window's next (or previous) control. Without the hook
    // Qt's own focus chain takes it.
    std::function<void(bool forward)> focusLeaves;
};

// The view: a widget with a fresh off-the-record profile of its own, downloads and permission
// requests refused, certificate errors never accepted, no context menu and no error pages of the
// engine. Its page offers one global function, window.hostHandler(...args), returning a Promise
// with the bridge's answer; it exists in the main frame only and queues calls made before the
// channel is ready.
class WebView {
public:
    virtual ~WebView() = default;
    virtual QWidget* widget() = 0; // deleting the widget deletes the view
    virtual void load(const QUrl& url) = 0;
    // The main frame's current address.
    virtual QUrl url() const = 0;
    // Runs a script in the main frame's page scripts; done (when given) gets its value.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done = {}) = 0;
    // Leaves an element's full screen, if any.
    virtual void exitElementFullScreen() = 0;
};

using CreateFunction = WebView* (*)(int apiVersion, QWidget* parent, const Hooks* hooks);

} // namespace orvan::webview
