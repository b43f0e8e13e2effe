// The analysis runtime's packages and the service's life cycle, against the stand-in storage, a
// launcher double that records how it was started, and a C++ double of the service.
#include "language_fixture.h"
#include "loopback_port.h"
#include "stderr_capture.h"
#include "test_clock.h"

#include "core/base/path_converter.h"
#include "core/base/time_utils.h"
#include "language/analysis_transport.h"
#include "language/device_settings.h"
#include "language/nlp_labels.h"
#include "language/nlp_service.h"
#include "language/semaphore_help.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <coroutine>
#include <csignal>
#include <sys/types.h>

using namespace orvan;
using namespace orvan::test;

namespace {

const QString kUser = QStringLiteral("u1");

// JSON written with single quotes, for readability in the tables.
QByteArray quoted(const char* text) {
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')).toUtf8();
}

// One GET through the transport, as a task the test can run to its end.
QCoro::Task<TransportReply> fetched(AnalysisTransport& transport, QByteArray url, int timeoutMs) {
    AnalysisTransport::Pending pending = transport.get(std::move(url), timeoutMs);
    co_return co_await pending;
}

// A caller whose frame the test owns: started at once, kept at its end, destroyed by the test
// when the transport has dropped its request and will never resume it.
struct OwnedCall {
    struct promise_type {
        OwnedCall get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> frame;
};

bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

NlpServiceTimings quickTimings() {
    NlpServiceTimings t;
    t.healthTimeoutMs = 300;
    t.healthPauseMs = 50;
    t.readinessMs = 4000;
    t.requestTimeoutMs = 2000;
    t.shutdownGraceMs = 500;
    t.earlierProcessWaitMs = 500;
    t.downloadConnectTimeoutMs = 2000;
    t.downloadStallTimeoutMs = 2000;
    return t;
}

QByteArray runtimeZip(int n) {
    return makeZip({{"bin/activate", "# runtime\n"},
                    {"server.js", "// service " + QByteArray::number(n) + "\n"},
                    {"package-" + QByteArray::number(n) + ".txt", "package"}});
}

std::string runtimePath(int n) {
    return "/oss/OrvanEngDesktop/python-run-env/linux-x86_64-" + std::to_string(n) + ".zip";
}

} // namespace

class TestNlpService : public QObject {
    Q_OBJECT

    std::unique_ptr<PackageFixture> f;
    std::unique_ptr<QTemporaryDir> dir;
    QString scriptPath, logPath, recordPath, launcherPath;
    int port = 0;

    void writeScript(const QByteArray& json) {
        QFile file(scriptPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }
    void writeLauncher(const QByteArray& body) {
        QFile file(launcherPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
    }
    QStringList requestLines() {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString runtimeFolder() {
        return await(PathConverter::buildAbsolutePathAndCreate(QStringLiteral("python")));
    }
    void installRuntime() {
        QDir().mkpath(runtimeFolder() + QStringLiteral("/bin"));
        QFile activate(runtimeFolder() + QStringLiteral("/bin/activate"));
        QVERIFY(activate.open(QIODevice::WriteOnly));
        await(DeviceSettings::saveVersion(Module::python_run_env, NlpService::kVersionName, 1,
                                          NlpService::kVersionDescription));
    }
    void addLine(const QString& id, const QString& english, int is3000 = 0) {
        const QString file = is3000 ? QStringLiteral("f3000") : QStringLiteral("f1");
        StoreFixture::exec(
            "INSERT OR IGNORE INTO resource_file (id, user_id, name, sort, is_3000_word, is_deleted) "
            "VALUES (?, ?, 'film', 1, ?, 0)"_sql,
            {file, kUser, is3000});
        StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, chinese, video_file_id, is_deleted) "
                           "VALUES (?, ?, ?, '中文', ?, 0)"_sql,
                           {id, kUser, english, file});
    }
    // Per line: "marked" (need_nlp_analysis 1) or "pending", and its words in order.
    QString lineState(const QString& id) {
        const QVariant mark =
            StoreFixture::scalar("SELECT need_nlp_analysis FROM subtitle WHERE id = ?"_sql, {id});
        QStringList words;
        for (const Row& r : StoreFixture::rows(
                 "SELECT word FROM subtitle_nlp_analysis WHERE subtitle_id = ? ORDER BY rowid"_sql, {id}))
            words << r.value("word").toString();
        return (mark.isNull() ? QStringLiteral("pending") : QStringLiteral("marked")) + QLatin1Char(':') +
               words.join(QLatin1Char(' '));
    }
    BackstageJobPtr analysisJob() {
        for (const BackstageJobPtr& j : f->jobs.newJobs())
            if (j->message.startsWith(QStringLiteral("AI神经网络")) || j->message == NlpService::kJobMessage)
                return j;
        return nullptr;
    }
    void tick() {
        await(NlpService::start());
        PackageFixture::settle();
    }
    void waitGone(qint64 pid) { QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 5000); }

private Q_SLOTS:
    void init() {
        f = std::make_unique<PackageFixture>();
        dir = std::make_unique<QTemporaryDir>();
        scriptPath = dir->filePath(QStringLiteral("script.json"));
        logPath = dir->filePath(QStringLiteral("requests.log"));
        recordPath = dir->filePath(QStringLiteral("launch.txt"));
        launcherPath = dir->filePath(QStringLiteral("launcher.sh"));
        port = freeLoopbackPort();
        writeScript("{}");
        writeLauncher(
            QByteArray("#!/bin/bash\n"
                       "{ echo \"ARGS:$0 $*\"; for v in SPACY_MODEL HOST PORT PYTHONUNBUFFERED "
                       "PYTHONIOENCODING PYTHON_VENV_PATH SHUTDOWN_SECRET; do echo \"$v=${!v}\"; done; } "
                       "> \"$ANALYSIS_LAUNCH_RECORD\"\nexec ") +
            ORVAN_ANALYSIS_DOUBLE + "\n");
        qputenv("ORVAN_ANALYSIS_LAUNCHER", launcherPath.toUtf8());
        qputenv("ORVAN_ANALYSIS_ADDRESS", "127.0.0.1:" + QByteArray::number(port));
        qputenv("ANALYSIS_DOUBLE_SCRIPT", scriptPath.toUtf8());
        qputenv("ANALYSIS_DOUBLE_LOG", logPath.toUtf8());
        qputenv("ANALYSIS_LAUNCH_RECORD", recordPath.toUtf8());
        qunsetenv("ORVAN_ANALYSIS_RUNTIME_DIGESTS");
        SystemArchitectureHelper::resetForTest();
        SystemArchitectureHelper::setCommandForTest(QStringLiteral("printf"), {QStringLiteral("x86_64")});
        NlpService::resetForTest(quickTimings());
        StoreFixture::signIn(kUser);
    }
    void cleanup() {
        NlpService::instance().killProcessGroup();
        NlpService::resetForTest();
        SystemArchitectureHelper::resetForTest();
        SystemArchitectureHelper::setCommandForTest(QStringLiteral("uname"), {QStringLiteral("-m")});
        f.reset();
        dir.reset();
    }

    // ------------------------------------------------------------ label rules

    void dependencyRules_data() {
        QTest::addColumn<QString>("dep");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("pos");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("abbr");
        QTest::addColumn<QString>("abbrZh");
        auto row = [](const char* dep, const char* tag, const char* abbr, const char* zh,
                      const char* pos = "", const char* word = "") {
            QTest::newRow((QByteArray(dep) + "/" + tag + "/" + pos + "/" + word).constData())
                << QString::fromUtf8(dep) << QString::fromUtf8(tag) << QString::fromUtf8(pos)
                << QString::fromUtf8(word) << QString::fromUtf8(abbr) << QString::fromUtf8(zh);
        };
        row("amod", "VBN", "adj.", "形容词");
        row("acomp", "RB", "adj.", "形容词");
        row("nsubj", "VBG", "n.", "名词");
        row("dobj", "NNS", "n.", "名词");
        row("pobj", "PRP$", "pron.", "代词");
        row("dobj", "CD", "num.", "数词");
        row("iobj", "ZZ", "x", "其他/未知");
        row("advmod", "WRB", "adv.", "副词");
        row("advmod", "ZZ", "adv.", "副词");
        row("det", "ZZ", "det.", "限定词");
        row("prep", "ZZ", "prep.", "介词");
        row("cc", "ZZ", "conj.", "连词");
        // A subordinating conjunction is a conjunction, although its tag is the prepositions' IN
        // ("because it rained", "while he slept", "as I said"); a preposition before a gerund
        // ("thanks for coming") and the infinitive's "to" are not.
        row("mark", "IN", "conj.", "连词", "SCONJ", "because");
        row("mark", "IN", "conj.", "连词", "SCONJ", "While");
        row("mark", "IN", "conj.", "连词", "", "as");
        row("prep", "IN", "conj.", "连词", "SCONJ", "since");
        row("prep", "IN", "prep.", "介词", "ADP", "as");
        row("mark", "IN", "prep.", "介词", "SCONJ", "for");
        row("mark", "TO", "prep.", "介词", "PART", "to");
        row("mark", "IN", "prep.", "介词");
        row("ROOT", "VBZ", "v.", "动词");
        row("ROOT", "NNP", "n.", "名词");
        row("ROOT", "JJ", "adj.", "形容词");
        row("xcomp", "UH", "intj.", "感叹词");
        row("", "XX", "x", "其他/未知");
        row("", "MD", "modal", "情态动词");
        row("", "``", "quote", "引号");
        row("Amod", "NN", "n.", "名词"); // labels compare exactly
    }
    void dependencyRules() {
        QFETCH(QString, dep);
        QFETCH(QString, tag);
        QFETCH(QString, pos);
        QFETCH(QString, word);
        QFETCH(QString, abbr);
        QFETCH(QString, abbrZh);
        const auto [a, zh] = NlpLabels::actualFunctionByDep(dep, tag, pos, word);
        QCOMPARE(a, abbr);
        QCOMPARE(zh, abbrZh);
    }

    void coupletTypes() {
        QCOMPARE(NlpLabels::coupletTypeOfAbbr(QStringLiteral("a.")), QStringLiteral("adjective"));
        QCOMPARE(NlpLabels::coupletTypeOfAbbr(QStringLiteral("adj.")), QStringLiteral("adjective"));
        QCOMPARE(NlpLabels::coupletTypeOfAbbr(QStringLiteral("adv.")), QStringLiteral("adverb"));
        QCOMPARE(NlpLabels::coupletTypeOfAbbr(QStringLiteral("pron.")), std::nullopt);
        QCOMPARE(NlpLabels::analysisAbbrOfCoupletType(QStringLiteral("adjective")), QStringLiteral("adj."));
    }

    void answerRows() {
        const QByteArray body =
            quoted("{'data':[{'token':'[Hello,','pos':'INTJ','tag':'UH','dep':'intj'},"
                   "{'token':'...','pos':'X','tag':'XX'},{'token':'Wow','pos':'PUNCT','tag':'UH'},"
                   "{'token':'café','pos':'NOUN','tag':'NN','dep':'dobj'},{'token':'','pos':'NOUN'},"
                   "{'token':'Running','pos':'NOUN','tag':'VBG','dep':'nsubj','extra':1},"
                   "{'token':'because','pos':'SCONJ','tag':'IN','dep':'mark'},"
                   "{'token':'odd','tag':'QQ'}]}");
        const QList<QVariantMap> rows =
            NlpService::rowsOfAnswer(body, QStringLiteral("application/json"), QStringLiteral("s1"), kUser);
        QStringList got;
        for (const QVariantMap& r : rows)
            got << QStringList{r["word"].toString(),  r["tag"].toString(),   r["tagZh"].toString(),
                               r["pos"].toString(),   r["posZh"].toString(), r["abbr"].toString(),
                               r["abbrZh"].toString()}
                       .join(QLatin1Char('|'));
        QCOMPARE(got, (QStringList{
                          "hello|UH|感叹词|INTJ|感叹词|intj.|感叹词", "caf|NN|名词-单数|NOUN|名词|n.|名词",
                          "running|VBG|动词-现在分词/动名词|NOUN|名词|n.|名词",
                          "because|IN|介词/从属连词|SCONJ|从属连词|conj.|连词", "odd|QQ||||x|其他/未知"}));
        QVERIFY(rows[4]["pos"].isNull());
        QCOMPARE(rows[0]["user_id"].toString(), kUser);
        const QString json = QStringLiteral("application/json");
        QVERIFY_THROWS_EXCEPTION(std::exception, NlpService::rowsOfAnswer("[1]", json, kUser, kUser));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 NlpService::rowsOfAnswer(quoted("{'data':[1]}"), json, kUser, kUser));
        // Declared character sets are honoured; JSON without one is UTF-8; anything else Latin-1.
        const QByteArray latin1 = QByteArray("{\"data\":[{\"token\":\"na\xEFve\",\"pos\":\"ADJ\"}]}");
        QCOMPARE(
            NlpService::rowsOfAnswer(latin1, QStringLiteral("text/json; charset=ISO-8859-1"), kUser, kUser)
                .at(0)["word"]
                .toString(),
            QStringLiteral("naïve"));
        QCOMPARE(NlpService::rowsOfAnswer(quoted("{'data':[{'token':'été'}]}"), QStringLiteral("text/plain"),
                                          kUser, kUser)
                     .at(0)["word"]
                     .toString(),
                 QStringLiteral("t"));
    }

    void queryEncoding() {
        QCOMPARE(NlpService::encodeQueryValue(QStringLiteral("C++ & a=b 你好")),
                 QByteArray("C%2B%2B+%26+a%3Db+%E4%BD%A0%E5%A5%BD"));
    }

    // At most the given number of tasks run at once, waiters go in arrival order, and a task
    // that throws hands its permit on.
    void semaphoreBoundAndOrder() {
        Semaphore semaphore(2);
        int running = 0, peak = 0;
        QStringList order;
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 6; ++i) {
            auto work = [&, i]() -> QCoro::Task<void> {
                order << QString::number(i);
                ++running;
                peak = std::max(peak, running);
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                --running;
                if (i == 1) throw std::runtime_error("boom");
            };
            tasks.push_back(semaphore.run(work));
        }
        int failures = 0;
        for (auto& t : tasks) {
            try {
                await(std::move(t));
            } catch (const std::exception&) {
                ++failures;
            }
        }
        QCOMPARE(peak, 2);
        QCOMPARE(order, (QStringList{"0", "1", "2", "3", "4", "5"}));
        QCOMPARE(failures, 1);
        QCOMPARE(semaphore.available(), 2);
    }

    // ------------------------------------------------------------ runtime packages

    void packagesInstalledInOrder() {
        QStringList digests;
        for (int n = 1; n <= 3; ++n) {
            const QByteArray zip = runtimeZip(n);
            f->shelf.put(runtimePath(n), zip);
            digests << QStringLiteral("linux-x86_64/%1=%2")
                           .arg(n)
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()));
        }
        digests << QStringLiteral("linux-x86_64/4=") + QString(64, QLatin1Char('a'));
        qputenv("ORVAN_ANALYSIS_RUNTIME_DIGESTS", digests.join(QLatin1Char(';')).toUtf8());
        StoreFixture::signOut(); // the runtime belongs to the device
        const std::optional<QString> folder = await(NlpService::instance().updateChain());
        QCOMPARE(folder, runtimeFolder());
        QCOMPARE(await(DeviceSettings::readVersion(Module::python_run_env, NlpService::kVersionName)), 3);
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(QFile::exists(runtimeFolder() + QStringLiteral("/package-%1.txt").arg(n)));
            QCOMPARE(f->server.requestsTo(runtimePath(n)).size(), size_t(2)); // probe and download once
        }
        QVERIFY(QFile::exists(runtimeFolder() + QStringLiteral("/bin/activate")));
        QVERIFY(!QDir(runtimeFolder() + QStringLiteral(".staging")).exists());
        PackageFixture::settle();
        QCOMPARE(f->jobs.newJobs().size(), 3);
        QVERIFY(f->jobs.messages.contains(QStringLiteral("AI神经网络包部署中...")));
        QVERIFY(f->jobs.messages.contains(QStringLiteral("AI神经网络包下载进度: 100.0%")));

        f->server.clearRequests();
        await(NlpService::instance().updateChain());
        QCOMPARE(f->server.requests().size(), size_t(1)); // one probe for package 4
    }

    void laterPackageMissingOrUntrusted_data() {
        QTest::addColumn<int>("case_");
        QTest::newRow("404 on download of 2") << 0;
        QTest::newRow("digest mismatch") << 1;
        QTest::newRow("no trusted digest") << 2;
    }
    void laterPackageMissingOrUntrusted() {
        QFETCH(int, case_);
        installRuntime();
        const QByteArray zip = runtimeZip(2);
        f->shelf.put(runtimePath(2), zip);
        const QString good =
            QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex());
        if (case_ == 0) f->shelf.failGet(runtimePath(2), 404);
        if (case_ != 2)
            qputenv("ORVAN_ANALYSIS_RUNTIME_DIGESTS",
                    ("linux-x86_64/2=" + (case_ == 1 ? QString(64, QLatin1Char('0')) : good)).toUtf8());
        std::optional<QString> folder;
        try {
            folder = await(NlpService::instance().updateChain());
        } catch (const std::exception&) {
            QCOMPARE(case_, 1); // only the digest mismatch raises
        }
        PackageFixture::settle();
        QCOMPARE(await(DeviceSettings::readVersion(Module::python_run_env, NlpService::kVersionName)), 1);
        QVERIFY(!QFile::exists(runtimeFolder() + QStringLiteral("/package-2.txt")));
        QVERIFY(!QFile::exists(runtimeFolder() + QStringLiteral("/2.zip")));
        if (case_ == 0) {
            QCOMPARE(folder, runtimeFolder());
            QCOMPARE(f->jobs.newJobs().at(0)->status, BackstageJobStatus::success);
        } else if (case_ == 1) {
            QCOMPARE(f->jobs.newJobs().at(0)->status, BackstageJobStatus::failed);
            QCOMPARE(f->jobs.newJobs().at(0)->message, QStringLiteral("AI神经网络包校验失败"));
        } else {
            QCOMPARE(folder, runtimeFolder());
            QCOMPARE(f->server.requests().size(), size_t(0)); // nothing asked for, nothing downloaded
        }
    }

    // The service installed with the program is package 1: used without any download (offline
    // too), said on the console; a newer trusted package from storage takes its place.
    void bundledServiceIsPackageOne() {
        QTemporaryDir bundled;
        QDir().mkpath(bundled.filePath(QStringLiteral("bin")));
        for (const char* name : {"server.js", "bin/activate"}) {
            QFile file(bundled.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        qputenv("ORVAN_ANALYSIS_SERVICE_DIR", bundled.path().toUtf8());
        PackageFixture::goOffline();
        addLine(QStringLiteral("s1"), QStringLiteral("hello there"));
        StderrCapture console;
        tick();
        const QString said = console.text();
        QCOMPARE(lineState(QStringLiteral("s1")), QStringLiteral("marked:hello there"));
        QVERIFY2(said.contains(QStringLiteral("[分析服务] 使用随程序安装的副本 ") + bundled.path()),
                 qPrintable(said));
        // The console names the service for what it is (a Node.js service, no Python).
        QVERIFY2(!said.contains(QLatin1String("Python")) && !said.contains(QLatin1String(".venv")),
                 qPrintable(said));
        QFile record(recordPath);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(record.readAll())
                    .contains(QStringLiteral("PYTHON_VENV_PATH=") + bundled.path()));
        QCOMPARE(await(DeviceSettings::readVersion(Module::python_run_env, NlpService::kVersionName)), 0);

        // Package 2 on the storage: checked, installed and run instead; package 1 is never asked for.
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(f->server.baseUrl() + "/oss/"));
        const QByteArray zip = runtimeZip(2);
        f->shelf.put(runtimePath(2), zip);
        qputenv("ORVAN_ANALYSIS_RUNTIME_DIGESTS",
                "linux-x86_64/1=" + QByteArray(64, 'a') +
                    ";linux-x86_64/2=" + QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex());
        QCOMPARE(await(NlpService::instance().updateChain()), runtimeFolder());
        QVERIFY(QFile::exists(runtimeFolder() + QStringLiteral("/package-2.txt")));
        QCOMPARE(await(DeviceSettings::readVersion(Module::python_run_env, NlpService::kVersionName)), 2);
        QVERIFY(f->server.requestsTo(runtimePath(1)).empty());
    }

    // Offline without a runtime: no job and nothing for the crash log; with one, analysis goes on.
    void offline() {
        qputenv("ORVAN_ANALYSIS_RUNTIME_DIGESTS",
                "linux-x86_64/1=" + QByteArray(64, 'a') + ";linux-x86_64/2=" + QByteArray(64, 'a'));
        PackageFixture::goOffline();
        addLine(QStringLiteral("s1"), QStringLiteral("hello there"));
        tick();
        QVERIFY(f->jobs.newJobs().isEmpty());
        QVERIFY(f->uncaught.isEmpty());
        installRuntime();
        tick();
        QCOMPARE(lineState(QStringLiteral("s1")), QStringLiteral("marked:hello there"));
        QVERIFY(f->uncaught.isEmpty());
    }

    // ------------------------------------------------------------ the requests' own thread

    // Answers come back whole, by status; a request still out when the transport ends is dropped:
    // its caller is never resumed and nothing reaches a destroyed object.
    void transportAnswersAndEnds() {
        installRuntime();
        writeScript(R"({"rules":[{"contains":"bad","status":500,"body":"oops"}]})");
        await(NlpService::instance().startService(runtimeFolder()));
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port) + "/analyze?text=";
        auto transport = std::make_unique<AnalysisTransport>();
        const TransportReply good = await(fetched(*transport, base + "good+line", 2000));
        QCOMPARE(good.status, 200);
        QCOMPARE(good.contentType, QStringLiteral("application/json; charset=utf-8"));
        QVERIFY(good.body.contains("\"good\""));
        const TransportReply bad = await(fetched(*transport, base + "bad", 2000));
        QCOMPARE(bad.status, 500);
        QVERIFY(bad.body.isEmpty());
        const TransportReply refused = await(
            fetched(*transport, "http://127.0.0.1:" + QByteArray::number(freeLoopbackPort()) + "/", 2000));
        QCOMPARE(refused.status, 0);
        QVERIFY(!refused.error.isEmpty());

        QTcpServer silent; // takes the connection and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        bool resumed = false;
        auto call = [](AnalysisTransport& t, QByteArray url, bool* resumed) -> OwnedCall {
            AnalysisTransport::Pending pending = t.get(std::move(url), 60000);
            co_await pending;
            *resumed = true;
        };
        const OwnedCall running =
            call(*transport, "http://127.0.0.1:" + QByteArray::number(silent.serverPort()) + "/", &resumed);
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 5000);
        transport.reset();
        QTest::qWait(200); // the caller is not resumed within a while
        QVERIFY(!resumed);
        QVERIFY(!running.frame.done());
        running.frame.destroy(); // the caller's owner ends it: nothing of the request is left
    }

    // Answers the service might give on the wire: each answer read whole whatever its framing,
    // a kept connection the service closed meanwhile is replaced, silence ends by the time-out.
    void transportFraming_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                              "Content-Length: 2\r\n\r\n{}")
                                << 200 << QByteArray("{}");
        QTest::newRow("chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                              "3\r\n{\"a\r\n4;x=y\r\n\":1}\r\n0\r\n\r\n")
                                << 200 << QByteArray("{\"a\":1}");
        QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\n{\"b\":2}") << 200
                                     << QByteArray("{\"b\":2}");
        QTest::newRow("error status")
            << QByteArray("HTTP/1.1 503 X\r\nContent-Length: 4\r\n\r\nbusy") << 503 << QByteArray();
        QTest::newRow("garbage") << QByteArray("SSH-2.0-x\r\n\r\n") << 0 << QByteArray();
        QTest::newRow("silence") << QByteArray() << 0 << QByteArray();
    }
    void transportFraming() {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Every connection gets the answer once per request and is closed after two answers, so
        // the third request meets a kept connection the service has closed.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto served = std::make_shared<int>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, served, answer] {
                    if (!socket->readAll().endsWith("\r\n\r\n") || answer.isEmpty()) return;
                    socket->write(answer);
                    if (++*served == 2 || (!answer.contains("Length") && !answer.contains("chunked")))
                        socket->disconnectFromHost();
                });
            }
        });
        AnalysisTransport transport;
        const QByteArray url =
            "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/analyze?text=a";
        for (int i = 0; i < (answer.isEmpty() ? 1 : 3); ++i) {
            const TransportReply reply = await(fetched(transport, url, 500));
            QCOMPARE(reply.status, status);
            QCOMPARE(reply.body, body);
            QCOMPARE(reply.error.isEmpty(), status != 0);
            if (answer.isEmpty()) QCOMPARE(reply.error, QStringLiteral("请求超时"));
        }
    }

    // ------------------------------------------------------------ the service life cycle

    void analysesLinesAndStops() {
        installRuntime();
        addLine(QStringLiteral("s1"), QStringLiteral("C++ & a=b 你好"));
        addLine(QStringLiteral("s2"), QStringLiteral("Hello world ."));
        addLine(QStringLiteral("s3"), QStringLiteral("Pack line"), 1);
        // Rows carry the moment their answer came in, written as the program writes times.
        TestClock clock;
        clock.setMicros(1704067200123456LL);
        auto createTimes = [](const char* id) {
            QStringList times;
            for (const Row& r : StoreFixture::rows(
                     "SELECT DISTINCT create_time FROM subtitle_nlp_analysis WHERE subtitle_id = ?"_sql,
                     {QString::fromLatin1(id)}))
                times << r.value("create_time").toString();
            return times;
        };
        tick();
        QCOMPARE(createTimes("s2"), QStringList{TimeUtils::isoLocal(1704067200123456LL)});
        QCOMPARE(lineState(QStringLiteral("s1")), QStringLiteral("marked:c a=b"));
        QCOMPARE(lineState(QStringLiteral("s2")), QStringLiteral("marked:hello world"));
        QCOMPARE(StoreFixture::scalar(
                     "SELECT DISTINCT user_id FROM subtitle_nlp_analysis WHERE subtitle_id = 's3'"_sql)
                     .toString(),
                 QStringLiteral("3000"));
        const BackstageJobPtr job = analysisJob();
        QVERIFY(job);
        QCOMPARE(job->status, BackstageJobStatus::success);
        QCOMPARE(job->message, QStringLiteral("AI神经网络正在进行字幕解析完成"));
        QVERIFY(f->jobs.messages.contains(QStringLiteral("AI神经网络正在进行字幕解析:0.00%")));
        // The line arrives exactly as sent.
        QVERIFY2(requestLines().contains(
                     QStringLiteral("GET /analyze?text=C%2B%2B+%26+a%3Db+%E4%BD%A0%E5%A5%BD HTTP/1.1")),
                 qPrintable(requestLines().join(QLatin1Char('\n'))));
        // The launcher: "/bin/bash <launcher>" with the six variables and the shutdown secret,
        // which is in the environment only, never among the arguments.
        QFile record(recordPath);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QStringList launch = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!launch.isEmpty());
        const QString secret = launch.takeLast();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^SHUTDOWN_SECRET=[0-9a-f]{64}$")).match(secret).hasMatch(),
            qPrintable(secret));
        QCOMPARE(launch, (QStringList{QStringLiteral("ARGS:") + launcherPath + QLatin1Char(' '),
                                      "SPACY_MODEL=en_core_web_trf", "HOST=127.0.0.1",
                                      QStringLiteral("PORT=%1").arg(port), "PYTHONUNBUFFERED=1",
                                      "PYTHONIOENCODING=utf-8",
                                      QStringLiteral("PYTHON_VENV_PATH=") + runtimeFolder()}));
        // The last pass asked the service to end, with the secret (the double refuses a request
        // without it, and the requests for lines whose Host is not its own).
        QTRY_VERIFY_WITH_TIMEOUT(requestLines().contains(QStringLiteral("GET /shutdown HTTP/1.1")), 3000);
        QVERIFY2(!requestLines().join(QLatin1Char('\n')).contains(QStringLiteral("refused")),
                 qPrintable(requestLines().join(QLatin1Char('\n'))));
        const qint64 servicePid = NlpService::instance().processId();
        QTRY_VERIFY_WITH_TIMEOUT(
            !NlpService::instance().isStarted() && NlpService::instance().processId() == 0, 3000);
        QVERIFY(!processAlive(servicePid));

        // A later line starts it again.
        addLine(QStringLiteral("s4"), QStringLiteral("again"));
        clock.setMicros(1704067261005000LL);
        tick();
        QCOMPARE(lineState(QStringLiteral("s4")), QStringLiteral("marked:again"));
        QCOMPARE(createTimes("s4"), QStringList{TimeUtils::isoLocal(1704067261005000LL)});
    }

    // Answers that give no rows: the line is marked and never sent again.
    void answersWithoutRows_data() {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("state");
        auto rule = [](QJsonObject r) {
            r.insert(QStringLiteral("contains"), QStringLiteral("bad"));
            return QJsonDocument(r).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("status 500") << rule({{"status", 500}, {"body", "oops"}}) << "marked:";
        QTest::newRow("not JSON") << rule({{"body", "<html>"}, {"contentType", "text/html"}}) << "marked:";
        QTest::newRow("no object items") << rule({{"body", R"({"data":[{"token":"x"},3]})"}}) << "marked:";
        QTest::newRow("wrong content type")
            << rule({{"contentType", "text/plain"},
                     {"body", QStringLiteral(R"({"data":[{"token":"café","pos":"NOUN"}]})")}})
            << "marked:caf";
    }
    void answersWithoutRows() {
        QFETCH(QByteArray, rule);
        QFETCH(QString, state);
        installRuntime();
        writeScript("{\"rules\":[" + rule + "]}");
        addLine(QStringLiteral("s1"), QStringLiteral("bad line"));
        addLine(QStringLiteral("s2"), QStringLiteral("good line"));
        tick();
        QCOMPARE(lineState(QStringLiteral("s1")), state);
        QCOMPARE(lineState(QStringLiteral("s2")), QStringLiteral("marked:good line"));
        const int sent = int(requestLines().filter(QStringLiteral("bad")).size());
        tick();
        QCOMPARE(int(requestLines().filter(QStringLiteral("bad")).size()), sent);
    }

    // The service dies in the middle of a tick: the lines without an answer stay pending and the
    // next pass starts a new service for them.
    void diesMidTick() {
        installRuntime();
        writeScript(R"({"exitAfterAnalyze":2})");
        for (int i = 0; i < 5; ++i)
            addLine(QStringLiteral("s%1").arg(i), QStringLiteral("word%1").arg(i));
        for (int t = 0; t < 4; ++t)
            tick();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lineState(QStringLiteral("s%1").arg(i)), QStringLiteral("marked:word%1").arg(i));
        QVERIFY(!NlpService::instance().stoppedForRun());
    }

    // A pass's write that takes longer than the next pass's requests holds up neither the next
    // read nor the requests after it: while the first pass's rows are still being written, the
    // third pass's lines go out. Every line still ends analysed, each with its own rows.
    void laterPassesGoOutWhileAWriteRuns() {
        installRuntime();
        addLine(QStringLiteral("s0"), QStringLiteral("line0"));
        // Three passes of lines in one statement (passes hold at most 500 lines).
        StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, chinese, video_file_id, is_deleted) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1099) "
                           "SELECT 's' || i, ?, 'line' || i, '中文', 'f1', 0 FROM n"_sql,
                           {kUser});
        auto analyzeRequests = [log = logPath] {
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly)) return 0;
            return int(file.readAll().count("GET /analyze"));
        };
        auto sawThirdPass = std::make_shared<std::atomic<bool>>(false);
        auto writes = std::make_shared<std::atomic<int>>(0);
        NlpServiceTimings timings = quickTimings();
        timings.beforePassWrite = [=] {
            if (writes->fetch_add(1) != 0) return;
            // The first pass's write waits (on the database worker) for the third pass's first
            // request, a while at most.
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 8000) {
                if (analyzeRequests() > 1000) {
                    *sawThirdPass = true;
                    return;
                }
                QThread::msleep(5);
            }
        };
        NlpService::resetForTest(timings);
        tick();
        QVERIFY(*sawThirdPass);
        QVERIFY(writes->load() >= 3); // the last pass may write in groups
        QCOMPARE(
            StoreFixture::scalar("SELECT COUNT(*) FROM subtitle WHERE need_nlp_analysis = 1"_sql).toInt(),
            1100);
        for (const char* id : {"s0", "s1", "s500", "s1099"})
            QCOMPARE(lineState(QString::fromLatin1(id)),
                     QStringLiteral("marked:line") + QString::fromLatin1(id).mid(1));
        const BackstageJobPtr job = analysisJob();
        QVERIFY(job);
        QCOMPARE(job->status, BackstageJobStatus::success);
    }

    // Once a pass has sent all its lines, the next pass's first lines go out while it still waits
    // for its last answers: the double holds the answer of a line of the first pass until it has
    // seen a line of the second (without that, the hold ends unseen after its twenty seconds).
    // Every line still ends with its mark and its own rows.
    void nextPassGoesOutBeforeThePassEnds() {
        installRuntime();
        writeScript(R"({"rules":[{"contains":"held","holdUntilSeen":"second"}]})");
        // One pass of 500 lines in the first film, then 20 lines of a film that sorts after it.
        StoreFixture::exec("INSERT INTO resource_file (id, user_id, name, sort, is_3000_word, is_deleted) "
                           "VALUES ('f1', ?, 'film', 1, 0, 0), ('f2', ?, 'film 2', 2, 0, 0)"_sql,
                           {kUser, kUser});
        StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, chinese, video_file_id, is_deleted) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
                           "SELECT 'a' || i, ?, 'first' || i, '中文', 'f1', 0 FROM n"_sql,
                           {kUser});
        StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, chinese, video_file_id, is_deleted) "
                           "VALUES ('h', ?, 'held line', '中文', 'f1', 0)"_sql,
                           {kUser});
        StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, chinese, video_file_id, is_deleted) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                           "SELECT 'b' || i, ?, 'second' || i, '中文', 'f2', 0 FROM n"_sql,
                           {kUser});
        NlpServiceTimings timings = quickTimings();
        timings.requestTimeoutMs = 60000; // the held line's request must not end first
        NlpService::resetForTest(timings);
        tick();
        QVERIFY2(requestLines().contains(QStringLiteral("held until seen: second")),
                 qPrintable(requestLines().filter(QStringLiteral("seen")).join(QLatin1Char('\n'))));
        QCOMPARE(
            StoreFixture::scalar("SELECT COUNT(*) FROM subtitle WHERE need_nlp_analysis = 1"_sql).toInt(),
            520);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(*) FROM subtitle_nlp_analysis"_sql).toInt(), 521);
        QCOMPARE(lineState(QStringLiteral("h")), QStringLiteral("marked:held line"));
        for (const char* id : {"a1", "a499", "b1", "b20"})
            QCOMPARE(lineState(QString::fromLatin1(id)),
                     (id[0] == 'a' ? QStringLiteral("marked:first") : QStringLiteral("marked:second")) +
                         QString::fromLatin1(id).mid(1));
        // Each line was asked for once.
        QCOMPARE(requestLines().filter(QStringLiteral("GET /analyze")).size(), 520);
        const BackstageJobPtr job = analysisJob();
        QVERIFY(job);
        QCOMPARE(job->status, BackstageJobStatus::success);
    }

    // A pass's answered lines go to the database while its requests are still out, whenever the
    // write before has ended: with the answer of one line held back by the service, the others
    // are written before it arrives. Every line still ends with its mark and exactly its own
    // rows, whichever write carried it.
    void linesAreWrittenWhileRequestsAreOut() {
        installRuntime();
        writeScript(R"({"rules":[{"contains":"word349","delayMs":1000}]})");
        StoreFixture::exec("INSERT INTO subtitle (id, user_id, english, chinese, video_file_id, is_deleted) "
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 349) "
                           "SELECT 's' || i, ?, 'word' || i || ' line', '中文', 'f1', 0 FROM n"_sql,
                           {kUser});
        // The job widens the page cache, raises the log's checkpoint threshold and commits its
        // rows without waiting for the disk; the connection has its own settings back afterwards.
        StoreFixture::exec("PRAGMA cache_size = -1500"_sql);
        StoreFixture::exec("PRAGMA wal_autocheckpoint = 700"_sql);
        const QVariant syncBefore = StoreFixture::scalar("PRAGMA synchronous"_sql);
        auto writes = std::make_shared<std::atomic<int>>(0);
        NlpServiceTimings timings = quickTimings();
        timings.beforePassWrite = [=] { writes->fetch_add(1); };
        NlpService::resetForTest(timings);
        tick();
        QVERIFY2(writes->load() >= 2, qPrintable(QString::number(writes->load())));
        QCOMPARE(StoreFixture::scalar("PRAGMA cache_size"_sql).toInt(), -1500);
        QCOMPARE(StoreFixture::scalar("PRAGMA wal_autocheckpoint"_sql).toInt(), 700);
        QCOMPARE(StoreFixture::scalar("PRAGMA synchronous"_sql), syncBefore);
        QCOMPARE(
            StoreFixture::scalar("SELECT COUNT(*) FROM subtitle WHERE need_nlp_analysis = 1"_sql).toInt(),
            350);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(*) FROM subtitle_nlp_analysis"_sql).toInt(), 700);
        for (int i : {0, 99, 100, 349})
            QCOMPARE(lineState(QStringLiteral("s%1").arg(i)), QStringLiteral("marked:word%1 line").arg(i));
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(DISTINCT id) FROM subtitle_nlp_analysis"_sql).toInt(),
                 700);
    }

    // One line that always breaks the connection: it is given up after three tries without an
    // answer and marked without rows; the other lines are analysed.
    void poisonLine() {
        installRuntime();
        writeScript(R"({"rules":[{"contains":"poison","drop":true}]})");
        addLine(QStringLiteral("s1"), QStringLiteral("first"));
        addLine(QStringLiteral("s2"), QStringLiteral("poison pill"));
        addLine(QStringLiteral("s3"), QStringLiteral("third"));
        for (int t = 0; t < 4 && lineState(QStringLiteral("s2")).startsWith(QLatin1String("pending")); ++t)
            tick();
        QCOMPARE(lineState(QStringLiteral("s1")), QStringLiteral("marked:first"));
        QCOMPARE(lineState(QStringLiteral("s2")), QStringLiteral("marked:"));
        QCOMPARE(lineState(QStringLiteral("s3")), QStringLiteral("marked:third"));
        QVERIFY(requestLines().filter(QStringLiteral("poison")).size() >= 3);
    }

    // Start failures: the job fails with a Chinese message, analysis stops for the run, the lines
    // stay pending and no process is left.
    void startFailures_data() {
        QTest::addColumn<int>("case_");
        QTest::newRow("not ready in time") << 0;
        QTest::newRow("launcher exits early") << 1;
        QTest::newRow("launcher missing") << 2;
        QTest::newRow("port answered by another program") << 3;
        QTest::newRow("no node on the machine") << 4;
    }
    void startFailures() {
        QFETCH(int, case_);
        installRuntime();
        std::unique_ptr<StandInServer> foreign;
        if (case_ == 0) writeScript(R"({"readyAfterMs":600000})");
        if (case_ == 1) writeLauncher("#!/bin/bash\necho 'no node here' >&2\nexit 3\n");
        if (case_ == 2)
            qputenv("ORVAN_ANALYSIS_LAUNCHER", dir->filePath(QStringLiteral("missing.sh")).toUtf8());
        if (case_ == 3) {
            foreign = std::make_unique<StandInServer>();
            qputenv("ORVAN_ANALYSIS_ADDRESS", "127.0.0.1:" + QByteArray::number(foreign->port()));
        }
        // The shipped launcher on a machine without node: the job says what is missing.
        if (case_ == 4) {
            QFile service(runtimeFolder() + QStringLiteral("/server.js"));
            QVERIFY(service.open(QIODevice::WriteOnly));
        }
        if (case_ == 4)
            writeLauncher("#!/bin/bash\nPATH=/nonexistent exec /bin/bash " ORVAN_SOURCE_DIR
                          "/analysis-service/launcher.sh\n");
        addLine(QStringLiteral("s1"), QStringLiteral("hello"));
        tick();
        const qint64 pid = NlpService::instance().processId();
        QCOMPARE(lineState(QStringLiteral("s1")), QStringLiteral("pending:"));
        const BackstageJobPtr job = analysisJob();
        QVERIFY(job);
        QCOMPARE(job->status, BackstageJobStatus::failed);
        QVERIFY(job->message.startsWith(QStringLiteral("AI神经网络解析失败: ")));
        if (case_ == 4)
            QCOMPARE(job->message,
                     QStringLiteral("AI神经网络解析失败: 未安装 Node.js，无法进行字幕解析（请安装 "
                                    "nodejs 软件包）"));
        QVERIFY(NlpService::instance().stoppedForRun());
        QVERIFY(!NlpService::instance().isStarted());
        waitGone(pid);
        if (case_ == 3) QVERIFY(!QFile::exists(recordPath)); // our launcher never ran
        QVERIFY(f->uncaught.isEmpty());
        tick(); // stopped for the run: nothing more happens
        QCOMPARE(lineState(QStringLiteral("s1")), QStringLiteral("pending:"));
    }

    // Ticks whose passes get no answer at all end quietly and restart the service; after three
    // in a row analysis stops for the run.
    void silentServiceStopsAfterThreeTicks() {
        installRuntime();
        writeScript(R"({"rules":[{"contains":"analyze","exit":true}]})"); // dies at every line
        addLine(QStringLiteral("s1"), QStringLiteral("a"));
        for (int t = 0; t < 2; ++t) {
            tick();
            QVERIFY(!NlpService::instance().stoppedForRun());
            QCOMPARE(analysisJob()->status, BackstageJobStatus::failed);
        }
        tick();
        QVERIFY(NlpService::instance().stoppedForRun());
        QCOMPARE(lineState(QStringLiteral("s1")), QStringLiteral("pending:"));
        QVERIFY(f->uncaught.isEmpty());
    }

    // At quit: a service that ignores the shutdown request is ended with its process group.
    void stopAtQuit() {
        installRuntime();
        writeScript(R"({"ignoreShutdown":true})");
        await(NlpService::instance().startService(runtimeFolder()));
        const qint64 pid = NlpService::instance().processId();
        QVERIFY(processAlive(pid));
        await(NlpService::instance().stopAtQuit());
        waitGone(pid);
        QVERIFY(requestLines().contains(QStringLiteral("GET /shutdown HTTP/1.1")));
        QVERIFY(::kill(-pid_t(pid), 0) != 0); // the whole group is gone
    }

    // Our own earlier process still answering on the port is waited for, then ended.
    void earlierOwnProcessIsReplaced() {
        installRuntime();
        writeScript(R"({"ignoreShutdown":true})");
        await(NlpService::instance().startService(runtimeFolder()));
        const qint64 first = NlpService::instance().processId();
        NlpService::instance().stopService(); // it keeps running
        await(NlpService::instance().startService(runtimeFolder()));
        const qint64 second = NlpService::instance().processId();
        QVERIFY(second != first);
        waitGone(first);
        QVERIFY(NlpService::instance().isStarted());
    }
};

QTEST_GUILESS_MAIN(TestNlpService)
#include "test_nlp_service.moc"
