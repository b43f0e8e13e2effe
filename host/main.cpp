// OrvanEng: the desktop host. It opens the main window, registers the platform plug-ins and
// loads the application library from beside itself (it does not link it).
#include "host_api.h"
#include "main_host_window.h"
#include "plugins.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QTimer>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    orvan::GuardedApplication app(argc, argv);
    // libmpv needs C number formatting.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("OrvanEng"));
    QApplication::setOrganizationName(QStringLiteral("Halvorn"));
    // Closing the window starts the library's shut-down, which ends the application when it is
    // done; a bounded wait below ends it anyway.
    QApplication::setQuitOnLastWindowClosed(false);

    MainHostWindow window;
    const QRect keptFrame(0, 0, 1280, 720);
    window.setGeometry(keptFrame);

    orvan::ChannelRegistry registry;
    registerPlugins(registry, &window);
    window.onWindowEvent = [&registry](const QString& event) {
        registry.emitEvent(QStringLiteral("window_manager"), event);
        if (event == QLatin1String("close")) {
            const int boundMs = qEnvironmentVariableIsSet("ORVAN_SHUTDOWN_BOUND_MS")
                                    ? qEnvironmentVariableIntValue("ORVAN_SHUTDOWN_BOUND_MS")
                                    : 3000;
            QTimer::singleShot(boundMs, qApp, &QCoreApplication::quit);
        }
    };

    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libapp.so")));
    if (!library.load()) {
        std::fprintf(stderr, "无法加载应用库: %s\n", library.errorString().toLocal8Bit().constData());
        return 2;
    }
    auto entry = reinterpret_cast<OrvanAppMainFn>(library.resolve(ORVAN_APP_ENTRY_SYMBOL));
    if (!entry) {
        std::fprintf(stderr, "应用库缺少入口函数\n");
        return 2;
    }
    orvan::HostContext context;
    context.channels = &registry;
    context.mainWindow = &window;
    context.hooks = &app.hooks;
    if (entry(&context) != 0) return 3;
    // The window keeps the frame it had before the library installed its views.
    window.setGeometry(keptFrame);
    return app.exec();
}
