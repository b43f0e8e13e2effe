#pragma once
// What the server layer asks of the screens above it, behind one small interface: the shell
// implements it and the composition root installs it. Without one nothing navigates and no
// version is known, which is what a test of the server layer alone sees.
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    // True while a window with navigation is up (the loading toast and the update popup need one).
    virtual bool hasNavigation() const = 0;
    // The stored session is no longer trusted: the sign-in page ("/login").
    virtual void showLogin() = 0;
    // The server cannot be used: the error page ("/error") with this message.
    virtual void showError(const QString& message) = 0;
    // The version text the screens show, or none while no controller holds it.
    virtual std::optional<QString> version() const = 0;
    // Reads the version from the package information first; none while no controller holds it.
    virtual QCoro::Task<std::optional<QString>> loadVersion() = 0;

    // The installed events, or nullptr.
    static SessionEvents* installed();
    static void install(SessionEvents* events); // not owned; nullptr removes
};

} // namespace orvan
