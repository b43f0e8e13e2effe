// Video views keep the display awake while shown: the host's screen-saver inhibition over D-Bus,
// counted over views, against a fake screen-saver service on a private test bus.
#include "fake_player.h"
#include "keep_awake.h"
#include "player/keep_awake.h"
#include "player/video_view.h"
#include "stderr_capture.h"
#include "test_async.h"
#include "test_platform.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    uint next = 100;
public Q_SLOTS:
    uint Inhibit(const QString& app, const QString&) {
        calls << QStringLiteral("Inhibit %1").arg(app);
        return ++next;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

} // namespace

class KeepAwakeTest : public QObject {
    Q_OBJECT
    QProcess bus_;
    QString address_;

private Q_SLOTS:
    void initTestCase() {
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        QVERIFY(bus_.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), 5000);
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
    }
    void cleanupTestCase() {
        bus_.kill();
        bus_.waitForFinished(2000);
    }

    void countedOverViews() {
        QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
        QVERIFY(service.isConnected());
        FakeScreenSaver saver;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        TestPlatform platform;
        auto inhibitor = std::make_shared<host::ScreenSaverInhibitor>(
            QDBusConnection::connectToBus(address_, QStringLiteral("client")));
        platform.registry().registerChannel(
            QStringLiteral("keep_awake"),
            [inhibitor](const QString& m, const QVariantList& a) { return inhibitor->call(m, a); });
        FakePlayer player;
        auto* one = new VideoView(&player);
        auto* two = new VideoView(&player, VideoView::Fit::Cover);
        // Shown and hidden as far as the widgets know, without putting windows on the screen.
        one->setAttribute(Qt::WA_DontShowOnScreen);
        two->setAttribute(Qt::WA_DontShowOnScreen);
        one->show();
        two->show();
        QTRY_COMPARE(saver.calls, QStringList{QStringLiteral("Inhibit OrvanEng")});
        QCOMPARE(KeepAwake::holders(), 2);
        one->hide();
        QTest::qWait(100); // no release within a while: the other view still holds it
        QCOMPARE(saver.calls.size(), 1);
        two->hide();
        QTRY_COMPARE(saver.calls.value(1), QStringLiteral("UnInhibit 101"));
        QTRY_VERIFY(!inhibitor->isHeld());
        // Shown again and then destroyed while shown: released with the new cookie.
        one->show();
        QTRY_COMPARE(saver.calls.value(2), QStringLiteral("Inhibit OrvanEng"));
        delete one;
        QTRY_COMPARE(saver.calls.value(3), QStringLiteral("UnInhibit 102"));
        delete two;
        QTest::qWait(100); // nothing more to the saver within a while
        QCOMPARE(saver.calls.size(), 4);
        QCOMPARE(KeepAwake::holders(), 0);
        service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    // Without a bus the plug-in does nothing and says so once.
    void noBus() {
        host::ScreenSaverInhibitor inhibitor(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
        StderrCapture capture;
        await(inhibitor.call(QStringLiteral("enable"), {true}));
        await(inhibitor.call(QStringLiteral("enable"), {false}));
        await(inhibitor.call(QStringLiteral("enable"), {true}));
        const QString log = capture.text();
        QCOMPARE(log.count(QStringLiteral("无法保持屏幕常亮")), 1);
        QVERIFY(!inhibitor.isHeld());
    }
};

QTEST_MAIN(KeepAwakeTest)
#include "test_keep_awake.moc"
