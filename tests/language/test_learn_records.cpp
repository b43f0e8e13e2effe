// Learning records: local seconds per file, stored word plays and their report, and the
// server learning reports, against a fresh database and the stand-in server.
#include "../store/store_fixture.h"
#include "stand_in_server.h"
#include "stderr_capture.h"
#include "test_async.h"
#include "test_clock.h"

#include "core/base/click_utils.h"
#include "core/base/log.h"
#include "language/learn_helper.h"
#include "server/api_client.h"

#include <QCoreApplication>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace orvan;
using orvan::test::StoreFixture;

namespace {

constexpr const char* kWordLog = "/apic/play/log/add/word/log";
// Sent as a GET whose values follow in the query, so a recorded target is longer than this path.
constexpr const char* kPlayLog = "/apic/play/log/add";

// A database, a signed-in user and the client pointed at the stand-in.
class LearnFixture {
public:
    // The server member is already running when the body asks for its port. ClickUtils keeps its
    // state for the whole process, so it is reset lest one test's calls affect the next. With
    // signedIn false no user is signed in here.
    explicit LearnFixture(bool signedIn = true) {
        pointClientAt(server.port());
        ClickUtils::resetForTest();
        if (signedIn) StoreFixture::signIn(QStringLiteral("u1"));
    }
    // The body runs before the members are destroyed, so the client is gone before the server it
    // points at.
    ~LearnFixture() { ApiClient::setInstance(nullptr); }

    // Replaces the whole client, so a test can change servers halfway: wordReport moves to an
    // unused port and back.
    static void pointClientAt(int port) {
        ApiClientConfig config;
        config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        ApiClient::setInstance(std::make_unique<ApiClient>(config));
    }

    // Any name other than word_learn_record counts resource_learn_record. The count covers the
    // rows of all users, not just the signed-in one.
    static int rowCount(const char* table) {
        return StoreFixture::scalar(QString::fromLatin1(table) == QLatin1String("word_learn_record")
                                        ? "SELECT COUNT(1) FROM word_learn_record"_sql
                                        : "SELECT COUNT(1) FROM resource_learn_record"_sql)
            .toInt();
    }
    // Ordered by rowid, which follows the order of insertion here, and taken from all users.
    static QStringList storedWords() {
        QStringList out;
        for (const Row& r : StoreFixture::rows("SELECT word FROM word_learn_record ORDER BY rowid"_sql))
            out << r.value(QStringLiteral("word")).toString();
        return out;
    }
    // Parsing and dumping again evens out the spacing, so tests compare the content of a body and
    // not its layout.
    std::vector<std::string> wordReportBodies() const {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo(kWordLog))
            out.push_back(json::Json::parse(r.body).dump());
        return out;
    }

    StoreFixture store;
    test::StandInServer server;
};

test::ScriptedResponse jsonAnswer(int status, std::string body) {
    test::ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Holds the stand-in's answers until released, so a report stays in flight.
class Gate {
public:
    // Blocks the thread that answers the request, so it must not be the test's own thread, which
    // has to go on and call open. The predicate covers both a spurious wake-up and a gate opened
    // before the wait began.
    test::ScriptedResponse wait(test::ScriptedResponse answer) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [this] { return open_; });
        return answer;
    }
    // There is no closing again: later waits return at once. twoReportsAtOnce relies on it, as its
    // follow-up report passes the same gate.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // A failed check leaves a test early. Declared after the fixture, the gate is destroyed first
    // and lets a held answer go before the server shuts down.
    ~Gate() { open(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

} // namespace

class TestLearnRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The two kinds of seconds are treated differently: learn_time adds up, 30 + 30 = 60, while
    // last_learn_time is replaced, 12 by 47.
    void savingAddsSecondsToOneRecord() {
        LearnFixture f;
        test::await(LearnHelper::saveLocalLearnRecord(30, QStringLiteral("file-a"), 12));
        test::await(LearnHelper::saveLocalLearnRecord(30, QStringLiteral("file-a"), 47));
        const Rows rows = StoreFixture::rows(
            "SELECT learn_time, last_learn_time, user_id, is_deleted, update_time FROM resource_learn_record"_sql);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("learn_time")).toLongLong(), 60);
        QCOMPARE(rows[0].value(QStringLiteral("last_learn_time")).toLongLong(), 47);
        QCOMPARE(rows[0].value(QStringLiteral("user_id")).toString(), QStringLiteral("u1"));
        QCOMPARE(rows[0].value(QStringLiteral("is_deleted")).toInt(), 0);
        // Checks just the length, 10 + 1 + 8 characters, since the value is the time of the run.
        QCOMPARE(rows[0].value(QStringLiteral("update_time")).toString().size(), 19); // yyyy-MM-dd HH:mm:ss
    }

    // Saves started together (a page saving on a timer while it closes) each count once, and a
    // file never gets a second record.
    void concurrentSavesAllCount() {
        LearnFixture f;
        std::vector<QCoro::Task<void>> saves;
        // QCoro tasks start when called, so all forty are under way before the first is awaited.
        // Even i adds 5 seconds to "even", odd i adds 3 to "odd": 20 * 5 = 100 and 20 * 3 = 60. A
        // lost update would lower a sum, a double insert would raise n.
        for (int i = 0; i < 40; ++i)
            saves.push_back(LearnHelper::saveLocalLearnRecord(
                i % 2 ? 3 : 5, i % 2 ? QStringLiteral("odd") : QStringLiteral("even"), i));
        for (auto& s : saves)
            test::await(std::move(s));
        const Rows rows = StoreFixture::rows(
            "SELECT file_id, COUNT(1) AS n, SUM(learn_time) AS t FROM resource_learn_record GROUP BY file_id "
            "ORDER BY file_id"_sql);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(QStringLiteral("file_id")).toString(), QStringLiteral("even"));
        QCOMPARE(rows[0].value(QStringLiteral("n")).toInt(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("t")).toLongLong(), 100);
        QCOMPARE(rows[1].value(QStringLiteral("n")).toInt(), 1);
        QCOMPARE(rows[1].value(QStringLiteral("t")).toLongLong(), 60);
        // "x" has no record and gets no entry in the result, rather than one with zero seconds.
        const auto sums =
            test::await(LearnHelper::getLocalLearnRecords({QStringLiteral("odd"), QStringLiteral("x")}));
        QCOMPARE(sums.size(), 1);
        QCOMPARE(sums[0].learnTime, 60);
    }

    // Neither call raises without a user: each prints its failure and leaves its table empty. The
    // console is captured before the calls so that both messages are caught.
    void savingWithoutUserStoresNothing() {
        LearnFixture f(false);
        test::StderrCapture console;
        test::await(LearnHelper::saveLocalLearnRecord(30, QStringLiteral("file-a"), 12));
        test::await(LearnHelper::recordStudyPlayLogToDB({QStringLiteral("go")}, QStringLiteral("c")));
        const QString text = console.text();
        QVERIFY2(text.contains(QStringLiteral("保存本地学习记录失败：")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("句子[go]学习单词插入本地数据库失败：")));
        QCOMPARE(LearnFixture::rowCount("resource_learn_record"), 0);
        QCOMPARE(LearnFixture::rowCount("word_learn_record"), 0);
    }

    void latestSavedFile() {
        LearnFixture f;
        // An empty table gives no value, not a default record.
        QCOMPARE(test::await(LearnHelper::getLatestLearnFileResource()), std::nullopt);
        StoreFixture::exec(
            "INSERT INTO resource_learn_record (id, user_id, file_id, learn_time, last_learn_time, "
            "update_time) VALUES ('r1', 'u1', 'a', 10, 4, '2020-05-01 10:00:00'), "
            "('r2', 'u1', 'b', 10, 8, '2020-05-01 10:00:02')"_sql);
        // "b" was updated two seconds after "a", so it wins.
        QCOMPARE(test::await(LearnHelper::getLatestLearnFileResource())->fileId,
                 std::optional<QString>(QStringLiteral("b")));
        // Saving stamps "a" with the present time, which is later than the 2020 rows, so the
        // latest file changes from "b" to "a".
        test::await(LearnHelper::saveLocalLearnRecord(10, QStringLiteral("a"), 9));
        const auto latest = test::await(LearnHelper::getLatestLearnFileResource());
        QVERIFY(latest);
        QCOMPARE(latest->fileId, std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(latest->lastLearnTime, std::optional<qint64>(9));
        // The JSON's learn_time holds the last position, 9, and not the summed seconds, which are
        // 10 + 10 = 20 by now.
        QCOMPARE(latest->toJson(), (QVariantMap{{QStringLiteral("file_id"), QStringLiteral("a")},
                                                {QStringLiteral("learn_time"), qint64(9)}}));
        // A record without a position gives 0 under learn_time instead of leaving it empty.
        QCOMPARE(LastLearnResourceDto{}.toJson().value(QStringLiteral("learn_time")).toLongLong(), 0);
        // Another user's records are not this user's latest.
        StoreFixture::signIn(QStringLiteral("u2"));
        QCOMPARE(test::await(LearnHelper::getLatestLearnFileResource()), std::nullopt);
    }

    void wordsAreStoredAsLetters() {
        LearnFixture f;
        test::StderrCapture console;
        Log::setDebugEnabled(true); // a detail line: written at the debug level
        test::await(LearnHelper::recordStudyPlayLogToDB(
            {QStringLiteral("Hello,"), QStringLiteral("world!"), QStringLiteral("123")},
            QStringLiteral("video-7")));
        // An empty sentence adds no row; the three rows below all come from the first call.
        test::await(LearnHelper::recordStudyPlayLogToDB({}, QStringLiteral("video-7")));
        // "123" has no letters, yet its row is kept with an empty word.
        QCOMPARE(LearnFixture::storedWords(),
                 (QStringList{QStringLiteral("Hello"), QStringLiteral("world"), {}}));
        // DISTINCT folds the three rows into one just when they agree in all four columns, so a
        // single row here speaks for all of them.
        const Rows rows = StoreFixture::rows(
            "SELECT DISTINCT content_id, content_type, user_id, is_deleted FROM word_learn_record"_sql);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("content_id")).toString(), QStringLiteral("video-7"));
        QCOMPARE(rows[0].value(QStringLiteral("content_type")).toString(), QStringLiteral("3"));
        QCOMPARE(rows[0].value(QStringLiteral("user_id")).toString(), QStringLiteral("u1"));
        // The debug switch is global, so it is put back for the tests that follow.
        Log::setDebugEnabled(false);
        // The message shows the words as given, joined without spaces and with punctuation and
        // digits still in place.
        QVERIFY(console.text().contains(QStringLiteral("句子[Hello,world!123]学习单词插入本地数据库成功")));
    }

    // A failing statement inside the batch stores none of the sentence's words.
    void aFailingBatchStoresNothing() {
        LearnFixture f;
        // Four words are given, so a failure after three statements strikes after the work has
        // begun.
        SqlConnection::failAfterStatements(3);
        test::await(LearnHelper::recordStudyPlayLogToDB(
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
            QStringLiteral("x")));
        // Turned off before counting, because rowCount runs a statement of its own.
        SqlConnection::failAfterStatements(0);
        QCOMPARE(LearnFixture::rowCount("word_learn_record"), 0);
    }

    // The report counts per word in order of first occurrence; what happens to the rows depends on
    // the answer: only an accepted report deletes them.
    void wordReport_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("accepted") << 200 << R"({"status":200})" << false << true;
        // HTTP 200 alone is no acceptance: the status inside the body says 500, so the rows must
        // stay.
        QTest::newRow("refused") << 200 << R"({"status":500,"message":"no"})" << false << false;
        QTest::newRow("server error") << 500 << R"({"message":"busy"})" << false << false;
        QTest::newRow("unreachable") << 200 << "{}" << true << false;
    }
    // Stores four rows, three for u1 and one for u2, sends a report under the row's conditions,
    // then sends another to an accepting server. The second round shows that rows kept after a
    // failure are still sent later.
    void wordReport() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, unreachable);
        QFETCH(bool, deleted);
        LearnFixture f;
        f.server.route("POST", kWordLog, jsonAnswer(status, body.toStdString()));
        // "run" twice under c1 and "go" under c2 go out in one report: counting is per word,
        // across contents.
        test::await(LearnHelper::recordStudyPlayLogToDB({QStringLiteral("run"), QStringLiteral("run")},
                                                        QStringLiteral("c1")));
        test::await(LearnHelper::recordStudyPlayLogToDB({QStringLiteral("go")}, QStringLiteral("c2")));
        // Another user's rows are neither sent nor deleted.
        StoreFixture::signIn(QStringLiteral("u2"));
        test::await(LearnHelper::recordStudyPlayLogToDB({QStringLiteral("other")}, QStringLiteral("c3")));
        StoreFixture::signIn(QStringLiteral("u1"));

        if (unreachable) f.pointClientAt(test::StandInServer::unusedPort());
        test::await(LearnHelper::submitRecordStudyPlayLog());
        f.pointClientAt(f.server.port());
        QCOMPARE(f.wordReportBodies(),
                 unreachable ? std::vector<std::string>{}
                             : std::vector<std::string>{
                                   R"({"Words":[{"Word":"run","Count":2},{"Word":"go","Count":1}]})"});
        // An accepted report leaves u2's single row; any other outcome leaves all four.
        QCOMPARE(LearnFixture::rowCount("word_learn_record"), deleted ? 1 : 4);

        // A later report sends what is left (nothing when all was accepted).
        f.server.route("POST", kWordLog, jsonAnswer(200, R"({"status":200})"));
        test::await(LearnHelper::submitRecordStudyPlayLog());
        // Requests seen in total. Accepted: one, as nothing was left for the second call.
        // Unreachable: one, as the first did not arrive. Refused or server error: two, the same
        // rows sent again.
        QCOMPARE(f.wordReportBodies().size(), deleted || unreachable ? size_t(1) : size_t(2));
        // In each case the later report was accepted, so u2's word alone remains.
        QCOMPARE(LearnFixture::storedWords(), QStringList{QStringLiteral("other")});
    }

    // Two page closes in quick succession: the second call finds a report in flight, the rows are
    // sent once, and words recorded meanwhile go in a report of their own right after.
    void twoReportsAtOnce() {
        LearnFixture f;
        Gate gate;
        f.server.route("POST", kWordLog, [&gate](const test::RecordedRequest&) {
            return gate.wait(jsonAnswer(200, R"({"status":200})"));
        });
        test::await(LearnHelper::recordStudyPlayLogToDB({QStringLiteral("one")}, QStringLiteral("c")));
        // Started but not awaited: its answer hangs at the gate, and awaiting it here would block
        // the test for good.
        auto first = LearnHelper::submitRecordStudyPlayLog();
        // Waits until the first report has arrived, so "one" is already on its way and "two" is
        // recorded too late to join it.
        QTRY_COMPARE(f.server.requestsTo(kWordLog).size(), size_t(1));
        test::await(LearnHelper::recordStudyPlayLogToDB({QStringLiteral("two")}, QStringLiteral("c")));
        test::await(LearnHelper::submitRecordStudyPlayLog()); // returns at once: one is in flight
        test::await(LearnHelper::submitRecordStudyPlayLog());
        QTest::qWait(50); // no second request within a while
        QCOMPARE(f.server.requestsTo(kWordLog).size(), size_t(1));
        gate.open();
        // Awaiting the first call also covers the follow-up, so both bodies can be compared right
        // after it.
        test::await(std::move(first));
        QCOMPARE(f.wordReportBodies(), (std::vector<std::string>{R"({"Words":[{"Word":"one","Count":1}]})",
                                                                 R"({"Words":[{"Word":"two","Count":1}]})"}));
        QCOMPARE(LearnFixture::rowCount("word_learn_record"), 0);

        // With nothing recorded meanwhile, a call during the flight sends nothing more.
        Gate second;
        // A new closed gate replaces the route, since the first one stays open.
        f.server.route("POST", kWordLog, [&second](const test::RecordedRequest&) {
            return second.wait(jsonAnswer(200, R"({"status":200})"));
        });
        test::await(LearnHelper::recordStudyPlayLogToDB({QStringLiteral("three")}, QStringLiteral("c")));
        auto third = LearnHelper::submitRecordStudyPlayLog();
        // Two requests from the first part plus this one. Waiting for it ensures that the next
        // call comes during the flight.
        QTRY_COMPARE(f.server.requestsTo(kWordLog).size(), size_t(3));
        test::await(LearnHelper::submitRecordStudyPlayLog());
        second.open();
        test::await(std::move(third));
        // The call made during the flight found no new words, so the count stays at three.
        QCOMPARE(f.server.requestsTo(kWordLog).size(), size_t(3));
        QCOMPARE(LearnFixture::rowCount("word_learn_record"), 0);
    }

    void videoReportIsThrottled() {
        LearnFixture f;
        // Behind the real time, so that ids made after this case never see the clock go back.
        test::TestClock clock(QDateTime::currentMSecsSinceEpoch() - 60000);
        f.server.route("GET", kPlayLog, jsonAnswer(200, R"({"status":200})"));
        test::await(LearnHelper::submitLearningTime(QStringLiteral("21"), true, 95, 30));
        clock.advanceMs(300);
        // 300 ms after the first call, this one is dropped, not put off: the position 96 appears
        // in no later request.
        test::await(LearnHelper::submitLearningTime(QStringLiteral("21"), false, 96, 1));
        QCOMPARE(f.server.requestsTo(kPlayLog).size(), size_t(1));
        // Mind the argument order: the third, 95, is the last position and the fourth, 30, the
        // seconds learnt. Video reports carry type=1.
        QCOMPARE(f.server.requestsTo(kPlayLog)[0].target,
                 std::string("/apic/play/log/add?frid=21&learningTime=30&type=1&lastTime=95&isFinish=true"));
        // Now 900 ms after the call that was sent and 600 ms after the dropped one, so the next
        // goes through.
        clock.advanceMs(600);
        test::await(LearnHelper::submitLearningTime(QStringLiteral("21"), false, 97, 2));
        QCOMPARE(f.server.requestsTo(kPlayLog).size(), size_t(2));
        // The clock moves on first, so that the throttle is not what stops the empty id.
        clock.advanceMs(600);
        test::await(LearnHelper::submitLearningTime(QString(), false, 1, 1));
        test::await(LearnHelper::submitLearningTime(QStringLiteral("abc"), false, 1, 1));
        QCOMPARE(f.server.requestsTo(kPlayLog).size(), size_t(2));
        // A failing server is printed, nothing raises.
        f.server.route("GET", kPlayLog, jsonAnswer(500, R"({"message":"x"})"));
        // Without this step the throttle could swallow the call, and the failing answer would not
        // be reached.
        clock.advanceMs(600);
        test::StderrCapture console;
        test::await(LearnHelper::submitLearningTime(QStringLiteral("22"), false, 1, 1));
        QVERIFY(console.text().contains(QStringLiteral("学习记录 添加学习记录失败：")));
    }

    void readingReport() {
        LearnFixture f;
        f.server.route("GET", kPlayLog, jsonAnswer(200, R"({"status":200})"));
        // No seconds read, no request.
        test::await(LearnHelper::saveNewwrokLearnRecord(0, QStringLiteral("8"), 3));
        QCOMPARE(f.server.requestsTo(kPlayLog).size(), size_t(0));
        test::await(LearnHelper::saveNewwrokLearnRecord(12, QStringLiteral("8"), 3));
        // "x8" is not a number, so nothing is sent and the count stays at one.
        test::await(LearnHelper::saveNewwrokLearnRecord(12, QStringLiteral("x8"), 3));
        QCOMPARE(f.server.requestsTo(kPlayLog).size(), size_t(1));
        // Here the seconds come first in the call, then the id, then the position. Reading is
        // type=2 and carries no isFinish.
        QCOMPARE(f.server.requestsTo(kPlayLog)[0].target,
                 std::string("/apic/play/log/add?frid=8&learningTime=12&type=2&lastTime=3"));
    }

    void specialCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Spaces are kept: the comma and the exclamation mark go, the gap between the words stays.
        QTest::newRow("ascii") << QStringLiteral("Hi, you!") << QStringLiteral("Hi you");
        QTest::newRow("chinese punctuation") << QStringLiteral("你好，世界。") << QStringLiteral("你好世界");
        QTest::newRow("colon stays") << QStringLiteral("a: b") << QStringLiteral("a: b");
        // Fifteen characters stand before the x, the middle dot twice among them.
        QTest::newRow("all of them") << QStringLiteral("?!,~@#&*？，。··.\"x") << QStringLiteral("x");
    }
    void specialCharacters() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LearnHelper::removeSpecialCharacters(text), expected);
        // Pins the length of the list, so an entry added or dropped shows up even where no row
        // above uses it.
        QCOMPARE(LearnHelper::specialChars().size(), 15);
    }
};

QTEST_MAIN(TestLearnRecords)
#include "test_learn_records.moc"
