// The server-video page: moving through the list and its folders by loop mode, the resume offer,
// overlapping loads, error end and failed open, the subtitle address, the AI line translation and
// the reports the stand-in receives.
#include "player_road.h"
#include "video_play_harness.h"

#include "core/base/app_shutdown.h"
#include "core/base/final_saves.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/reload_panel.h"
#include "player/player_page_parts.h"
#include "player/progress_slider.h"
#include "player/subtitle_widget.h"

#include <QSignalSpy>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
// A level of three folders: f1 (101, 102), f2 empty, f3 (301, 302).
void threeFolders(VideoPlayHarness& h) {
    for (const char* id : {"101", "102"})
        h.addVideo(id, "f1");
    for (const char* id : {"301", "302"})
        h.addVideo(id, "f3");
    h.setFolder("f1", {"101", "102"});
    h.setFolder("f2", {});
    h.setFolder("f3", {"301", "302"});
}

VideoPlayPageArgs levelArgs(VideoPlayHarness& h, const std::string& frid,
                            const std::vector<std::string>& list, bool withFolders = true,
                            std::vector<std::string> folderIds = {"f1", "f2", "f3"}) {
    VideoPlayPageArgs a;
    a.frid = QString::fromStdString(frid);
    a.resources = h.entries(list);
    if (withFolders) {
        std::vector<NewFileResourceDto> folders;
        for (const std::string& f : folderIds)
            folders.push_back(VideoPlayHarness::folderEntry(f));
        a.folders = folders;
    }
    return a;
}

void storeLoop(const QString& value) {
    sync(SysSettingApi::saveSysSetting(Module::courseware, QStringLiteral("VideoLoopMode"), value));
}
} // namespace

class TestVideoPlayPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void subtitleAddress_data() {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("srt");
        QTest::newRow("suffix replaced") << "http://s/oss/a/b.mp4"
                                         << "http://s/oss/a/b.srt";
        QTest::newRow("no suffix: appended") << "http://s/oss/a/b"
                                             << "http://s/oss/a/b.srt";
        QTest::newRow("dot in a folder name only") << "http://s/oss/v1.2/clip"
                                                   << "http://s/oss/v1.2/clip.srt";
        QTest::newRow("query and fragment stay") << "http://s/oss/x.mp4?sig=a.b#t=1.5"
                                                 << "http://s/oss/x.srt?sig=a.b#t=1.5";
        QTest::newRow("only the last suffix") << "https://s/a/b.final.mp4"
                                              << "https://s/a/b.final.srt";
        QTest::newRow("hidden-style name") << "http://s/a/.mp4"
                                           << "http://s/a/.mp4.srt";
        QTest::newRow("encoded space kept") << "http://s/a/my%20clip.mkv"
                                            << "http://s/a/my%20clip.srt";
    }
    void subtitleAddress() {
        QFETCH(QString, media);
        QFETCH(QString, srt);
        QCOMPARE(VideoPlayPageState::subtitleUrl(media), srt);
    }

    void resumeRule_data() {
        QTest::addColumn<QString>("lastTime");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("offered");
        QTest::newRow("61 of 72") << "61" << qint64(72) << true;
        QTest::newRow("60 of 72") << "60" << qint64(72) << false;
        QTest::newRow("61 of 71") << "61" << qint64(71) << false;
        QTest::newRow("fraction 60.5 of 75") << "60.5" << qint64(75) << true;
        QTest::newRow("text is no number") << "\"65\"" << qint64(120) << false;
        QTest::newRow("none") << "null" << qint64(120) << false;
    }
    void resumeRule() {
        QFETCH(QString, lastTime);
        QFETCH(qint64, duration);
        QFETCH(bool, offered);
        QCOMPARE(VideoPlayPageState::shouldOfferResume(json::Json::parse(lastTime.toStdString()), duration),
                 offered);
    }

    void episodeScroll_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("target"); // -1: stays
        QTest::newRow("visible, stays") << 2 << 0 << 600 << 3000 << -1;
        QTest::newRow("last fully visible row") << 5 << 0 << 600 << 3000 << -1;
        QTest::newRow("below: to the middle") << 39 << 0 << 600 << 4000 << 3900 - 300 + 50;
        QTest::newRow("above: to the middle, clamped at 0") << 1 << 800 << 600 << 4000 << 0;
        QTest::newRow("clamped to the range") << 49 << 0 << 600 << 4400 << 4400;
        QTest::newRow("course list: below the visible part") << 12 << 0 << 500 << 2000 << 1200 - 250 + 50;
    }
    void episodeScroll() {
        QFETCH(int, index);
        QFETCH(int, offset);
        QFETCH(int, visible);
        QFETCH(int, maximum);
        QFETCH(int, target);
        const std::optional<int> got = EpisodeListScroll::target(index, offset, visible, maximum);
        QCOMPARE(got.value_or(-1), target);
    }

    // The episode list scrolls by dragging: a drag past the threshold that ends on the row it
    // began on scrolls the list and opens nothing; a tap on a row opens it.
    void episodeListScrollsByDragging() {
        VideoPlayHarness h;
        std::vector<std::string> ids;
        for (int i = 1; i <= 14; ++i) {
            ids.push_back(std::to_string(500 + i));
            h.addVideo(ids.back(), "f1");
        }
        auto page = h.open(levelArgs(h, "501", ids, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("501")));
        page->togglePanel();
        dragThenTap(page->episodeList(), QStringLiteral("episodeRow"), 14, 3,
                    [&] { return page->panelOpen() && page->state()->currentId() == QStringLiteral("501"); });
        if (QTest::currentTestFailed()) return;
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("504")));
    }

    // Next and previous by loop mode at the ends of the list and of the level's folders.
    void pagingByLoopMode_data() {
        QTest::addColumn<QString>("loop");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("folders");
        QTest::addColumn<QString>("step"); // "next" or "previous"
        QTest::addColumn<QString>("lands");
        QTest::addColumn<bool>("endToast");
        // Sequential (the default when nothing valid is stored).
        QTest::newRow("3 next within a folder") << "3"
                                                << "101" << true << "next"
                                                << "102" << false;
        QTest::newRow("3 next skips the empty folder") << "3"
                                                       << "102" << true << "next"
                                                       << "301" << false;
        QTest::newRow("3 next after the last folder") << "3"
                                                      << "302" << true << "next"
                                                      << "302" << true;
        QTest::newRow("3 previous skips the empty folder back") << "3"
                                                                << "301" << true << "previous"
                                                                << "102" << false;
        QTest::newRow("3 previous before the first folder") << "3"
                                                            << "101" << true << "previous"
                                                            << "101" << true;
        QTest::newRow("3 next without folders wraps") << "3"
                                                      << "102" << false << "next"
                                                      << "101" << false;
        QTest::newRow("3 previous without folders restarts") << "3"
                                                             << "101" << false << "previous"
                                                             << "101" << false;
        QTest::newRow("invalid stored mode is sequential") << "7"
                                                           << "102" << true << "next"
                                                           << "301" << false;
        // List loop.
        QTest::newRow("1 next at the end wraps") << "1"
                                                 << "102" << true << "next"
                                                 << "101" << false;
        QTest::newRow("1 previous at the start restarts") << "1"
                                                          << "101" << true << "previous"
                                                          << "101" << false;
        QTest::newRow("1 previous") << "1"
                                    << "102" << true << "previous"
                                    << "101" << false;
    }
    void pagingByLoopMode() {
        QFETCH(QString, loop);
        QFETCH(QString, start);
        QFETCH(bool, folders);
        QFETCH(QString, step);
        QFETCH(QString, lands);
        QFETCH(bool, endToast);
        VideoPlayHarness h;
        threeFolders(h);
        storeLoop(loop);
        const bool inF3 = start.startsWith(QLatin1Char('3'));
        auto page = h.open(levelArgs(
            h, start.toStdString(),
            inF3 ? std::vector<std::string>{"301", "302"} : std::vector<std::string>{"101", "102"}, folders));
        QVERIFY(VideoPlayHarness::settledOn(*page, start));
        h.pass(1000);
        const int opensBefore = int(h.player->calls.filter(QStringLiteral("open ")).size());
        VideoPlayHarness::key(step == QLatin1String("next") ? Qt::Key_L : Qt::Key_K);
        if (endToast) {
            QTRY_VERIFY(h.player->calls.contains(QStringLiteral("stop")));
            QCOMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), opensBefore);
            QCOMPARE(page->state()->currentId(), start);
        } else {
            // Landing on the same entry loads it again from the start.
            if (lands == start)
                QTRY_COMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), opensBefore + 1);
            QVERIFY(VideoPlayHarness::settledOn(*page, lands));
        }
        // Folder lists are fetched in full, with the level's type and no class.
        for (const RecordedRequest& r : h.folderRequests()) {
            QCOMPARE(r.queryValue("PageSize"), std::string("10000"));
            QCOMPARE(r.queryValue("PageIndex"), std::string("1"));
            QCOMPARE(r.queryValue("type"), std::string("1"));
            QCOMPARE(r.queryValue("classify"), std::string());
        }
    }

    // Previous in sequential mode when the video's folder is not among the level's folders: the
    // first entry plays again, as without folders.
    void previousWithTheFolderMissing() {
        VideoPlayHarness h;
        threeFolders(h);
        auto page = h.open(levelArgs(h, "101", {"101", "102"}, true, {"f2", "f3"}));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        h.pass(1000);
        VideoPlayHarness::key(Qt::Key_K);
        QTRY_COMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), 2);
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        QVERIFY(h.folderRequests().empty());
    }

    // Single-video loop: each end reports only the seconds since the last report.
    void singleLoopCountsOnce() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        storeLoop(QStringLiteral("2"));
        auto page = h.open(levelArgs(h, "101", {"101"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        h.pass(12000);
        h.player->reachEnd();
        QTRY_COMPARE(h.playLogs().size(), size_t(1));
        QTRY_VERIFY(h.player->calls.contains(QStringLiteral("seek 10")));
        QCOMPARE(h.playLogs()[0].isFinish, true);
        QCOMPARE(h.playLogs()[0].learningTime, 12);
        QTest::qWait(50);
        // The step's own unfinished report came within 500 ms and was dropped.
        QCOMPARE(h.playLogs().size(), size_t(1));
        QTRY_VERIFY(h.player->isPlaying());
        h.pass(5000);
        h.player->reachEnd();
        QTRY_COMPARE(h.playLogs().size(), size_t(2));
        QCOMPARE(h.playLogs()[1].learningTime, 5);
        QCOMPARE(h.playLogs()[1].isFinish, true);
    }

    // A video's end reports the seconds it takes from the count as a write the session's end
    // waits for: the window closed just after a video ended still sends them.
    void theEndsReportIsWaitedForAtTheSessionEnd() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        storeLoop(QStringLiteral("2"));
        auto page = h.open(levelArgs(h, "101", {"101"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        QVERIFY(await(PendingWrites::drain(30000)));
        h.pass(6000);
        h.hold("/apic/play/log/add");
        h.player->reachEnd();
        QTRY_COMPARE(h.waitingAt("/apic/play/log/add"), 1);
        // While the report is held, what the session's end waits for is not over.
        QVERIFY(!await(PendingWrites::drain(300)));
        h.release();
        QVERIFY(await(PendingWrites::drain(30000)));
        QCOMPARE(h.playLogs().size(), size_t(1));
        QCOMPARE(h.playLogs()[0].isFinish, true);
        QCOMPARE(h.playLogs()[0].learningTime, 6);
    }

    // A paused video counts nothing; the count goes on when it plays again.
    void pauseKeepsTheCount() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        auto page = h.open(levelArgs(h, "101", {"101"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        h.pass(4000);
        sync(h.player->pause());
        h.pass(60000);
        QCOMPARE(page->state()->countedSeconds(), 4);
        sync(h.player->play());
        h.pass(2000);
        QCOMPARE(page->state()->countedSeconds(), 6);
    }

    // Overlapping loads: two L presses while the first details are held; the page ends on the
    // second video and every report carries the video it belongs to.
    void overlappingLoadsEndOnTheLast() {
        VideoPlayHarness h;
        for (const char* id : {"101", "102", "103"})
            h.addVideo(id, "f1");
        storeLoop(QStringLiteral("1"));
        auto page = h.open(levelArgs(h, "101", {"101", "102", "103"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        h.pass(3000);
        h.hold("/apic/resource/resourcedetails");
        VideoPlayHarness::key(Qt::Key_L); // report 101, then 102's details wait
        QTRY_COMPARE(h.waitingAt("/apic/resource/resourcedetails"), 1);
        QCOMPARE(page->state()->currentId(), QStringLiteral("102"));
        // The old video ends meanwhile: nothing is reported for it and nothing steps on.
        h.player->reachEnd();
        h.pass(1000);
        VideoPlayHarness::key(Qt::Key_L); // 103 (its report: still 101's details, no seconds)
        QTRY_COMPARE(h.waitingAt("/apic/resource/resourcedetails"), 2);
        h.release();
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("103")));
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("视频 103"));
        QCOMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), 2);
        const std::vector<PlayLog> logs = h.playLogs();
        for (const PlayLog& l : logs) {
            QCOMPARE(l.frid, std::string("101"));
            QCOMPARE(l.isFinish, false);
        }
        QVERIFY(!logs.empty());
        QCOMPARE(logs.front().learningTime, 3);
    }

    // An error end is no finish: no finished report, no next video, a Chinese message.
    void errorEndIsNoFinish() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        h.addVideo("102", "f1");
        auto page = h.open(levelArgs(h, "101", {"101", "102"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        h.pass(3000);
        h.player->failAfterLoad(QStringLiteral("demuxer error: broken packet"));
        QTRY_COMPARE(h.sink.errors.size(), 1);
        QVERIFY(!h.sink.errors[0].contains(QStringLiteral("demuxer")));
        QTest::qWait(50); // no report within a while
        QVERIFY(h.playLogs().empty());
        QCOMPARE(page->state()->currentId(), QStringLiteral("101"));
        QCOMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), 1);
    }

    // A media the engine cannot open: a Chinese message, the engine's text only in the log.
    void failedOpen() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        auto page = std::make_unique<VideoPlayPage>(
            levelArgs(h, "101", {"101"}, false),
            [&] {
                VideoPlayPageServices s = h.services();
                auto make = s.makePlayer;
                s.makePlayer = [make](QObject* parent) {
                    auto* p = static_cast<FakePlayer*>(make(parent));
                    p->failNextOpen = QStringLiteral("Failed to recognize file format.");
                    return p;
                };
                return s;
            }(),
            &h.window.window);
        page->show();
        QTRY_VERIFY(!page->state()->loading() && h.player->calls.filter(QStringLiteral("open ")).size() == 1);
        QTRY_COMPARE(h.sink.errors.size(), 1);
        QCOMPARE(h.sink.errors[0], QString::fromUtf8("视频加载失败，请稍后重试"));
        QVERIFY(page->state()->openedId().isEmpty());
    }

    // The server stops. A video chosen from the list cannot load: the one that plays on stays
    // what the page names and marks. A page opened while it is down says in Chinese that the
    // video could not be loaded, under the video's own title, with "重新加载"; with the server back
    // on the same address, that loads and plays it.
    void anOutageLeavesTheLastGoodViewAndOffersReload() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        h.addVideo("102", "f1");
        auto page = h.open(levelArgs(h, "101", {"101", "102"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        h.server.stop();
        QSignalSpy ended(page->state(), &VideoPlayPageState::loadFinished);
        spawn(page->state()->chooseEntry(QStringLiteral("102")), QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() >= 1 && !page->state()->loading(), 20000);
        QCOMPARE(page->state()->currentId(), QStringLiteral("101"));
        QCOMPARE(page->state()->openedId(), QStringLiteral("101"));
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("视频 101"));
        QVERIFY(!page->state()->loadFailure());
        QVERIFY(!page->reloadPanel()->isVisible());
        page.reset();

        auto second = h.open(levelArgs(h, "102", {"101", "102"}, false));
        QTRY_VERIFY_WITH_TIMEOUT(second->state()->loadFailure().has_value(), 20000);
        QCOMPARE(*second->state()->loadFailure(), QString::fromUtf8("视频加载失败，请检查网络后重新加载"));
        QCOMPARE(second->titleLabel()->text(), QStringLiteral("视频 102"));
        QTRY_VERIFY(second->reloadPanel()->isVisible());
        QCOMPARE(second->reloadPanel()->text(), QString::fromUtf8("视频加载失败，请检查网络后重新加载"));
        h.server.restart();
        QTest::mouseClick(second->reloadPanel()->button(), Qt::LeftButton);
        QVERIFY(VideoPlayHarness::settledOn(*second, QStringLiteral("102")));
        QVERIFY(!second->state()->loadFailure());
        QTRY_VERIFY(!second->reloadPanel()->isVisible());
    }

    // While the bar shows, the subtitle lines stand above its progress row (the Chinese line sat
    // on the slider).
    void subtitlesStandAboveTheShownBar() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        auto page = h.open(levelArgs(h, "101", {"101"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        h.player->emitPosition(300);
        QTRY_VERIFY(page->subtitleWidget()->isVisible());
        QTRY_VERIFY(page->bar()->controlsVisible() && page->bar()->coveredHeight() > 0);
        QWidget* area = page->subtitleWidget()->parentWidget();
        const int sliderTop = page->bar()->slider()->mapTo(area, QPoint(0, 0)).y();
        QTRY_VERIFY2(
            page->subtitleWidget()->geometry().bottom() < sliderTop,
            qPrintable(
                QStringLiteral("%1 >= %2").arg(page->subtitleWidget()->geometry().bottom()).arg(sliderTop)));
    }

    // A missing subtitle file: the video plays with the quiet note; subtitle lines come with a file.
    void subtitleFileMissing() {
        VideoPlayHarness h;
        h.addVideo("101", "f1", 120, nullptr, false);
        h.addVideo("102", "f1");
        storeLoop(QStringLiteral("1"));
        auto page = h.open(levelArgs(h, "101", {"101", "102"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        QVERIFY(page->state()->segments().isEmpty());
        QCOMPARE(page->noteLabel()->text(), QString::fromUtf8("暂无字幕"));
        QVERIFY(page->noteLabel()->isVisible());
        QVERIFY(h.sink.errors.isEmpty());
        h.pass(1000);
        VideoPlayHarness::key(Qt::Key_L);
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("102")));
        QCOMPARE(page->state()->segments().size(), 3);
        QVERIFY(!page->noteLabel()->isVisible());
        // The storage requests carry no token.
        for (const RecordedRequest& r : h.server.requests())
            if (r.path.rfind("/oss/", 0) == 0) QVERIFY(r.header("Authorization").empty());
    }

    // A subtitle file one byte over 2 MB is not read: the video still plays, with "字幕加载失败"
    // and no lines; one of exactly 2 MB is read.
    void subtitleFileOverTheCap() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        h.addVideo("102", "f1");
        storeLoop(QStringLiteral("1"));
        const std::string cue = VideoPlayHarness::srtOf("102");
        const qint64 cap = VideoPlayPageServices{}.subtitleMaxBytes;
        QCOMPARE(cap, qint64(2 * 1024 * 1024));
        ScriptedResponse over;
        over.contentType = "text/plain; charset=utf-8";
        over.body = VideoPlayHarness::srtOf("101") + std::string(size_t(cap) + 1, '\n');
        over.body.resize(size_t(cap) + 1);
        h.server.route("GET", "/oss/media/101.srt", over);
        // Filled up to the cap on the file's last line, whose trailing blanks the reader drops:
        // two million empty lines instead took the line splitter seconds of CPU, and tens of
        // seconds in the sanitizer build.
        ScriptedResponse atCap = over;
        atCap.body = cue + std::string(size_t(cap) - cue.size(), ' ');
        h.server.route("GET", "/oss/media/102.srt", atCap);
        auto page = h.open(levelArgs(h, "101", {"101", "102"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        QVERIFY(page->state()->segments().isEmpty());
        QCOMPARE(page->noteLabel()->text(), QString::fromUtf8("字幕加载失败"));
        QVERIFY(page->noteLabel()->isVisible());
        QCOMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), 1);
        h.pass(1000);
        VideoPlayHarness::key(Qt::Key_L);
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("102")));
        QCOMPARE(page->state()->segments().size(), 3);
        QVERIFY(!page->noteLabel()->isVisible());
    }

    // The AI line: cached under the line it was asked for and shown only while that line is
    // current; a failure keeps the line's own Chinese and caches nothing.
    void aiTranslation() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        auto page = h.open(levelArgs(h, "101", {"101"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        const QList<ParsedSubtitleSegment> segments = page->state()->segments();
        QCOMPARE(segments.size(), 3);
        page->state()->onSubtitleChange(segments[0]);
        // The answer arrives after the line changed.
        h.hold("/apic/sys/ai/zh");
        spawn(page->state()->aiTranslate(), QStringLiteral("test"));
        QTRY_COMPARE(h.waitingAt("/apic/sys/ai/zh"), 1);
        page->state()->onSubtitleChange(segments[1]);
        h.release();
        QTRY_VERIFY(page->state()->aiCached(QStringLiteral("101 line 0")));
        QCOMPARE(page->state()->chinese(), QString::fromUtf8("中文 1"));
        // Back on the first line the cached translation shows.
        page->state()->onSubtitleChange(segments[0]);
        QCOMPARE(page->state()->chinese(), QString::fromUtf8("AI 的中文"));
        // A second press removes it and blanks the line.
        test::await(page->state()->aiTranslate());
        QVERIFY(!page->state()->aiCached(QStringLiteral("101 line 0")));
        QCOMPARE(page->state()->chinese(), QString());
        // A failure: the own Chinese stays, nothing is cached, a Chinese message.
        h.setAiAnswer(500, R"({"message":"busy"})");
        page->state()->onSubtitleChange(segments[2]);
        test::await(page->state()->aiTranslate());
        QCOMPARE(page->state()->chinese(), QString::fromUtf8("中文 2"));
        QVERIFY(!page->state()->aiCached(QStringLiteral("101 line 2")));
    }

    // The resume offer: shown for a last position over 60 s, its countdown renames only its own
    // dialog while another dialog is open, it closes itself, and a switch closes it.
    void resumeOffer() {
        VideoPlayHarness h;
        h.addVideo("101", "f1", 72, 61);
        h.addVideo("102", "f1", 120, 90);
        storeLoop(QStringLiteral("1"));
        auto page = h.open(levelArgs(h, "101", {"101", "102"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        ResumePrompt* prompt = page->state()->resumePrompt();
        QTRY_VERIFY(prompt->isOpen());
        const QString tag = *prompt->tag();
        // Another dialog opens above it; the countdown renames only its own cancel button.
        auto* other = new QLabel(QStringLiteral("别的"));
        const QString otherTag = DialogHelper::showConfirmDialog(
            QStringLiteral("另一个"), other, [] {}, 300);
        QTRY_COMPARE(DialogHelper::controller(tag)->cancelText(), QString::fromUtf8("关闭（4s）"));
        QCOMPARE(DialogHelper::controller(otherTag)->cancelText(), QString::fromUtf8("取消"));
        // L closes the prompt and moves on; the next video's own prompt counts from 5.
        h.pass(1000);
        VideoPlayHarness::key(Qt::Key_L);
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("102")));
        QVERIFY(!DialogHelper::openTags().contains(tag));
        QVERIFY(DialogHelper::openTags().contains(otherTag));
        QTRY_VERIFY(prompt->isOpen());
        QVERIFY(*prompt->tag() != tag);
        // "继续播放" seeks to the stored second while the prompted video is current.
        QVERIFY(VideoPlayHarness::clickInTopOverlay(QString::fromUtf8("继续播放")));
        QTRY_VERIFY(h.player->calls.contains(QStringLiteral("seek 90000")));
        QVERIFY(!prompt->isOpen());
        DialogHelper::dismissConfirmDialog(otherTag);
    }

    // The keyboard road: the resume offer takes Enter (continue) and Esc (no); Tab walks from
    // 返回上一级 over the bar's buttons, each framed, while the player keeps its keys until one is
    // reached; Esc leaves full screen and then goes back, as Backspace and Alt+Left do (without a
    // sentence step); the key help lists the way back.
    void keyboardRoad() {
        VideoPlayHarness h;
        KeyHandlerInstalled handler;
        h.addVideo("101", "f1", 72, 61);
        h.addVideo("102", "f1", 120, 90);
        storeLoop(QStringLiteral("1"));
        QApplication::setActiveWindow(&h.window.window);
        QVERIFY(QTest::qWaitForWindowActive(&h.window.window));
        auto page = h.open(levelArgs(h, "101", {"101", "102"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        ResumePrompt* prompt = page->state()->resumePrompt();
        QTRY_VERIFY(prompt->isOpen());
        roadKey(Qt::Key_Return);
        QTRY_VERIFY(h.player->calls.contains(QStringLiteral("seek 61000")));
        QVERIFY(!prompt->isOpen());
        VideoPlayHarness::key(Qt::Key_L);
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("102")));
        QTRY_VERIFY(prompt->isOpen());
        roadKey(Qt::Key_Escape);
        QTRY_VERIFY(!prompt->isOpen());
        QVERIFY(!h.player->calls.contains(QStringLiteral("seek 90000")));

        HeardKeys heard;
        QSignalSpy back(page.get(), &VideoPlayPage::closeRequested);
        page->setFocus(Qt::OtherFocusReason);
        const bool playing = h.player->isPlaying();
        roadKey(Qt::Key_Space);
        QTRY_COMPARE(h.player->isPlaying(), !playing);
        QCOMPARE(roadWalk(3), (QStringList{QString::fromUtf8("返回上一级"), QString::fromUtf8("选集"),
                                           QString::fromUtf8("上一句")}));
        QCOMPARE(roadWalk(2, true),
                 (QStringList{QString::fromUtf8("选集"), QString::fromUtf8("返回上一级")}));
        QCOMPARE(roadWalk(1, true), QStringList{QString::fromUtf8("全屏")});
        QVERIFY(page->bar()->controlsVisible());
        roadKey(Qt::Key_Space); // presses the framed button, not the player's Space
        QTRY_VERIFY(page->isFullScreen());
        QCOMPARE(heard.keys, QList<int>{Qt::Key_Space});
        roadKey(Qt::Key_Escape);
        QTRY_VERIFY(!page->isFullScreen());
        pumpEvents();
        QCOMPARE(back.count(), 0);
        roadKey(Qt::Key_Escape);
        QTRY_COMPARE(back.count(), 1);
        page->setFocus(Qt::OtherFocusReason);
        roadKey(Qt::Key_Backspace);
        QTRY_COMPARE(back.count(), 2);
        const qsizetype seeks = h.player->calls.filter(QStringLiteral("seek")).size();
        roadKey(Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(back.count(), 3);
        pumpEvents();
        QCOMPARE(h.player->calls.filter(QStringLiteral("seek")).size(), seeks);
        page->showKeyboardShortcutHelp();
        QVERIFY(keyHelpListsTheWayBack(&h.window.window));
    }

    // The countdown closes the prompt by itself, and the switch during the prompt never seeks.
    void resumeCountdownEnds() {
        VideoPlayHarness h;
        h.addVideo("101", "f1", 75, 62);
        auto page = h.open(levelArgs(h, "101", {"101"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        ResumePrompt* prompt = page->state()->resumePrompt();
        QTRY_VERIFY(prompt->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!prompt->isOpen(), 5000);
        QVERIFY(DialogHelper::openTags().isEmpty());
        QVERIFY(!h.player->calls.filter(QStringLiteral("seek")).size());
    }

    // The page's end reports once with its counted seconds; none without them.
    void closingReports() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        {
            auto page = h.open(levelArgs(h, "101", {"101"}, false));
            QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        }
        QTest::qWait(50); // no report within a while
        QVERIFY(h.playLogs().empty());
        h.pass(1000);
        {
            auto page = h.open(levelArgs(h, "101", {"101"}, false));
            QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
            h.pass(12000);
        }
        QTRY_COMPARE(h.playLogs().size(), size_t(1));
        QCOMPARE(h.playLogs()[0].learningTime, 12);
        QCOMPARE(h.playLogs()[0].isFinish, false);
        // The session ending while a video plays (the window closed by any means, a signal, a
        // sign-out) reports at once and stops the video; the page's own end then has nothing
        // left to send.
        h.pass(1000);
        {
            auto page = h.open(levelArgs(h, "101", {"101"}, false));
            QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
            h.pass(7000);
            await(FinalSaves::run(5000));
            QTRY_COMPARE(h.playLogs().size(), size_t(2));
            QCOMPARE(h.playLogs()[1].learningTime, 7);
            QTRY_VERIFY(!h.player->isPlaying());
            h.pass(1000);
        }
        QTest::qWait(50); // no third report within a while
        QCOMPARE(h.playLogs().size(), size_t(2));
    }

    // The right-hand buttons in their order; "中文翻译" only while the panel's settings show it.
    void rightButtonsInOrder() {
        VideoPlayHarness h;
        h.addVideo("101", "f1");
        h.chineseExplanation = false;
        auto page = h.open(levelArgs(h, "101", {"101"}, false));
        QVERIFY(VideoPlayHarness::settledOn(*page, QStringLiteral("101")));
        QStringList tips;
        for (QWidget* w : page->bar()->rightRow())
            tips << w->toolTip();
        const int subtitles = int(tips.indexOf(QString::fromUtf8("显示字幕")));
        QVERIFY(subtitles >= 0);
        QCOMPARE(tips.mid(subtitles, 3),
                 (QStringList{QString::fromUtf8("显示字幕"), QString::fromUtf8("清晰朗读"),
                              QString::fromUtf8("顺序播放")}));
        QCOMPARE(tips.indexOf(QString::fromUtf8("字体大小")), subtitles + 3);
        QCOMPARE(tips.indexOf(QString::fromUtf8("中文翻译")), subtitles + 4);
        QCOMPARE(tips.indexOf(QString::fromUtf8("收藏")), subtitles + 5);
        QCOMPARE(tips.mid(tips.size() - 3),
                 (QStringList{QString::fromUtf8("选集"), QString::fromUtf8("键盘快捷键帮助"),
                              QString::fromUtf8("全屏")}));
        QWidget* translate = page->rightButton(QString::fromUtf8("中文翻译"));
        QVERIFY(translate && !translate->isVisible());
        // The panel closes after its settings showed the section again: the button returns.
        h.chineseExplanation = true;
        page->state()->onSubtitleChange(page->state()->segments()[0]);
        page->openTranslation({QStringLiteral("101")}, false);
        QTRY_COMPARE(h.translations.size(), 1);
        h.translations[0].onClose();
        QTRY_VERIFY(translate->isVisible());
    }
};

QTEST_MAIN(TestVideoPlayPage)
#include "test_video_play_page.moc"
