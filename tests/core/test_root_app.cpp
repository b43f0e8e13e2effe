#include "core/base/app_context.h"
#include "core/base/app_exception.h"
#include "core/base/app_shutdown.h"
#include "core/base/crash_handler.h"
#include "core/base/event_bus.h"
#include "core/base/final_saves.h"
#include "core/base/log.h"
#include "core/base/root_services.h"
#include "core/base/window_manager.h"
#include "core/base/window_size_manager.h"
#include "core/kit/form_keys.h"
#include "core/kit/page_keys.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_controller.h"
#include "core/shell/app_setting.h"
#include "core/shell/key_handler.h"
#include "core/shell/my_app.h"
#include "core/shell/router.h"
#include "library/resource_controller.h"
#include "stderr_capture.h"
#include "test_async.h"
#include "test_platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace orvan;
using orvan::test::await;
using orvan::test::StderrCapture;
using orvan::test::TestPlatform;

namespace {
// Joins the bytes of the files below dir, subfolders included, with nothing between them, which is
// enough for a substring search. A file that cannot be opened adds nothing, and a folder without
// files gives an empty array.
QByteArray readAllFilesUnder(const QString& dir) {
    QByteArray all;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}

// The library's controller, as the composition root provides it; no file server.
struct TestRootServices : RootServices {
    QObject* createResourceController() override { return new ResourceController; }
    // A bare co_return finishes the task without suspending, so whoever awaits it goes straight
    // on.
    QCoro::Task<void> startFileServer() override { co_return; }
};

// Every route as a bare page: these tests are about the root, not the pages.
void registerTestRoutes() {
    // The builder ignores the arguments and makes a new widget per call, so two visits to a route
    // have two distinct pages.
    for (const QString& route : {routes::home, routes::login, routes::registerPage, routes::forgetPassword,
                                 routes::crashLogs, routes::error})
        Router::registerRoute(route, [](const QVariantMap&) -> QWidget* { return new QWidget; });
    // Static because install is handed its address: a local object would be gone when a later case
    // builds its root.
    static TestRootServices services;
    RootServices::install(&services);
}
} // namespace

class TestRootApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before the first case, so the routes are known to every Router made
    // below.
    void initTestCase() { registerTestRoutes(); }

    void errorRouteMessage_data() {
        // The rows fix the order of precedence: the message passed with the navigation, then the
        // one of the route already shown, then a fixed text.
        QTest::addColumn<QVariantMap>("navigation");
        QTest::addColumn<QVariantMap>("current");
        QTest::addColumn<QString>("shown");
        const QString m = QStringLiteral("message");
        // Both maps carry a message here, so the row fails if the current route's older one wins.
        QTest::newRow("navigation") << QVariantMap{{m, QStringLiteral("服务维护中")}}
                                    << QVariantMap{{m, QStringLiteral("旧")}} << QStringLiteral("服务维护中");
        QTest::newRow("current route")
            << QVariantMap{} << QVariantMap{{m, QStringLiteral("旧")}} << QStringLiteral("旧");
        QTest::newRow("none") << QVariantMap{} << QVariantMap{} << QStringLiteral("未知错误");
    }
    void errorRouteMessage() {
        QFETCH(QVariantMap, navigation);
        QFETCH(QVariantMap, current);
        QFETCH(QString, shown);
        QCOMPARE(Router::errorMessage(navigation, current), shown);
        Router router;
        router.replaceAll(routes::error, navigation);
        QCOMPARE(router.currentRoute(), routes::error);
        // The router is new and had no earlier route, so the current column plays no part here. In
        // the "current route" row navigation is empty, and the stored message is therefore the
        // fixed text although errorMessage gave 旧.
        QCOMPARE(router.currentArguments().value(QStringLiteral("message")).toString(),
                 navigation.isEmpty() ? QStringLiteral("未知错误") : shown);
    }

    void replaceAllDropsThePreviousPage() {
        Router router;
        router.replaceAll(routes::login);
        QPointer<QWidget> first = router.currentPage();
        router.replaceAll(routes::home);
        // The QPointer turns null when the page is destroyed. Polling runs the event loop, so a
        // deletion that is deferred to it counts as well.
        QTRY_VERIFY(!first);
        QCOMPARE(router.currentRoute(), routes::home);
    }

    // Calls the handler directly with hand-made events. Its result is the verdict on the key: true
    // means consumed, false means the key goes on to the widget. The events themselves are not
    // delivered to a and b.
    void tabIsConsumedOtherKeysGoOn() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* a = new QLineEdit(&window);
        auto* b = new QLineEdit(&window);
        layout->addWidget(a);
        layout->addWidget(b);
        window.show();
        a->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<int> heard;
        // Releases are left out, so one press adds one entry. The closure writes to heard by
        // reference, and heard is declared first so that it outlives the subscription.
        auto sub = eventBus().listen(events::keyMappingListening, [&](const KeyEventData& k) {
            if (k.pressed) heard << k.key;
        });
        // The handler the host calls for every key before any widget.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QVERIFY(KeyHandler::hardwareKeyEventHandler(a, &tab));
        QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(KeyHandler::hardwareKeyEventHandler(a, &backtab));
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QVERIFY(!KeyHandler::hardwareKeyEventHandler(a, &space));
        // Compares the whole list, so it also shows that the Tab and Backtab sent before the space
        // were not heard.
        QTRY_COMPARE(heard, QList<int>{Qt::Key_Space});
        QVERIFY(a->hasFocus());
        // In a page's walk, Tab and Shift+Tab go on to the field, which moves between the stops.
        PageKeys::install(&window);
        PageKeys::addField(a);
        PageKeys::addField(b);
        QVERIFY(!KeyHandler::hardwareKeyEventHandler(a, &tab));
        QVERIFY(!KeyHandler::hardwareKeyEventHandler(b, &backtab));
        QVERIFY(KeyHandler::hardwareKeyEventHandler(&window, &tab)); // not a field: still consumed
        QCOMPARE(heard, QList<int>{Qt::Key_Space}); // Tab is never forwarded to key listeners
    }

    // Starts with what an earlier run could leave behind: a token in the secure store and a user
    // record in the preferences. The root must open on the login page and clear both.
    void rootStartsSignedOutAndRegistersControllers() {
        TestPlatform p;
        p.secure[PrefsManager::key(QStringLiteral("UserToken"))] = QStringLiteral("left-over");
        p.preferences[PrefsManager::key(QStringLiteral("UserInfo"))] =
            QStringLiteral(R"({"user":{"id":"1"},"roles":[]})");
        MyApp app;
        QCOMPARE(app.router()->currentRoute(), routes::login);
        QTRY_VERIFY(!p.secure.count(PrefsManager::key(QStringLiteral("UserToken"))));
        // Checked without waiting, so the user record has to be gone by the time the token is.
        QVERIFY(!p.preferences.count(PrefsManager::key(QStringLiteral("UserInfo"))));
        QVERIFY(AppController::app());
        QCOMPARE(AppController::app()->currentTab(), AppPage::resource);
        QTRY_COMPARE(AppController::app()->version(), QStringLiteral("1.0.0"));
        QVERIFY(AppContext::instance().find<ResourceController>(QStringLiteral("ResourceController")));
    }

    void startWorkWaitsForTheFirstFrame() {
        TestPlatform p;
        p.secure[PrefsManager::key(QStringLiteral("UserToken"))] = QStringLiteral("left-over");
        p.preferences[PrefsManager::key(QStringLiteral("UserTokenStored"))] = true;
        QWidget window;
        window.resize(400, 300);
        // The window is the parent and deletes the app. The platform is declared before the
        // window, so it is still there while the app is torn down.
        MyApp* app = new MyApp(&window, 60000);
        // Gives work that was merely queued a chance to run; without this the two checks below
        // would pass even if the start did not wait for a paint.
        QCoreApplication::processEvents();
        // Not painted yet: nothing of the start work has run.
        QVERIFY(!p.secureCalls.contains(QStringLiteral("delete ") +
                                        PrefsManager::key(QStringLiteral("UserToken"))));
        // The call record above shows that no delete was tried, this that the value is still in
        // place.
        QVERIFY(p.secure.count(PrefsManager::key(QStringLiteral("UserToken"))));
        // No layout sizes the app inside the window, so it gets its size by hand before the window
        // shows and paints it.
        app->resize(window.size());
        window.show();
        QTRY_VERIFY(!p.secure.count(PrefsManager::key(QStringLiteral("UserToken"))));
    }

    void closingSavesSizeAndSignsOut_data() {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("normal window") << false;
        QTest::newRow("maximised window") << true;
    }
    // Closing is followed through to the next start: the token must be gone when the window is
    // destroyed, and the saved size and state must come back from a new load.
    void closingSavesSizeAndSignsOut() {
        QFETCH(bool, maximized);
        TestPlatform p;
        await(WindowSizeManager::loadWindowSize()); // remembers the folder, as start-up does
        // A sign-in an earlier run left: the start work signs it out, the mark goes last.
        p.preferences[PrefsManager::key(QStringLiteral("UserTokenStored"))] = true;
        MyApp app;
        // The start work has to be over before the test stores its own token below. Otherwise that
        // sign-out could delete it, and the check after closing would pass without closing having
        // done anything.
        QTRY_VERIFY(!p.preferences.count(PrefsManager::key(QStringLiteral("UserTokenStored"))));
        QVERIFY(p.secureCalls.contains(QStringLiteral("delete ") +
                                       PrefsManager::key(QStringLiteral("UserToken"))));
        p.secure[PrefsManager::key(QStringLiteral("UserToken"))] = QStringLiteral("signed-in");
        p.windowSize = QSize(1440, 900); // the normal size, also while maximised
        if (maximized) await(WindowManager::maximize());
        p.emitWindowEvent(QStringLiteral("close"));
        // The token is checked right after this without polling, so the sign-out must be complete
        // before the window is destroyed.
        QTRY_VERIFY(p.destroyed);
        QVERIFY(!p.secure.count(PrefsManager::key(QStringLiteral("UserToken"))));
        // The next start: the normal size, and maximised again when it closed maximised.
        QCOMPARE(*await(WindowSizeManager::loadWindowSize()), QSizeF(1440, 900));
        // Reports what the load just above found, so the two lines must stay in this order.
        QCOMPARE(WindowSizeManager::loadedMaximized(), maximized);
    }

    // Whatever ends the session runs the open page's final save first: its writes still find the
    // signed-in user, and only then is the user removed.
    void theSessionsEndRunsTheFinalSaveWhileSignedIn_data() {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("window closed") << false;
        QTest::newRow("signed out") << true;
    }
    void theSessionsEndRunsTheFinalSaveWhileSignedIn() {
        QFETCH(bool, signOut);
        TestPlatform p;
        // A sign-in an earlier run left: the start work signs it out, the mark goes last.
        p.preferences[PrefsManager::key(QStringLiteral("UserTokenStored"))] = true;
        MyApp app;
        QTRY_VERIFY(!p.preferences.count(PrefsManager::key(QStringLiteral("UserTokenStored"))));
        QVERIFY(p.secureCalls.contains(QStringLiteral("delete ") +
                                       PrefsManager::key(QStringLiteral("UserToken"))));
        // The user record sits one level down, at user.user. Its id 9 is what the final save has
        // to read back.
        await(PrefsManager::setUser(ResponseModel::fromJson(json::parse(
            R"({"user":{"user":{"id":"9","phone":"13800000000"},"roles":[]},"token":{"access_token":"t"}})"))));
        // Stays empty if the save does not run or finds nobody signed in, so the later comparison
        // with 9 catches both.
        std::optional<QString> seenUser;
        int saves = 0;
        auto registration = FinalSaves::add(QStringLiteral("测试页"), [&] {
            ++saves;
            // The coroutine captures nothing and gets the address as a parameter. Parameters are
            // kept in the coroutine's frame, while captures live in the closure, a temporary that
            // is gone when the coroutine resumes.
            spawnWrite(
                [](std::optional<QString>* seen) -> QCoro::Task<void> {
                    *seen = co_await PrefsManager::getUserId();
                }(&seenUser),
                QStringLiteral("测试保存"));
        });
        if (signOut)
            await(AppSetting::signOut());
        else
            p.emitWindowEvent(QStringLiteral("close"));
        // Once the token is gone the save must already have run and finished its read, since the
        // checks below do not wait.
        QTRY_VERIFY(!p.secure.count(PrefsManager::key(QStringLiteral("UserToken"))));
        QCOMPARE(saves, 1);
        QCOMPARE(seenUser, std::optional<QString>(QStringLiteral("9")));
        QVERIFY(!registration.active()); // spent: the page stores nothing more when it closes
        // Signing out leaves the window open, so its destruction is expected for the close row
        // alone.
        if (!signOut) QTRY_VERIFY(p.destroyed);
    }

    void tokenAndPasswordNeverPrinted() {
        TestPlatform p;
        CrashHandler::resetForTest();
        const QString token = QStringLiteral("eyJ0eXAiOiJKV1Qi.secret-token-77");
        const QString password = QStringLiteral("P@ssw0rd-secret");
        // Starts before the sign-in, so that output from storing the token and the password is
        // searched too.
        StderrCapture capture;
        // Sign a fake user in: user record, token and remembered password are stored.
        await(PrefsManager::setUser(ResponseModel::fromJson(json::parse(
            QStringLiteral(
                R"({"user":{"user":{"id":"9","phone":"13800000000"},"roles":[]},"token":{"access_token":"%1"}})")
                .arg(token)
                .toStdString()))));
        await(PrefsManager::setPassWord(password));
        // Work that mentions them fails and is logged and recorded.
        Log::info(QStringLiteral("打开 https://typing.example/spell?token=%1&isDarkMode=true").arg(token));
        Log::error(QStringLiteral("请求失败 Authorization: Bearer %1").arg(token));
        // std::current_exception gives a null pointer outside a handler, so the failure is really
        // thrown and caught.
        try {
            throw std::runtime_error(
                QStringLiteral("登录失败 password=%1 token %2").arg(password, token).toStdString());
        } catch (...) {
            AppException::handle(std::current_exception());
        }
        // And out again.
        await(PrefsManager::clearUserInfo());
        // The crash record may be written later than handle returns. Without this wait the file
        // search could run before there is a record to search.
        QTRY_VERIFY(QDir(p.dataDir() + QStringLiteral("/crash_logs")).entryList(QDir::Files).size() >= 1);
        QTest::qWait(50); // late console lines would come within a while
        const QByteArray console = capture.text().toUtf8();
        const QByteArray files = readAllFilesUnder(p.dataDir());
        QVERIFY(console.contains("请求失败")); // the capture works
        for (const QString& secret : {token, password}) {
            QVERIFY2(!console.contains(secret.toUtf8()), "secret printed to the console");
            QVERIFY2(!files.contains(secret.toUtf8()), "secret written to a file");
        }
    }
};

QTEST_MAIN(TestRootApp)
#include "test_root_app.moc"
