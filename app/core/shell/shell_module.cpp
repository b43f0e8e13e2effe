/*
 * Wires the shell in one call: the message sink, the session events object and a page factory for
 * each of three routes. A factory builds a new widget each time it is called.
 */
#include "core/shell/shell_module.h"

#include "core/kit/message_manager.h"
#include "core/shell/app_home.h"
#include "core/shell/crash_log_view.h"
#include "core/shell/router.h"
#include "core/shell/shell_session_events.h"

namespace orvan {

void ShellModule::install() {
    MessageManager::install();
    SessionEvents::install(&ShellSessionEvents::instance());
    Router::registerRoute(routes::home, [](const QVariantMap&) -> QWidget* { return new AppHome; });
    Router::registerRoute(routes::crashLogs, [](const QVariantMap&) -> QWidget* { return new CrashLogView; });
    Router::registerRoute(routes::error, [](const QVariantMap& args) -> QWidget* {
        const QVariant message = args.value(QStringLiteral("message"));
        // A missing message gives an invalid QVariant, which is not a QString, so the fallback
        // text appears instead of an empty page.
        const bool isText = message.typeId() == QMetaType::QString;
        return new AppError(isText ? message.toString() : QString::fromUtf8("未知错误"));
    });
}

} // namespace orvan
