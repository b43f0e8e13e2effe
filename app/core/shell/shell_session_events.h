#pragma once
#include "core/session/session_events.h"

namespace orvan {

// The shell's answer to the server layer: the live router navigates, the registered
// application controller holds the version.
class ShellSessionEvents : public SessionEvents {
public:
    bool hasNavigation() const override;
    void showLogin() override;
    void showError(const QString& message) override;
    std::optional<QString> version() const override;
    QCoro::Task<std::optional<QString>> loadVersion() override;

    // The process-wide instance the composition root installs.
    static ShellSessionEvents& instance();
};

} // namespace orvan
