// OrvanEng: the desktop host. It opens the main window, registers the platform plug-ins and
// loads the application library from beside itself (it does not link it).
#include "font_warm_up.h"
#include "guarded_application.h"
#include "host_api.h"
#include "main_host_window.h"
#include "plugins.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>

#include <QSocketNotifier>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

// QtGui's setter of the context the GL views share (exported for the web engine, which gives it
// the same way).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
int signalPipe[2] = {-1, -1};
void onTerminate(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}
// SIGTERM and SIGINT (session log-out, Ctrl+C) close the window the normal way, so the
// shut-down sequence still saves the window size and removes the stored sign-in.
void closeOnTerminate(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char c;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
// For the start-up bench and the end-to-end tests: prints "first-frame" on standard output once
// the widget with the object name given in ORVAN_REPORT_FIRST_FRAME (for example the sign-in
// button) has painted in the main window for the first time, that is once the page it belongs to
// is on the screen; and again for every later widget of that name (the sign-in page made anew
// after a sign-out).
class FirstFrameReporter : public QObject {
public:
    FirstFrameReporter(QWidget* window, QString objectName)
        : QObject(window), window_(window), objectName_(std::move(objectName)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched != reported_ && watched->objectName() == objectName_ &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window_) {
            reported_ = watched;
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, [] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    QWidget* window_;
    QString objectName_;
    QPointer<QObject> reported_; // the widget reported last
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The shared GL context is given, uncreated, before the application object, which would
    // otherwise make one at once: that loads the GL driver (under a software rasteriser, a
    // compiler of its own as well) and held the first frame back by a third, for views the first
    // pages never show. The library makes it before its first video or web view.
    auto* sharedGl = new QOpenGLContext;
    qt_gl_set_global_share_context(sharedGl);
    orvan::GuardedApplication app(argc, argv);
    // Goes after every window and before the application object.
    const std::unique_ptr<QOpenGLContext> sharedGlOwner(sharedGl);
    // libmpv needs C number formatting.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("OrvanEng"));
    QApplication::setOrganizationName(QStringLiteral("Halvorn"));
    // Closing the window starts the library's shut-down, which ends the application when it is
    // done; a bounded wait below ends it anyway.
    QApplication::setQuitOnLastWindowClosed(false);

    // The registry outlives the window: the library's views unregister from it when they go.
    orvan::ChannelRegistry registry;
    MainHostWindow window;
    const QRect keptFrame(0, 0, 1280, 720);
    window.setGeometry(keptFrame);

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
    FontWarmUp fontWarmUp;
    orvan::HostContext context;
    context.channels = &registry;
    context.mainWindow = &window;
    context.hooks = &app.hooks;
    if (entry(&context) != 0) return 3;
    closeOnTerminate(&window);
    if (qEnvironmentVariableIsSet("ORVAN_REPORT_FIRST_FRAME"))
        app.installEventFilter(
            new FirstFrameReporter(&window, qEnvironmentVariable("ORVAN_REPORT_FIRST_FRAME")));
    return app.exec();
}
