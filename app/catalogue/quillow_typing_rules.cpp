/*
 * Judges plain URLs and error kinds and keeps no state, so its functions can be called in any
 * order. Navigation rests on origin(), which boils an address down to a comparable string:
 * sameOrigin() compares that string, navigation() builds its verdict on the comparison, and
 * newWindow() asks navigation() as if for the main frame.
 */
#include "quillow_typing_rules.h"

namespace orvan {
namespace {
bool isWeb(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
} // namespace

QString QuillowTypingRules::origin(const QUrl& url) {
    if (!url.isValid() || !isWeb(url) || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // QUrl::host() gives an IPv6 address without brackets; without them its colons would run into
    // the port's.
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6
    const int port = url.port(defaultPort);
    QString text = scheme + QStringLiteral("://") + host;
    if (port != defaultPort) text += QLatin1Char(':') + QString::number(port);
    return text;
}

bool QuillowTypingRules::sameOrigin(const QUrl& url, const QString& siteOrigin) {
    // The empty test comes first because an address without an origin also yields an empty string,
    // and the two would compare equal.
    return !siteOrigin.isEmpty() && origin(url) == siteOrigin;
}

QuillowTypingRules::Navigation QuillowTypingRules::navigation(const QUrl& target, bool mainFrame,
                                                              const QString& siteOrigin) {
    if (!mainFrame) {
        if (isWeb(target)) return Navigation::load;
        // An empty frame, or one a script of the page wrote itself.
        const QString scheme = target.scheme().toLower();
        if (scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
            scheme == QLatin1String("blob"))
            return Navigation::load;
        return Navigation::refuse;
    }
    if (sameOrigin(target, siteOrigin)) return Navigation::load;
    // Reached only off the site's origin, and also with an empty siteOrigin, when each web address
    // with a host goes outside.
    if (isWeb(target) && !target.host().isEmpty()) return Navigation::openOutside;
    return Navigation::refuse;
}

QuillowTypingRules::Navigation QuillowTypingRules::newWindow(const QUrl& target, const QString& siteOrigin) {
    return navigation(target, true, siteOrigin);
}

QString QuillowTypingRules::loadErrorText(LoadError kind, int code) {
    switch (kind) {
    case LoadError::aborted:
        return {};
    case LoadError::certificate:
        return QString::fromUtf8("网站的安全证书无效，已拒绝连接");
    case LoadError::connection:
        return QString::fromUtf8("无法连接到网站");
    case LoadError::dns:
        return QString::fromUtf8("找不到网站的服务器");
    case LoadError::http:
        return QString::fromUtf8("网站返回错误 %1").arg(code);
    case LoadError::other:
        break;
    }
    return QString::fromUtf8("网络错误 %1").arg(code);
}

} // namespace orvan
