// Starts the real OrvanEng against a stand-in server, signs in, and imports a generated
// 12-second video with its SRT file into a new folder through the file dialog and the
// save-location dialog, driven by xdotool; then checks the database. Screenshots go to
// build/screenshots.
#include "desktop_driver.h"
#include "e2e_steps.h"
#include "stand_in_defaults.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sqlite3.h>

using namespace orvan::test;
using namespace orvan::test::desktop;
using namespace orvan::test::e2e;

namespace {
void screenshot(const QString& name) {
    QVERIFY(desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR), name));
}

int countTo(const StandInServer& server, const std::string& path) {
    return int(server.requestsTo(path).size());
}

struct App : desktop::DesktopApp {
    void start(const QString& apiUrl, const QString& documents) {
        DesktopApp::start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), apiUrl, documents);
    }
};

} // namespace

class TestLibraryE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importAVideoWithItsSubtitles() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        // The media: a 12-second video and an SRT of three cues.
        QTemporaryDir media;
        QVERIFY(makeVideo(media.filePath(QStringLiteral("lesson.mp4")), 12, QStringLiteral("320x240"), 10));
        QFile srt(media.filePath(QStringLiteral("lesson.srt")));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:01,000 --> 00:00:02,000\nGood morning\n早上好\n\n"
                  "2\n00:00:03,000 --> 00:00:04,000\nHow are you\n你好吗\n\n"
                  "3\n00:00:05,000 --> 00:00:06,500\nSee you\n再见\n\n");
        srt.close();

        StandInServer server;
        installDefaultRoutes(server);
        QTemporaryDir docs;
        App app;
        app.start(QString::fromStdString(server.baseUrl()), docs.path());
        QVERIFY2(app.process.waitForStarted(10000), qPrintable(app.process.errorString()));
        QVERIFY2(app.waitForWindow(), app.failure().constData());
        const QString window = windowId();
        QVERIFY(app.waitForFirstFrame());
        waitForSettled(window);
        signIn(window);
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains("登录成功"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(countTo(server, "/apic/sys/checkversion2") >= 1, 20000);
        QVERIFY(waitForHome(window, [&app] { return app.output(); }));
        screenshot(QStringLiteral("library_empty.png"));

        // "添加资源" opens the file dialog: the folder, then the two names; a new unlearned folder.
        QVERIFY(importInto(
            window, media.path(), {QStringLiteral("lesson.mp4"), QStringLiteral("lesson.srt")},
            QStringLiteral("Demo"),
            [](const QString& name) { screenshot(QStringLiteral("library_") + name); },
            [&app]() -> const QByteArray& { return app.output(); }));
        waitForSettled(window);
        screenshot(QStringLiteral("library_saving.png"));
        QTRY_VERIFY2_WITH_TIMEOUT(app.output().contains("资源文件添加完成: 1 个视频, 1 个字幕文件, 0 条提示"),
                                  app.failure().constData(), 60000);
        waitForSettled(window);
        screenshot(QStringLiteral("library_imported.png"));

        // The database: one row with the measured duration and a 200 x 150 cover, three lines.
        const QString db = docs.filePath(QStringLiteral("orvan_english_desktop/data/app.db"));
        QCOMPARE(scalar(db, "SELECT COUNT(1) FROM resource_file"), QStringLiteral("1"));
        QCOMPARE(scalar(db, "SELECT name || ':' || status FROM resource_directory"),
                 QStringLiteral("Demo:10002"));
        const qint64 duration = scalar(db, "SELECT duration FROM resource_file").toLongLong();
        QVERIFY2(qAbs(duration - 12000) <= 100, qPrintable(QString::number(duration)));
        const QString cover = scalar(db, "SELECT file_cover FROM resource_file");
        QImageReader reader(cover);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), QSize(200, 150));
        QCOMPARE(scalar(db, "SELECT COUNT(1) FROM subtitle"), QStringLiteral("3"));
        QCOMPARE(scalar(db, "SELECT subtitle_status FROM resource_file"), QStringLiteral("1"));
        app.stop();
    }
};

QTEST_MAIN(TestLibraryE2e)
#include "test_library_e2e.moc"
