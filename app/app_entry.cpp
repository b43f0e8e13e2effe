// The library's one exported entry, called by the host program after it loaded libapp.so.
#include "account/account_module.h"
#include "account/check_update.h"
#include "catalogue/audio_play_page.h"
#include "catalogue/catalogue_module.h"
#include "catalogue/video_course_page.h"
#include "catalogue/video_play_page.h"
#include "core/base/app_context.h"
#include "core/base/app_shutdown.h"
#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/network_access.h"
#include "core/base/qt_translations.h"
#include "core/base/root_services.h"
#include "core/base/spawn.h"
#include "core/base/start_service.h"
#include "core/base/startup_tasks.h"
#include "core/base/window_size_manager.h"
#include "core/shell/app_startup.h"
#include "core/shell/my_app.h"
#include "core/shell/setting_actions.h"
#include "core/shell/shell_module.h"
#include "language/language_module.h"
#include "language/nlp_service.h"
#include "language/short_sentence_helper.h"
#include "language/words_couplet_helper.h"
#include "library/library_module.h"
#include "library/resource_controller.h"
#include "library/resource_index.h"
#include "player/player_page_factory.h"
#include "server/all3000_resource_download.h"
#include "server/oss_api.h"
#include "store/database_helper.h"
#include "store/local_file_server.h"
#include "store/sys_setting_api.h"
#include "store/virtual_file_system.h"
#include "wordstudy/word_study_module.h"

#include <QApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

using namespace orvan;

namespace orvan {
namespace {
// The local file server for the media container; started by the root screen without waiting.
QCoro::Task<void> startLocalFileServer() {
    co_await VirtualFileSystem::startHttpServer();
}

QCoro::Task<void> stopLocalFileServer() {
    // Joining the connection threads may take a moment: off the UI thread.
    QFuture<void> stopped = QtConcurrent::run(&LocalFileServer::stop);
    co_await stopped;
}

// What the root screen runs when the window closes, in this order: settings saved without
// waiting finish (bounded, the host ends the process 3 s after the close), the file server
// stops, the database worker drains and SQLite closes, the UI thread's network manager goes.
void installShutdownSteps(int pendingWritesBoundMs = 1500) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    AppShutdown::add(QStringLiteral("等待保存完成"), [pendingWritesBoundMs]() -> QCoro::Task<void> {
        co_await PendingWrites::drain(pendingWritesBoundMs);
    });
    AppShutdown::add(QStringLiteral("停止本地文件服务"), &stopLocalFileServer);
    AppShutdown::add(QStringLiteral("关闭数据库"), &DatabaseHelper::shutdown);
    AppShutdown::add(QStringLiteral("释放网络连接"), []() -> QCoro::Task<void> {
        NetworkAccess::releaseForThisThread();
        co_return;
    });
}
} // namespace

// What the root screen starts: the library's controller and the local file server.
class AppRootServices : public RootServices {
public:
    QObject* createResourceController() override { return new ResourceController; }
    QCoro::Task<void> startFileServer() override { co_await startLocalFileServer(); }
};

// The player pages that screens open without including their folders.
class AppPlayerPages : public PlayerPageFactory {
public:
    QWidget* createVideoPlayPage(VideoPlayPageArgs args) override {
        return new VideoPlayPage(std::move(args));
    }
    QWidget* createVideoCoursePage(VideoCoursePageArgs args) override {
        return new VideoCoursePage(std::move(args));
    }
    QWidget* createAudioPlayPage(AudioPlayPageArgs args) override {
        return new AudioPlayPage(std::move(args));
    }
};

// The start-up schedule's background work: word couplets, the analysis of subtitle lines, the
// phrase library and the built-in pack (an unfinished download continues).
class AppStartupTasks : public StartupTasks {
public:
    QCoro::Task<void> initializeWordsCouplet() override { co_await WordsCoupletHelper::initialize(); }
    QCoro::Task<void> analysisTick() override { co_await NlpService::start(); }
    QCoro::Task<void> initializeShortSentences() override { co_await ShortSentenceHelper::initialize(); }
    QCoro::Task<void> initializeAll3000() override { co_await All3000ResourceDownload::initialize(false); }
};

// The settings popup's items that live in other modules.
class AppSettingActions : public SettingActions {
public:
    QCoro::Task<void> checkUpdate() override { co_await AccountModule::settingsCheck(); }
    QCoro::Task<void> changePassword() override { co_await AccountModule::changePassword(); }
    QCoro::Task<bool> cancelAccount() override { co_return co_await AccountModule::cancelAccount(); }
    void clearCurrentFolder() override {
        if (auto* rc = AppContext::instance().find<ResourceController>(QStringLiteral("ResourceController")))
            rc->clearCurrentFolder();
    }
};

// Wires the pieces of higher layers into the core's start-up and root screen.
void installAppModules() {
    // Shell: home page, crash-log and error pages, toasts, start-up schedule, settings popup.
    ShellModule::install();
    AppStartup::steps().startSchedule = [] {
        static StartService* schedule = new StartService; // its timers live until the process ends
        return schedule->start();
    };
    static AppSettingActions settingActions;
    SettingActions::install(&settingActions);
    // End of shell wiring.
    static AppRootServices rootServices;
    RootServices::install(&rootServices);
    // libmpv is not checked at start-up: it is loaded when the first player opens, and a failure
    // there is reported as "初始化媒体库失败: " by that player.

    // Local database: the open starts without waiting; the playback flag is read from the settings table.
    AppStartup::steps().openDatabase = &DatabaseHelper::openForStartup;
    SysSetting::setBackend({&SysSettingApi::readAutoPlayAfter, &SysSettingApi::writeAutoPlayAfter});

    // Resource library: the first tab; it runs the silent update check after its first frame.
    LibraryModule::install();
    ResourceIndex::hooks().afterFirstFrame = [](QWidget* module) {
        CheckUpdate::runSilentCheckAfterFirstFrame(module);
    };
    // Learning catalogue: the "课件" tab.
    CatalogueModule::install();
    // Account pages: "/login", the version check of the settings popup, the forced update popup.
    AccountModule::install();
    // End of account wiring.
    installShutdownSteps();
    // Built-in 3000-word pack: the start-up schedule continues an unfinished download.
    static AppStartupTasks startupTasks;
    StartupTasks::install(&startupTasks);
    // End of built-in pack wiring.
    // Player pages: the catalogue, the reading lists and the personal pages open them.
    static AppPlayerPages playerPages;
    PlayerPageFactory::install(&playerPages);
    // Word study: the players' sentence steps close the translation panel.
    WordStudyModule::install();
    // Language processing: the analysis service ends with the program (a shutdown request, then
    // its process group); its scheduled work is in AppStartupTasks.
    LanguageModule::install();
    MyApp::quitSteps().push_back([] { return NlpService::instance().stopAtQuit(); });
    // End of language wiring.
    // Pronunciation downloads go into the media container.
    OSSApi::setMediaStore(OSSApi::containerMediaStore());
}
} // namespace orvan

extern "C" __attribute__((visibility("default"))) int orvan_app_main(HostContext* context) {
    if (!context || context->abiVersion != kHostAbiVersion) {
        Log::error(QStringLiteral("宿主程序与应用库版本不匹配"));
        return 1;
    }
    HostChannels::setRegistry(context->channels);
    if (context->hooks)
        context->hooks->uncaught = [](std::exception_ptr error) {
            GuardedScope::reportUncaught(error, QStringLiteral("事件循环"));
        };
    QtTranslations::install(); // Qt's own menus and dialogs in Chinese
    installAppModules();
    spawn(AppStartup::run(context), QStringLiteral("启动"));
    return 0;
}
