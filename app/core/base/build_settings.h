#pragma once
#include "build_settings_generated.h"

#include <QString>
#include <QStringList>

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
    // Address of the typing-practice page for the signed-in user, given the stored token
    // (PrefsManager::getUserToken). It carries the token and is never logged.
    static QString QuillowDaZiUrl(const std::optional<QString>& token);
    // A build setting: the environment variable when it is set, else the built-in value.
    static QString fromEnvironment(const char* env, const char* built);
};

} // namespace orvan
