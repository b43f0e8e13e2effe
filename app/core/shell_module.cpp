/*
 * Installs the message sink and registers three page factories by route name; a page exists only
 * once its factory is called.
 */
#include "shell_module.h"

#include "app_home.h"
#include "crash_log_view.h"
#include "message_manager.h"
#include "router.h"

namespace orvan {

void ShellModule::install() {
    MessageManager::install();
    Router::registerRoute(routes::home, [](const QVariantMap&) -> QWidget* { return new AppHome; });
    Router::registerRoute(routes::crashLogs, [](const QVariantMap&) -> QWidget* { return new CrashLogView; });
    Router::registerRoute(routes::error, [](const QVariantMap& args) -> QWidget* {
        const QVariant message = args.value(QStringLiteral("message"));
        // Tests the stored type rather than convertibility: a number such as 404 would convert to
        // text, but here it gives the fallback message.
        const bool isText = message.typeId() == QMetaType::QString;
        return new AppError(isText ? message.toString() : QString::fromUtf8("未知错误"));
    });
}

} // namespace orvan
