// The reading item list (its two rows of folder tabs, the item read last, the reload the reading
// page asks for) and the video course list (categories, progress lines, overlapping tabs).
#include "catalogue/card_grid.h"
#include "catalogue/tab_strip.h"
#include "catalogue/video_course_list.h"
#include "catalogue/video_read_list.h"
#include "catalogue_harness.h"
#include "core/kit/reload_panel.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>

using namespace orvan;
using namespace orvan::test;

class TestCatalogueReadingCourses : public QObject {
    Q_OBJECT

    std::unique_ptr<CatalogueHarness> h;

    // Runs the event loop until the list reports its first load, for at most 30 seconds. The spy
    // is connected after show(), so it sees the signal only if it is sent from then on. An empty
    // folder leaves the choice of folders to the list.
    VideoReadList* openReading(const QString& folder = {}) {
        auto* list = h->show(new VideoReadList(QStringLiteral("R1"), folder));
        QSignalSpy done(list, &VideoReadList::initialized);
        done.wait(30000);
        return list;
    }
    static QString textId(const QString& folder, int n) {
        return QString::fromStdString(StandInCatalogue::readingTextId(folder.toStdString(), n));
    }
    static QStringList ids(const std::vector<ReadingListDto>& list) {
        QStringList out;
        for (const auto& r : list)
            out << r.id;
        return out;
    }

private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so scripted answers, held requests
    // and a stopped server do not carry over to the next one.
    void init() { h = std::make_unique<CatalogueHarness>(); }
    void cleanup() { h.reset(); }

    // The last position chooses both folders unless the caller chose the second-level one.
    void theFirstLoad_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("third");
        QTest::addColumn<QString>("marked");
        // The pids run from the deepest folder up to the root. From this record the list must take
        // R1-B-2 for the third row, R1-B for the second, and mark text 5 of R1-B-2 as the item
        // read last.
        const QString record =
            QStringLiteral(
                R"({"isLog":true,"resourceId":{"fileResource":"%1"},"pids":["R1-B-2","R1-B","R1"]})")
                .arg(textId(QStringLiteral("R1-B-2"), 5));
        QTest::newRow("from the record") << "" << record << 200 << "R1-B"
                                         << "R1-B-2" << textId(QStringLiteral("R1-B-2"), 5);
        // R1-C is not among the record's pids, so the record cannot choose the third level: the
        // first folder under R1-C opens and no card is marked.
        QTest::newRow("the caller's folder stays") << "R1-C" << record << 200 << "R1-C"
                                                   << "R1-C-1"
                                                   << "";
        QTest::newRow("no record") << ""
                                   << "{}" << 500 << "R1-A"
                                   << "R1-A-1"
                                   << "";
        // A 200 answer with isLog set but no pids must end like the failed request above, on the
        // first folder of both rows.
        QTest::newRow("empty pids") << ""
                                    << R"({"isLog":true,"pids":[]})" << 200 << "R1-A"
                                    << "R1-A-1"
                                    << "";
    }
    void theFirstLoad() {
        QFETCH(QString, given);
        QFETCH(QString, record);
        QFETCH(int, status);
        QFETCH(QString, second);
        QFETCH(QString, third);
        QFETCH(QString, marked);
        // The answer has to be scripted before the list is shown, since the first load already
        // asks for it.
        h->script("/apic/read/recentrecordslevels", record.toStdString(), status);
        VideoReadList* list = openReading(given);
        QCOMPARE(list->currentSecondId().value_or(QString()), second);
        QCOMPARE(list->secondRow()->current(), second);
        QCOMPARE(list->currentThirdId().value_or(QString()), third);
        QCOMPARE(list->thirdRow()->current(), third);
        QCOMPARE(ids(list->items()).first(), textId(third, 1));
        // Stays empty when no card is highlighted, which is what the rows with an empty marked
        // column expect.
        QString highlighted;
        for (const CardItem& c : list->grid()->cards()->items())
            if (c.highlighted) highlighted = c.id;
        QCOMPARE(highlighted, marked);
        // Read items carry the marker.
        QVERIFY(list->grid()->cards()->items()[0].badge.has_value());
        QVERIFY(!list->grid()->cards()->items()[1].badge.has_value());
        // Nothing has been tapped yet, so no folder name follows the separator, even when the
        // record or the caller chose the folder.
        QCOMPARE(list->breadcrumb(), QString::fromUtf8("大阅读 > "));
        if (!marked.isEmpty()) {
            // The scroll to the marked card may be over before this check runs. An end value that
            // has been set shows that it was started, so either sign is accepted.
            QTRY_VERIFY(list->grid()->scrollAnimation()->state() != QAbstractAnimation::Stopped ||
                        list->grid()->scrollAnimation()->endValue().isValid());
            h->shoot(QStringLiteral("catalogue_reading_list"));
        }
    }

    // The reading page's result reloads the folder it names, or the current one; an empty
    // result keeps the grid.
    void theReadingPageResult_data() {
        QTest::addColumn<QVariantMap>("result");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("reloads");
        // The key is spelled isReresh in the result map; the test has to use that spelling to ask
        // for a reload.
        QTest::newRow("another folder")
            << QVariantMap{{"isReresh", true}, {"categoryId", "R1-B-3"}} << "R1-B-3" << 1;
        QTest::newRow("the current folder") << QVariantMap{{"isReresh", true}} << "R1-B-2" << 1;
        QTest::newRow("no reload") << QVariantMap{} << "R1-B-2" << 0;
    }
    void theReadingPageResult() {
        QFETCH(QVariantMap, result);
        QFETCH(QString, shown);
        QFETCH(int, reloads);
        // With nothing scripted the list opens on R1-B-2, which the two rows without a categoryId
        // rely on.
        VideoReadList* list = openReading();
        // Counted after the first load, so the difference below covers just the requests that
        // follow the return from the page.
        const int before = h->requestsTo("/apic/read/readlist");
        list->tapItem(0);
        QCOMPARE(h->navigator->depth(), 3);
        QVERIFY(LearningNavigatorState::back(result));
        QTRY_COMPARE(h->requestsTo("/apic/read/readlist"), before + reloads);
        QTRY_COMPARE(list->currentThirdId().value_or(QString()), shown);
        QCOMPARE(ids(list->items()).first(), textId(shown, 1));
    }

    // Second-level tabs tapped before the first one's folders arrive: the last one wins, and the
    // breadcrumb names the tab tapped last.
    void overlappingTabs() {
        VideoReadList* list = openReading();
        // Holds back only the requests for R1-A; those for R1-C pass, so the answer to the earlier
        // tap is sure to come last.
        auto gate = h->api->server.hold("GET", "/apic/read/readlist", [](const RecordedRequest& r) {
            return r.queryValue("rid") == "R1-A";
        });
        list->tapSecond(QStringLiteral("R1-A"));
        // The first request must have reached the server before the second tap, or there would be
        // no late answer to drop.
        QVERIFY(gate->waitForHeld(1));
        list->tapSecond(QStringLiteral("R1-C"));
        QTRY_COMPARE(list->currentThirdId().value_or(QString()), QStringLiteral("R1-C-1"));
        gate->release();
        // Waiting for the drop count proves that the late R1-A answer did arrive. Without it the
        // comparisons below could run too early and pass for the wrong reason.
        QTRY_COMPARE(list->droppedAnswers(), 1);
        QCOMPARE(list->currentSecondId().value_or(QString()), QStringLiteral("R1-C"));
        QCOMPARE(list->thirdRow()->idAt(0), QStringLiteral("R1-C-1"));
        QCOMPARE(ids(list->items()).first(), textId(QStringLiteral("R1-C-1"), 1));
        QCOMPARE(list->breadcrumb(), QString::fromUtf8("大阅读 > 名人传记"));
        list->tapThird(QStringLiteral("R1-C-2"));
        QTRY_COMPARE(ids(list->items()).first(), textId(QStringLiteral("R1-C-2"), 1));
        // The third-level name replaces the second-level one in the breadcrumb; it is not added
        // after it.
        QCOMPARE(list->breadcrumb(), QString::fromUtf8("大阅读 > 第二册"));
    }

    // The server stops: a tab whose items cannot load leaves the tabs and the breadcrumb on
    // what the grid shows; a list opened while the server is down says "加载失败" with
    // "重新加载", which loads it once the server answers again on the same address.
    void readingTabsAndFirstLoadInAnOutage() {
        VideoReadList* list = openReading();
        const QString second = list->currentSecondId().value_or(QString());
        const QString third = list->currentThirdId().value_or(QString());
        const QString crumb = list->breadcrumb();
        const QStringList items = ids(list->items());
        // One spy serves both taps, so the expected count is 1 after the second-level tab and 2
        // after the third-level one.
        QSignalSpy failed(list, &VideoReadList::tabLoadFailed);
        h->api->server.stop();
        list->tapSecond(QStringLiteral("R1-C"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(list->currentSecondId().value_or(QString()), second);
        QCOMPARE(list->secondRow()->current(), second);
        QCOMPARE(list->currentThirdId().value_or(QString()), third);
        QCOMPARE(list->thirdRow()->current(), third);
        QCOMPARE(list->breadcrumb(), crumb);
        QCOMPARE(ids(list->items()), items);
        QString otherThird;
        // Takes the first third-level folder that is not the current one, so the tap below asks
        // for something other than what is shown.
        for (int i = 0; i < list->thirdRow()->count() && otherThird.isEmpty(); ++i)
            if (list->thirdRow()->idAt(i) != third) otherThird = list->thirdRow()->idAt(i);
        QVERIFY(!otherThird.isEmpty());
        list->tapThird(otherThird);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 20000);
        QCOMPARE(list->thirdRow()->current(), third);
        QCOMPARE(list->breadcrumb(), crumb);

        // A second list, created while the server is down, has no earlier items to fall back on
        // and so must show the reload panel in place of the grid.
        auto* down = h->show(new VideoReadList(QStringLiteral("R1"), QString()));
        QTRY_VERIFY_WITH_TIMEOUT(down->reloadPanel()->isVisible(), 20000);
        QVERIFY(!down->grid()->isVisible());
        h->shoot(QStringLiteral("catalogue_reading_list_failed"));
        h->api->server.restart();
        QTest::mouseClick(down->reloadPanel()->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!down->items().empty(), 20000);
        QVERIFY(down->grid()->isVisible());
        QVERIFY(!down->reloadPanel()->isVisible());
    }

    // The course list in an outage: no categories means "加载失败" with "重新加载" instead of an
    // empty panel; a category that cannot load leaves its tab on the videos shown.
    void courseListInAnOutage() {
        auto* list = h->show(new VideoCourseList);
        // The first category's 12 videos must be in before the server stops, since they are what
        // the failed tap has to leave in place.
        QTRY_COMPARE(int(list->videos().size()), 12);
        QSignalSpy failed(list, &VideoCourseList::categoryLoadFailed);
        h->api->server.stop();
        list->tapCategory(QStringLiteral("C2"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(list->tabs()->current(), QStringLiteral("C1"));
        QCOMPARE(list->selectedCategory().value_or(QString()), QStringLiteral("C1"));
        QCOMPARE(int(list->videos().size()), 12);

        auto* down = h->show(new VideoCourseList);
        QTRY_VERIFY_WITH_TIMEOUT(down->reloadPanel()->isVisible(), 20000);
        QCOMPARE(down->reloadPanel()->text(), QString::fromUtf8("加载失败"));
        h->shoot(QStringLiteral("catalogue_course_list_failed"));
        h->api->server.restart();
        QTest::mouseClick(down->reloadPanel()->button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(int(down->videos().size()), 12, 20000);
        QVERIFY(down->tabs()->isVisible() && down->grid()->isVisible());
        QVERIFY(!down->reloadPanel()->isVisible());
    }

    // The rows agree with min(browse, duration) / last, kept between 0 and 1. For 900, 600 and
    // 1200 that is 600 / 1200 = 0.5; for 600, 600 and 300 it is 2, cut to 1. A zero lastTime must
    // give 0 and not a division by zero.
    void courseProgress_data() {
        QTest::addColumn<int>("browse");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("last");
        QTest::addColumn<double>("fraction");
        QTest::newRow("half") << 300 << 600 << 600 << 0.5;
        QTest::newRow("no lastTime") << 300 << 600 << 0 << 0.0;
        QTest::newRow("no duration") << 300 << 0 << 600 << 0.0;
        QTest::newRow("more watched than long") << 900 << 600 << 1200 << 0.5;
        QTest::newRow("past the track") << 600 << 600 << 300 << 1.0;
        QTest::newRow("negative") << -5 << 600 << 600 << 0.0;
    }
    void courseProgress() {
        QFETCH(int, browse);
        QFETCH(int, duration);
        QFETCH(int, last);
        QFETCH(double, fraction);
        ResourceClassRoomContentDto v;
        v.browseNum = browse;
        v.duration = duration;
        v.lastTime = last;
        // QCOMPARE on doubles allows a tiny relative difference, but against 0.0 that leaves no
        // room, so those rows need an exact zero.
        QCOMPARE(VideoCourseList::progressOf(v), fraction);
    }

    void theCourseList() {
        auto* list = h->show(new VideoCourseList);
        QTRY_COMPARE(int(list->videos().size()), 12);
        QCOMPARE(list->tabs()->count(), 3);
        QCOMPARE(list->tabs()->current(), QStringLiteral("C1"));
        // The first category's videos load before any tap; a tap loads the category tapped last.
        auto gate = h->api->server.hold("GET", "/apic/resource/classroom", [](const RecordedRequest& r) {
            return r.queryValue("fileId") == "C1";
        });
        // Tapping the tab that is already current sends a new request, which gives the gate
        // something to hold.
        list->tapCategory(QStringLiteral("C1"));
        QVERIFY(gate->waitForHeld(1));
        list->tapCategory(QStringLiteral("C2"));
        // C2 has 4 videos and C1 has 12, so the size alone tells which category's answer is on
        // screen, here and after the late one is dropped.
        QTRY_COMPARE(int(list->videos().size()), 4);
        gate->release();
        QTRY_COMPARE(list->droppedAnswers(), 1);
        QCOMPARE(int(list->videos().size()), 4);
        QCOMPARE(list->tabs()->current(), QStringLiteral("C2"));
        list->tapVideo(0);
        QCOMPARE(h->navigator->depth(), 3);
    }

    // Categories and videos come from the same address, so a count of 1 means the category request
    // went out and no video request followed it.
    void noCategoriesMeansNoVideoRequest() {
        h->script("/apic/resource/classroom", R"({"content":[]})");
        auto* list = h->show(new VideoCourseList);
        // The tabs and videos are also empty before the answer comes, so the test waits for this
        // flag before it checks them.
        QTRY_VERIFY(list->categoriesLoaded());
        QCOMPARE(h->requestsTo("/apic/resource/classroom"), 1);
        QCOMPARE(list->tabs()->count(), 0);
        QVERIFY(list->videos().empty());
    }
};

// Supplies a main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCatalogueReadingCourses)
#include "test_catalogue_reading_courses.moc"
