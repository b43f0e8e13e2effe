// The phrase library's update from numbered packages and its load into the matcher, against the
// stand-in storage and a real database.
#include "language_fixture.h"

#include "core/base/server_reachability.h"
#include "stand_in_defaults.h"

#include "core/base/path_converter.h"
#include "language/device_settings.h"
#include "language/library_package.h"
#include "language/short_sentence_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace orvan;
using namespace orvan::test;

namespace {

std::string packagePath(int n) {
    // The stand-in sees the path decoded.
    const QString folder = QUrl::fromPercentEncoding(ShortSentenceHelper::kStorageFolder.toUtf8());
    return "/oss/" + folder.toStdString() + "/" + std::to_string(n) + ".zip";
}

QByteArray phraseFile(const char* id, const char* prototype, const char* regex) {
    return QStringLiteral(
               R"({"id":"%1","prototype":"%2","regex":%3,"create_time":"2024-01-01 00:00:00","user_id":null,"update_time":null})")
        .arg(QString::fromUtf8(id), QString::fromUtf8(prototype), QString::fromUtf8(regex))
        .toUtf8();
}

} // namespace

class TestPhraseLibrary : public QObject {
    Q_OBJECT

    std::unique_ptr<PackageFixture> f;

    qint64 version() {
        return await(DeviceSettings::readVersion(Module::short_sentence, ShortSentenceHelper::kVersionName));
    }
    QStringList storedIds() {
        QStringList ids;
        for (const Row& r : StoreFixture::rows("SELECT id FROM short_sentence ORDER BY id"_sql))
            ids << r.value("id").toString();
        return ids;
    }
    void runBoth() {
        await(ShortSentenceHelper::runUpdate());
        await(ShortSentenceHelper::runLoad());
        PackageFixture::settle();
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<PackageFixture>();
        ShortSentenceHelper::installBuckets({});
    }
    void cleanup() { f.reset(); }

    // One package per run, in order; nobody needs to be signed in; a run with no newer
    // package changes nothing.
    void packagesOnePerRunInOrder() {
        f->shelf.put(packagePath(1), makeZip({{"a.json", phraseFile("p1", "gave up", "\"gave\\\\s+up\"")},
                                              {"b.json", phraseFile("p2", "look after", "null")},
                                              {"sub/", {}},
                                              {"sub/ignored.json", phraseFile("p9", "ignored", "null")}}));
        f->shelf.put(packagePath(2), makeZip({{"c.json", phraseFile("p3", "piece of cake", "null")}}));

        runBoth();
        QCOMPARE(version(), 1);
        QCOMPARE(storedIds(), (QStringList{"p1", "p2"}));
        QCOMPARE(f->jobs.messages,
                 (QStringList{"短语句库初始化 (v1)...", "短语句库初始化 (v1) 下载完成",
                              "短语句库初始化 (v1) 完成", "短语句库预编译...", "短语句库预编译完成"}));
        const ShortSentenceEntry e = ShortSentenceHelper::matchSentence(QStringLiteral("They gave up."));
        QVERIFY(e);
        QCOMPARE(e->matchText, QStringLiteral("gave up"));
        // The version row belongs to the device, not to a user.
        QCOMPARE(
            StoreFixture::scalar("SELECT user_id FROM sys_setting WHERE name = 'short_sentence_version'"_sql)
                .toString(),
            DeviceSettings::kOwner);

        runBoth();
        QCOMPARE(version(), 2);
        QCOMPARE(storedIds(), (QStringList{"p1", "p2", "p3"}));
        QVERIFY(ShortSentenceHelper::matchSentence(QStringLiteral("a piece of cake")));

        f->jobs.reset();
        f->server.clearRequests();
        runBoth();
        QCOMPARE(version(), 2);
        QCOMPARE(storedIds().size(), 3);
        QCOMPARE(f->server.requests().size(), size_t(1)); // package 3 asked for once
        QCOMPARE(f->jobs.messages.mid(0, 3),
                 (QStringList{"短语句库初始化 (v3)...", "短语句库初始化 (v3) 下载完成",
                              "短语句库初始化 (v3) 完成"}));
        const QString folder = await(PathConverter::buildAbsolutePath(QStringLiteral("short_sentence")));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // Over the stand-in's default routes (the run script's server) there is no package: the
    // job ends well as "no newer package" and the stored version stays.
    void standInDefaultsHaveNoNewerPackage() {
        StandInServer standIn;
        installDefaultRoutes(standIn);
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(standIn.baseUrl() + "/oss/"));
        runBoth();
        QCOMPARE(version(), 0);
        QCOMPARE(storedIds(), QStringList());
        const QList<BackstageJobPtr> made = f->jobs.newJobs();
        QCOMPARE(made.size(), 2);
        QCOMPARE(made[0]->status, BackstageJobStatus::success);
        QCOMPARE(made[0]->message, QStringLiteral("短语句库初始化 (v1) 完成"));
        QCOMPARE(made[1]->status, BackstageJobStatus::success);
        QCOMPARE(standIn.requestsTo(packagePath(1)).size(), size_t(1));
        QCOMPARE(f->uncaught, QStringList());
    }

    // A bad file, a clashing id or no network: the job fails, nothing of the package is stored,
    // the version stays, and the load still serves the rows already stored.
    void failuresKeepTheStoredLibrary_data() {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<bool>("offline");
        QTest::newRow("non-text value") << makeZip({{"a.json", phraseFile("p2", "look after", "null")},
                                                    {"b.json", R"({"id":"p3","prototype":5})"}})
                                        << false;
        QTest::newRow("no JSON object")
            << makeZip({{"a.json", phraseFile("p2", "look after", "null")}, {"b.json", "[1,2]"}}) << false;
        QTest::newRow("id already stored") << makeZip({{"a.json", phraseFile("p2", "look after", "null")},
                                                       {"b.json", phraseFile("p1", "again", "null")}})
                                           << false;
        QTest::newRow("not a zip") << QByteArray("not a zip archive") << false;
        QTest::newRow("offline") << QByteArray() << true;
    }
    void failuresKeepTheStoredLibrary() {
        QFETCH(QByteArray, package);
        QFETCH(bool, offline);
        f->shelf.put(packagePath(1), makeZip({{"a.json", phraseFile("p1", "gave up", "\"gave\\\\s+up\"")}}));
        runBoth();
        QCOMPARE(version(), 1);
        f->shelf.put(packagePath(2), package);
        if (offline) PackageFixture::goOffline();
        ShortSentenceHelper::installBuckets({});
        f->jobs.reset();
        runBoth();
        QCOMPARE(version(), 1);
        QCOMPARE(storedIds(), QStringList{"p1"});
        const QList<BackstageJobPtr> made = f->jobs.newJobs();
        QCOMPARE(made.size(), 2);
        QCOMPARE(made[0]->status, BackstageJobStatus::failed);
        // What failed in plain words, without the package's number; the reason behind it.
        QCOMPARE(made[0]->message, QStringLiteral("短语句库更新失败"));
        QVERIFY(!made[0]->reason.isEmpty());
        QCOMPARE(made[0]->reason.contains(QStringLiteral("无法连接服务器")), offline);
        QCOMPARE(made[1]->status, BackstageJobStatus::success);
        QVERIFY(ShortSentenceHelper::matchSentence(QStringLiteral("we gave up")));
    }

    // The server stops while the library is updated: the failed job waits, and once the server
    // answers again on the same address the update runs again by itself, as a new job, and
    // takes the package.
    void aFailedUpdateRunsAgainWhenTheServerAnswersAgain() {
        ServerReachability::instance().setProbeUrl(QUrl(QString::fromStdString(f->server.baseUrl() + "/")));
        ServerReachability::instance().setProbePeriodMs(50);
        const auto restore = qScopeGuard([] {
            ServerReachability::instance().setProbeUrl(QUrl());
            ServerReachability::instance().setProbePeriodMs(15000);
        });
        f->shelf.put(packagePath(1), makeZip({{"a.json", phraseFile("p1", "gave up", "\"gave\\\\s+up\"")}}));
        f->server.stop();
        runBoth();
        QList<BackstageJobPtr> made = f->jobs.newJobs();
        QCOMPARE(made.size(), 2);
        const BackstageJobPtr failed = made[0];
        QCOMPARE(failed->status, BackstageJobStatus::failed);
        QCOMPARE(failed->message, QStringLiteral("短语句库更新失败"));
        QVERIFY2(failed->reason.contains(QStringLiteral("无法连接服务器")), qPrintable(failed->reason));
        QVERIFY(!ServerReachability::instance().answering());
        QTRY_VERIFY(ServerReachability::instance().waiting());
        QCOMPARE(version(), 0);
        // Back on the same address: nothing else asks the server, the probe notices.
        f->server.restart();
        QTRY_VERIFY_WITH_TIMEOUT(version() == 1, 20000);
        QTRY_VERIFY(!backstageJobs().jobs().contains(failed));
        QTRY_VERIFY_WITH_TIMEOUT(bool(ShortSentenceHelper::matchSentence(QStringLiteral("we gave up"))),
                                 20000);
        QTRY_VERIFY(!ServerReachability::instance().waiting());
        bool succeeded = false;
        for (const BackstageJobPtr& job : f->jobs.newJobs())
            succeeded |= job->message == QStringLiteral("短语句库初始化 (v1) 完成") &&
                         job->status == BackstageJobStatus::success;
        QVERIFY(succeeded);
        QCOMPARE(f->uncaught, QStringList());
    }

    // No folder for the package (a file stands where it belongs, in the documents folder and in
    // the working folder the path falls back to): the job ends failed and nothing escapes it.
    void folderThatCannotBeMadeFailsTheJob() {
        const QString folder =
            await(PathConverter::buildAbsolutePathAndCreate(QStringLiteral("short_sentence")));
        QVERIFY(QDir(folder).removeRecursively());
        QTemporaryDir working;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        for (const QString& path : {folder, working.filePath(QStringLiteral("short_sentence"))}) {
            QFile blocker(path);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        f->shelf.put(packagePath(1), makeZip({{"a.json", phraseFile("p1", "gave up", "null")}}));
        await(ShortSentenceHelper::runUpdate());
        PackageFixture::settle();
        QCOMPARE(version(), 0);
        const QList<BackstageJobPtr> made = f->jobs.newJobs();
        QCOMPARE(made.size(), 1);
        QCOMPARE(made[0]->status, BackstageJobStatus::failed);
        QCOMPARE(made[0]->message, QStringLiteral("短语句库更新失败"));
        QCOMPARE(f->uncaught, QStringList());
    }

    // Files left by an interrupted run are not imported with the next package.
    void leftoverUnpackFolderIsNotImported() {
        const QString folder =
            await(PathConverter::buildAbsolutePathAndCreate(QStringLiteral("short_sentence")));
        QDir().mkpath(folder + QStringLiteral("/1"));
        QFile stale(folder + QStringLiteral("/1/stale.json"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(phraseFile("old", "stale phrase", "null"));
        stale.close();
        f->shelf.put(packagePath(1), makeZip({{"a.json", phraseFile("p1", "gave up", "null")}}));
        runBoth();
        QCOMPARE(storedIds(), QStringList{"p1"});
    }

    void archiveCaps() {
        QTemporaryDir dir;
        LibraryPackage package(dir.path(), 1, /*maxEntries*/ 2, /*maxUnpackedBytes*/ 1000);
        auto write = [&](const QByteArray& bytes) {
            QFile f(package.archivePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(makeZip({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(package.unpack()));
        write(makeZip({{"a", QByteArray(2000, 'x')}}));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(package.unpack()));
        write(makeZip({{"a", "1"}, {"b", "2"}}));
        QVERIFY(await(package.unpack()));
        QCOMPARE(LibraryPackage::topLevelFiles(package.unpackFolder()).size(), 2);
    }

    // Removing an unpacked package (tens of thousands of files for the word library) is left to
    // a worker: the call comes back with the files still there, the event loop turns while they
    // go, and once it completes the archive and the folder are gone.
    void cleanUpLeavesTheThreadFree() {
        QTemporaryDir dir;
        LibraryPackage package(dir.path(), 1);
        QVERIFY(QDir().mkpath(package.unpackFolder()));
        for (int i = 0; i < 3000; ++i) {
            QFile f(QDir(package.unpackFolder()).filePath(QStringLiteral("%1.json").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile archive(package.archivePath());
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.close();
        int turns = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        ticker.start(0);
        auto removal = package.cleanUp();
        QVERIFY(!removal.isReady());
        QVERIFY(QFileInfo::exists(package.unpackFolder()));
        await(std::move(removal));
        QVERIFY(turns > 0);
        QVERIFY(!QFileInfo::exists(package.unpackFolder()));
        QVERIFY(!QFileInfo::exists(package.archivePath()));
    }
};

QTEST_GUILESS_MAIN(TestPhraseLibrary)
#include "test_phrase_library.moc"
