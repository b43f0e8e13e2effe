#pragma once
#include "build_settings_generated.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvan {

// Addresses of a build. Each comes from the CMake cache and can be overridden by the
// environment variable of the same name (ORVAN_API_URL, ...), which tests use.
class AppConfig {
public:
    static QString apiUrl();
    static QString ossBaseUrl();
    static QStringList ossHosts();
    static QString ttsEndpoint();
    static QString ttsAppKey();
    static QString typingSiteUrl();
    static QString websiteUrl();
    static QString appVersion();
    static QString buildNumber();
    // The typing-practice site's base address when it may receive the token: an "https://"
    // address with a host, or "http://" on a loopback host (the local stand-in), with no user
    // part, query or fragment. None for an empty, relative or any other address.
    static std::optional<QUrl> typingSiteBase();
    static std::optional<QUrl> typingSiteBase(const QString& configured);
    // Address of the typing-practice page for the signed-in user, given the stored token
    // (PrefsManager::getUserToken). It carries the token and is never logged. None while the
    // site's address is not one typingSiteBase accepts: no address with the token is built.
    static std::optional<QString> QuillowDaZiUrl(const std::optional<QString>& token);
    // A build setting: the environment variable when it is set, else the built-in value.
    static QString fromEnvironment(const char* env, const char* built);
};

} // namespace orvan
