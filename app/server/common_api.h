#pragma once
#include "api_client.h"

namespace orvan {

// The outcome of the version check.
struct VersionCheckResult {
    bool updateNeeded = false;
    std::optional<QString> version;
    std::optional<QString> upgradeContent; // lines separated by "\n"
    bool operator==(const VersionCheckResult&) const = default;
};

class CommonApi {
public:
    // The cloud speech-synthesis token, or "" on any failure. Never logged.
    static QCoro::Task<QString> getSynthesisToken();
    // Asks the server whether this version must be updated, on a plain client of its own.
    // An error answer means an update is needed; no answer at all raises.
    static QCoro::Task<VersionCheckResult> checkversion2(int timeoutMs = 15000);
    // The version named in the server's message ("请更新到最新版本:x.y.z"), or none.
    static std::optional<QString> versionInMessage(const QString& message);
};

} // namespace orvan
