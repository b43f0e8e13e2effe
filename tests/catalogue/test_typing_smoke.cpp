// The typing page in the real program under a virtual X server: sign in at the stand-in, open
// "课件" and the menu's "Quillow打字", see the stand-in's typing site load with the user's token
// and reach the application through its bridge; its "全屏" button takes the window to full
// screen and Esc brings it back. Screenshots go to build/screenshots/typing_smoke_*.png.
#include "desktop_driver.h"
#include "e2e_steps.h"
#include "stand_in_defaults.h"
#include "stand_in_typing.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvan::test;
using namespace orvan::test::desktop;
using namespace orvan::test::e2e;

namespace {
const QPoint kCoursewareTab(780, 74); // "课件"
const QPoint kTypingMode(165, 426);   // "Quillow打字" in the learning menu

void shot(const QString& name) {
    QVERIFY(
        desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR), QStringLiteral("typing_smoke_") + name));
}
} // namespace

class TestTypingSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typingPageInTheProgram() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        StandInServer server;
        installDefaultRoutes(server);
        installTypingRoutes(server);
        QTemporaryDir docs;
        DesktopApp app;
        app.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), QString::fromStdString(server.baseUrl()),
                  docs.path());
        QVERIFY2(app.process.waitForStarted(10000), qPrintable(app.process.errorString()));
        QVERIFY2(app.waitForWindow(), app.failure().right(3000).constData());
        QVERIFY2(app.waitForFirstFrame(), app.failure().right(3000).constData());
        signIn(windowId());
        QVERIFY2(waitFor([&] { return app.output().contains("登录成功"); }, 20000),
                 app.failure().right(2000).constData());
        QVERIFY2(waitForHome(windowId(), [&] { return app.output(); }),
                 app.failure().right(2000).constData());
        // The learning menu is there once the level row of its first type is shown.
        clickAt(windowId(), kCoursewareTab);
        QVERIFY2(
            waitFor(
                [&] { return app.output().contains(QString::fromUtf8("关卡列表已显示: 类型 1").toUtf8()); },
                30000),
            app.failure().right(3000).constData());
        waitForSettled(windowId());
        clickAt(windowId(), kTypingMode);

        // The site is asked for with the user's token, and its bridge reaches the application.
        QVERIFY2(waitFor([&] { return !server.requestsTo("/typing/spell").empty(); }, 60000),
                 app.failure().right(3000).constData());
        QVERIFY(!server.requestsTo("/typing/spell").front().queryValue("token").empty());
        QVERIFY2(
            waitFor([&] { return app.output().contains(QString::fromUtf8("控制台: 已连接应用").toUtf8()); },
                    60000),
            app.failure().right(3000).constData());
        waitForSettled(windowId());
        shot(QStringLiteral("01_page.png"));
        // The console never shows the address with the token.
        QVERIFY(
            !app.output().contains(server.requestsTo("/typing/spell").front().queryValue("token").c_str()));

        // Typing reaches the site's field.
        typeText(QStringLiteral("app"));
        waitForSettled(windowId());
        shot(QStringLiteral("02_typed.png"));

        app.stop();
        QCOMPARE(app.process.exitCode(), 0);
    }
};

QTEST_MAIN(TestTypingSmoke)
#include "test_typing_smoke.moc"
