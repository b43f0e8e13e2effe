// Whatever ends the session while a video plays on the player page keeps that file's learning
// time and heard words, under a virtual X server with a window manager: the first open (recorded
// frame by frame: the window never turns black while the first video view arrives), then a
// sign-out, Alt+F4 and the signal the session sends at log-out (SIGTERM), each while the page plays. The
// learning record is read from the program's database after each; the screenshots go to
// build/screenshots/session_end_*.png.
#include "desktop_driver.h"
#include "e2e_steps.h"
#include "stand_in_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace orvan::test;
using namespace orvan::test::desktop;
using namespace orvan::test::e2e;

namespace {

// Positions inside the 1280 x 720 window.
const QPoint kSettings(1121, 19);     // the title bar's settings button
const QPoint kSignOut(1088, 255);     // "退出登录" in the settings popup
const QPoint kContinueCard(798, 378); // "继续播放" on the last-learned card

void shot(const QString& name) {
    QVERIFY(desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR), QStringLiteral("session_end_") + name));
}

// The share of a frame's pixels that are black (every channel at most 8).
double blackShare(const QByteArray& rgb, qsizetype offset, int width, int height) {
    qint64 black = 0, total = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p =
                reinterpret_cast<const uchar*>(rgb.constData()) + offset + (qsizetype(y) * width + x) * 3;
            ++total;
            if (p[0] <= 8 && p[1] <= 8 && p[2] <= 8) ++black;
        }
    return total ? double(black) / double(total) : 0;
}

qint64 learnedSeconds(const QString& db) {
    return scalar(db, "SELECT COALESCE(SUM(learn_time), 0) FROM resource_learn_record").toLongLong();
}

} // namespace

class TestSessionEndE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theStudyTimeOutlivesTheSession() {
        const QString missing =
            desktop::WindowManager::missing({QStringLiteral("xdotool"), QStringLiteral("ffmpeg")});
        if (!missing.isEmpty()) QSKIP(qPrintable(QStringLiteral("needs ") + missing));
        desktop::WindowManager wm;
        QVERIFY(wm.start());
        QTemporaryDir media;
        QVERIFY(makeVideo(media.filePath(QStringLiteral("walk.mp4")), 40, QStringLiteral("640x360"), 25));
        QFile subtitles(media.filePath(QStringLiteral("walk.srt")));
        QVERIFY(subtitles.open(QIODevice::WriteOnly));
        QList<QPair<QByteArray, QByteArray>> lines;
        for (int i = 0; i < 20; ++i)
            lines.append({"word" + QByteArray::number(i), "词" + QByteArray::number(i)});
        subtitles.write(twoSecondCues(lines));
        subtitles.close();

        StandInServer server;
        installDefaultRoutes(server);
        QTemporaryDir docs;
        const QString db = docs.filePath(QStringLiteral("orvan_english_desktop/data/app.db"));
        auto app = std::make_unique<desktop::DesktopApp>();
        QByteArray allOutput;
        auto saveLog = [&] {
            QFile logFile(QStringLiteral(ORVAN_SCREENSHOT_DIR "/session_end.log"));
            logFile.open(QIODevice::WriteOnly);
            logFile.write(allOutput + (app ? app->output() : QByteArray()));
        };
        struct LogOnExit {
            std::function<void()> save;
            ~LogOnExit() { save(); }
        } logOnExit{saveLog};
        auto start = [&] {
            app = std::make_unique<desktop::DesktopApp>();
            app->start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), QString::fromStdString(server.baseUrl()),
                       docs.path());
            QVERIFY2(app->process.waitForStarted(10000), qPrintable(app->process.errorString()));
            QVERIFY2(app->waitForWindow(), app->failure().constData());
            QVERIFY2(app->waitForFirstFrame(), app->output().right(3000).constData());
        };
        auto output = [&]() -> const QByteArray& { return app->output(); };
        // Signs in on the sign-in page shown since `shownAfter` in the output (its first frame) and
        // waits for the home page that follows (made after "登录成功").
        auto signInAndWait = [&](qsizetype shownAfter) {
            QVERIFY2(
                waitFor([&] { return output().mid(shownAfter).contains("first-frame"); }, kProgramStartMs),
                output().right(2000).constData());
            const qsizetype before = output().size();
            signIn(windowId());
            QVERIFY2(waitFor([&] { return output().mid(before).contains("登录成功"); }, 20000),
                     output().right(2000).constData());
            QVERIFY2(waitForHome(windowId(), output), output().right(2000).constData());
        };
        // Waits until the page shows the n-th sentence after `from` in the output.
        auto waitSentences = [&](qsizetype from, int n) {
            return waitFor([&] { return output().mid(from).count("学习单词插入本地数据库成功") >= n; },
                           30000);
        };
        // Signs in, waits for the last-learned card to offer the file and continues it there until
        // three sentences were shown while it plays; `from` is where the program's output stood
        // before the click. The file resumes inside a cue, so the first two may be a moment apart;
        // the third comes a whole two-second cue after the second, so at least two seconds were
        // counted. Sentences are counted from the start of playback, which is what that reckoning
        // of played time rests on.
        auto continueFromCard = [&](qsizetype shownAfter, qsizetype& from) {
            signInAndWait(shownAfter);
            if (QTest::currentTestFailed()) return;
            const QByteArray card = QString::fromUtf8("上次学习的文件: walk").toUtf8();
            QVERIFY(waitFor([&] { return output().mid(shownAfter).contains(card); }, 20000));
            QVERIFY(waitForSettled(windowId()));
            from = output().size();
            clickAt(windowId(), kContinueCard);
            const QByteArray playing = QString::fromUtf8("播放状态: true").toUtf8();
            QVERIFY2(waitFor([&] { return output().mid(from).contains(playing); }, 30000),
                     output().right(3000).constData());
            QVERIFY2(waitSentences(output().indexOf(playing, from), 3), output().right(3000).constData());
        };
        auto noLostRecords = [&](const QByteArray& log) {
            QVERIFY2(!log.contains("用户ID为空"), log.right(3000).constData());
            // A write refused by the closed database (the closing itself is logged as "数据库已关闭").
            QVERIFY2(!log.contains("：数据库已关闭"), log.right(3000).constData());
        };

        // ---- Sign in, import, and open the file ----
        start();
        signInAndWait(0);
        if (QTest::currentTestFailed()) return;
        QVERIFY(importInto(
            windowId(), media.path(), {QStringLiteral("walk.mp4"), QStringLiteral("walk.srt")},
            QStringLiteral("Walk"), [](const QString&) {}, output));
        const QByteArray imported = QString::fromUtf8("资源文件添加完成").toUtf8();
        QVERIFY2(waitFor([&] { return output().contains(imported); }, 60000),
                 output().right(2000).constData());
        // The list has reloaded with the file.
        QVERIFY2(waitForFileList(windowId(), output, 1, output().indexOf(imported)),
                 output().right(2000).constData());
        const QRect frame = windowGeometry(windowId());
        QTemporaryDir frames;
        QProcess recorder;
        const QString raw = frames.filePath(QStringLiteral("first_open.rgb"));
        // Every frame of the window from before the open until thirty frames after the video
        // plays, a quarter of its size each way.
        const int width = frame.width() / 8 * 2, height = frame.height() / 8 * 2;
        const qsizetype frameSize = qsizetype(width) * height * 3;
        recorder.start(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("15"),
             QStringLiteral("-video_size"), QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()),
             QStringLiteral("-i"),
             qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(frame.x()).arg(frame.y()),
             QStringLiteral("-vf"), QStringLiteral("scale=%1:%2").arg(width).arg(height),
             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
             QStringLiteral("rgb24"), raw});
        QVERIFY(recorder.waitForStarted(10000));
        // The recorder's first frames show the list.
        QVERIFY(waitFor([&] { return QFileInfo(raw).size() >= frameSize * 3; }, 20000));
        const qsizetype beforeOpen = output().size();
        QVERIFY2(openFirstFile(output), output().right(3000).constData());
        const qint64 atPlay = QFileInfo(raw).size();
        QVERIFY(waitFor([&] { return QFileInfo(raw).size() >= atPlay + frameSize * 30; }, 30000));
        recorder.write("q");
        QVERIFY(recorder.waitForFinished(30000 * desktop::kWaitScale));
        QFile rgb(raw);
        QVERIFY(rgb.open(QIODevice::ReadOnly));
        const QByteArray frameBytes = rgb.readAll();
        QString shares;
        double worst = 0;
        for (qsizetype at = 0; at + frameSize <= frameBytes.size(); at += frameSize) {
            const double b = blackShare(frameBytes, at, width, height);
            shares += QString::number(int(b * 100)) + QLatin1Char(' ');
            worst = std::max(worst, b);
        }
        QVERIFY(frameBytes.size() >= frameSize * 10);
        QVERIFY2(worst <= 0.9,
                 qPrintable(QStringLiteral("a frame %1 % black; every frame's black share in %: %2")
                                .arg(worst * 100, 0, 'f', 1)
                                .arg(shares)));
        shot(QStringLiteral("01_playing.png"));

        // ---- Sign-out while it plays ----
        QVERIFY(waitSentences(beforeOpen, 2));
        const qsizetype beforeSettings = output().size();
        clickAt(windowId(), kSettings, 500);
        // The popup slides in: "退出登录" is clicked where it stands once it has arrived.
        QVERIFY2(waitFor([&] { return output().mid(beforeSettings).contains("弹出面板已就位"); }, 20000),
                 output().right(2000).constData());
        shot(QStringLiteral("02_settings.png"));
        const qsizetype beforeSignOut = output().size();
        clickAt(windowId(), kSignOut, 500);
        QVERIFY2(waitFor([&] { return output().mid(beforeSignOut).contains("结束前保存"); }, 20000),
                 output().right(2000).constData());
        QVERIFY(waitFor([&] { return learnedSeconds(db) >= 2; }, 20000));
        const qint64 afterSignOut = learnedSeconds(db);
        shot(QStringLiteral("03_signed_out.png"));
        noLostRecords(output().mid(beforeSignOut));

        // ---- Signed in again: the card continues it; Alt+F4 while it plays ----
        qsizetype beforeCard = 0;
        continueFromCard(beforeSignOut, beforeCard);
        if (QTest::currentTestFailed()) return;
        shot(QStringLiteral("04_playing_again.png"));
        desktop::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
        QVERIFY(app->process.waitForFinished(20000 * desktop::kWaitScale));
        QCOMPARE(app->process.exitStatus(), QProcess::NormalExit);
        const QByteArray closedLog = output().mid(beforeCard);
        allOutput += app->output();
        noLostRecords(closedLog);
        const qint64 afterClose = learnedSeconds(db);
        QVERIFY2(afterClose >= afterSignOut + 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(afterSignOut).arg(afterClose)));

        // ---- Started again: the record is there (the card offers the file); SIGTERM while it plays ----
        start();
        qsizetype beforeThird = 0;
        continueFromCard(0, beforeThird);
        if (QTest::currentTestFailed()) return;
        app->stop();
        QCOMPARE(app->process.exitStatus(), QProcess::NormalExit);
        noLostRecords(output().mid(beforeThird));
        QVERIFY(learnedSeconds(db) >= afterClose + 2);
        // The words heard were reported to the server when the session ended.
        QVERIFY(!server.requestsTo("/apic/play/log/add/word/log").empty());
    }
};

QTEST_MAIN(TestSessionEndE2e)
#include "test_session_end_e2e.moc"
