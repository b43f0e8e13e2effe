// The built-in 3000-word pack against the stand-in storage, a real database and a real media
// container: a full pass, a resumed pass, failures of single entries and of the list.
#include "../server/api_test_fixture.h"
#include "test_async.h"

#include "core/base/backstage_job.h"
#include "core/base/event_bus.h"
#include "core/base/path_converter.h"
#include "server/all3000_resource_download.h"
#include "store/database_helper.h"
#include "store/sql_connection.h"
#include "store/sys_setting_api.h"
#include "store/virtual_file_system.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <future>

using namespace orvan;
using namespace orvan::test;

namespace {

// Setting that carries the pack's progress between runs: absent when no pass was ever begun, "0"
// while a pass is unfinished, "1" once a pass has gone through the whole list.
const QString kState = QStringLiteral("download_state");

// Builds two cues, each with an English and a Chinese line, so every stored subtitle must give two
// rows. The storage passes the whole key as the word: for all3000/1.srt the first English line is
// "all3000/1.srt is a word", which lets a test tell whose subtitle it reads.
std::string srtFor(const std::string& word) {
    return "1\n00:00:01,000 --> 00:00:02,000\n" + word +
           " is a word\n这是一个词\n\n2\n00:00:03,000 --> "
           "00:00:04,000\nsay " +
           word + " again\n再说一遍\n\n";
}

// The storage of the default pack list: every key answers with recognisable bytes (subtitle
// keys with SRT text), except the keys a test makes missing.
class Storage {
public:
    // The handler looks at `missing` on each request, so a test can still add keys after init has
    // installed the route.
    explicit Storage(StandInServer& server) {
        server.routePrefix("GET", "/oss/", [this](const RecordedRequest& r) {
            // Drops the five characters of "/oss/": "/oss/all3000/1.mp4" becomes the key
            // "all3000/1.mp4".
            const std::string key = r.path.substr(5);
            if (missing.contains(QString::fromStdString(key))) return answer(404, R"({"msg":"not found"})");
            // The length test comes first because size() - 4 would wrap round for a shorter key.
            if (key.size() > 4 && key.compare(key.size() - 4, 4, ".srt") == 0)
                return answer(200, srtFor(key), "text/plain");
            return answer(200, bodyOf(key), "application/octet-stream");
        });
    }
    // Shared by the route and the tests, which work out the expected file sizes from it. The nine
    // characters of "bytes of " and the thirteen of all3000/1.mp4 give 22 bytes.
    static std::string bodyOf(const std::string& key) { return "bytes of " + key; }
    QSet<QString> missing;
};

Rows rows(Sql sql, QVariantList args = {}) {
    return await(DatabaseHelper::instance().rawQuery(std::move(sql), std::move(args)));
}

// Waits for the job to finish, so statements run one after another take effect in the order
// written.
void exec(Sql sql) {
    auto job = [sql](SqlConnection& db) { return db.execute(sql); };
    await(DatabaseHelper::instance().run(job));
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so each case begins
// with a new server and a signed-in user. A typical case prepares the saved state, the container
// or the routes, begins a run with initialize, waits with waitForRun, and only then compares rows,
// messages, jobs and recorded requests.
class TestAll3000Pack : public QObject {
    Q_OBJECT

    // Per case: platform, stand-in server with the default pack list, database, container.
    std::unique_ptr<ApiFixture> api;
    // The route handler keeps this object's address, so the storage must stay in one place for as
    // long as the server may call it.
    std::unique_ptr<Storage> storage;
    // Texts of the job events in order of arrival; several tests compare the whole sequence.
    QStringList messages;
    EventSubscription subscription;
    // Ids of the jobs already listed when the case began. The job list is reached through a global
    // function and may still hold jobs of earlier cases, which newJobs leaves out.
    QSet<QString> jobsBefore;

    // The start-up path: with false, what happens depends on the saved state. No state does
    // nothing, "0" takes up the pass if a user is signed in, and "1" only reports. Passing true
    // begins a pass even without a state. Either way the call can return while the run is still
    // going.
    void start() { await(All3000ResourceDownload::initialize(false)); }
    void waitForRun() {
        QTRY_VERIFY_WITH_TIMEOUT(!All3000ResourceDownload::isRunning(), 20000);
        ApiFixture::settle();
    }
    QList<BackstageJobPtr> newJobs() const {
        QList<BackstageJobPtr> out;
        for (const BackstageJobPtr& job : backstageJobs().jobs())
            if (!jobsBefore.contains(job->id)) out << job;
        return out;
    }
    // Returns nullopt when the setting was never saved, which the tests tell apart from "0".
    std::optional<QString> state() {
        return await(SysSettingApi::getSysSetting(Module::all3000, kState, false));
    }
    // Plays the part of an earlier run's leftover state, so it has to come before start().
    void saveState(const QString& value) {
        QVERIFY(await(SysSettingApi::saveSysSetting(Module::all3000, kState, value)));
    }
    // Counts requests, not successes: a key that answered 404 counts too, and 0 means it was never
    // asked for.
    int storageRequests(const std::string& key) { return int(api->server.requestsTo("/oss/" + key).size()); }
    QString tempFolder() {
        return await(PathConverter::buildAbsolutePathAndCreate(QStringLiteral("all3000")));
    }
    static bool stored(const QString& key) { return VirtualFileSystem::getFileInfo(key).has_value(); }

private Q_SLOTS:
    // The fixture comes first because the storage route and the base address both need its server.
    // The database and container are reset before anything is written, as both are reached through
    // static calls rather than owned by the case.
    void init() {
        ApiClientConfig config;
        api = std::make_unique<ApiFixture>(config, false);
        DatabaseHelper::resetForTest();
        VirtualFileSystem::resetForTest();
        storage = std::make_unique<Storage>(api->server);
        // The trailing slash matters: keys such as all3000/1.mp4 have no leading one, and the
        // route answers only paths that begin with "/oss/".
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(api->server.baseUrl() + "/oss/"));
        // An unfinished pack is not taken up without a signed-in user. The id u1 also differs from
        // the owner "3000" that the library rows must carry, so a mix-up of the two would show.
        ResponseModel signedIn;
        signedIn.user = UserModel{};
        signedIn.user->user = User{};
        signedIn.user->user->id = QStringLiteral("u1");
        await(PrefsManager::setUser(signedIn));
        messages.clear();
        subscription = eventBus().listen(events::backstageJobChange,
                                         [this](const BackstageJobEvent& e) { messages << e.message; });
        jobsBefore.clear();
        for (const BackstageJobPtr& job : backstageJobs().jobs())
            jobsBefore.insert(job->id);
        // The limit is static, and stalledDownloadEndsWithError lowers it to 50 ms; without this
        // line later cases would inherit that.
        All3000ResourceDownload::setStallTimeoutMs(All3000ResourceDownload::kDefaultStallTimeoutMs);
    }
    // Qt Test calls this after a failed case as well. The listener is dropped first because its
    // callback writes into this object, and the server goes after everything that was built on it.
    void cleanup() {
        subscription = {};
        storage.reset();
        VirtualFileSystem::resetForTest();
        DatabaseHelper::resetForTest();
        api.reset();
        qunsetenv("ORVAN_OSS_BASE_URL");
    }

    // A forced first pass with no saved state, checked in every place it leaves a trace:
    // container, folder row, file rows, subtitle lines, saved state, job, messages and temporary
    // folder.
    void downloadsThePackIntoContainerAndLibrary() {
        await(All3000ResourceDownload::initialize(true));
        waitForRun();

        for (const char* key :
             {"all3000/1.mp4", "all3000/1.jpg", "all3000/1.srt", "all3000/2.mp4", "all3000/2.jpg",
              "all3000/2.srt", "all3000/3.mp4", "all3000/3.jpg", "all3000/3.srt"})
            QVERIFY2(stored(QString::fromLatin1(key)), key);

        const Rows folder =
            rows("SELECT user_id, name, status, sort FROM resource_directory WHERE id = '3000'"_sql);
        QCOMPARE(folder.size(), 1);
        QCOMPARE(folder[0].value("user_id").toString(), QStringLiteral("3000"));
        QCOMPARE(folder[0].value("name").toString(), QStringLiteral("3000"));
        QCOMPARE(folder[0].value("status").toInt(), 10001);
        QCOMPARE(folder[0].value("sort").toInt(), 0);

        // Sorting by name puts Lesson 1 to Lesson 3 at indexes 0 to 2, which the loop below relies
        // on when it derives each expected value from i.
        const Rows files =
            rows("SELECT id, name, file_path, file_size, duration, file_cover, user_id, is_3000_word, "
                 "subtitle_status FROM resource_file WHERE directory_id = '3000' ORDER BY name"_sql);
        QCOMPARE(files.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const Row& f = files[i];
            const QString n = QString::number(i + 1);
            QCOMPARE(f.value("name").toString(), QStringLiteral("Lesson ") + n);
            QCOMPARE(f.value("file_path").toString(),
                     QStringLiteral("all3000/") + n + QStringLiteral(".mp4"));
            QCOMPARE(f.value("file_cover").toString(),
                     QStringLiteral("all3000/") + n + QStringLiteral(".jpg"));
            QCOMPARE(f.value("file_size").toLongLong(),
                     qint64(Storage::bodyOf("all3000/" + n.toStdString() + ".mp4").size()));
            QCOMPARE(f.value("duration").toLongLong(), 60 + i + 1);
            QCOMPARE(f.value("user_id").toString(), QStringLiteral("3000"));
            QCOMPARE(f.value("is_3000_word").toInt(), 1);
            QCOMPARE(f.value("subtitle_status").toInt(), 0);
            const Rows lines =
                rows("SELECT english FROM subtitle WHERE video_file_id = ? AND user_id = '3000' "
                     "ORDER BY start_time"_sql,
                     {f.value("id")});
            // One row for each of the two cues that srtFor writes.
            QCOMPARE(lines.size(), 2);
            QVERIFY(lines[0].value("english").toString().contains(QStringLiteral("all3000/") + n +
                                                                  QStringLiteral(".srt")));
        }

        QCOMPARE(state(), std::optional<QString>(QStringLiteral("1")));
        const QList<BackstageJobPtr> jobs = newJobs();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0]->status, BackstageJobStatus::success);
        QCOMPARE(jobs[0]->message, QStringLiteral("3000词资源下载完成"));
        // The numbers in brackets are the total and then the position, so "(3/1)" is the first of
        // three entries.
        QCOMPARE(messages, (QStringList{QStringLiteral("3000词资源下载: Lesson 1 (3/1)"),
                                        QStringLiteral("3000词资源下载: Lesson 2 (3/2)"),
                                        QStringLiteral("3000词资源下载: Lesson 3 (3/3)"),
                                        QStringLiteral("3000词资源下载完成")}));
        // The temporary copies are gone after each stored entry.
        QVERIFY(QDir(tempFolder()).entryList(QDir::Files).isEmpty());
    }

    // Rebuilds the state after a break: the pass is marked unfinished and only the first video is
    // in the container.
    void resumesAnInterruptedDownload() {
        // Without a saved state start() would do nothing at all.
        saveState(QStringLiteral("0"));
        // init has just reset the container, so it is set up here before a file is added by hand.
        await(VirtualFileSystem::initialize());
        const QString earlier = QDir(api->platform.documentsDir()).filePath(QStringLiteral("earlier.mp4"));
        {
            // The inner block closes the file, which writes out its buffer before the container
            // reads it.
            QFile f(earlier);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("stored before the interruption");
        }
        // The key must equal the entry's url in the pack list, since that is how the run finds the
        // video already stored.
        await(VirtualFileSystem::addFileFromFile(QStringLiteral("all3000/1.mp4"), earlier));

        start();
        waitForRun();

        // The stored video is not fetched again; its cover and subtitle, never stored, are, and
        // the entry gets its library row and lines.
        QCOMPARE(storageRequests("all3000/1.mp4"), 0);
        QCOMPARE(storageRequests("all3000/1.jpg"), 1);
        QCOMPARE(storageRequests("all3000/1.srt"), 1);
        QCOMPARE(storageRequests("all3000/2.mp4"), 1);
        // The skipped entry still counts in the positions of the following ones.
        QCOMPARE(messages, (QStringList{QStringLiteral("3000词资源下载: Lesson 2 (3/2)"),
                                        QStringLiteral("3000词资源下载: Lesson 3 (3/3)"),
                                        QStringLiteral("3000词资源下载完成")}));
        const Rows files = rows("SELECT id FROM resource_file WHERE directory_id = '3000' ORDER BY name"_sql);
        QCOMPARE(files.size(), 3);
        QCOMPARE(rows("SELECT id FROM subtitle WHERE video_file_id = ?"_sql, {files[0].value("id")}).size(),
                 2);
        QVERIFY(stored(QStringLiteral("all3000/3.srt")));
        QCOMPARE(state(), std::optional<QString>(QStringLiteral("1")));
    }

    // An entry is fetched in the order video, cover, subtitle, and enters the container only as a
    // whole. When the cover answers 404 the subtitle is not even requested, and neither a file nor
    // a library row appears for the entry.
    void missingCoverStoresNothingForItsEntry() {
        storage->missing.insert(QStringLiteral("all3000/2.jpg"));
        await(All3000ResourceDownload::initialize(true));
        waitForRun();

        QVERIFY(!stored(QStringLiteral("all3000/2.mp4")));
        QVERIFY(!stored(QStringLiteral("all3000/2.jpg")));
        QVERIFY(!stored(QStringLiteral("all3000/2.srt")));
        QCOMPARE(storageRequests("all3000/2.srt"), 0);
        QVERIFY(stored(QStringLiteral("all3000/1.mp4")));
        QVERIFY(stored(QStringLiteral("all3000/3.mp4")));
        QCOMPARE(rows("SELECT name FROM resource_file WHERE name = 'Lesson 2'"_sql).size(), 0);
        QCOMPARE(rows("SELECT name FROM resource_file WHERE directory_id = '3000'"_sql).size(), 2);
        // The video already fetched stays in the temporary folder, under a digest of its name.
        const QStringList left = QDir(tempFolder()).entryList(QDir::Files);
        QCOMPARE(left, QStringList{All3000ResourceDownload::temporaryFileName(QStringLiteral("Lesson 2"),
                                                                              QStringLiteral(".mp4"))});
        QVERIFY(!left.first().contains(QStringLiteral("Lesson")));
        QCOMPARE(messages.last(), QStringLiteral("3000词资源下载完成"));
        // A 404 skips the entry quietly. Compare traversalKeyFailsItsEntry, where a refused key
        // does produce a failure message.
        QVERIFY(!messages.join(QLatin1Char('\n')).contains(QStringLiteral("失败")));
        // The pass counts as complete even though one entry was left out.
        QCOMPARE(state(), std::optional<QString>(QStringLiteral("1")));
    }

    void startUpWithoutStateDoesNothing() {
        start();
        QVERIFY(!All3000ResourceDownload::isRunning());
        // Gives a job or request begun late the time to show up before its absence is checked.
        ApiFixture::settle();
        QVERIFY(newJobs().isEmpty());
        QVERIFY(api->server.requestsTo("/apic/resource/All3000").empty());
        // The call must not create the setting either, or the next start would behave differently.
        QCOMPARE(state(), std::nullopt);
    }

    void entriesInTheContainerWithoutRowsAreRepaired() {
        await(All3000ResourceDownload::initialize(true));
        waitForRun();
        // What a run without library rows left behind: the files in the container, no rows.
        exec("DELETE FROM resource_file WHERE user_id = '3000'"_sql);
        // Subtitle text lives in three tables, so the search and word rows are removed along with
        // the lines.
        exec("DELETE FROM subtitle WHERE user_id = '3000'"_sql);
        exec("DELETE FROM subtitle_fts5 WHERE user_id = '3000'"_sql);
        exec("DELETE FROM subtitle_word WHERE user_id = '3000'"_sql);
        // The first pass left "1", with which start() would only report; "0" makes it go through
        // the entries again.
        saveState(QStringLiteral("0"));
        // Forgets the first pass's downloads, so that the check below sees only what the second
        // run fetched.
        api->server.clearRequests();
        start();
        waitForRun();
        // Nothing is downloaded again; every entry has its row and its subtitle lines back.
        QVERIFY(api->server.requestsTo("/oss/all3000/1.mp4").empty());
        const Rows files = rows("SELECT id, file_path, file_size FROM resource_file WHERE user_id = '3000' "
                                "ORDER BY file_path"_sql);
        QCOMPARE(files.size(), 3);
        for (const Row& f : files) {
            // The rebuilt row must again hold the size of the stored video, such as 22 for
            // all3000/1.mp4.
            QCOMPARE(f.value("file_size").toLongLong(),
                     qint64(Storage::bodyOf(f.value("file_path").toString().toStdString()).size()));
            QCOMPARE(rows("SELECT id FROM subtitle WHERE video_file_id = ?"_sql, {f.value("id")}).size(), 2);
        }
        QCOMPARE(state(), std::optional<QString>(QStringLiteral("1")));
        QVERIFY(QDir(tempFolder()).entryList(QDir::Files).isEmpty());
    }

    void unfinishedPackWaitsForASignedInUser() {
        // Started with nobody signed in, the pack would store files in the container without
        // library rows and skip them on every later run: it waits for a signed-in start.
        saveState(QStringLiteral("0"));
        // Undoes the sign-in that init made for every case.
        await(PrefsManager::clearUserInfo());
        start();
        QVERIFY(!All3000ResourceDownload::isRunning());
        ApiFixture::settle();
        QVERIFY(newJobs().isEmpty());
        QVERIFY(api->server.requests().empty());
        // The state stays "0", so a later start with a user signed in can still take the pack up.
        QCOMPARE(state(), std::optional<QString>(QStringLiteral("0")));
    }

    // A job is still created so that the user sees a result, but neither the list nor the storage
    // is asked. Its message differs from the one that ends a real pass.
    void startUpAfterCompletePassOnlyReports() {
        saveState(QStringLiteral("1"));
        start();
        waitForRun();
        const QList<BackstageJobPtr> jobs = newJobs();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0]->status, BackstageJobStatus::success);
        QCOMPARE(jobs[0]->message, QStringLiteral("3000词资源已下载完成"));
        QVERIFY(api->server.requests().empty());
    }

    void failedListRequestEndsJobAsFailed() {
        // Replaces the default list answer, so it must be in place before start() requests the
        // list.
        api->server.route("GET", "/apic/resource/All3000", answer(500, R"({"code":500,"msg":"服务器错误"})"));
        saveState(QStringLiteral("0"));
        start();
        waitForRun();
        const QList<BackstageJobPtr> jobs = newJobs();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0]->status, BackstageJobStatus::failed);
        QCOMPARE(jobs[0]->message, QStringLiteral("3000词资源下载失败"));
        QCOMPARE(state(), std::optional<QString>(QStringLiteral("0"))); // the next start tries again
    }

    void oneRunAtATime() {
        // The first video waits until the test lets it go, so the first run is still busy.
        auto release = std::make_shared<std::promise<void>>();
        // A shared future can be copied into the handler and waited on by more than one request,
        // which a plain future does not allow.
        std::shared_future<void> released = release->get_future().share();
        api->server.route("GET", "/oss/all3000/1.mp4", [released](const RecordedRequest&) {
            released.wait();
            return answer(200, "video", "application/octet-stream");
        });
        await(All3000ResourceDownload::initialize(true));
        QVERIFY(All3000ResourceDownload::isRunning());
        // The second call arrives while the first run is held at its first video. It must add
        // neither a job nor a list request, hence the counts of one below.
        await(All3000ResourceDownload::initialize(true));
        // Has to come before waitForRun, because the run cannot get past the first video until the
        // handler answers.
        release->set_value();
        waitForRun();
        QCOMPARE(newJobs().size(), 1);
        QCOMPARE(api->server.requestsTo("/apic/resource/All3000").size(), size_t(1));
        QCOMPARE(rows("SELECT name FROM resource_file WHERE directory_id = '3000'"_sql).size(), 3);
    }

    void traversalKeyFailsItsEntry() {
        // The two raw strings join into one JSON array: an entry whose video key climbs out of its
        // folder, followed by an ordinary one that must still be stored.
        api->server.route(
            "GET", "/apic/resource/All3000",
            answer(
                200,
                R"([{"name":"Evil","url":"../../evil.mp4","cover":"all3000/e.jpg","duration":1,"suffixName":".mp4"},)"
                R"({"name":"Lesson 1","url":"all3000/1.mp4","cover":"all3000/1.jpg","duration":61,"suffixName":".mp4"}])"));
        await(All3000ResourceDownload::initialize(true));
        waitForRun();
        // The cover's own key is harmless, yet it is not fetched: the refused video key ends the
        // entry before any request for it goes out.
        QCOMPARE(storageRequests("all3000/e.jpg"), 0);
        for (const RecordedRequest& r : api->server.requests())
            QVERIFY(r.path.find("evil") == std::string::npos);
        QVERIFY(messages.contains(QStringLiteral("3000词资源下载失败: Evil")));
        QVERIFY(stored(QStringLiteral("all3000/1.mp4")));
        QCOMPARE(messages.last(), QStringLiteral("3000词资源下载完成"));
    }

    // Keys become paths below the container, so one that could lead elsewhere must be refused.
    void storageKeySafety_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "all3000/1.mp4" << true;
        // Only a path segment that is exactly ".." is refused; two dots within a longer name are
        // allowed.
        QTest::newRow("dots inside a name") << "a..b/c.mp4" << true;
        QTest::newRow("parent at start") << "../x.mp4" << false;
        QTest::newRow("parent inside") << "a/../../x.mp4" << false;
        // A backslash separates segments just as a slash does.
        QTest::newRow("parent with backslash") << "a\\..\\x.mp4" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("drive") << "C:/x.mp4" << false;
        QTest::newRow("other origin") << "http://elsewhere/x.mp4" << false;
        QTest::newRow("empty") << "" << false;
    }
    void storageKeySafety() {
        QFETCH(QString, key);
        QFETCH(bool, safe);
        QCOMPARE(All3000ResourceDownload::isSafeStorageKey(key), safe);
    }

    void subtitleKey_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("mp4") << "a/b/apple.mp4"
                             << ".mp4"
                             << "a/b/apple.srt";
        // The suffix is replaced wherever it occurs, not just at the end, so a folder name
        // containing it changes as well.
        QTest::newRow("every occurrence") << "x.mp4/y.mp4"
                                          << ".mp4"
                                          << "x.srt/y.srt";
        QTest::newRow("other suffix") << "a/b.mkv"
                                      << ".mkv"
                                      << "a/b.srt";
    }
    void subtitleKey() {
        QFETCH(QString, video);
        QFETCH(QString, suffix);
        QFETCH(QString, subtitle);
        QCOMPARE(All3000ResourceDownload::subtitleKeyOf(video, suffix), subtitle);
    }

    void downloadWritesOnlyAnswersOf200_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("written");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }
    // A status other than 200 comes back as false, whereas a stall or a refused connection raises
    // ApiException.
    void downloadWritesOnlyAnswersOf200() {
        QFETCH(int, status);
        QFETCH(bool, written);
        api->server.route("GET", "/file", answer(status, "payload", "application/octet-stream"));
        // The test does not make the folders deep/er, so the 200 row passes only if the download
        // creates them.
        const QString target =
            QDir(api->platform.documentsDir()).filePath(QStringLiteral("deep/er/file.bin"));
        const bool result = await(All3000ResourceDownload::downloadAll3000(
            QString::fromStdString(api->server.baseUrl() + "/file"), target));
        QCOMPARE(result, written);
        QCOMPARE(QFileInfo::exists(target), written);
        if (written) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("payload"));
        }
    }

    void stalledDownloadEndsWithError() {
        // Must be set before the download begins; it keeps the wait short while the handler holds
        // its answer back.
        All3000ResourceDownload::setStallTimeoutMs(50);
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        // The handler holds only the future. If the check below fails and leaves the test early,
        // destroying the promise ends the wait as well.
        api->server.route("GET", "/stall", [released](const RecordedRequest&) {
            released.wait();
            return answer(200, "late", "application/octet-stream");
        });
        const QString target = QDir(api->platform.documentsDir()).filePath(QStringLiteral("stall.bin"));
        QVERIFY_THROWS_EXCEPTION(ApiException,
                                 await(All3000ResourceDownload::downloadAll3000(
                                     QString::fromStdString(api->server.baseUrl() + "/stall"), target)));
        release->set_value();
        QVERIFY(!QFileInfo::exists(target));
    }

    void refusedConnectionRaises() {
        const QString target = QDir(api->platform.documentsDir()).filePath(QStringLiteral("refused.bin"));
        // Nothing listens on this port, so the attempt fails before there is any HTTP status to
        // return.
        const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(StandInServer::unusedPort());
        QVERIFY_THROWS_EXCEPTION(ApiException, await(All3000ResourceDownload::downloadAll3000(url, target)));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it for the test slots to be found.
QTEST_MAIN(TestAll3000Pack)
#include "test_all3000_pack.moc"
