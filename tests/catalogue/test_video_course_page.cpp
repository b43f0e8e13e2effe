// The video course page: the slider and time texts, the episode list's scroll, previous and next
// at the ends, quick switches ending on the last choice, the sliding bar, Esc and full screen,
// the keyboard road, and the pause when the window goes to the background.
#include "player_road.h"
#include "video_play_harness.h"

#include "catalogue/video_course_page.h"
#include "core/base/host_channels.h"
#include "core/kit/reload_panel.h"
#include "player/player_text.h"
#include "player/progress_slider.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
struct CourseHarness : VideoPlayHarness {
    VideoCoursePageServices courseServices() {
        VideoCoursePageServices s;
        s.makePlayer = [this](QObject* parent) -> Player* {
            auto* p = new FakePlayer(parent);
            player = p;
            return p;
        };
        s.makeVideoView = [](Player*, QWidget* parent) -> QWidget* { return new QWidget(parent); };
        s.hideDelayMs = 60;
        s.slideMs = 1;
        s.listScrollDelayMs = 1;
        s.scrollAnimationMs = 1;
        s.doubleTapMs = 40;
        return s;
    }
    VideoCoursePageArgs course(int count, const std::string& first) {
        VideoCoursePageArgs a;
        a.id = QString::fromStdString(first);
        for (int i = 1; i <= count; ++i) {
            const std::string id = "v" + std::to_string(i);
            addVideo(id, "course");
            ResourceClassRoomContentDto v;
            v.id = QString::fromStdString(id);
            v.name = QStringLiteral("第%1节").arg(i);
            v.duration = 300;
            v.learningTime = 12;
            a.videos.push_back(v);
        }
        return a;
    }
    std::unique_ptr<VideoCoursePage> openCourse(VideoCoursePageArgs args) {
        auto page = std::make_unique<VideoCoursePage>(std::move(args), courseServices(), &window.window);
        page->setGeometry(window.window.rect());
        page->show();
        return page;
    }
    static bool showing(VideoCoursePage& page, const QString& id) {
        QElapsedTimer t;
        t.start();
        const auto done = [&] {
            return page.details() && page.details()->id == id && page.currentId() == id;
        };
        while (!done() && t.elapsed() < 8000)
            QTest::qWait(5);
        pumpEvents();
        return done();
    }
};
} // namespace

class TestVideoCoursePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slider_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("drag"); // below 0: not dragging
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("value");
        QTest::newRow("no duration yet") << 0.0 << 5000.0 << -1.0 << qint64(1) << qint64(0);
        QTest::newRow("under 1 ms") << 0.4 << 0.0 << -1.0 << qint64(1) << qint64(0);
        QTest::newRow("position") << 60000.0 << 1500.4 << -1.0 << qint64(60000) << qint64(1500);
        QTest::newRow("position past the end")
            << 60000.0 << 61000.0 << -1.0 << qint64(60000) << qint64(60000);
        QTest::newRow("negative position") << 60000.0 << -20.0 << -1.0 << qint64(60000) << qint64(0);
        QTest::newRow("drag value wins") << 60000.0 << 1000.0 << 30000.6 << qint64(60000) << qint64(30001);
    }
    void slider() {
        QFETCH(double, duration);
        QFETCH(double, position);
        QFETCH(double, drag);
        QFETCH(qint64, maximum);
        QFETCH(qint64, value);
        const auto [m, v] = VideoCoursePage::sliderRange(
            duration, position, drag < 0 ? std::nullopt : std::optional<double>(drag));
        QCOMPARE(m, maximum);
        QCOMPARE(v, value);
    }

    void timeText_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("seconds") << qint64(59999) << "00:59";
        QTest::newRow("minutes") << qint64(754000) << "12:34";
        QTest::newRow("75 minutes") << qint64(75 * 60 * 1000) << "01:15:00";
        QTest::newRow("negative") << qint64(-5) << "00:00";
    }
    void timeText() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(PlayerText::time(ms), text);
    }

    // The list opened on a row below the visible part scrolls it into view.
    void listScrollsToTheCurrentRow() {
        CourseHarness h;
        auto page = h.openCourse(h.course(30, "v25"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v25")));
        page->toggleList();
        QVERIFY(page->listPanel()->isVisible());
        QTRY_VERIFY(page->list()->verticalScrollBar()->value() > 0);
        const auto labels = page->findChildren<QLabel*>();
        QCOMPARE(std::count_if(labels.begin(), labels.end(),
                               [](QLabel* l) { return l->text() == QString::fromUtf8("30集"); }),
                 1);
    }

    // The episode list scrolls by dragging: a drag past the threshold that ends on the row it
    // began on scrolls the list and opens nothing; a tap on a row opens it.
    void listScrollsByDragging() {
        CourseHarness h;
        auto page = h.openCourse(h.course(20, "v1"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v1")));
        page->toggleList();
        dragThenTap(page->list(), QStringLiteral("courseRow"), 20, 2,
                    [&] { return page->currentId() == QStringLiteral("v1"); });
        if (QTest::currentTestFailed()) return;
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v3")));
    }

    void stepsAtTheEnds() {
        CourseHarness h;
        auto page = h.openCourse(h.course(3, "v3"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v3")));
        test::await(page->next());
        QCOMPARE(page->currentId(), QStringLiteral("v3"));
        test::await(page->previous());
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v2")));
        test::await(page->previous());
        test::await(page->previous());
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v1")));
        QCOMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), 3);
    }

    // Quick switches before the details arrive: the page ends on the last choice with its title.
    void quickSwitchesEndOnTheLast() {
        CourseHarness h;
        auto page = h.openCourse(h.course(4, "v1"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v1")));
        h.hold("/apic/resource/resourcedetails");
        spawn(page->next(), QStringLiteral("test"));
        spawn(page->next(), QStringLiteral("test"));
        spawn(page->choose(QStringLiteral("v4")), QStringLiteral("test"));
        QTRY_COMPARE(h.waitingAt("/apic/resource/resourcedetails"), 3);
        h.release();
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v4")));
        QTRY_COMPARE(page->titleLabel()->text(), QStringLiteral("视频 v4"));
        QTest::qWait(50); // no third open within a while
        QCOMPARE(h.player->calls.filter(QStringLiteral("open ")).size(), 2);
        QVERIFY(h.player->calls.filter(QStringLiteral("open ")).last().contains(QStringLiteral("v4.mp4")));
    }

    // The server stops: "next" cannot load, and the lesson that plays on stays what the page
    // names and marks; a page opened while it is down names its lesson, says in Chinese that the
    // video could not be loaded and offers "重新加载", which plays it once the server is back.
    void anOutageLeavesTheLastGoodViewAndOffersReload() {
        CourseHarness h;
        auto page = h.openCourse(h.course(3, "v1"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v1")));
        h.server.stop();
        test::await(page->next());
        QCOMPARE(page->currentId(), QStringLiteral("v1"));
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("视频 v1"));
        QVERIFY(!page->loadFailure());
        page.reset();

        auto second = h.openCourse(h.course(3, "v2"));
        QTRY_VERIFY_WITH_TIMEOUT(second->loadFailure().has_value(), 20000);
        QCOMPARE(second->titleLabel()->text(), QStringLiteral("第2节"));
        QTRY_VERIFY(second->reloadPanel()->isVisible());
        QCOMPARE(second->reloadPanel()->text(), QString::fromUtf8("视频加载失败，请检查网络后重新加载"));
        h.server.restart();
        QTest::mouseClick(second->reloadPanel()->button(), Qt::LeftButton);
        QVERIFY(CourseHarness::showing(*second, QStringLiteral("v2")));
        QTRY_VERIFY(!second->reloadPanel()->isVisible());
        QCOMPARE(second->titleLabel()->text(), QStringLiteral("视频 v2"));
    }

    // The slider follows the position, not while dragged; the drag's end seeks.
    void sliderDragSeeks() {
        CourseHarness h;
        auto page = h.openCourse(h.course(1, "v1"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v1")));
        QTRY_COMPARE(page->slider()->maximum(), h.player->mediaDurationMs);
        h.player->emitPosition(12000);
        QTRY_COMPARE(page->positionLabel()->text(), QStringLiteral("00:12"));
        page->dragStart(30000);
        h.player->emitPosition(13000);
        pumpEvents();
        QCOMPARE(page->slider()->value(), 30000);
        page->dragChange(45000);
        QCOMPARE(page->positionLabel()->text(), QStringLiteral("00:45"));
        page->dragEnd(45000);
        QTRY_VERIFY(h.player->calls.contains(QStringLiteral("seek 45000")));
        QVERIFY(!page->dragging());
    }

    // The bar slides in while the pointer is over it and out after it left. The hide timer is the
    // only thing that slides it out, so "still shown while the pointer stays" is "no hide pending".
    void barHidesAfterLeaving() {
        CourseHarness h;
        auto page = h.openCourse(h.course(1, "v1"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v1")));
        QVERIFY(!page->barVisible());
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        const int fullBottom = page->videoView()->geometry().bottom();
        QCoreApplication::sendEvent(page->barArea(), &enter);
        QVERIFY(page->barVisible());
        QVERIFY(!page->hideTimer().isActive());
        // The lessons' subtitles are in the picture: while the bar shows, the picture ends above
        // it instead of under it.
        QTRY_COMPARE(page->bar()->y(), 0);
        QTRY_VERIFY(page->videoView()->geometry().bottom() < page->barArea()->geometry().top());
        // Coming back before the delay ran out cancels the pending hide.
        QCoreApplication::sendEvent(page->barArea(), &leave);
        QVERIFY(page->hideTimer().isActive());
        QCoreApplication::sendEvent(page->barArea(), &enter);
        QVERIFY(!page->hideTimer().isActive());
        QVERIFY(page->barVisible());
        QCoreApplication::sendEvent(page->barArea(), &leave);
        QVERIFY(page->hideTimer().isActive());
        QTRY_VERIFY(!page->barVisible());
        QTRY_COMPARE(page->videoView()->geometry().bottom(), fullBottom);
    }

    // The keyboard road: Tab walks from 返回上一级 over the bar's buttons, each framed, and the bar
    // slides in for them; Esc closes the list, then leaves full screen and does nothing outside
    // it; Backspace and Alt+Left go back. The window's minimise pauses.
    void keyboardRoadAndBackground() {
        CourseHarness h;
        KeyHandlerInstalled handler;
        QApplication::setActiveWindow(&h.window.window);
        QVERIFY(QTest::qWaitForWindowActive(&h.window.window));
        auto page = h.openCourse(h.course(3, "v1"));
        QVERIFY(CourseHarness::showing(*page, QStringLiteral("v1")));
        QSignalSpy back(page.get(), &VideoCoursePage::closeRequested);
        page->setFocus(Qt::OtherFocusReason);
        QVERIFY(!page->barVisible());
        QCOMPARE(roadWalk(2), (QStringList{QString::fromUtf8("返回上一级"), QString::fromUtf8("上一句")}));
        QTRY_VERIFY(page->barVisible());
        QCOMPARE(roadWalk(2, true),
                 (QStringList{QString::fromUtf8("返回上一级"), QString::fromUtf8("全屏")}));
        roadKey(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(roadStopName(QApplication::focusWidget()), QString::fromUtf8("选集"));
        roadKey(Qt::Key_Return);
        QTRY_VERIFY(page->listShown());
        roadKey(Qt::Key_Escape);
        QTRY_VERIFY(!page->listShown());
        roadKey(Qt::Key_Escape);
        pumpEvents();
        QVERIFY(!page->isFullScreen());
        QCOMPARE(back.count(), 0);
        page->toggleFullScreen();
        QVERIFY(page->isFullScreen());
        QVERIFY(!page->headerRow()->isVisible());
        roadKey(Qt::Key_Escape);
        QTRY_VERIFY(!page->isFullScreen());
        QVERIFY(page->headerRow()->isVisible());
        pumpEvents();
        QCOMPARE(back.count(), 0);
        roadKey(Qt::Key_Backspace);
        QTRY_COMPARE(back.count(), 1);
        roadKey(Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(back.count(), 2);
        QTRY_VERIFY(h.player->isPlaying());
        HostChannels::registry().emitEvent(channel::windowManager, QStringLiteral("minimize"), {});
        QTRY_VERIFY(!h.player->isPlaying());
    }
};

QTEST_MAIN(TestVideoCoursePage)
#include "test_video_course_page.moc"
