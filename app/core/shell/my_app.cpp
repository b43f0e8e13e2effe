#include "core/shell/my_app.h"

#include "core/base/app_context.h"
#include "core/base/app_shutdown.h"
#include "core/base/final_saves.h"
#include "core/base/log.h"
#include "core/base/root_services.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/base/window_size_manager.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_controller.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>

namespace orvan {

namespace {
// The start's last work: the local file server, once the media container's index is read. What
// the start's work allocated and freed again on its threads (the font list, the index, the
// database's first queries) stays with the allocator, page by page, unless it is given back.
QCoro::Task<void> startFileServer(RootServices* services) {
    co_await services->startFileServer();
    ::malloc_trim(0);
}

// Runs the work once the view has painted its first frame, or after the bound when it is never
// painted (a view that is not shown). Work that nothing on the first page waits for starts here:
// the credential store and the preference file answer slowly on some desktops (a session bus
// started on demand, a synchronous disk write), and the first frame must not wait for them.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget* view, std::function<void()> work, int boundMs)
        : QObject(view), view_(view), work_(std::move(work)) {
        // Every paint in the window, not only the view's own: a page that paints all of itself
        // opaquely covers the view, which then gets no paint event of its own.
        qApp->installEventFilter(this);
        QTimer::singleShot(boundMs, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // After this paint (of the view or of anything inside it) has reached the screen.
        if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == view_ || view_->isAncestorOf(static_cast<QWidget*>(watched)))) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    void fire() {
        if (!work_) return;
        auto work = std::move(work_);
        work_ = nullptr;
        qApp->removeEventFilter(this);
        work();
        deleteLater();
    }
    QWidget* view_; // the parent: this goes with it
    bool painted_ = false;
    std::function<void()> work_;
};
} // namespace

MyApp::MyApp(QWidget* parent, int startWorkBoundMs) : QWidget(parent) {
    setObjectName(QString::fromUtf8("myApp"));
    setAttribute(Qt::WA_StyledBackground, true);
    // 2-3. The two long-lived controllers.
    AppController* created = nullptr;
    if (!AppContext::instance().isRegistered(QString::fromUtf8("AppController"))) {
        created = new AppController;
        AppContext::instance().put(QString::fromUtf8("AppController"), created);
    }
    RootServices* services = RootServices::installed();
    if (!AppContext::instance().isRegistered(QString::fromUtf8("ResourceController")) && services)
        AppContext::instance().put(QString::fromUtf8("ResourceController"),
                                   services->createResourceController());
    QPointer<AppController> controller(created);
    new AfterFirstFrame(
        this,
        [controller] {
            // 1. Every launch begins signed out.
            spawn(PrefsManager::clearLeftOverSignIn(), QString::fromUtf8("启动时清除登录信息"));
            if (controller) spawn(controller->getVersion(), QString::fromUtf8("读取版本号"));
            // 4. The local file server serves stored media for the rest of the run.
            if (RootServices* services = RootServices::installed())
                spawn(startFileServer(services), QString::fromUtf8("启动本地文件服务"));
        },
        startWorkBoundMs);
    // 5. Window events.
    windowListener_ = WindowManager::addListener([this](const QString& event) { onWindowEvent(event); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    router_ = new Router(this);
    layout->addWidget(router_);
    router_->replaceAll(routes::login);
}

MyApp::~MyApp() {
    WindowManager::removeListener(windowListener_);
}

void MyApp::onWindowEvent(const QString& event) {
    if (event == QLatin1String("close"))
        spawn(onWindowClose(), QString::fromUtf8("窗口关闭"));
    else if (event == QLatin1String("maximize"))
        Log::debug(QString::fromUtf8("窗口最大化"));
    else if (event == QLatin1String("unmaximize"))
        Log::debug(QString::fromUtf8("窗口取消最大化"));
    else if (event == QLatin1String("minimize"))
        Log::debug(QString::fromUtf8("窗口最小化"));
}

std::vector<std::function<QCoro::Task<void>()>>& MyApp::quitSteps() {
    static std::vector<std::function<QCoro::Task<void>()>> steps;
    return steps;
}

QCoro::Task<void> MyApp::onWindowClose() {
    Log::info(QString::fromUtf8("处理窗体关闭事件..."));
    // What the open page still holds (the seconds of the file on screen, the words heard) is
    // stored first, while the user is signed in and the database is open.
    co_await FinalSaves::run();
    try {
        // The normal size and the maximised state: a window closed maximised opens maximised
        // and still un-maximises to the size it had.
        const WindowManager::Placement placement = co_await WindowManager::getPlacement();
        const QSize size = placement.normalSize;
        Log::info(QString::fromUtf8("保存窗口尺寸: %1 x %2").arg(size.width()).arg(size.height()));
        WindowSizeManager::saveWindowSizeSync(QSizeF(size), placement.maximized);
        Log::info(QString::fromUtf8("窗口尺寸保存完成"));
    } catch (...) {
        Log::error(QString::fromUtf8("保存窗口尺寸失败: ") +
                   GuardedScope::describe(std::current_exception()));
    }
    try {
        co_await PrefsManager::clearUserInfo();
    } catch (...) {
        Log::error(QString::fromUtf8("清理用户信息失败: ") +
                   GuardedScope::describe(std::current_exception()));
    }
    for (const auto& step : quitSteps()) {
        try {
            co_await step();
        } catch (...) {
            Log::error(QString::fromUtf8("退出步骤失败: ") +
                       GuardedScope::describe(std::current_exception()));
        }
    }
    // Threads, files and connections end here, within the host's bound, not in static destruction.
    co_await AppShutdown::run();
    try {
        co_await WindowManager::destroy();
    } catch (...) {
        Log::error(QString::fromUtf8("销毁窗口失败: ") + GuardedScope::describe(std::current_exception()));
    }
}

} // namespace orvan
