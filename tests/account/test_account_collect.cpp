// The collections against the stand-in's catalogue: each mode's request and the records it
// keeps, a mode tapped while another mode's load is held, a failed load, the progress of a card,
// the cards reopening in the players above the page (the reading page from the collection) and
// the list loading again, in the mode selected then, after the player closes.
#include "personal_fixture.h"

#include "account/my_collect.h"
#include "account/record_cards.h"
#include "core/kit/reload_panel.h"
#include "core/kit/window_strip.h"
#include "core/shell/app_startup.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using namespace orvan;
using namespace orvan::test;

namespace {
struct CollectFixture : PersonalFixture {
    MyCollect* page = nullptr;
    CollectFixture() { catalogue->collectSamples(); }
    MyCollect* open(int width = 1280, int height = 720) {
        resize(width, height);
        page = show(new MyCollect);
        return page;
    }
    bool settled() {
        return QTest::qWaitFor([this] { return page && !page->isLoading(); }, 20000);
    }
    void tapCard(int index) {
        RecordCardView* view = page->cardView();
        QWidget* sheet = view->widget();
        const QRect r = view->cardRect(0, index).translated(-sheet->pos());
        QVERIFY(!r.isEmpty());
        tap(sheet, r.center());
    }
};
} // namespace

class TestAccountCollect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first view lists 三千词: kind 1 asked, only records of type 1 kept; Orvan学 asks kind 1
    // too and keeps type 6; 大阅读 asks kind 2 and keeps all. The grid has a column per 230 pixels
    // and the 三千词 cards carry the study mark.
    void modes() {
        CollectFixture f;
        MyCollect* page = f.open();
        QVERIFY(f.settled());
        QCOMPARE(page->mode(), CollectEnum::word3000);
        QCOMPARE(f.collectTypes(), std::vector<std::string>({"1"}));
        QCOMPARE(f.server.requestsTo("/apic/collect/list").back().queryValue("PageSize"),
                 std::string("9999"));
        QCOMPARE(page->entries().size(), size_t(5));
        QCOMPARE(page->columns(), 5);
        for (const auto& card : page->cardView()->groups().at(0).cards)
            QCOMPARE(card.classMark, RecordCard::ClassMark::study);
        f.tap(page->modeButton(CollectEnum::orvanLearn));
        QVERIFY(f.settled());
        QCOMPARE(f.collectTypes().back(), std::string("1"));
        QCOMPARE(page->entries().size(), size_t(3));
        for (const auto& card : page->cardView()->groups().at(0).cards)
            QCOMPARE(card.classMark, RecordCard::ClassMark::none);
        f.tap(page->modeButton(CollectEnum::bigRead));
        QVERIFY(f.settled());
        QCOMPARE(f.collectTypes().back(), std::string("2"));
        QCOMPARE(page->entries().size(), size_t(4));
        QCOMPARE(f.collectTypes().size(), size_t(3));
        // A collection longer than the view scrolls and asks for nothing more at its end.
        f.resize(500, 400);
        QTRY_VERIFY(page->cardView()->verticalScrollBar()->maximum() > 0);
        page->cardView()->verticalScrollBar()->setValue(page->cardView()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(f.collectTypes().size(), size_t(3));
    }

    // A mode tapped while the 三千词 load is held: the held answer, released after the new one,
    // leaves the list with the selected mode's entries only.
    void overlappingLoads() {
        CollectFixture f;
        auto gate = f.server.hold("GET", "/apic/collect/list",
                                  [](const RecordedRequest& r) { return r.queryValue("type") == "1"; });
        MyCollect* page = f.open();
        QTRY_VERIFY(gate->held() == 1);
        f.tap(page->modeButton(CollectEnum::bigRead));
        QVERIFY(f.settled());
        QCOMPARE(page->entries().size(), size_t(4));
        QSignalSpy finished(page, &MyCollect::loadFinished);
        gate->release();
        QTRY_VERIFY(gate->waiting() == 0);
        // The held answer reaches its load, which drops it.
        QTRY_COMPARE(ApiClient::callsUnderWay(), 0);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(page->entries().size(), size_t(4));
        QCOMPARE(page->mode(), CollectEnum::bigRead);
    }

    // A failed load: the connection's message, and the page says the list failed to load with
    // "重新加载" (not "暂无数据", which would say there is nothing); the page closing while its load
    // is held touches nothing afterwards.
    void failureAndClosing() {
        CollectFixture f;
        ScriptedResponse bad;
        bad.status = 500;
        bad.body = R"({"status":500,"message":"服务器开小差了"})";
        f.server.route("GET", "/apic/collect/list", bad);
        MyCollect* page = f.open();
        QVERIFY(f.settled());
        QVERIFY(page->entries().empty());
        QVERIFY(!page->emptyView()->isVisibleTo(page));
        QVERIFY(page->reloadPanel()->isVisibleTo(page));
        QCOMPARE(page->reloadPanel()->text(), QString::fromUtf8("加载失败"));
        QTRY_VERIFY(!f.requestToasts.errors.isEmpty());

        CollectFixture g;
        auto gate = g.server.hold("GET", "/apic/collect/list");
        QPointer<MyCollect> held = g.open();
        QTRY_VERIFY(gate->held() == 1);
        delete g.routePage.data();
        QVERIFY(!held);
        gate->release();
        QTRY_VERIFY(gate->waiting() == 0);
        // The answer reaches the load of the page that is gone.
        QTRY_COMPARE(ApiClient::callsUnderWay(), 0);
    }

    // The server is stopped when the collections open: "加载失败" with "重新加载"; once the server
    // answers again on the same address the button loads the list.
    void reloadAfterAnOutage() {
        CollectFixture f;
        f.server.stop();
        MyCollect* page = f.open();
        QVERIFY(f.settled());
        QTRY_VERIFY(page->reloadPanel()->isVisibleTo(page));
        f.server.restart();
        QTest::mouseClick(page->reloadPanel()->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->entries().empty(), 20000);
        QVERIFY(!page->reloadPanel()->isVisibleTo(page));
        QVERIFY(page->cardView()->isVisibleTo(page));
    }

    void progress_data() {
        QTest::addColumn<int>("duration"); // -1: absent
        QTest::addColumn<int>("learning");
        QTest::addColumn<double>("shown");
        QTest::newRow("half") << 100 << 50 << 0.5;
        QTest::newRow("zero duration") << 0 << 50 << 0.0;
        QTest::newRow("absent duration") << -1 << 50 << 0.0;
        QTest::newRow("past the end") << 60 << 90 << 1.0;
    }
    void progress() {
        QFETCH(int, duration);
        QFETCH(int, learning);
        QFETCH(double, shown);
        NewFileResourceDto entry;
        if (duration >= 0) entry.duration = duration;
        entry.learningTime = learning;
        QCOMPARE(MyCollect::progressOf(entry), shown);
    }

    // A 三千词 card opens the server-video page with the whole list; a 大阅读 card the reading
    // page from the collection. Each is pushed above the page under the window strip, and the
    // page asks for its mode's collection again when it closes.
    void cardsOpenPlayers() {
        CollectFixture f;
        MyCollect* page = f.open();
        QVERIFY(f.settled());
        f.tapCard(2);
        QTRY_VERIFY(f.players.last && f.router->holds(f.players.last));
        QVERIFY(f.router->topPage()->findChild<WindowStrip*>());
        QCOMPARE(f.players.videos.size(), size_t(1));
        QCOMPARE(f.players.videos[0].frid, page->entries()[2].id);
        QCOMPARE(f.players.videos[0].resources.size(), size_t(5));
        QVERIFY(f.router->pop(f.players.last));
        QTRY_COMPARE(f.collectTypes().size(), size_t(2));
        QVERIFY(f.settled());

        f.tap(page->modeButton(CollectEnum::bigRead));
        QVERIFY(f.settled());
        f.tapCard(1);
        QTRY_VERIFY(f.players.last && f.router->holds(f.players.last));
        QCOMPARE(f.players.readings.size(), size_t(1));
        QCOMPARE(f.players.readings[0].contentId, page->entries()[1].id);
        QVERIFY(f.players.readings[0].fromCollect);
        QVERIFY(!f.players.readings[0].listProvider);
        QVERIFY(f.router->pop(f.players.last));
        QTRY_COMPARE(f.collectTypes().size(), size_t(4));
        QCOMPARE(f.collectTypes().back(), std::string("2"));
    }

    void screenshots() {
        qApp->setStyleSheet(AppStartup::styleSheet());
        const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        prepareScreenshots(dir);
        CollectFixture f;
        MyCollect* page = f.open(1280, 800);
        QVERIFY(f.settled());
        page->cardView()->widget()->repaint();
        QVERIFY(f.readyForPicture());
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_collect")));
        f.tap(page->modeButton(CollectEnum::bigRead));
        QVERIFY(f.settled());
        page->cardView()->widget()->repaint();
        QVERIFY(f.readyForPicture());
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_collect_reading")));
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestAccountCollect)
#include "test_account_collect.moc"
