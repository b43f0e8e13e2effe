/*
 * Looks up the router and the application controller afresh on each call and caches neither. While
 * one is absent, navigation does nothing and the version is nullopt.
 */
#include "core/shell/shell_session_events.h"

#include "core/shell/app_controller.h"
#include "core/shell/router.h"

#include <QPointer>

namespace orvan {

bool ShellSessionEvents::hasNavigation() const {
    return Router::instance() != nullptr;
}

void ShellSessionEvents::showLogin() {
    if (Router* router = Router::instance()) router->replaceAll(routes::login);
}

void ShellSessionEvents::showError(const QString& message) {
    if (Router* router = Router::instance())
        router->replaceAll(routes::error, QVariantMap{{QStringLiteral("message"), message}});
}

std::optional<QString> ShellSessionEvents::version() const {
    if (const AppController* app = AppController::app()) return app->version();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ShellSessionEvents::loadVersion() {
    // The controller can be destroyed while getVersion is awaited. QPointer becomes null in that
    // case, so the second check returns nullopt instead of reading a dead object.
    QPointer<AppController> app = AppController::app();
    if (!app) co_return std::nullopt;
    co_await app->getVersion();
    if (!app) co_return std::nullopt;
    co_return app->version();
}

ShellSessionEvents& ShellSessionEvents::instance() {
    static ShellSessionEvents events;
    return events;
}

} // namespace orvan
