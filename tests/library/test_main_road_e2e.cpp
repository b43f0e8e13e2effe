// The main road of the program, end to end, under a virtual X server: sign in, import a generated
// 20-second video with a bilingual SRT of one short word per cue, open it from the list, show both
// lines (H), step to the next line (D), drag across the word to open the translation panel, close
// it, go back, switch tabs, and see the last-learned card on that file. Then close the window and
// check the learning record and the word-play report. Every wait is on a condition; the
// screenshots go to build/screenshots/main_road_*.png.
#include "desktop_driver.h"
#include "e2e_steps.h"
#include "stand_in_defaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan::test;
using namespace orvan::test::desktop;
using namespace orvan::test::e2e;

namespace {

// The cues: one word each, two seconds apart.
const QStringList kWords{QStringLiteral("apple"), QStringLiteral("river"), QStringLiteral("music"),
                         QStringLiteral("green"), QStringLiteral("house"), QStringLiteral("light"),
                         QStringLiteral("water"), QStringLiteral("bread"), QStringLiteral("chair"),
                         QStringLiteral("cloud")};
const QStringList kChinese{QString::fromUtf8("苹果"), QString::fromUtf8("河流"), QString::fromUtf8("音乐"),
                           QString::fromUtf8("绿色"), QString::fromUtf8("房子"), QString::fromUtf8("光"),
                           QString::fromUtf8("水"),   QString::fromUtf8("面包"), QString::fromUtf8("椅子"),
                           QString::fromUtf8("云")};

// Positions inside the 1280 x 720 window.
const QPoint kWordCentre(640, 535); // the English word of the subtitle line
const QPoint kBackButton(70, 158);  // "返回" of the player page
const QPoint kSecondTab(610, 74);   // another tab of the navigation
const QPoint kResourceTab(440, 74); // "资源"

void shot(const QString& name) {
    QVERIFY(desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR), QStringLiteral("main_road_") + name));
}

QByteArray srt() {
    QList<QPair<QByteArray, QByteArray>> lines;
    for (int i = 0; i < kWords.size(); ++i)
        lines.append({kWords[i].toUtf8(), kChinese[i].toUtf8()});
    return twoSecondCues(lines);
}

} // namespace

class TestMainRoadE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mainRoad() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        QTemporaryDir media;
        QVERIFY(
            makeVideo(media.filePath(QStringLiteral("road.mp4")), 20, QStringLiteral("640x360"), 25, true));
        QFile subtitles(media.filePath(QStringLiteral("road.srt")));
        QVERIFY(subtitles.open(QIODevice::WriteOnly));
        subtitles.write(srt());
        subtitles.close();

        StandInServer server;
        installDefaultRoutes(server);
        QTemporaryDir docs;
        desktop::DesktopApp app;
        // The program says when its first frame is painted (the sign-in page then takes input).
        qputenv("ORVAN_REPORT_FIRST_FRAME", "loginButton");
        app.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), QString::fromStdString(server.baseUrl()),
                  docs.path());
        QVERIFY2(app.process.waitForStarted(10000), qPrintable(app.process.errorString()));
        // The program's whole output is kept in a file however the test ends (DesktopApp).
        auto output = [&app]() -> const QByteArray& { return app.output(); };
        QVERIFY2(app.waitForWindow(), app.failure().constData());
        const QString window = windowId();
        // The sign-in page takes input once it has painted.
        QVERIFY2(app.waitForFirstFrame(), app.failure().constData());
        signIn(window);
        QVERIFY2(waitFor([&] { return output().contains("登录成功"); }, 20000), app.failure().constData());
        QVERIFY(waitFor([&] { return !server.requestsTo("/apic/sys/checkversion2").empty(); }, 20000));
        QVERIFY2(waitForHome(window, output), app.failure().constData());
        shot(QStringLiteral("01_library.png"));

        QVERIFY(importInto(
            window, media.path(), {QStringLiteral("road.mp4"), QStringLiteral("road.srt")},
            QStringLiteral("Road"), [](const QString& name) { shot(QStringLiteral("02_") + name); }, output));
        const QByteArray imported =
            QString::fromUtf8("资源文件添加完成: 1 个视频, 1 个字幕文件, 0 条提示").toUtf8();
        QVERIFY2(waitFor([&] { return output().contains(imported); }, 60000), app.failure().constData());
        shot(QStringLiteral("03_imported.png"));

        // Open it from the list (a double click on its row): the page plays it.
        QVERIFY2(openFirstFile(output), app.failure().constData());
        shot(QStringLiteral("04_playing_hidden_lines.png"));
        // Every key below waits for its effect, and a cue lasts two seconds: paused first, and the
        // sentence loop on before the step, so the line to select stays whatever the machine's load.
        const qsizetype beforeFirstPause = output().size();
        key(QStringLiteral("space"), 300);
        QVERIFY2(waitFor([&] { return output().mid(beforeFirstPause).contains("播放状态: false"); }, 30000),
                 app.failure().constData());

        // H: a new user starts with both lines hidden; now both show.
        const qsizetype beforeH = output().size();
        key(QStringLiteral("h"), 300);
        QVERIFY2(waitFor([&] { return output().mid(beforeH).contains("字幕模式: DialogItem(label: 双语"); },
                         30000),
                 app.failure().constData());
        shot(QStringLiteral("05_both_lines.png"));

        // W: the sentence loop; D: the next line, which then repeats until paused. Where the pause
        // above landed decides which line that is: the one whose words are recorded now.
        key(QStringLiteral("w"), 300);
        const qsizetype beforeD = output().size();
        key(QStringLiteral("d"), 300);
        QString word;
        QVERIFY2(waitFor(
                     [&] {
                         static const QRegularExpression shown(
                             QString::fromUtf8("句子\\[([a-z]+)\\]学习单词插入本地数据库成功"));
                         const QRegularExpressionMatch m =
                             shown.match(QString::fromUtf8(output().mid(beforeD)));
                         word = m.captured(1);
                         return m.hasMatch();
                     },
                     30000),
                 app.failure().constData());
        QVERIFY2(kWords.contains(word), qPrintable(word));
        shot(QStringLiteral("06_next_line.png"));
        // The line stays while the word is dragged over: a step taken while paused stays paused;
        // should it have played on, Space pauses it.
        const auto playingNow = [&] {
            const qsizetype at = output().lastIndexOf("播放状态: ");
            return at >= 0 && output().mid(at, 24).contains("true");
        };
        if (playingNow()) {
            const qsizetype beforePause = output().size();
            key(QStringLiteral("space"), 300);
            QVERIFY2(waitFor([&] { return output().mid(beforePause).contains("播放状态: false"); }, 30000),
                     app.failure().constData());
        }

        // Drag across the centre of the word: the translation panel opens with it.
        const qsizetype beforeDrag = output().size();
        // The window is made anew when the video view brings OpenGL into it: find it again.
        const QPoint wordCentre = windowOrigin(windowId()) + kWordCentre;
        desktop::run(QStringLiteral("xdotool"),
                     {QStringLiteral("mousemove"), QString::number(wordCentre.x() - 15),
                      QString::number(wordCentre.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int dx = -10; dx <= 15; dx += 5) {
            desktop::run(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QString::number(wordCentre.x() + dx),
                          QString::number(wordCentre.y())});
            QTest::qWait(60);
        }
        shot(QStringLiteral("07_dragging.png"));
        desktop::run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(waitFor([&] { return output().mid(beforeDrag).contains("内容验证通过"); }, 30000),
                 app.failure().constData());
        const QByteArray panelLine = output().mid(beforeDrag);
        QVERIFY2(panelLine.contains("-> " + word.toUtf8()), app.failure().constData());
        // Its sections have asked the server about the word.
        QVERIFY(waitFor([&] { return !server.requestsTo("/apic/sys/translate").empty(); }, 30000));
        QTest::qWait(500); // the answers painted
        shot(QStringLiteral("07_translation_panel.png"));

        // Esc closes the panel only (the program says so before anything else is clicked).
        const qsizetype beforeEscape = output().size();
        key(QStringLiteral("Escape"), 800);
        QVERIFY2(waitFor([&] { return output().mid(beforeEscape).contains("弹层关闭"); }, 20000),
                 app.failure().constData());
        shot(QStringLiteral("08_panel_closed.png"));

        // "返回", another tab and back to 资源: the last-learned card shows the file.
        const qsizetype beforeBack = output().size();
        clickAt(windowId(), kBackButton, 300);
        QVERIFY(waitFor([&] { return output().mid(beforeBack).contains("从详情返回列表"); }, 30000));
        shot(QStringLiteral("09_back_to_list.png"));
        clickAt(windowId(), kSecondTab, 2000);
        shot(QStringLiteral("10_other_tab.png"));
        const qsizetype beforeCard = output().size();
        clickAt(windowId(), kResourceTab, 300);
        QVERIFY2(waitFor([&] { return output().mid(beforeCard).contains("上次学习的文件: road"); }, 30000),
                 app.failure().constData());
        QTest::qWait(500); // the card's first paint
        shot(QStringLiteral("11_last_learned_card.png"));

        // Closing the window (the host closes it on SIGTERM) saves the learning time and reports
        // the word plays before the program ends.
        app.stop();
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
        const QString db = docs.filePath(QStringLiteral("orvan_english_desktop/data/app.db"));
        const QString learned = scalar(db, "SELECT SUM(learn_time) FROM resource_learn_record");
        QVERIFY2(learned.toLongLong() > 0, qPrintable(learned));
        QVERIFY(!server.requestsTo("/apic/play/log/add/word/log").empty());
        const std::string report = server.requestsTo("/apic/play/log/add/word/log").back().body;
        QVERIFY2(report.find(word.toStdString()) != std::string::npos, report.c_str());
        // Without a sound device the silent output is chosen once: no audio output fails per file.
        int failedOutputs = 0;
        for (const QByteArray& line : app.output().split('\n'))
            if (line.contains("[ao/") && !line.contains("[ao/null]")) ++failedOutputs;
        QCOMPARE(failedOutputs, 0);
    }
};

QTEST_MAIN(TestMainRoadE2e)
#include "test_main_road_e2e.moc"
