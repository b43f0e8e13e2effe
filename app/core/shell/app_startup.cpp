#include "core/shell/app_startup.h"

#include "core/base/crash_handler.h"
#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/base/window_size_manager.h"
#include "core/kit/app_style.h"
#include "core/shell/key_handler.h"
#include "core/shell/my_app.h"

#include <QApplication>
#include <QFont>
#include <QMainWindow>
#include <QPointer>

namespace orvan {
namespace {
QPointer<MyApp>& root() {
    static QPointer<MyApp> r;
    return r;
}

const char* kStyleSheet = R"(
#myApp { background-color: #121212; }
#placeholderPage { background-color: #121212; }
QWidget { font-family: "Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei", sans-serif; }
QLineEdit, QTextEdit, QPlainTextEdit { selection-background-color: #444647; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: #0082F9; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: #3A3B3E; min-height: 32px; margin: 2px; border-radius: 3px; }
QScrollBar::handle:horizontal { background: #3A3B3E; min-width: 32px; margin: 2px; border-radius: 3px; }
QScrollBar::handle:hover { background: #5A5C61; }
QScrollBar::handle:pressed { background: #6E7076; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: transparent; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QAbstractScrollArea::corner { background: transparent; }
)";
} // namespace

QString AppStartup::styleSheet() {
    return QString::fromUtf8(kStyleSheet) + AppStyle::rules();
}

AppStartup::Steps& AppStartup::steps() {
    static Steps s;
    return s;
}

MyApp* AppStartup::rootView() {
    return root();
}

QCoro::Task<void> AppStartup::run(HostContext* context) {
    // 1. Prepare the toolkit before the first view exists.
    QApplication::setApplicationName(QString::fromUtf8("OrvanEng"));
    qApp->setStyleSheet(styleSheet());
    AppStyle::installToolTipStyle();
    QFont font = QApplication::font();
    font.setFamilies({QString::fromUtf8("Noto Sans CJK SC"), QString::fromUtf8("Noto Sans SC")});
    QApplication::setFont(font);

    // 2. The global key handler sees every key first.
    if (context && context->hooks) {
        context->hooks->keyEvent = [](QObject* receiver, QEvent* event) {
            return KeyHandler::hardwareKeyEventHandler(receiver, event);
        };
    }
    // 3. Crash capture.
    co_await CrashHandler::initialize();
    // 4. Window manager.
    co_await WindowManager::ensureInitialized();
    // 5. Media engine: a failure is only printed.
    try {
        if (steps().initMediaEngine) steps().initMediaEngine();
    } catch (...) {
        Log::error(QString::fromUtf8("初始化媒体库失败: ") +
                   GuardedScope::describe(std::current_exception()));
    }
    // 6. Title.
    co_await WindowManager::setTitle(QString::fromUtf8("OrvanEng"));
    // 7. Saved size.
    const auto saved = co_await WindowSizeManager::loadWindowSize();
    const QSizeF size = WindowSizeManager::isValidSize(saved)
                            ? *saved
                            : QSizeF(WindowSizeManager::kDefaultWidth, WindowSizeManager::kDefaultHeight);
    Log::info(QString::fromUtf8("使用窗口尺寸: %1 x %2").arg(size.width()).arg(size.height()));
    // 8. Show when ready (not awaited).
    QVariantMap options{{QString::fromUtf8("width"), size.width()},
                        {QString::fromUtf8("height"), size.height()},
                        {QString::fromUtf8("center"), true},
                        {QString::fromUtf8("minimumWidth"), 1280},
                        {QString::fromUtf8("minimumHeight"), 720},
                        {QString::fromUtf8("transparentBackground"), true},
                        {QString::fromUtf8("skipTaskbar"), false},
                        {QString::fromUtf8("titleBarStyle"), QString::fromUtf8("hidden")},
                        {QString::fromUtf8("windowButtonVisibility"), true},
                        // A window closed maximised opens maximised; the size is its normal one.
                        {QString::fromUtf8("maximized"), WindowSizeManager::loadedMaximized()}};
    spawn(WindowManager::waitUntilReadyToShow(options,
                                              []() -> QCoro::Task<void> {
                                                  co_await WindowManager::show();
                                                  co_await WindowManager::focus();
                                              }),
          QString::fromUtf8("显示窗口"));
    // 9. Open the database (not awaited).
    if (steps().openDatabase) spawn(steps().openDatabase(), QString::fromUtf8("打开数据库"));
    // 10. The start-up schedule (not awaited).
    if (steps().startSchedule) spawn(steps().startSchedule(), QString::fromUtf8("启动计划任务"));
    // 11. The root view. It is built before the playback flag is read: the read waits for the
    // database open, and nothing on the first pages uses the flag (the player and the settings
    // popup read it, and neither can open before the read is done).
    // Made inside the window it is shown in: putting a finished page into a window styles it
    // again, with everything inside it.
    QWidget* window = context ? context->mainWindow : nullptr;
    auto* app = new MyApp(window);
    root() = app;
    if (window) {
        if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) {
            // The window keeps its frame through the installation of the views.
            const QRect frame = mainWindow->geometry();
            mainWindow->setCentralWidget(app);
            mainWindow->setGeometry(frame);
        }
    }
    // 12. The playback flag.
    co_await SysSetting::init();
}

} // namespace orvan
