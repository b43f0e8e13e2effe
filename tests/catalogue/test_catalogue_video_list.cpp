// The video item list on the stand-in catalogue: the first folder, the class filter kept per
// user, the progress lines and bars, the scroll to the video learned last, the popups, the
// reload after the video page, drag versus tap, and loads that overlap.
#include "catalogue/card_grid.h"
#include "catalogue/tab_strip.h"
#include "catalogue/video_list.h"
#include "catalogue_harness.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/reload_panel.h"
#include "core/kit/tap_area.h"
#include "server/play_api.h"
#include "store/sys_setting_api.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using namespace orvan;
using namespace orvan::test;

namespace {
QString videoId(const char* folder, int n) {
    return QString::fromStdString(StandInCatalogue::videoId(folder, n));
}
NewFileResourceDto level(const QString& id, const QString& name) {
    NewFileResourceDto l;
    l.id = id;
    l.name = name;
    return l;
}
QStringList classesOf(const std::vector<NewFileResourceDto>& videos) {
    QStringList out;
    for (const auto& v : videos)
        out << v.classify;
    return out;
}
QString savedClass() {
    return await(SysSettingApi::getSysSetting(Module::all3000, QStringLiteral("word3000_classify")))
        .value_or(QString());
}
} // namespace

class TestCatalogueVideoList : public QObject {
    Q_OBJECT

    std::unique_ptr<CatalogueHarness> h;

    VideoList* open(int type = 1, const QString& folder = QStringLiteral("1001-1"),
                    VideoListOptions options = {}) {
        const QString levelId = type == 1 ? QStringLiteral("1001") : QStringLiteral("6001");
        auto* list =
            h->show(new VideoList(type, levelId, folder, level(levelId, QStringLiteral("L1 启航")), options));
        // Until the whole first load is done, the last-learned mark's request included: a case that
        // ended with it still out left its waiting frames behind once the harness took the client
        // away, and the sanitizer tree's leak check failed the whole program.
        QSignalSpy applied(list, &VideoList::videosApplied);
        // A helper cannot fail the test itself; the checks that follow catch a list still loading.
        // The bound is wide (the wait ends as soon as the load has): under the sanitizer on a loaded
        // machine, Qt's default five seconds could end it with the mark's request still out.
        (void)QTest::qWaitFor(
            [&] { return !list->loading() && !list->visibleVideos().empty() && !applied.isEmpty(); }, 30000);
        return list;
    }

private Q_SLOTS:
    void init() { h = std::make_unique<CatalogueHarness>(); }
    void cleanup() { h.reset(); }

    void theFirstFolder_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        QTest::newRow("given folder") << "1001-2"
                                      << "1001-2";
        QTest::newRow("no folder") << ""
                                   << "1001-1";
        QTest::newRow("unknown folder") << "nope"
                                        << "1001-1";
    }
    void theFirstFolder() {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        VideoList* list = open(1, given);
        QCOMPARE(list->currentFolderId(), shown);
        QCOMPARE(list->chips()->current(), shown);
        const QString name = shown == QStringLiteral("1001-1") ? QString::fromUtf8("问候与介绍")
                                                               : QString::fromUtf8("数字与时间");
        QCOMPARE(list->breadcrumb(), QString::fromUtf8("三千词 > L1 启航 > ") + name);
        QCOMPARE(list->folders().size(), size_t(5));
    }

    // The saved class filters 三千词 (videos of the class and those without one); Orvan学 shows
    // everything and hands no class to the video page; a value outside the options is "全部".
    void theClassFilter_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("visible");
        QTest::newRow("music") << 1 << "音乐"
                               << "音乐" << 8;
        QTest::newRow("study") << 1 << "学习"
                               << "学习" << 8;
        QTest::newRow("everything") << 1 << "全部"
                                    << "全部" << 12;
        QTest::newRow("unknown value") << 1 << "电影"
                                       << "全部" << 12;
        QTest::newRow("empty value") << 1 << ""
                                     << "全部" << 12;
        QTest::newRow("orvan learning ignores it") << 6 << "学习"
                                                   << "学习" << 6;
    }
    void theClassFilter() {
        QFETCH(int, type);
        QFETCH(QString, saved);
        QFETCH(QString, selected);
        QFETCH(int, visible);
        QVERIFY(await(
            SysSettingApi::saveSysSetting(Module::all3000, QStringLiteral("word3000_classify"), saved)));
        VideoList* list = open(type, type == 1 ? QStringLiteral("1001-1") : QStringLiteral("6001-1"));
        QTRY_COMPARE(list->selectedClass(), selected);
        QCOMPARE(int(list->visibleVideos().size()), visible);
        if (type == 6) {
            QVERIFY(!list->classButton());
            QVERIFY(!list->classifyForPlayer());
            for (const CardItem& card : list->grid()->cards()->items())
                QVERIFY(!card.badge);
            return;
        }
        for (const QString& c : classesOf(list->visibleVideos()))
            QVERIFY(selected == QString::fromUtf8("全部") || c == selected || c.isEmpty());
        QCOMPARE(list->classifyForPlayer().value_or(QString()), selected);
        QCOMPARE(list->classButton()
                     ->findChild<QWidget*>(QStringLiteral("videoListClass"))
                     ->property("active")
                     .toBool(),
                 selected != QString::fromUtf8("全部"));
    }

    // The class popup: choosing an option stores it, filters and closes the popup.
    void theClassPopup() {
        VideoList* list = open();
        list->showClassPopup();
        QVERIFY(list->classPopup());
        QCOMPARE(list->classPopup()->findChildren<TapArea*>(QStringLiteral("classOption")).size(), 3);
        h->shoot(QStringLiteral("catalogue_class_popup"));
        list->chooseClass(QString::fromUtf8("音乐"));
        QTRY_VERIFY(!list->classPopup());
        QCOMPARE(list->selectedClass(), QString::fromUtf8("音乐"));
        QCOMPARE(int(list->visibleVideos().size()), 8);
        QCOMPARE(savedClass(), QString::fromUtf8("音乐"));
        list->showClassPopup();
        list->chooseClass(QString::fromUtf8("全部"));
        QTRY_VERIFY(!list->classPopup());
        QCOMPARE(int(list->visibleVideos().size()), 12);
        QCOMPARE(savedClass(), QString::fromUtf8("全部"));
    }

    void progressLines_data() {
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("learned");
        QTest::addColumn<int>("duration"); // -1: none
        QTest::addColumn<double>("width");
        QTest::newRow("finished, less learned") << true << 10 << 100 << 230.0;
        QTest::newRow("more learned than long") << false << 150 << 100 << 230.0;
        QTest::newRow("half") << false << 50 << 100 << 115.0;
        QTest::newRow("no duration") << false << 50 << -1 << 0.0;
        QTest::newRow("nothing learned") << false << 0 << 100 << 0.0;
        QTest::newRow("duration 0 with time") << false << 30 << 0 << 0.0;
    }
    void progressLines() {
        QFETCH(bool, finished);
        QFETCH(int, learned);
        QFETCH(int, duration);
        QFETCH(double, width);
        NewFileResourceDto v;
        v.isFinish = finished;
        v.learningTime = learned;
        if (duration >= 0) v.duration = duration;
        QCOMPARE(VideoList::calculateProgressLength(v), width);
    }

    void folderBars_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<double>("fraction");
        QTest::newRow("no entry") << "absent" << 0.0;
        QTest::newRow("size 0") << "empty" << 1.0;
        QTest::newRow("3 of 12") << "quarter" << 0.25;
        QTest::newRow("more than size") << "over" << 1.0;
    }
    void folderBars() {
        QFETCH(QString, folder);
        QFETCH(double, fraction);
        std::vector<BeatTheLevelListByLevelDto> progress(3);
        progress[0].id = QStringLiteral("empty");
        progress[1].id = QStringLiteral("quarter");
        progress[1].size = 12;
        progress[1].browseNum = 3;
        progress[2].id = QStringLiteral("over");
        progress[2].size = 2;
        progress[2].browseNum = 5;
        QCOMPARE(VideoList::folderProgress(progress, folder), fraction);
    }

    // A grid 1000 wide holds 4 cards a row by the fixed estimate: the tenth video is on row 2.
    void scrollsToTheVideoLearnedLast() {
        h->script("/apic/resource/recentrecordslevels", R"({"isLog":true,"resourceId":{"fileResource":")" +
                                                            videoId("1001-1", 10).toStdString() +
                                                            R"("},"pids":["1001-1","1001"]})");
        h->window->window.resize(1000, 330);
        h->navigator->setGeometry(h->window->window.rect());
        VideoList* list = open();
        QTRY_COMPARE(list->lastLearnedId().value_or(QString()), videoId("1001-1", 10));
        QCOMPARE(list->grid()->width(), 1000);
        QTRY_COMPARE(list->grid()->scrollAnimation()->endValue().toInt(),
                     std::min(374, list->grid()->verticalScrollBar()->maximum()));
        QVERIFY(list->grid()->verticalScrollBar()->maximum() >= 374);
        QVERIFY(list->grid()->cards()->items()[9].highlighted);
    }

    // The current chip does nothing; the popup's current folder reloads; another chip loads.
    void chipsAndThePopup() {
        VideoList* list = open();
        QTRY_VERIFY(h->requestsTo("/apic/resource/recentrecordslevels") >= 1);
        const int lists = h->requestsTo("/apic/resource/resourcelist");
        list->tapChip(QStringLiteral("1001-1"));
        ApiFixture::settle();
        QCOMPARE(h->requestsTo("/apic/resource/resourcelist"), lists);
        list->showCategoryPopup();
        QVERIFY(list->categoryPopup());
        QCOMPARE(list->categoryGrid()->cards()->rowCount(), 5);
        const auto& cards = list->categoryGrid()->cards()->items();
        QVERIFY(cards[0].highlighted);
        QCOMPARE(cards[2].progress.value_or(-1), 0.0); // 1001-3 has no level-progress entry
        QCOMPARE(cards[4].progress.value_or(-1), 1.0); // the empty folder: size 0
        QTRY_VERIFY(h->window->window.isVisible());
        h->shoot(QStringLiteral("catalogue_category_popup"));
        list->chooseCategory(QStringLiteral("1001-1"));
        QTRY_VERIFY(!list->categoryPopup());
        QTRY_COMPARE(h->requestsTo("/apic/resource/resourcelist"), lists + 1);
        list->tapChip(QStringLiteral("1001-2"));
        QTRY_COMPARE(list->visibleVideos().front().id, videoId("1001-2", 1));
        QCOMPARE(list->breadcrumb(), QString::fromUtf8("三千词 > L1 启航 > 数字与时间"));
    }

    // The category popup by keyboard: Tab goes to the close button, then to the folders
    // (standing on the current one); the arrows move, Enter opens the folder the keyboard
    // stands on; ✕ closes it.
    void theCategoryPopupByKeyboard() {
        VideoList* list = open(1, QStringLiteral("1001-2"));
        QTRY_VERIFY(h->requestsTo("/apic/resource/recentrecordslevels") >= 1);
        list->showCategoryPopup();
        ModalOverlay* popup = list->categoryPopup();
        QVERIFY(popup);
        auto* close = popup->findChild<QPushButton*>(QStringLiteral("categoryClose"));
        QVERIFY(close);
        QTest::keyClick(popup, Qt::Key_Tab);
        QCOMPARE(popup->focusWidget(), close);
        QTest::keyClick(close, Qt::Key_Tab);
        CardGrid* folders = list->categoryGrid();
        QCOMPARE(popup->focusWidget(), folders);
        QCOMPARE(folders->currentIndex().row(), 1); // the current folder, 1001-2
        QTest::keyClick(folders, Qt::Key_Left);
        QCOMPARE(folders->currentIndex().row(), 0);
        const int lists = h->requestsTo("/apic/resource/resourcelist");
        QTest::keyClick(folders, Qt::Key_Return);
        QTRY_VERIFY(!list->categoryPopup());
        QTRY_COMPARE(list->currentFolderId(), QStringLiteral("1001-1"));
        QTRY_COMPARE(h->requestsTo("/apic/resource/resourcelist"), lists + 1);

        list->showCategoryPopup();
        popup = list->categoryPopup();
        QVERIFY(popup);
        close = popup->findChild<QPushButton*>(QStringLiteral("categoryClose"));
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!list->categoryPopup());
        QCOMPARE(list->currentFolderId(), QStringLiteral("1001-1"));
    }

    // Two chips tapped before the first answer arrives: the grid shows the folder chosen last,
    // whatever order the answers come in.
    void overlappingChipLoads() {
        VideoList* list = open();
        auto gate = h->api->server.hold("GET", "/apic/resource/resourcelist", [](const RecordedRequest& r) {
            return r.queryValue("fileId") == "1001-2";
        });
        list->tapChip(QStringLiteral("1001-2"));
        QVERIFY(gate->waitForHeld(1));
        list->tapChip(QStringLiteral("1001-3"));
        QTRY_COMPARE(list->visibleVideos().front().id, videoId("1001-3", 1));
        gate->release();
        QTRY_COMPARE(list->droppedAnswers(), 1);
        QCOMPARE(list->visibleVideos().front().id, videoId("1001-3", 1));
        QCOMPARE(list->currentFolderId(), QStringLiteral("1001-3"));
    }

    // A card opens the video page with the visible list, the folders and the class; after the
    // page closes the grid reloads and marks the video reported last.
    void theVideoPageAndTheReload() {
        VideoListOptions options;
        options.reloadDelayMs = 0;
        VideoList* list = open(1, QStringLiteral("1001-2"), options);
        QTRY_VERIFY(list->lastLearnedId().has_value());
        QCOMPARE(*list->lastLearnedId(), videoId("1001-2", 4));
        list->tapVideo(1);
        QCOMPARE(h->navigator->depth(), 3);
        // The page reports the video it played, as the server-video page does.
        h->api->server.clearRequests();
        QVERIFY(await(PlayApi::AddPlayLog({{QStringLiteral("frid"), videoId("1001-2", 2)},
                                           {QStringLiteral("learningTime"), 4},
                                           {QStringLiteral("type"), 1},
                                           {QStringLiteral("lastTime"), 4},
                                           {QStringLiteral("isFinish"), true}})));
        LearningNavigatorState::back();
        QTRY_COMPARE(h->navigator->depth(), 2);
        QTRY_COMPARE(list->lastLearnedId().value_or(QString()), videoId("1001-2", 2));
        QCOMPARE(h->requestsTo("/apic/resource/resourcelist"), 1);
        QVERIFY(list->grid()->cards()->items()[1].highlighted);
    }

    // A drag over the grid scrolls it and opens nothing; a click opens the card.
    void dragVersusTap() {
        h->window->window.resize(1000, 400);
        h->navigator->setGeometry(h->window->window.rect());
        VideoList* list = open();
        CardGrid* grid = list->grid();
        QTRY_VERIFY(grid->verticalScrollBar()->maximum() > 60);
        QWidget* viewport = grid->viewport();
        const QPoint onCard = grid->visualRect(grid->cards()->index(0)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, onCard);
        QMouseEvent move(QEvent::MouseMove, QPointF(onCard - QPoint(0, 60)),
                         viewport->mapToGlobal(QPointF(onCard - QPoint(0, 60))), Qt::NoButton, Qt::LeftButton,
                         {});
        QCoreApplication::sendEvent(viewport, &move);
        QCOMPARE(grid->verticalScrollBar()->value(), 60);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, onCard - QPoint(0, 60));
        ApiFixture::settle();
        QCOMPARE(h->navigator->depth(), 2);
        grid->verticalScrollBar()->setValue(0);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onCard);
        QCOMPARE(h->navigator->depth(), 3);
    }

    // A level without folders says so and keeps its way back.
    // The server stops: a chip whose videos cannot be loaded leaves the folder shown before
    // with its own chip and breadcrumb beside its videos (not the new folder's name over the old
    // folder's videos); once the server answers again on the same address the chip works.
    void aFolderThatCannotLoadLeavesTheLastGoodView() {
        VideoList* list = open();
        QCOMPARE(list->currentFolderId(), QStringLiteral("1001-1"));
        const QString name1 = QString::fromUtf8("三千词 > L1 启航 > 问候与介绍");
        QCOMPARE(list->breadcrumb(), name1);
        const QString firstVideo = list->visibleVideos().front().id;
        QSignalSpy failed(list, &VideoList::folderLoadFailed);
        h->api->server.stop();
        list->tapChip(QStringLiteral("1001-2"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(list->currentFolderId(), QStringLiteral("1001-1"));
        QCOMPARE(list->chips()->current(), QStringLiteral("1001-1"));
        QCOMPARE(list->breadcrumb(), name1);
        QCOMPARE(list->visibleVideos().front().id, firstVideo);
        h->shoot(QStringLiteral("catalogue_video_list_outage"));
        h->api->server.restart();
        list->tapChip(QStringLiteral("1001-2"));
        QTRY_COMPARE_WITH_TIMEOUT(list->visibleVideos().front().id, videoId("1001-2", 1), 20000);
        QCOMPARE(list->breadcrumb(), QString::fromUtf8("三千词 > L1 启航 > 数字与时间"));
        QCOMPARE(failed.count(), 1);
    }

    // The server is down when the level opens: the spinner stays and "重新加载" is offered
    // beside it; with the server back on the same address it loads the level.
    void aFirstLoadThatFailsOffersReload() {
        h->api->server.stop();
        auto* list = h->show(new VideoList(1, QStringLiteral("1001"), QStringLiteral("1001-1"),
                                           level(QStringLiteral("1001"), QStringLiteral("L1 启航"))));
        QTRY_VERIFY_WITH_TIMEOUT(list->reloadPanel()->isVisible(), 20000);
        QVERIFY(list->loading());
        QCOMPARE(list->reloadPanel()->text(), QString::fromUtf8("加载失败"));
        QCOMPARE(list->reloadPanel()->button()->text(), QString::fromUtf8("重新加载"));
        h->shoot(QStringLiteral("catalogue_video_list_first_load_failed"));
        h->api->server.restart();
        QTest::mouseClick(list->reloadPanel()->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!list->loading() && !list->visibleVideos().empty(), 20000);
        QVERIFY(!list->reloadPanel()->isVisible());
        QCOMPARE(list->currentFolderId(), QStringLiteral("1001-1"));
    }

    // A chip is as wide as its name: a short name is never cut ("Comedy" showed as "Come…"),
    // only one past the chip's cap is.
    void chipNamesAreWhole() {
        TabStrip strip(TabStrip::Look::underline, true);
        strip.setStyleSheet(QStringLiteral("font-size:14px;"));
        strip.resize(1200, 60);
        const QStringList names{QStringLiteral("Comedy"),
                                QStringLiteral("Drama"),
                                QStringLiteral("Greetings"),
                                QStringLiteral("Small talk"),
                                QStringLiteral("Directions"),
                                QString::fromUtf8("问候与介绍"),
                                QStringLiteral("Idioms & phrases"),
                                QStringLiteral("A very long folder name that cannot fit in one chip at all")};
        std::vector<TabStrip::Tab> tabs;
        for (const QString& n : names)
            tabs.push_back({n, n});
        strip.setTabs(tabs);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        for (int i = 0; i + 1 < int(names.size()); ++i)
            QCOMPARE(strip.shownName(i), names[i]);
        QVERIFY(strip.shownName(int(names.size()) - 1).endsWith(QChar(0x2026)));
    }

    // The cards fill the grid's width at every size (at 1280 by 720 a quarter of it stayed empty):
    // the room left after the last card of a row is less than a pixel per card, and the cards stay
    // near their designed size.
    void cardsFillTheRow() {
        CardLook look;
        for (int width = 600; width <= 1900; width += 37) {
            const QSize cell = CardGrid::filledCell(look, width);
            const int room = width - look.margins.left() - look.margins.right();
            const int columns = (room + look.spacing) / (cell.width() + look.spacing);
            const int left = room - columns * cell.width() - (columns - 1) * look.spacing;
            QVERIFY2(left >= 0 && left <= 2 * columns,
                     qPrintable(QStringLiteral("%1: %2").arg(width).arg(left)));
            QVERIFY2(cell.width() >= 200 && cell.width() <= 310, qPrintable(QString::number(cell.width())));
            QVERIFY(cell.height() > look.size.height() - 30 && cell.height() < look.size.height() + 50);
        }
        VideoList* list = open();
        h->window->window.resize(930, 600);
        h->navigator->setGeometry(h->window->window.rect());
        CardGrid* grid = list->grid();
        QTRY_VERIFY(grid->cards()->rowCount() > 3);
        int right = 0;
        const int top = grid->visualRect(grid->cards()->index(0)).top();
        for (int row = 0; row < grid->cards()->rowCount(); ++row) {
            const QRect r = grid->visualRect(grid->cards()->index(row));
            if (r.top() == top) right = std::max(right, r.right());
        }
        QVERIFY2(grid->viewport()->width() - right < 40,
                 qPrintable(QStringLiteral("%1 of %2").arg(right).arg(grid->viewport()->width())));
    }

    void aLevelWithoutFolders() {
        auto* list = h->show(new VideoList(1, QStringLiteral("1005"), QString(),
                                           level(QStringLiteral("1005"), QStringLiteral("L5 冲刺"))));
        QTRY_VERIFY(!list->loading());
        QVERIFY(list->folders().empty());
        list->leave();
        QTRY_COMPARE(h->navigator->depth(), 1);
    }
};

QTEST_MAIN(TestCatalogueVideoList)
#include "test_catalogue_video_list.moc"
