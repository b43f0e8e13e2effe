// The study history against the stand-in's log with "today" pinned: the first view (today only,
// filters at their start, five columns at 1280), each filter's request and colour, the date presets
// and the calendar, "重置", paging over "全部时间" with the next page asked for near the end or
// while the list is shorter than the view, a filter change during a slow load, a failed page, the
// page closing mid-load, a wide window, and the cards reopening in the players above the page with
// the same-type list of their day, the list reloading after the player closes.
#include "personal_fixture.h"
#include "test_async.h"

#include "account/custom_date_picker.h"
#include "account/my_study.h"
#include "account/record_cards.h"
#include "core/kit/slide_popup.h"
#include "core/kit/tap_area.h"
#include "core/kit/window_strip.h"
#include "core/shell/app_startup.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <atomic>

using namespace orvan;
using namespace orvan::test;

namespace {
struct HistoryFixture : PersonalFixture {
    MyStudy* page = nullptr;

    MyStudy* open(int width = 1280, int height = 720) {
        resize(width, height);
        page = show(new MyStudy(nullptr, 0));
        return page;
    }
    bool settled() {
        return QTest::qWaitFor([this] { return page && !page->isLoading(); }, 20000);
    }
    json::Json lastRequest() const {
        const auto all = studyRequests();
        return all.empty() ? json::Json() : all.back();
    }
    // Picks a choice of a filter's popup by its text.
    void choose(MyStudy::Filter filter, const QString& choice) {
        tap(page->filterButton(filter));
        SlidePopupRoute* popup = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : OverlayHost::overlays())
                if ((popup = qobject_cast<SlidePopupRoute*>(w))) return true;
            return false;
        });
        QVERIFY(popup);
        for (QPushButton* b : popup->findChildren<QPushButton*>())
            if (b->text() == choice) {
                b->click();
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no choice ") + choice));
    }
    void tapCard(int group, int index) {
        RecordCardView* view = page->cardView();
        QWidget* sheet = view->widget();
        const QRect r = view->cardRect(group, index).translated(-sheet->pos());
        QVERIFY(!r.isEmpty());
        tap(sheet, r.center());
    }
    QString colourOf(MyStudy::Filter filter) const {
        const QString style = page->filterText(filter)->styleSheet();
        return style.mid(style.indexOf(QLatin1Char('#')), 7).toUpper();
    }
};

int countCards(const MyStudy* page) {
    int n = 0;
    for (const auto& g : page->groups())
        n += int(g.records.size());
    return n;
}
} // namespace

class TestAccountHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The page opens on today's records of every mode: one request for today with no filter,
    // the filters at their start in grey, today's six records under one day, five columns at
    // 1280 wide, the latest study first.
    void firstView() {
        HistoryFixture f;
        MyStudy* page = f.open();
        QVERIFY(f.settled());
        QCOMPARE(f.studyRequests().size(), size_t(1));
        const json::Json body = f.lastRequest();
        QCOMPARE(body["pagination"]["PageIndex"].get<int>(), 1);
        QCOMPARE(body["pagination"]["PageSize"].get<int>(), 80);
        QVERIFY(body["type"].is_null());
        QVERIFY(body["isReview"].is_null());
        QCOMPARE(body["classify"].get<std::string>(), std::string());
        QCOMPARE(body["startDate"].get<std::string>(), std::string("2026-06-15"));
        QCOMPARE(body["endDate"].get<std::string>(), std::string("2026-06-15"));
        QCOMPARE(page->dateLabel(), QStringLiteral("2026-06-15"));
        QCOMPARE(page->filterText(MyStudy::Filter::review)->text(), QStringLiteral("复习状态"));
        QCOMPARE(page->filterText(MyStudy::Filter::classify)->text(), QStringLiteral("全部"));
        for (auto filter : {MyStudy::Filter::classify, MyStudy::Filter::review, MyStudy::Filter::date})
            QCOMPARE(f.colourOf(filter), QStringLiteral("#878787"));
        QCOMPARE(page->groups().size(), size_t(1));
        QCOMPARE(page->groups()[0].date, QStringLiteral("2026年06月15日"));
        QCOMPARE(page->groups()[0].records.size(), size_t(6));
        const auto& records = page->groups()[0].records;
        for (size_t i = 1; i < records.size(); ++i)
            QVERIFY(records[i - 1].studiesTime >= records[i].studiesTime);
        QCOMPARE(page->columns(), 5);
        QCOMPARE(page->cardView()->columns(), 5);
        QVERIFY(page->cardView()->isVisibleTo(&f.window));
        QVERIFY(!page->hasMore());
        // Covers are asked for the painted cards only, from the storage with the resize suffix.
        page->cardView()->widget()->repaint();
        QTRY_VERIFY(page->cardView()->coverRequests() == 6);
        QTRY_VERIFY(
            !f.server.requestsTo("/oss/catalogue/cover/" + records[0].rid.toStdString() + ".jpg").empty());
    }

    // Each filter as a user sets it: what the request sends and how the filter looks.
    void filters_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sent"); // JSON text of the value sent
        QTest::addColumn<QString>("colour");
        const int review = int(MyStudy::Filter::review), classify = int(MyStudy::Filter::classify),
                  date = int(MyStudy::Filter::date);
        QTest::newRow("已复习") << review << "已复习"
                                << "isReview"
                                << "true"
                                << "#4C85FE";
        QTest::newRow("未复习") << review << "未复习"
                                << "isReview"
                                << "false"
                                << "#4C85FE";
        QTest::newRow("全部 review") << review << "全部"
                                     << "isReview"
                                     << "null"
                                     << "#878787";
        QTest::newRow("音乐") << classify << "音乐"
                              << "classify"
                              << "\"音乐\""
                              << "#4C85FE";
        QTest::newRow("学习") << classify << "学习"
                              << "classify"
                              << "\"学习\""
                              << "#4C85FE";
        QTest::newRow("一周内") << date << "一周内"
                                << "startDate"
                                << "\"2026-06-08\""
                                << "#4C85FE";
        QTest::newRow("一月内") << date << "一月内"
                                << "startDate"
                                << "\"2026-05-16\""
                                << "#4C85FE";
        QTest::newRow("一年内") << date << "一年内"
                                << "startDate"
                                << "\"2025-06-15\""
                                << "#4C85FE";
        QTest::newRow("全部时间") << date << "全部时间"
                                  << "startDate"
                                  << "\"2016-06-17\""
                                  << "#4C85FE";
    }
    void filters() {
        QFETCH(int, filter);
        QFETCH(QString, choice);
        QFETCH(QString, key);
        QFETCH(QString, sent);
        QFETCH(QString, colour);
        HistoryFixture f;
        MyStudy* page = f.open();
        QVERIFY(f.settled());
        f.choose(MyStudy::Filter(filter), choice);
        QVERIFY(f.settled());
        QCOMPARE(f.studyRequests().size(), size_t(2));
        const json::Json body = f.lastRequest();
        QCOMPARE(QString::fromStdString(body[key.toStdString()].dump()), sent);
        QCOMPARE(body["pagination"]["PageIndex"].get<int>(), 1);
        if (key == QStringLiteral("startDate")) {
            QCOMPARE(body["endDate"].get<std::string>(), std::string("2026-06-15"));
            QCOMPARE(page->dateLabel(), choice);
        }
        QCOMPARE(page->filterText(MyStudy::Filter(filter))->text(), choice);
        QCOMPARE(f.colourOf(MyStudy::Filter(filter)), colour);
        QVERIFY(OverlayHost::overlays().isEmpty() || !OverlayHost::coversPage());
        // Every record shown answers the filter.
        for (const auto& g : page->groups())
            for (const auto& r : g.records) {
                if (choice == QStringLiteral("已复习")) QVERIFY(r.reviewCount > 0);
                if (choice == QStringLiteral("未复习")) QCOMPARE(r.reviewCount, qint64(0));
                if (key == QStringLiteral("classify")) QCOMPARE(r.classify, choice);
            }
    }

    // The modes: type sent; 大阅读 and Orvan学 hide the class filter and set it back to "全部",
    // 全部 and 三千词 show it again; "重置" restores the filters and keeps the mode.
    void modesAndReset() {
        HistoryFixture f;
        MyStudy* page = f.open();
        QVERIFY(f.settled());
        f.choose(MyStudy::Filter::classify, QStringLiteral("音乐"));
        QVERIFY(f.settled());
        const std::pair<StudyEnum, int> modes[] = {
            {StudyEnum::bigRead, 3}, {StudyEnum::orvanLearn, 2}, {StudyEnum::word3000, 1}};
        for (const auto& [mode, type] : modes) {
            f.tap(page->modeButton(mode));
            QVERIFY(f.settled());
            QCOMPARE(f.lastRequest()["type"].get<int>(), type);
            const bool classShown = mode == StudyEnum::word3000;
            QCOMPARE(page->filterButton(MyStudy::Filter::classify)->isVisibleTo(page), classShown);
            QCOMPARE(page->classFilter(), QStringLiteral("全部"));
            QCOMPARE(f.lastRequest()["classify"].get<std::string>(), std::string());
        }
        f.choose(MyStudy::Filter::review, QStringLiteral("已复习"));
        QVERIFY(f.settled());
        f.choose(MyStudy::Filter::date, QStringLiteral("一年内"));
        QVERIFY(f.settled());
        const size_t before = f.studyRequests().size();
        f.tap(page->resetButton());
        QVERIFY(f.settled());
        QCOMPARE(f.studyRequests().size(), before + 1);
        const json::Json body = f.lastRequest();
        QCOMPARE(body["type"].get<int>(), 1); // the mode stays
        QVERIFY(body["isReview"].is_null());
        QCOMPARE(body["startDate"].get<std::string>(), std::string("2026-06-15"));
        QCOMPARE(page->reviewFilter(), QStringLiteral("复习状态"));
        QCOMPARE(page->dateLabel(), QStringLiteral("2026-06-15"));
        QCOMPARE(f.colourOf(MyStudy::Filter::date), QStringLiteral("#878787"));
        QCOMPARE(page->mode(), StudyEnum::word3000);
    }

    // "全部时间": a full first page lets the next one load once the list is scrolled within 200
    // of its end; the short second page ends the paging, and no third is asked for. Days run
    // newest first, records inside a day the latest first, each once.
    void pagingOverAllTime() {
        HistoryFixture f;
        MyStudy* page = f.open(1280, 720);
        QVERIFY(f.settled());
        f.choose(MyStudy::Filter::date, QStringLiteral("全部时间"));
        QVERIFY(f.settled());
        QCOMPARE(int(page->records().size()), 80);
        QVERIFY(page->hasMore());
        QCOMPARE(page->nextPage(), 2);
        QCOMPARE(f.studyRequests().size(), size_t(2)); // the list is longer than the view
        QScrollBar* bar = page->cardView()->verticalScrollBar();
        QVERIFY(bar->maximum() > 400);
        bar->setValue(bar->maximum() - 400);
        QCoreApplication::processEvents();
        QCOMPARE(f.studyRequests().size(), size_t(2));
        bar->setValue(bar->maximum() - 150);
        QVERIFY(f.settled());
        QTRY_COMPARE(int(page->records().size()), 95);
        QCOMPARE(f.studyRequests().back()["pagination"]["PageIndex"].get<int>(), 2);
        QVERIFY(!page->hasMore());
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(f.studyRequests().size(), size_t(3));
        QCOMPARE(countCards(page), 95);
        for (size_t i = 1; i < page->groups().size(); ++i)
            QVERIFY(page->groups()[i - 1].date > page->groups()[i].date);
    }

    // Grouping: one day's duplicate id shows once, the same id on two days shows in both, a time
    // that does not read is left out; 2025年03月07日 comes before 2025年02月28日.
    void grouping() {
        HistoryFixture f;
        f.server.route("POST", "/apic/play/log/getstudylog", [](const RecordedRequest&) {
            ScriptedResponse r;
            // One record as the server sends it, with its id, study time and type.
            const auto record = [](const char* id, const char* time, const char* type) {
                return json::Json{
                    {"id", id},          {"rid", "1"},          {"name", "A"},     {"cover", "c.jpg"},
                    {"pId", "p"},        {"learningTime", 1},   {"startTime", ""}, {"lastTime", 0},
                    {"isFinish", false}, {"studiesTime", time}, {"typeName", type}};
            };
            r.body = json::Json::array({record("a", "2025-02-28 10:00:00", "大阅读"),
                                        record("a", "2025-03-07 08:00:00", "大阅读"),
                                        record("a", "2025-03-07 09:00:00", "大阅读"),
                                        record("b", "2025-03-07 11:00:00", "三千词"),
                                        record("c", "yesterday", "大阅读")})
                         .dump();
            return r;
        });
        MyStudy* page = f.open();
        QVERIFY(f.settled());
        QCOMPARE(page->groups().size(), size_t(2));
        QCOMPARE(page->groups()[0].date, QStringLiteral("2025年03月07日"));
        QCOMPARE(page->groups()[1].date, QStringLiteral("2025年02月28日"));
        QCOMPARE(page->groups()[0].records.size(), size_t(2));
        QCOMPARE(page->groups()[0].records[0].id, QStringLiteral("b"));
        QCOMPARE(page->groups()[1].records.size(), size_t(1));
        QVERIFY(!page->hasMore());
    }

    // A filter changed while page 1 is held at the server: the new filters' load starts at once,
    // the old answer, released later, changes nothing, and the loading flag follows the newest.
    void filterChangeDuringSlowLoad() {
        HistoryFixture f;
        auto gate = f.server.hold("POST", "/apic/play/log/getstudylog", [](const RecordedRequest& r) {
            return r.body.find("\"type\":null") != std::string::npos;
        });
        MyStudy* page = f.open();
        QTRY_VERIFY(gate->held() == 1);
        QVERIFY(page->isLoading());
        f.tap(page->modeButton(StudyEnum::bigRead));
        QVERIFY(f.settled());
        QCOMPARE(f.studyRequests().size(), size_t(2));
        const int readings = countCards(page);
        QVERIFY(readings > 0);
        QSignalSpy finished(page, &MyStudy::loadFinished);
        gate->release();
        // The old answer arrives and is dropped.
        QTRY_VERIFY(gate->waiting() == 0);
        QTRY_COMPARE(ApiClient::callsUnderWay(), 0);
        QCOMPARE(f.server.requestsTo("/apic/play/log/getstudylog").size(), size_t(2));
        QCOMPARE(countCards(page), readings);
        for (const auto& g : page->groups())
            for (const auto& r : g.records)
                QCOMPARE(r.typeName, QStringLiteral("大阅读"));
        QVERIFY(!page->isLoading());
        QCOMPARE(finished.count(), 0);
    }

    // A failed page: the connection's message, the loading flag cleared, the records of the
    // pages before kept; a later scroll loads it again.
    void failedPage() {
        HistoryFixture f;
        MyStudy* page = f.open();
        QVERIFY(f.settled());
        std::atomic<bool> failing{true};
        // Answers come from the catalogue for every request but a failing page 2.
        f.server.route("POST", "/apic/play/log/getstudylog", [&failing, &f](const RecordedRequest& r) {
            if (failing && r.body.find("\"PageIndex\":2") != std::string::npos) {
                ScriptedResponse bad;
                bad.status = 500;
                bad.body = R"({"status":500,"message":"服务器开小差了"})";
                return bad;
            }
            return f.catalogue->studyLogAnswer(r.body);
        });
        f.choose(MyStudy::Filter::date, QStringLiteral("全部时间"));
        QVERIFY(f.settled());
        QScrollBar* bar = page->cardView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(f.studyRequests().back()["pagination"]["PageIndex"].get<int>() == 2);
        QVERIFY(f.settled());
        QCOMPARE(int(page->records().size()), 80);
        QVERIFY(!f.requestToasts.errors.isEmpty());
        failing = false;
        bar->setValue(bar->maximum() - 10);
        QTRY_COMPARE(int(page->records().size()), 95);
    }

    // The page closing while its load is held: the answer released afterwards touches nothing.
    void closingMidLoad() {
        HistoryFixture f;
        auto gate = f.server.hold("POST", "/apic/play/log/getstudylog");
        QPointer<MyStudy> page = f.open();
        QTRY_VERIFY(gate->held() == 1);
        delete f.routePage.data();
        QVERIFY(!page);
        gate->release();
        QTRY_VERIFY(gate->waiting() == 0);
        // The answer reaches the load of the page that is gone.
        QTRY_COMPARE(ApiClient::callsUnderWay(), 0);
    }

    // A wide window: eleven columns. With a server that leaves the class to the page, a full page
    // filtered down to a few cards does not end the paging, and the next pages are asked for at
    // once while the list is shorter than the view, until a short page ends the log.
    void wideWindowLoadsUntilFilled() {
        HistoryFixture f;
        // The whole log as if studied today, so that the kept cards share one day's rows.
        f.server.route("POST", "/apic/play/log/getstudylog", [&f](const RecordedRequest& r) {
            json::Json body = json::Json::parse(r.body, nullptr, false);
            if (body.is_object()) body["classify"] = "";
            ScriptedResponse out = f.catalogue->studyLogAnswer(body.dump());
            json::Json records = json::Json::parse(out.body, nullptr, false);
            for (auto& record : records)
                record["studiesTime"] = "2026-06-15" + record["studiesTime"].get<std::string>().substr(10);
            out.body = records.dump();
            return out;
        });
        MyStudy* page = f.open(2560, 1600);
        QVERIFY(f.settled());
        QCOMPARE(page->columns(), 11);
        f.choose(MyStudy::Filter::date, QStringLiteral("全部时间"));
        QVERIFY(f.settled());
        const size_t before = f.studyRequests().size();
        f.choose(MyStudy::Filter::classify, QStringLiteral("音乐"));
        QTRY_VERIFY(!page->hasMore());
        QVERIFY(f.settled());
        const auto requests = f.studyRequests();
        QCOMPARE(requests.size(), before + 2);
        QCOMPARE(requests.back()["pagination"]["PageIndex"].get<int>(), 2);
        QVERIFY(!page->records().empty() && page->records().size() < 40);
        for (const auto& r : page->records())
            QCOMPARE(r.classify, QStringLiteral("音乐"));
    }

    // The calendar: it opens at today, days after today cannot be picked, a past day lists that
    // day alone; Esc closes it; it opens at the day the label shows.
    void calendar() {
        HistoryFixture f;
        MyStudy* page = f.open();
        QVERIFY(f.settled());
        f.choose(MyStudy::Filter::date, QStringLiteral("自定义"));
        CustomDatePickerWidget* picker = nullptr;
        QTRY_VERIFY((picker = [] {
            for (QWidget* w : OverlayHost::overlays())
                if (auto* p = w->findChild<CustomDatePickerWidget*>()) return p;
            return static_cast<CustomDatePickerWidget*>(nullptr);
        }()));
        QCOMPARE(picker->selected(), QDate(2026, 6, 15));
        QCOMPARE(picker->month(), QDate(2026, 6, 1));
        const size_t before = f.studyRequests().size();
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->dayRect(QDate(2026, 6, 20)).center());
        QCoreApplication::processEvents();
        QCOMPARE(f.studyRequests().size(), before);
        QVERIFY(!picker->choosable(QDate(2026, 6, 16)));
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->previousButton().center());
        QCOMPARE(picker->month(), QDate(2026, 5, 1));
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->dayRect(QDate(2026, 5, 20)).center());
        QVERIFY(f.settled());
        QCOMPARE(f.lastRequest()["startDate"].get<std::string>(), std::string("2026-05-20"));
        QCOMPARE(f.lastRequest()["endDate"].get<std::string>(), std::string("2026-05-20"));
        QCOMPARE(page->dateLabel(), QStringLiteral("2026-05-20"));
        QTRY_VERIFY(!OverlayHost::coversPage());
        for (const auto& r : page->records())
            QVERIFY(r.studiesTime.startsWith(QStringLiteral("2026-05-20")));
        // Opened again, at the label's day; Esc closes it and nothing is asked.
        SlidePopupRoute* again = page->showCustomDatePicker();
        QVERIFY(again);
        QCOMPARE(again->findChild<CustomDatePickerWidget*>()->selected(), QDate(2026, 5, 20));
        QVERIFY(OverlayHost::handleEscape());
        QTRY_VERIFY(!OverlayHost::coversPage());
        QCOMPARE(page->dateLabel(), QStringLiteral("2026-05-20"));
        // Esc also closes a choice popup.
        f.tap(page->filterButton(MyStudy::Filter::review));
        QTRY_VERIFY(OverlayHost::coversPage());
        QVERIFY(OverlayHost::handleEscape());
        QTRY_VERIFY(!OverlayHost::coversPage());
    }

    // A card reopens its video or text above the page (with the window strip) with the same-type
    // records of its day; the page stays alive with its filters and loads page 1 again after the
    // player closes.
    void cardsOpenPlayers() {
        HistoryFixture f;
        MyStudy* page = f.open();
        QVERIFY(f.settled());
        f.choose(MyStudy::Filter::review, QStringLiteral("全部"));
        QVERIFY(f.settled());
        const auto& day = page->groups()[0].records;
        const auto indexOf = [&](const QString& type) {
            for (size_t i = 0; i < day.size(); ++i)
                if (MyStudy::modeLabel(StudyEnum::word3000) == type
                        ? (day[i].typeName == QStringLiteral("三千词") ||
                           day[i].typeName == QStringLiteral("3000词"))
                        : day[i].typeName == type)
                    return int(i);
            return -1;
        };
        for (const QString& type :
             {QStringLiteral("三千词"), QStringLiteral("大阅读"), QStringLiteral("Orvan学")}) {
            const int index = indexOf(type);
            QVERIFY2(index >= 0, qPrintable(type));
            const StudyRecordDto record = page->groups()[0].records[size_t(index)];
            const size_t requests = f.studyRequests().size();
            const size_t videos = f.players.videos.size(), readings = f.players.readings.size();
            f.tapCard(0, index);
            QTRY_VERIFY(f.players.last && f.router->holds(f.players.last));
            QCOMPARE(f.router->topPage()->findChild<WindowStrip*>() != nullptr, true);
            QVERIFY(page->isVisibleTo(f.routePage)); // alive underneath
            if (type == QStringLiteral("大阅读")) {
                QCOMPARE(f.players.readings.size(), readings + 1);
                const AudioPlayPageArgs& args = f.players.readings.back();
                QCOMPARE(args.contentId, record.rid);
                QVERIFY(!args.fromCollect);
                const auto list = await(args.listProvider());
                QVERIFY(!list.empty());
                for (const auto& item : list)
                    QVERIFY(std::any_of(day.begin(), day.end(), [&](const StudyRecordDto& r) {
                        return r.rid == item.id && r.typeName == QStringLiteral("大阅读");
                    }));
            } else {
                QCOMPARE(f.players.videos.size(), videos + 1);
                const VideoPlayPageArgs& args = f.players.videos.back();
                QCOMPARE(args.frid, record.rid);
                QVERIFY(!args.resources.empty());
                QVERIFY(std::any_of(args.resources.begin(), args.resources.end(),
                                    [&](const NewFileResourceDto& r) { return r.id == record.rid; }));
                if (type == QStringLiteral("三千词"))
                    QCOMPARE(args.classify.value_or(QString()), QStringLiteral("全部"));
                else
                    QVERIFY(!args.classify);
            }
            QCOMPARE(f.studyRequests().size(), requests);
            QVERIFY(f.router->pop(f.players.last));
            QTRY_COMPARE(f.studyRequests().size(), requests + 1);
            QVERIFY(f.settled());
            QVERIFY(f.lastRequest()["isReview"].is_null());
            QCOMPARE(page->reviewFilter(), QStringLiteral("全部"));
        }
    }

    void formatDuration_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59") << qint64(59) << "00:59";
        QTest::newRow("600") << qint64(600) << "10:00";
        QTest::newRow("3661") << qint64(3661) << "1:01:01";
        QTest::newRow("0") << qint64(0) << "00:00";
        QTest::newRow("36000") << qint64(36000) << "10:00:00";
    }
    void formatDuration() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(MyStudy::formatDuration(seconds), text);
    }

    void typeColours_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("colour");
        QTest::newRow("3000词") << "3000词"
                                << "#4285fe";
        QTest::newRow("三千词") << "三千词"
                                << "#4285fe";
        QTest::newRow("大阅读") << "大阅读"
                                << "#fab83c";
        QTest::newRow("Orvan学") << "Orvan学"
                                 << "#a77eff";
        QTest::newRow("other") << "听力"
                               << "#4c85fe";
    }
    void typeColours() {
        QFETCH(QString, type);
        QFETCH(QString, colour);
        QCOMPARE(MyStudy::typeColor(type).name(), colour);
    }

    // Pictures to look at: the list, a choice popup and the calendar.
    void screenshots() {
        qApp->setStyleSheet(AppStartup::styleSheet());
        const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        prepareScreenshots(dir);
        HistoryFixture f;
        MyStudy* page = f.open(1280, 800);
        QVERIFY(f.settled());
        f.choose(MyStudy::Filter::date, QStringLiteral("一月内"));
        QVERIFY(f.settled());
        page->cardView()->widget()->repaint();
        QTRY_VERIFY(NetworkImage::requestsStarted() > 0);
        QVERIFY(f.readyForPicture());
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_history")));
        f.tap(page->filterButton(MyStudy::Filter::review));
        QTRY_VERIFY(OverlayHost::coversPage());
        QVERIFY(settledForPicture(&f.window));
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_history_review_popup")));
        QVERIFY(OverlayHost::handleEscape());
        QTRY_VERIFY(!OverlayHost::coversPage());
        QVERIFY(page->showCustomDatePicker());
        QVERIFY(settledForPicture(&f.window));
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_history_calendar")));
        QVERIFY(OverlayHost::handleEscape());
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestAccountHistory)
#include "test_account_history.moc"
