// The real path end to end: the analysis service is packed, served by the stand-in storage with
// its digest, and the application probes, downloads, verifies, unpacks, launches it through the
// shipped launcher on Node.js, analyses three stored lines and shuts it down. Without Node.js
// this test fails.
#include "language_fixture.h"
#include "loopback_port.h"

#include "core/base/path_converter.h"
#include "language/device_settings.h"
#include "language/nlp_labels.h"
#include "language/nlp_service.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvan;
using namespace orvan::test;

// Runs the whole chain in one case, since each stage feeds the next: the packed zip gives the
// bytes and digest, the shelf and environment variables hand both to NlpService, and the stored
// subtitle rows are its input. Everything the service reads, from the package to the signed-in
// user, is in place before start() is awaited. The checks then read the results back from the
// database, the job list and the operating system's process table.
class TestAnalysisE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void packDownloadLaunchAnalyseAndStop() {
        PackageFixture f;
        QTemporaryDir dir;
        const QString zipPath = dir.filePath(QStringLiteral("runtime.zip"));
        QProcess pack;
        pack.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral(ORVAN_SOURCE_DIR "/scripts/pack-analysis-service.sh"), zipPath});
        // Also false when bash could not be started, so the exit code below is read only after a
        // real run.
        QVERIFY(pack.waitForFinished(180000));
        QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());
        QFile zip(zipPath);
        QVERIFY(zip.open(QIODevice::ReadOnly));
        const QByteArray bytes = zip.readAll();
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // The script's standard output must be the digest and nothing else; an extra progress line
        // there would fail this comparison.
        QCOMPARE(QString::fromLatin1(pack.readAllStandardOutput()).trimmed(), digest);

        SystemArchitectureHelper::resetForTest();
        const QString platform =
            *NlpService::platformName(await(SystemArchitectureHelper::getSystemArchitecture()));
        // The shelf looks files up by the full request path, so the key keeps the "/oss/" prefix.
        // The version 1 in the file name must agree with the "/1=" in the digest entry and with
        // the version read back after the start.
        f.shelf.put("/oss/OrvanEngDesktop/python-run-env/" + platform.toStdString() + "-1.zip", bytes);
        qputenv("ORVAN_ANALYSIS_RUNTIME_DIGESTS", (platform + QStringLiteral("/1=") + digest).toUtf8());
        qputenv("ORVAN_ANALYSIS_LAUNCHER", ORVAN_SOURCE_DIR "/analysis-service/launcher.sh");
        qputenv("ORVAN_ANALYSIS_ADDRESS", "127.0.0.1:" + QByteArray::number(freeLoopbackPort()));
        NlpServiceTimings timings;
        timings.readinessMs = 60000;
        NlpService::resetForTest(timings);

        StoreFixture::signIn(QStringLiteral("u1"));
        StoreFixture::exec("INSERT INTO resource_file (id, user_id, name, sort, is_3000_word, is_deleted) "
                           "VALUES ('f1', 'u1', 'film', 1, 0, 0)"_sql);
        const QStringList lines{
            QStringLiteral("The quick brown fox jumps over the lazy dog."), QStringLiteral("C++ & a=b 你好"),
            QStringLiteral("She didn't give up, did she?"), QStringLiteral("I was worried about you")};
        // The position in the list becomes the id, s0 to s3, and the checks below pick sentences
        // by it; a new line belongs at the end.
        for (int i = 0; i < lines.size(); ++i)
            StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, video_file_id, is_deleted) "
                               "VALUES (?, 'u1', ?, 'f1', 0)"_sql,
                               {QStringLiteral("s%1").arg(i), lines[i]});

        await(NlpService::start());
        PackageFixture::settle();
        // Taken while the process is still known, because processId() turns 0 once the service has
        // ended.
        const qint64 pid = NlpService::instance().processId();

        QCOMPARE(await(DeviceSettings::readVersion(Module::python_run_env, NlpService::kVersionName)), 1);
        QCOMPARE(
            StoreFixture::scalar("SELECT COUNT(*) FROM subtitle WHERE need_nlp_analysis = 1"_sql).toInt(), 4);
        // Ordering by rowid gives the order of insertion, which is compared with the order of
        // words in the sentence.
        const Rows rows = StoreFixture::rows(
            "SELECT subtitle_id, word, tag, tagZh, pos, posZh, abbr, abbrZh FROM subtitle_nlp_analysis "
            "WHERE subtitle_id = 's0' ORDER BY rowid"_sql);
        QStringList words, abbrs;
        for (const Row& r : rows) {
            words << r.value("word").toString();
            abbrs << r.value("abbr").toString();
            QVERIFY2(NlpLabels::tagZh(r.value("tag").toString()).has_value(),
                     qPrintable(r.value("tag").toString()));
            QVERIFY(NlpLabels::posZh(r.value("pos").toString()).has_value());
            QCOMPARE(r.value("abbrZh").toString(), *NlpLabels::abbrZh(r.value("abbr").toString()));
        }
        // Nine rows for the sentence: "The" is stored in lower case and the closing full stop has
        // no row.
        QCOMPARE(words, (QStringList{"the", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"}));
        QCOMPARE(abbrs, (QStringList{"det.", "adj.", "adj.", "n.", "v.", "prep.", "det.", "adj.", "n."}));
        // The trained tagger's labels reach the rules: an adjective after "was", the clitic apart.
        auto wordsAndAbbrs = [](const char* id) {
            QStringList out;
            for (const Row& r :
                 StoreFixture::rows("SELECT word, abbr FROM subtitle_nlp_analysis WHERE subtitle_id = ? "
                                    "ORDER BY rowid"_sql,
                                    {QString::fromLatin1(id)}))
                out << r.value("word").toString() + QLatin1Char('/') + r.value("abbr").toString();
            return out;
        };
        QVERIFY2(wordsAndAbbrs("s3").contains(QStringLiteral("worried/adj.")),
                 qPrintable(wordsAndAbbrs("s3").join(' ')));
        // "didn't" is split, so its second half is a row of its own, "n't", marked as an adverb.
        QVERIFY2(wordsAndAbbrs("s2").contains(QStringLiteral("n't/adv.")),
                 qPrintable(wordsAndAbbrs("s2").join(' ')));
        // Only a lower bound, so the exact split of symbols and Chinese text stays open.
        QVERIFY(
            StoreFixture::scalar("SELECT COUNT(*) FROM subtitle_nlp_analysis WHERE subtitle_id = 's1'"_sql)
                .toInt() >= 2);
        const BackstageJobPtr job = f.jobs.newJobs().last();
        QCOMPARE(job->message, QStringLiteral("AI神经网络正在进行字幕解析完成"));
        QCOMPARE(job->status, BackstageJobStatus::success);

        // The last pass asked the service to end: the process is gone.
        QTRY_VERIFY_WITH_TIMEOUT(NlpService::instance().processId() == 0, 30000);
        // Signal 0 delivers nothing and only asks whether the process exists. The check on pid
        // matters because kill(0, 0) addresses the caller's own process group.
        QVERIFY(pid > 0 && ::kill(pid_t(pid), 0) != 0);
        QVERIFY(f.uncaught.isEmpty());
        NlpService::resetForTest();
    }
};

// Creates a QCoreApplication only, so the test has an event loop for its waits but needs no
// display.
QTEST_GUILESS_MAIN(TestAnalysisE2e)
#include "test_analysis_e2e.moc"
