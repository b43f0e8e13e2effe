// Under a window manager: a player window minimised by the user lets the display sleep again
// (the keep-awake hold is released) and takes the hold back when it is restored.
#include "desktop_driver.h"
#include "fake_player.h"
#include "player/keep_awake.h"
#include "player/video_view.h"
#include "test_platform.h"

#include <QTest>
#include <QVBoxLayout>

using namespace orvan;
using namespace orvan::test;

// Puts a VideoView in a real window and has xdotool minimise and restore it under a running window
// manager. Each stage is checked from two sides: the number of holders KeepAwake counts, and the
// ordered calls that reached the registered keep_awake channel. The window manager must start
// before the test body runs, and the whole class is skipped when a needed program is absent.
class TestKeepAwakeWindow : public QObject {
    Q_OBJECT
    desktop::WindowManager wm_;

private Q_SLOTS:
    void initTestCase() {
        const QString missing = desktop::WindowManager::missing({QStringLiteral("xdotool")});
        if (!missing.isEmpty()) QSKIP(qPrintable(QStringLiteral("needs ") + missing));
        QVERIFY(wm_.start());
    }

    void minimisingReleasesAndRestoringRetakes() {
        TestPlatform platform;
        // Declared before the player and the window, so it outlives both: a call made while they
        // are torn down still has a list to append to.
        QStringList told; // what the host's keep-awake plug-in was asked, in order
        platform.registry().registerChannel(
            QStringLiteral("keep_awake"), [&told](const QString& method, const QVariantList& args) {
                told << method + QLatin1Char(' ') + args.value(0).toString();
                // The inner lambda captures nothing, so the coroutine does not depend on the
                // closure, which is gone after this statement.
                return []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
            });
        FakePlayer player;
        QWidget window;
        window.setWindowTitle(QStringLiteral("keep-awake-window"));
        window.resize(480, 320);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new VideoView(&player));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Comparing the whole list also fails on a repeated call, not just on an absent one.
        QTRY_COMPARE(told, QStringList{QStringLiteral("enable true")});
        QCOMPARE(KeepAwake::holders(), 1);

        const QString id = QString::number(window.winId());
        desktop::run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
        QTRY_VERIFY_WITH_TIMEOUT(window.isMinimized(), 30000);
        // The minimised state, the holder count and the channel's list are polled one after
        // another, so a failure shows which link of the chain did not follow.
        QTRY_COMPARE_WITH_TIMEOUT(KeepAwake::holders(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(
            told, (QStringList{QStringLiteral("enable true"), QStringLiteral("enable false")}), 30000);

        desktop::run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), id});
        QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(KeepAwake::holders(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(told,
                                  (QStringList{QStringLiteral("enable true"), QStringLiteral("enable false"),
                                               QStringLiteral("enable true")}),
                                  30000);
    }
};

QTEST_MAIN(TestKeepAwakeWindow)
#include "test_keep_awake_window.moc"
