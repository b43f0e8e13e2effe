// The learning catalogue end to end, with the real program under a virtual X server and the
// stand-in server's catalogue: sign in, open the "课件" tab, choose 三千词 and a folder of the
// current level, open its first video (the 75-second clip the learner stopped at 62 s before, as
// the stand-in was told by an earlier report of the same account: the resume offer),
// take the offer, see it play with a subtitle line, press L for the next video, go back and see
// that video's card marked; then a course video from 视频课; then close the window while a video
// plays and see its seconds reported. Every wait is on a condition; the screenshots go to
// build/screenshots/catalogue_e2e_*.png.
#include "desktop_driver.h"
#include "e2e_steps.h"
#include "stand_in_catalogue.h"
#include "stand_in_local_default.h"
#include "stand_in_media.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <functional>

using namespace orvan::test;
using namespace orvan::test::desktop;
using namespace orvan::test::e2e;

namespace {

// Positions inside the 1280 x 720 window.
const QPoint kCoursewareTab(780, 74);     // "课件"
const QPoint kWordsMode(165, 171);        // "三千词" in the learning menu
const QPoint kCoursesMode(165, 511);      // "视频课"
const QPoint kFirstFolderEntry(518, 515); // "问候与介绍" on the current level card
const QPoint kFirstVideoCard(458, 330);   // the first card of the video grid
const QPoint kSecondVideoCard(696, 330);
const QPoint kPlayerBack(400, 149);      // "返回上一级" of the player pages
const QPoint kFirstCourseCard(456, 253); // the first video of the first course category

// A video opened over the stand-in's HTTP until it plays: the sanitizer build of the program on a
// loaded machine has taken over 30 s from the page's details to the engine's load.
constexpr int kOpenMs = 120000;

void shot(const QString& name) {
    QVERIFY(
        desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR), QStringLiteral("catalogue_e2e_") + name));
}

// The play logs the stand-in received for a video, in order.
std::vector<RecordedRequest> playLogsOf(StandInServer& server, const std::string& frid) {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : server.requestsTo("/apic/play/log/add"))
        if (r.queryValue("frid") == frid) out.push_back(r);
    return out;
}

} // namespace

class TestCatalogueE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogueRoad() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        StandInServer server;
        // As the run command serves it: the catalogue with its covers, clips and subtitle files.
        for (const std::string& missing : installLocalDefaultRoutes(server))
            qWarning("%s", missing.c_str());
        // The stand-in makes its media beside the serving; this road plays them at once, so it
        // waits until they are made (a player waiting on a file being made would outlast a wait).
        QVERIFY(StandInMedia::prepare(StandInMedia::cacheDir()));
        // Earlier, the account watched the first video of "问候与介绍" to 62 s: signed in and
        // reported as the program does. The stand-in shows no learning the account did not do.
        {
            httplib::Client earlier("127.0.0.1", server.port());
            const std::string digest =
                QCryptographicHash::hash(kPassword.toUtf8(), QCryptographicHash::Md5).toHex().toStdString();
            const auto signedIn = earlier.Get(
                "/apic/user/loginpass?globeCode=86&phone=" + kPhone.toStdString() + "&password=" + digest);
            QVERIFY(signedIn && signedIn->status == 200);
            const std::string token = QJsonDocument::fromJson(QByteArray::fromStdString(signedIn->body))
                                          .object()[QStringLiteral("token")][QStringLiteral("access_token")]
                                          .toString()
                                          .toStdString();
            const auto reported =
                earlier.Get("/apic/play/log/add?frid=" + StandInCatalogue::videoId("1001-1", 1) +
                                "&learningTime=62&type=1&lastTime=62&isFinish=false",
                            httplib::Headers{{"Authorization", "Bearer " + token}});
            QVERIFY(reported && reported->status == 200);
        }
        QTemporaryDir docs;
        desktop::DesktopApp app;
        app.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), QString::fromStdString(server.baseUrl()),
                  docs.path(), QString::fromStdString(server.baseUrl() + "/oss/"));
        QVERIFY2(app.process.waitForStarted(10000), qPrintable(app.process.errorString()));
        auto output = [&app]() -> const QByteArray& { return app.output(); };
        auto saveLog = [&app] {
            QFile logFile(QStringLiteral(ORVAN_SCREENSHOT_DIR "/catalogue_e2e.log"));
            logFile.open(QIODevice::WriteOnly);
            logFile.write(app.output());
        };
        struct LogOnExit {
            std::function<void()> save;
            ~LogOnExit() { save(); }
        } logOnExit{saveLog};
        QVERIFY2(app.waitForWindow(), output().right(3000).constData());
        QVERIFY2(app.waitForFirstFrame(), output().right(3000).constData());
        signIn(windowId());
        QVERIFY2(waitFor([&] { return output().contains("登录成功"); }, 20000),
                 output().right(2000).constData());
        QVERIFY(waitFor([&] { return !server.requestsTo("/apic/sys/checkversion2").empty(); }, 20000));
        QVERIFY2(waitForHome(windowId(), output), output().right(2000).constData());

        // 课件: the learning menu with 三千词 chosen and its level row.
        // The level row is shown with its current card once the program says so.
        const QByteArray levelsShown = QString::fromUtf8("关卡列表已显示: 类型 1").toUtf8();
        clickAt(windowId(), kCoursewareTab);
        QVERIFY2(waitFor([&] { return output().count(levelsShown) >= 1; }, 30000),
                 output().right(3000).constData());
        waitForSettled(windowId());
        shot(QStringLiteral("01_levels.png"));

        // 视频课: a course video plays on the course page; back to the course list. The course
        // list asks for its categories, then for the first one's videos: a card is clicked once the
        // program says the videos are shown.
        const auto saidSince = [&](qsizetype from, const char* text) {
            return output().mid(from).contains(QByteArray(text));
        };
        qsizetype mark = output().size();
        clickAt(windowId(), kCoursesMode);
        QVERIFY2(waitFor([&] { return saidSince(mark, "视频课列表已显示"); }, 30000),
                 output().right(3000).constData());
        QVERIFY(!server.requestsTo("/apic/resource/classroom").empty());
        waitForSettled(windowId());
        shot(QStringLiteral("02_courses.png"));
        mark = output().size();
        clickAt(windowId(), kFirstCourseCard);
        QVERIFY2(waitFor([&] { return output().mid(mark).contains("课程视频播放: true"); }, kOpenMs),
                 output().right(3000).constData());
        shot(QStringLiteral("03_course_page.png"));
        clickAt(windowId(), kPlayerBack);
        waitForSettled(windowId());

        // 三千词, the level's first folder, its first video: the 75-second clip stopped at 62 s.
        clickAt(windowId(), kWordsMode);
        QVERIFY2(waitFor([&] { return output().count(levelsShown) >= 2; }, 30000),
                 output().right(3000).constData());
        waitForSettled(windowId());
        const std::string folder = "1001-1";
        mark = output().size();
        clickAt(windowId(), kFirstFolderEntry);
        const auto listsOf = [&] {
            int n = 0;
            for (const RecordedRequest& r : server.requestsTo("/apic/resource/resourcelist"))
                n += r.queryValue("fileId") == folder ? 1 : 0;
            return n;
        };
        // The grid is clicked once the program says it shows the folder's videos.
        QVERIFY2(waitFor([&] { return saidSince(mark, "视频列表已显示"); }, 30000),
                 output().right(3000).constData());
        QVERIFY(listsOf() >= 1);
        waitForSettled(windowId());
        shot(QStringLiteral("04_videos.png"));
        const std::string first = StandInCatalogue::videoId(folder, 1);
        const std::string second = StandInCatalogue::videoId(folder, 2);
        mark = output().size();
        clickAt(windowId(), kFirstVideoCard, 300);
        QVERIFY2(waitFor([&] { return output().mid(mark).contains("继续播放提示: 62 秒"); }, kOpenMs),
                 output().right(3000).constData());
        shot(QStringLiteral("05_resume_offer.png"));
        QVERIFY(waitFor([&] { return output().mid(mark).contains("播放状态: true"); }, kOpenMs));
        // A subtitle line of the clip has shown (its words are recorded as it shows).
        QVERIFY2(waitFor([&] { return output().mid(mark).contains("学习单词插入本地数据库成功"); }, 30000),
                 output().right(3000).constData());
        shot(QStringLiteral("06_playing.png"));

        // L: the next video; the first one's seconds are reported under its id. Before its request
        // the switch reports those seconds and reads the page's settings, which on a loaded machine
        // took over 20 s while the start's import of the word packages ran.
        mark = output().size();
        key(QStringLiteral("l"), 300);
        QVERIFY2(waitFor(
                     [&] {
                         for (const RecordedRequest& r : server.requestsTo("/apic/resource/resourcedetails"))
                             if (r.queryValue("frid") == second) return true;
                         return false;
                     },
                     kOpenMs),
                 output().right(3000).constData());
        QVERIFY2(waitFor([&] { return !playLogsOf(server, first).empty(); }, 20000),
                 output().right(3000).constData());
        QVERIFY(waitFor([&] { return output().mid(mark).contains("播放状态: true"); }, kOpenMs));
        shot(QStringLiteral("07_next_video.png"));

        // Back: the list loads again and marks the video reported last.
        const int listsBefore = listsOf();
        mark = output().size();
        clickAt(windowId(), kPlayerBack, 300);
        QVERIFY2(waitFor([&] { return saidSince(mark, "视频列表已显示"); }, 30000),
                 output().right(3000).constData());
        QVERIFY(listsOf() > listsBefore);
        QVERIFY(waitFor([&] { return !playLogsOf(server, second).empty(); }, 20000));
        waitForSettled(windowId());
        shot(QStringLiteral("08_back_marked.png"));

        // The second video again; the window closes while it plays: its seconds are reported.
        const size_t reportsBefore = playLogsOf(server, second).size();
        mark = output().size();
        clickAt(windowId(), kSecondVideoCard, 300);
        QVERIFY(waitFor([&] { return output().mid(mark).contains("播放状态: true"); }, kOpenMs));
        // The clip's second line (3 s into it: whole seconds are counted) has shown before the
        // window closes. Should a loaded machine let the 8-second clip end first, its end reports
        // its seconds instead, and the closing waits for that report as well.
        const QByteArray secondLine = QString::fromUtf8("句子[Iwouldlikeacupofcoffeeplease]").toUtf8();
        QVERIFY2(waitFor([&] { return output().mid(mark).contains(secondLine); }, 30000),
                 output().right(3000).constData());
        saveLog();
        app.stop();
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
        const auto reports = playLogsOf(server, second);
        QVERIFY2(reports.size() > reportsBefore, app.output().right(3000).constData());
        QVERIFY2(std::stoi(reports.back().queryValue("learningTime")) > 0, reports.back().target.c_str());
    }
};

QTEST_MAIN(TestCatalogueE2e)
#include "test_catalogue_e2e.moc"
