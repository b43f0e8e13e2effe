// The three level lists on the stand-in catalogue: the last position with its fallbacks, the
// current card and its entries, drag scrolling, the taps and the import of the 3000-word pack.
#include "catalogue/level_list_view.h"
#include "catalogue/orvan_learning_list.h"
#include "catalogue/read_list.h"
#include "catalogue/video_list.h"
#include "catalogue/word_list.h"
#include "catalogue_harness.h"
#include "core/kit/drag_scroll.h"
#include "core/kit/reload_panel.h"
#include "server/all3000_resource_download.h"
#include "store/sys_setting_api.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace orvan;
using namespace orvan::test;

namespace {
void enter(QWidget* w, QPoint global) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(global));
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

class TestCatalogueLevelLists : public QObject {
    Q_OBJECT

    std::unique_ptr<CatalogueHarness> h;

    WordList* wordList() {
        auto* list = h->show(new WordList(1));
        // A helper cannot fail the test itself; the checks that follow catch a list still loading.
        (void)QTest::qWaitFor([&] { return !list->view()->loading(); });
        return list;
    }

private Q_SLOTS:
    void init() { h = std::make_unique<CatalogueHarness>(); }
    void cleanup() { h.reset(); }

    // The 3000-word list: the first id of the position highlights a folder entry, the second
    // names the current level; the first card stands in for an unknown level; anything missing
    // ends the locating where it stands.
    void wordListLastPosition_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("folder and level") << R"({"isLog":true,"pids":["1002-2","1002"]})" << 200 << "1002"
                                          << "1002-2";
        QTest::newRow("level not in the list")
            << R"({"isLog":true,"pids":["1003-1","9999"]})" << 200 << "1001"
            << "1003-1";
        QTest::newRow("no position") << R"({"isLog":false,"pids":["1002-2","1002"]})" << 200 << ""
                                     << "";
        QTest::newRow("only a folder") << R"({"isLog":true,"pids":["1002-1"]})" << 200 << ""
                                       << "1002-1";
        QTest::newRow("request fails") << R"({"message":"失败"})" << 500 << ""
                                       << "";
    }
    void wordListLastPosition() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, current);
        QFETCH(QString, highlighted);
        h->script("/apic/resource/recentrecordslevels", body.toStdString(), status);
        WordList* list = wordList();
        QTRY_COMPARE(h->requestsTo("/apic/resource/recentrecordslevels"), 1);
        const auto requests = h->api->server.requestsTo("/apic/resource/recentrecordslevels");
        QCOMPARE(requests.front().target, std::string("/apic/resource/recentrecordslevels?type=1"));
        if (!highlighted.isEmpty())
            QTRY_COMPARE(list->view()->highlighted().value_or(QString()), highlighted);
        if (!current.isEmpty()) QTRY_COMPARE(list->view()->currentLevel().value_or(QString()), current);
        ApiFixture::settle();
        QCOMPARE(list->view()->currentLevel().value_or(QString()), current);
        QCOMPARE(list->view()->highlighted().value_or(QString()), highlighted);
        QCOMPARE(list->view()->entries().size(), size_t(5));
    }

    // The current card grows, shows its cover in colour with its first two folders and "更多"
    // and the badge; the pointer moves the current card and the one highlighted entry.
    void theCurrentCardFollowsThePointer() {
        WordList* list = wordList();
        LevelListView* view = list->view();
        QTRY_COMPARE(view->currentLevel().value_or(QString()), QStringLiteral("1001"));
        LevelCard* first = view->card(QStringLiteral("1001"));
        LevelCard* second = view->card(QStringLiteral("1002"));
        QCOMPARE(first->size(), QSize(355, 470));
        QCOMPARE(second->size(), QSize(265, 368));
        QVERIFY(first->badgeShown());
        QVERIFY(!second->badgeShown());
        QVERIFY(first->coverShownInColour());
        // Under the cover: the current card's name 8 below it, the big words of the others 18.
        const auto gapBelowCover = [](LevelCard* card, const char* label) {
            const QWidget* cover = card->findChild<QWidget*>(QStringLiteral("levelCover"));
            const QWidget* below = card->findChild<QLabel*>(QString::fromLatin1(label));
            return below->geometry().top() - cover->geometry().bottom() - 1;
        };
        QTRY_COMPARE(gapBelowCover(second, "levelBigFirst"), 18);
        QTRY_COMPARE(gapBelowCover(first, "levelName"), 8);
        h->shoot(QStringLiteral("catalogue_level_row"));
        // Five folders: the first two and "更多".
        QVERIFY(first->entryWidget(QStringLiteral("1001-1"))->isVisibleTo(first));
        QVERIFY(first->entryWidget(QStringLiteral("1001-2")));
        QVERIFY(!first->entryWidget(QStringLiteral("1001-3")));
        QVERIFY(first->entryWidget(LevelListView::kMore));
        enter(second, QPoint(500, 400));
        QCOMPARE(view->currentLevel().value_or(QString()), QStringLiteral("1002"));
        QCOMPARE(second->size(), QSize(355, 470));
        QCOMPARE(first->size(), QSize(265, 368));
        QVERIFY(!first->coverShownInColour());
        // The row's layout moved under a pointer that stayed put: not a new pointing.
        enter(first, QPoint(500, 400));
        QCOMPARE(view->currentLevel().value_or(QString()), QStringLiteral("1002"));
        enter(second->entryWidget(LevelListView::kMore), QPoint(510, 420));
        QCOMPARE(view->highlighted().value_or(QString()), LevelListView::kMore);
        enter(second->entryWidget(QStringLiteral("1002-1")), QPoint(510, 380));
        QCOMPARE(view->highlighted().value_or(QString()), QStringLiteral("1002-1"));
        QVERIFY(second->entryWidget(QStringLiteral("1002-1"))->property("highlighted").toBool());
        QVERIFY(!second->entryWidget(LevelListView::kMore)->property("highlighted").toBool());
    }

    // In the smallest window the row is lower than the current card (470): the card keeps to the
    // row with its entries and badge whole, and grows back when the row has the room. The
    // header's circles never lie over the title.
    void theCurrentCardFitsALowRow() {
        WordList* list = wordList();
        LevelListView* view = list->view();
        QTRY_COMPARE(view->currentLevel().value_or(QString()), QStringLiteral("1001"));
        // The learning page's panel in a 1280 x 720 window, beside the menu.
        h->navigator->setGeometry(0, 0, 960, 590);
        QWidget* viewport = view->row()->viewport();
        QTRY_VERIFY(viewport->height() < 470);
        LevelCard* card = view->card(QStringLiteral("1001"));
        QTRY_COMPARE(card->height(), viewport->height());
        const QRect inRow(card->mapTo(viewport, QPoint(0, 0)), card->size());
        QVERIFY2(viewport->rect().contains(inRow),
                 qPrintable(QStringLiteral("card %1,%2 %3x%4 in a row of %5")
                                .arg(inRow.x())
                                .arg(inRow.y())
                                .arg(inRow.width())
                                .arg(inRow.height())
                                .arg(viewport->height())));
        QWidget* more = card->entryWidget(LevelListView::kMore);
        const QRect moreInCard(more->mapTo(card, QPoint(0, 0)), more->size());
        QVERIFY(card->rect().contains(moreInCard));
        auto* badge = card->findChild<QLabel*>(QStringLiteral("levelBadge"));
        QVERIFY(badge && badge->isVisibleTo(card));
        QVERIFY(card->rect().contains(badge->geometry()));
        QVERIFY(!badge->geometry().intersects(moreInCard));
        h->shoot(QStringLiteral("catalogue_level_row_low"));

        h->navigator->setGeometry(h->window->window.rect());
        QTRY_COMPARE(card->size(), QSize(355, 470));

        auto* title = view->findChild<QLabel*>(QStringLiteral("levelTitle"));
        auto* circles = view->findChild<QWidget*>(QStringLiteral("levelCircles"));
        QVERIFY(title && circles);
        QCOMPARE(title->text(), QString::fromUtf8("三千词"));
        QVERIFY(!title->geometry().intersects(circles->geometry()));
        QVERIFY(circles->parentWidget()->rect().contains(circles->geometry()));
    }

    // A folder entry opens its folder, "更多" the level's first folder, and a level without
    // folders an empty folder id.
    void entriesOpenTheVideoList_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("folder");
        QTest::newRow("folder") << "1001"
                                << "1001-2"
                                << "1001-2";
        QTest::newRow("more") << "1002" << QString(LevelListView::kMore) << "1002-1";
        QTest::newRow("more without folders") << "1005" << QString(LevelListView::kMore) << "";
    }
    void entriesOpenTheVideoList() {
        QFETCH(QString, level);
        QFETCH(QString, entry);
        QFETCH(QString, folder);
        WordList* list = wordList();
        const int depth = h->navigator->depth();
        list->view()->tapEntry(level, entry);
        QCOMPARE(h->navigator->depth(), depth + 1);
        auto* videos = qobject_cast<VideoList*>(h->navigator->currentWidget());
        QVERIFY(videos);
        QTRY_VERIFY(!videos->loading());
        if (folder.isEmpty()) {
            // "" selects the level's first folder, or says the level is empty.
            QVERIFY(videos->currentFolderId().isEmpty() || videos->folders().empty() ||
                    videos->currentFolderId() == videos->folders().front().id);
        } else {
            QCOMPARE(videos->currentFolderId(), folder);
        }
    }

    // Dragging the row 100 to the left moves it 100 on, never past its ends; the drag is no tap.
    void dragScrollsTheRow() {
        WordList* list = wordList();
        QScrollArea* row = list->view()->row();
        h->window->window.resize(900, 700);
        row->widget()->adjustSize();
        QTRY_VERIFY(row->horizontalScrollBar()->maximum() > 150);
        QWidget* viewport = row->viewport();
        const int start = row->horizontalScrollBar()->value();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(400, 300));
        QMouseEvent move(QEvent::MouseMove, QPointF(300, 300), viewport->mapToGlobal(QPointF(300, 300)),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &move);
        QCOMPARE(row->horizontalScrollBar()->value(), start + 100);
        QMouseEvent back(QEvent::MouseMove, QPointF(900, 300), viewport->mapToGlobal(QPointF(900, 300)),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &back);
        QCOMPARE(row->horizontalScrollBar()->value(), 0);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(900, 300));
        QVERIFY(DragScroll::of(row)->dragging());
    }

    // The import button shows only while no download state is stored; a tap hides it for good
    // and starts the pack's download.
    void theImportButton_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("download running") << "0";
        QTest::newRow("download finished") << "1";
    }
    void theImportButton() {
        QFETCH(QString, stored);
        if (!stored.isNull())
            QVERIFY(await(
                SysSettingApi::saveSysSetting(Module::all3000, QStringLiteral("download_state"), stored)));
        WordList* list = wordList();
        QToolButton* button = list->view()->importButton();
        if (!stored.isNull()) {
            ApiFixture::settle();
            QVERIFY(!button->isVisibleTo(list));
            return;
        }
        QTRY_VERIFY(button->isVisibleTo(list));
        QCOMPARE(button->toolTip(), QString::fromUtf8("一键导入到本地词联"));
        button->click();
        QVERIFY(!button->isVisibleTo(list));
        QVERIFY(list->packPresent());
        QTRY_VERIFY(h->requestsTo("/apic/resource/All3000") >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(!All3000ResourceDownload::isRunning(), 30000);
    }

    void orvanLearningAsksForItsOwnCatalogue() {
        auto* list = h->show(new OrvanLearningList);
        QTRY_VERIFY(!list->view()->loading());
        QTRY_COMPARE(list->view()->currentLevel().value_or(QString()), QStringLiteral("6002"));
        QCOMPARE(list->view()->highlighted().value_or(QString()), QStringLiteral("6002-1"));
        const auto lists = h->api->server.requestsTo("/apic/resource/resourcelist");
        QCOMPARE(lists.front().queryValue("type"), std::string("6"));
        QCOMPARE(lists.front().queryValue("fileId"), std::string("100000"));
        QCOMPARE(h->api->server.requestsTo("/apic/resource/recentrecordslevels").front().target,
                 std::string("/apic/resource/recentrecordslevels?type=6"));
        // Whole names, no badge; a level without folders offers only "更多".
        LevelCard* empty = list->view()->card(QStringLiteral("6004"));
        enter(empty, QPoint(50, 50));
        QCOMPARE(list->view()->currentLevel().value_or(QString()), QStringLiteral("6004"));
        QVERIFY(!empty->badgeShown());
        QVERIFY(empty->entryWidget(LevelListView::kMore)->isVisibleTo(empty));
        // A long name stays inside its card, current or not ("Everyday English" ran over).
        for (const QString& current : {QStringLiteral("6001"), QStringLiteral("6002")}) {
            list->view()->setCurrentLevel(current);
            LevelCard* card = list->view()->card(QStringLiteral("6001"));
            auto* name = card->findChild<QLabel*>(QStringLiteral("levelName"));
            QVERIFY(name && name->text() == QStringLiteral("Everyday English"));
            QTRY_VERIFY(name->isVisible());
            const QFontMetrics metrics(name->font());
            const QRect needed = metrics.boundingRect(QRect(0, 0, name->width(), 1000),
                                                      Qt::TextWordWrap | Qt::AlignHCenter, name->text());
            QVERIFY2(needed.width() <= name->width(), qPrintable(QString::number(needed.width())));
            QVERIFY(name->geometry().left() >= 0 && name->geometry().right() < card->width());
        }
    }

    // The server is down when a level list opens: 三千词 and Orvan学 keep their spinner with
    // "重新加载" beside it, 大阅读 its header with "加载失败" and "重新加载" in the row's place;
    // once the server answers again on the same address a press loads the list.
    void aListThatCannotLoadOffersReload_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("spinner");
        QTest::newRow("三千词") << "word" << true;
        QTest::newRow("Orvan学") << "orvan" << true;
        QTest::newRow("大阅读") << "read" << false;
    }
    void aListThatCannotLoadOffersReload() {
        QFETCH(QString, list);
        QFETCH(bool, spinner);
        h->api->server.stop();
        LevelListView* view = nullptr;
        if (list == QLatin1String("word"))
            view = h->show(new WordList(1))->view();
        else if (list == QLatin1String("orvan"))
            view = h->show(new OrvanLearningList)->view();
        else
            view = h->show(new ReadList(4))->view();
        QTRY_VERIFY_WITH_TIMEOUT(view->failed(), 20000);
        QCOMPARE(view->loading(), spinner);
        QVERIFY(view->reloadPanel()->isVisible());
        QCOMPARE(view->reloadPanel()->text(), QString::fromUtf8("加载失败"));
        h->shoot(QStringLiteral("catalogue_level_list_failed_") + list);
        h->api->server.restart();
        QTest::mouseClick(view->reloadPanel()->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->loading() && !view->entries().empty(), 20000);
        QVERIFY(!view->failed());
        QVERIFY(view->row()->isVisible());
    }

    // The reading levels: pids are item, folder, level; an unknown level marks no card.
    void readListLastPosition_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("item, folder, level") << R"({"isLog":true,"pids":["R2-B-1","R2-B","R2"]})"
                                             << "R2"
                                             << "R2-B";
        QTest::newRow("level not in the list") << R"({"isLog":true,"pids":["x","R1-A","R9"]})"
                                               << ""
                                               << "R1-A";
        QTest::newRow("too short") << R"({"isLog":true,"pids":["R1-A-1","R1-A"]})"
                                   << ""
                                   << "";
    }
    void readListLastPosition() {
        QFETCH(QString, body);
        QFETCH(QString, current);
        QFETCH(QString, highlighted);
        h->script("/apic/read/recentrecordslevels", body.toStdString());
        auto* list = h->show(new ReadList(4));
        QTRY_COMPARE(h->requestsTo("/apic/read/recentrecordslevels"), 1);
        ApiFixture::settle();
        QTRY_COMPARE(list->view()->highlighted().value_or(QString()), highlighted);
        QCOMPARE(list->view()->currentLevel().value_or(QString()), current);
        // "更多" opens the reading items without a folder.
        list->view()->tapEntry(QStringLiteral("R1"), LevelListView::kMore);
        QVERIFY(h->navigator->depth() >= 3);
    }

    void namesSplitAtSpaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("two words") << "L1 启航"
                                   << "L1"
                                   << "启航";
        QTest::newRow("one word") << "Level"
                                  << "Level"
                                  << "";
        QTest::newRow("three words") << "A b C"
                                     << "A"
                                     << "C";
    }
    void namesSplitAtSpaces() {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const auto [f, l] = LevelListView::splitName(name);
        QCOMPARE(f, first);
        QCOMPARE(l, last);
    }

    void greyUsesTheLuminanceWeights() {
        QImage image(3, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(1, 0, qRgb(0, 255, 0));
        image.setPixel(2, 0, qRgb(0, 0, 255));
        const QImage grey = LevelListView::grayscale(image);
        QCOMPARE(qRed(grey.pixel(0, 0)), 54);
        QCOMPARE(qGreen(grey.pixel(1, 0)), 182);
        QCOMPARE(qBlue(grey.pixel(2, 0)), 18);
    }
};

QTEST_MAIN(TestCatalogueLevelLists)
#include "test_catalogue_level_lists.moc"
