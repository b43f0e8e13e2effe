/*
 * Reads each setting from its environment variable or else from the built-in value, and builds the
 * address of the typing page. QuillowDaZiUrl adds the token only after typingSiteBase has accepted
 * the configured site, so a change to those checks also changes where the token may go.
 */
#include "core/base/build_settings.h"

#include <QHostAddress>
#include <QUrl>

namespace orvan {
QString AppConfig::fromEnvironment(const char* env, const char* built) {
    const QByteArray v = qgetenv(env);
    // Tests for null, not for empty: a variable set to an empty text still replaces the built-in
    // value.
    if (!v.isNull()) return QString::fromUtf8(v);
    return QString::fromUtf8(built);
}

namespace {
QString setting(const char* env, const char* built) {
    return AppConfig::fromEnvironment(env, built);
}
} // namespace

QString AppConfig::apiUrl() {
    return setting("ORVAN_API_URL", ORVAN_CFG_API_URL);
}
QString AppConfig::ossBaseUrl() {
    return setting("ORVAN_OSS_BASE_URL", ORVAN_CFG_OSS_BASE_URL);
}
QStringList AppConfig::ossHosts() {
    // "a,,b" gives two hosts and an empty setting gives an empty list; spaces around a host are
    // kept.
    return setting("ORVAN_OSS_HOSTS", ORVAN_CFG_OSS_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}
QString AppConfig::ttsEndpoint() {
    return setting("ORVAN_TTS_ENDPOINT", ORVAN_CFG_TTS_ENDPOINT);
}
QString AppConfig::ttsAppKey() {
    return setting("ORVAN_TTS_APP_KEY", ORVAN_CFG_TTS_APP_KEY);
}
QString AppConfig::typingSiteUrl() {
    return setting("ORVAN_TYPING_SITE_URL", ORVAN_CFG_TYPING_SITE_URL);
}
QString AppConfig::websiteUrl() {
    return setting("ORVAN_WEBSITE_URL", ORVAN_CFG_WEBSITE_URL);
}
QString AppConfig::appVersion() {
    return setting("ORVAN_APP_VERSION", ORVAN_CFG_APP_VERSION);
}
QString AppConfig::buildNumber() {
    return setting("ORVAN_BUILD_NUMBER", ORVAN_CFG_BUILD_NUMBER);
}

std::optional<QUrl> AppConfig::typingSiteBase() {
    return typingSiteBase(typingSiteUrl());
}

std::optional<QUrl> AppConfig::typingSiteBase(const QString& configured) {
    // Strict mode rejects a malformed address instead of repairing it; surrounding spaces are
    // trimmed first so that they do not cause a rejection.
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    // The page path is later appended as plain text, so it would end up inside an existing query
    // or fragment.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme != QLatin1String("http")) return std::nullopt;
    // Plain http only to this machine: the token would travel unencrypted anywhere else.
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return url;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback()) return url;
    return std::nullopt;
}

std::optional<QString> AppConfig::QuillowDaZiUrl(const std::optional<QString>& token) {
    const std::optional<QUrl> site = typingSiteBase();
    if (!site) return std::nullopt;
    QString base = site->toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Percent-encoding keeps characters of the token from ending the parameter: "a&b" is sent as
    // "a%26b". A missing token leaves the parameter empty.
    return base + QString::fromUtf8("/spell?token=") +
           QString::fromLatin1(QUrl::toPercentEncoding(token.value_or(QString()))) +
           QString::fromUtf8("&isDarkMode=true&isShowHeader=true");
}

} // namespace orvan
