#pragma once
// The typing page's rules without a web engine: which origin is the site's, where a navigation
// may go, what a failed load says. Plain functions, tested without a display.
#include <QString>
#include <QUrl>

namespace orvan {

class QuillowTypingRules {
public:
    // "scheme://host[:port]" in lower case, the scheme's default port left out; empty for an
    // address that has no host or is not http(s).
    static QString origin(const QUrl& url);
    // Whether the address has exactly this origin (an empty origin matches nothing).
    static bool sameOrigin(const QUrl& url, const QString& origin);

    enum class Navigation {
        load,        // the view loads it
        openOutside, // refused here, given to the system browser
        refuse,      // refused, nothing else happens
    };
    // A navigation of the main frame stays on the site's origin; another http(s) address goes
    // to the system browser, anything else (file:, data:, about: ...) is refused. A sub-frame
    // may show web content of any origin (it never reaches the bridge), nothing local.
    static Navigation navigation(const QUrl& target, bool mainFrame, const QString& siteOrigin);
    // A new window (a link with a target, window.open): a page of the site opens in the view
    // itself, another http(s) address in the system browser.
    static Navigation newWindow(const QUrl& target, const QString& siteOrigin);

    enum class LoadError { aborted, connection, certificate, dns, http, other };
    // What follows "网页加载失败: " for a failed load; empty for one that is no failure to
    // show (a navigation refused on purpose ends as aborted).
    static QString loadErrorText(LoadError kind, int code);
};

} // namespace orvan
