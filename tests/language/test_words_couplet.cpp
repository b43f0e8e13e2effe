// The word-couplet library: the rules for one package file, and the chain of version steps
// against the stand-in storage and a real database.
#include "language_fixture.h"
#include "stand_in_defaults.h"

#include "core/base/spawn.h"
#include "language/device_settings.h"
#include "language/words_couplet_helper.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

using namespace orvan;
using namespace orvan::test;

namespace {

// The folder constant is percent-encoded and is decoded here, so the shelf and requestsTo() get
// the plain form of the path. For n = 2 it ends in /2.zip.
std::string packagePath(int n) {
    const QString folder = QUrl::fromPercentEncoding(WordsCoupletHelper::kStorageFolder.toUtf8());
    return "/oss/OrvanEngDesktop/" + folder.toStdString() + "/" + std::to_string(n) + ".zip";
}

// Both values go in through one two-argument arg() call, so a %2 inside the word is not taken for
// a placeholder. Nothing is escaped for JSON, so neither value may hold a quote or a backslash.
QByteArray wordFile(const QString& word, const QString& pos) {
    return QStringLiteral(R"({"word":"%1","data":[{"pos":"%2","synonyms":["a","b"]}]})")
        .arg(word, pos)
        .toUtf8();
}

} // namespace

class TestWordsCouplet : public QObject {
    Q_OBJECT

    std::unique_ptr<PackageFixture> f;

    // Reads 0 as long as no package has been imported, which the failure, default-route and
    // offline cases rely on.
    qint64 version() {
        return await(DeviceSettings::readVersion(Module::words_couplet, WordsCoupletHelper::kVersionName));
    }
    // Returns only after the helper has gone idle, so the checks that follow see the end of the
    // whole chain and not just its first step.
    void runChain() {
        await(WordsCoupletHelper::initialize());
        await(WordsCoupletHelper::waitForIdle());
        PackageFixture::settle();
    }

private Q_SLOTS:
    void init() { f = std::make_unique<PackageFixture>(); }
    // Destroys the fixture before the next init(). Left to the assignment there, the new fixture
    // would be built while the old one is still alive.
    void cleanup() { f.reset(); }

    void fileRules_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>(
            "rows"); // "word|type|inflections|collocations|synonyms|antonyms|family"
        QTest::addColumn<bool>("raises");
        // Expected rows count even when raises is true, since rows added before the exception are
        // compared too.
        auto row = [](const char* name, const char* json, QStringList rows, bool raises = false) {
            QTest::newRow(name) << QByteArray(json) << rows << raises;
        };
        // Word and pos are trimmed, each entry becomes its own row, and a list is joined with a
        // comma and a space. An absent list leaves an empty field, hence the three bars between
        // noun and dash.
        row("two parts of speech, valid absent",
            R"({"word":" run ","data":[{"pos":"noun","synonyms":["dash","sprint"]},{"pos":" verb ","antonyms":["walk"]}]})",
            {"run|noun|||dash, sprint||", "run|verb||||walk|"});
        row("all lists absent", R"({"word":"go","valid":true,"data":[{"pos":"verb"}]})", {"go|verb|||||"});
        row("numbers as decimal text", R"({"word":12,"data":[{"pos":"num","inflections":[3,2.5,"x"]}]})",
            {"12|num|3, 2.5, x||||"});
        row("valid false skips the file", R"({"word":"go","valid":false,"data":[{"pos":"verb"}]})", {});
        row("empty word skips the file", R"({"word":"  ","data":[{"pos":"verb"}]})", {});
        row("absent word skips the file", R"({"data":[{"pos":"verb"}]})", {});
        row("data absent", R"({"word":"go"})", {});
        // Of the five entries only the last yields a row: a blank pos, a missing pos, a number and
        // a bare string are passed over without raising.
        row("entries without pos or not objects",
            R"({"word":"go","data":[{"pos":" "},{"synonyms":["x"]},7,"verb",{"pos":"verb"}]})",
            {"go|verb|||||"});
        row("valid of another type", R"({"word":"go","valid":"yes","data":[{"pos":"verb"}]})", {}, true);
        row("data of another type", R"({"word":"go","data":{"pos":"verb"}})", {}, true);
        // The verb row is already in the list when the string under synonyms raises, and the adj
        // entry is never reached.
        row("a list of another type keeps the rows before it",
            R"({"word":"go","data":[{"pos":"verb"},{"pos":"noun","synonyms":"x"},{"pos":"adj"}]})",
            {"go|verb|||||"}, true);
    }
    void fileRules() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        QFETCH(bool, raises);
        // Declared outside the try block so that rows appended before an exception can still be
        // compared.
        QList<QVariantMap> out;
        bool raised = false;
        try {
            WordsCoupletHelper::appendRowsOfFile(QJsonDocument::fromJson(file).object(), out);
        } catch (const std::exception&) {
            raised = true;
        }
        QCOMPARE(raised, raises);
        QStringList got;
        for (const QVariantMap& r : out) {
            QStringList parts;
            // The order must match the column comment in fileRules_data(). A missing key, a null
            // and an empty string all give an empty part, so this comparison cannot tell them
            // apart.
            for (const char* key :
                 {"word", "type", "inflections", "collocations", "synonyms", "antonyms", "word_family"})
                parts << r.value(QString::fromLatin1(key)).toString();
            got << parts.join(QLatin1Char('|'));
            // Text that does not parse gives a null QUuid, whose version is not Random, so this
            // line checks the format as well.
            QCOMPARE(QUuid::fromString(r.value("id").toString()).version(), QUuid::Random);
            QVERIFY(r.value("create_time").toString().contains(QLatin1Char('T')));
            QVERIFY(r.value("user_id").isNull());
        }
        QCOMPARE(got, rows);
    }

    // Three newer packages are imported in three steps of one run, each under its own job, with
    // nobody signed in; the next run probes once.
    void chainOfPackages() {
        // Package 1 gives two rows, package 2 gives one because bad.json is passed over, and
        // package 3 gives none but still moves the version on: 2 + 1 + 0 = 3 rows at version 3.
        f->shelf.put(packagePath(1),
                     makeZip({{"a.json", wordFile("run", "noun")}, {"b.json", wordFile("run", "verb")}}));
        f->shelf.put(packagePath(2), makeZip({{"bad.json", "not json"}, {"c.json", wordFile("go", "verb")}}));
        f->shelf.put(packagePath(3), makeZip({{"d.json", R"({"word":"x","valid":false})"}}));
        runChain();
        QCOMPARE(version(), 3);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(*) FROM words_couplet"_sql).toInt(), 3);
        QCOMPARE(StoreFixture::scalar("SELECT synonyms FROM words_couplet WHERE word = 'go'"_sql).toString(),
                 QStringLiteral("a, b"));
        const QList<BackstageJobPtr> made = f->jobs.newJobs();
        QCOMPARE(made.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(made[i]->status, BackstageJobStatus::success);
            QCOMPARE(made[i]->message, QStringLiteral("词库包版本v%1处理完成").arg(i + 1));
        }
        // A progress text has to be looked up in the recorded list, because each job's own message
        // ends as its completion text.
        QVERIFY(f->jobs.messages.contains(QStringLiteral("词库包处理中...(2)")));
        QVERIFY(f->uncaught.isEmpty());

        // Without this the count below would include the first run. The second run finds nothing
        // after version 3, so it sends one HEAD and downloads nothing.
        f->server.clearRequests();
        runChain();
        QCOMPARE(f->server.requests().size(), size_t(1));
        QCOMPARE(f->server.requests()[0].method, std::string("HEAD"));
        // newJobs() still returns the three jobs of the first run, so an unchanged size means that
        // the second run added none.
        QCOMPARE(f->jobs.newJobs().size(), 3);
    }

    // The probe says yes but the download or the archive fails: nothing is imported, the job
    // ends with its success messages and no later version is tried in this run.
    void failedPackageStopsTheChain_data() {
        QTest::addColumn<bool>("notFound");
        QTest::newRow("download answers 404") << true;
        QTest::newRow("archive unreadable") << false;
    }
    void failedPackageStopsTheChain() {
        QFETCH(bool, notFound);
        f->shelf.put(packagePath(1),
                     notFound ? makeZip({{"a.json", wordFile("run", "noun")}}) : QByteArray("garbage"));
        // Only the download fails: the probe is a HEAD request and still finds the package.
        if (notFound) f->shelf.failGet(packagePath(1), 404);
        // A good second package gives the zero checks their meaning, since it would leave a
        // request and a row if the chain went on.
        f->shelf.put(packagePath(2), makeZip({{"a.json", wordFile("go", "noun")}}));
        runChain();
        QCOMPARE(version(), 0);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(*) FROM words_couplet"_sql).toInt(), 0);
        const QList<BackstageJobPtr> made = f->jobs.newJobs();
        QCOMPARE(made.size(), 1);
        QCOMPARE(made[0]->status, BackstageJobStatus::success);
        QCOMPARE(f->jobs.messages,
                 (QStringList{"词库包版本v1下载中...", "词库包版本v1下载完成", "词库包版本v1处理完成"}));
        QCOMPARE(f->server.requestsTo(packagePath(2)).size(), size_t(0));
    }

    // Over the stand-in's default routes (the run script's server) the probe finds no package:
    // no job, nothing stored, the version stays.
    void standInDefaultsHaveNoNewerPackage() {
        StandInServer standIn;
        installDefaultRoutes(standIn);
        // Must be set before runChain(), so that the probe goes to this server. The /oss/ prefix
        // is the one packagePath() starts with.
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(standIn.baseUrl() + "/oss/"));
        runChain();
        QCOMPARE(f->jobs.newJobs().size(), 0);
        QCOMPARE(version(), 0);
        QCOMPARE(standIn.requestsTo(packagePath(1)).size(), size_t(1));
        QVERIFY(f->uncaught.isEmpty());
    }

    // Offline: no job, nothing for the guarded scope (no crash log), nothing stored.
    void offlineCreatesNoJob() {
        PackageFixture::goOffline();
        runChain();
        QCOMPARE(f->jobs.newJobs().size(), 0);
        QVERIFY(f->uncaught.isEmpty());
        QCOMPARE(version(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWordsCouplet)
#include "test_words_couplet.moc"
