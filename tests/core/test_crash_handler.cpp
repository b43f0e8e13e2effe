/*
 * Causes failures in several ways (direct calls to CrashHandler, Qt messages, spawned work) and
 * checks the JSON entries that end up in the crash_logs folder. init() calls resetForTest() before
 * each case, and the cases that touch the disk build a TestPlatform first, whose data folder the
 * helpers below look into. Entries whose call is awaited can be counted straight away; reports
 * that are not awaited are polled with QTRY_COMPARE, which keeps the event loop running. One case
 * starts this same executable again as a child process, because a fatal message ends the process
 * that sends it.
 */
#include "core/base/crash_handler.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/spawn.h"
#include "test_async.h"
#include "test_clock.h"
#include "test_platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <thread>

using namespace orvan;
using orvan::test::await;
using orvan::test::TestPlatform;
using Json = nlohmann::ordered_json;

namespace {
QString crashDir(const TestPlatform& p) {
    return p.dataDir() + QStringLiteral("/crash_logs");
}
// Sorted by name, so files(p)[0] and comparisons with a whole list are stable. A folder that does
// not exist yet gives an empty list, the same as an empty one.
QStringList files(const TestPlatform& p) {
    return QDir(crashDir(p)).entryList(QDir::Files, QDir::Name);
}
// The result is an ordered_json, which keeps the members in the order they have in the file.
// Json::parse throws on broken text, so a half-written entry cannot pass for a complete one.
Json readJson(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return Json::parse(f.readAll().toStdString());
}
// QFile creates the file but not its folder, so a case first awaits a CrashHandler call that sets
// crash_logs up. A file of the same name is replaced.
void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}
// The order is that of the file, because Json is ordered_json; the plain json type would return
// the names sorted and hide a change in the order written.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out.push_back(it.key());
    return out;
}
} // namespace

class TestCrashHandler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { CrashHandler::resetForTest(); }

    // No initialize() here: logError() alone has to create the folder and the entry.
    void manualEntryBeforeInitialize() {
        TestPlatform p;
        await(CrashHandler::logError(QStringLiteral("测试崩溃"), QStringLiteral("boom")));
        const QStringList names = files(p);
        QCOMPARE(names.size(), 1);
        // The real clock runs in this case, so only the two ends of the name can be checked; the
        // exact name is checked with a fixed clock in the next case.
        QVERIFY(names[0].startsWith(QStringLiteral("crash_")) && names[0].endsWith(QStringLiteral(".json")));
        const Json j = readJson(crashDir(p) + QLatin1Char('/') + names[0]);
        // Compares names and order together, so a field added to, removed from or moved within the
        // entry has to be changed here too.
        QCOMPARE(keys(j),
                 (std::vector<std::string>{"type", "timestamp", "message", "exception", "stack",
                                           "additionalInfo", "appVersion", "buildNumber", "platform"}));
        QCOMPARE(QString::fromStdString(j["type"].get<std::string>()), QStringLiteral("ManualError"));
        QCOMPARE(QString::fromStdString(j["message"].get<std::string>()), QStringLiteral("测试崩溃"));
        // Values that were not given are written as JSON null; their keys stay in the entry, as
        // the list above requires.
        QVERIFY(j["stack"].is_null());
        QVERIFY(j["additionalInfo"].is_null());
        QCOMPARE(QString::fromStdString(j["appVersion"].get<std::string>()), QStringLiteral("1.0.0"));
        QCOMPARE(QString::fromStdString(j["platform"].get<std::string>()), QStringLiteral("linux"));
    }

    void sameMillisecondKeepsBoth() {
        TestPlatform p;
        // With the clock held at one time, both entries ask for crash_1718000000000.json. The
        // second gets the suffix _1 instead of replacing the first.
        orvan::test::TestClock clock(1'718'000'000'000LL);
        await(CrashHandler::logError(QStringLiteral("a"), QStringLiteral("1")));
        await(CrashHandler::logError(QStringLiteral("b"), QStringLiteral("2")));
        QCOMPARE(files(p), (QStringList{QStringLiteral("crash_1718000000000.json"),
                                        QStringLiteral("crash_1718000000000_1.json")}));
    }

    void frameworkAndPlatformErrors() {
        TestPlatform p;
        await(CrashHandler::getCrashLogFiles()); // sets the folder up
        CrashHandler::reportFrameworkError(QStringLiteral("QWidget::repaint: Recursive repaint detected"), {},
                                           {}, {});
        CrashHandler::reportFrameworkError(QStringLiteral("real failure"), QStringLiteral("qt.widgets"), {},
                                           {});
        QTRY_COMPARE(files(p).size(), 1); // the ignored kind writes nothing
        const Json fw = readJson(crashDir(p) + QLatin1Char('/') + files(p)[0]);
        QCOMPARE(QString::fromStdString(fw["type"].get<std::string>()), QStringLiteral("FrameworkError"));
        QCOMPARE(QString::fromStdString(fw["context"].get<std::string>()),
                 QStringLiteral("null")); // text null when no context was given
        // Adds a second file next to the framework entry, so the count goes from 1 to 2.
        CrashHandler::handlePlatformError(QStringLiteral("escaped"), QStringLiteral("#0 main"));
        QTRY_COMPARE(files(p).size(), 2);
    }

    void messagesThatCannotWaitAreWrittenAtOnce() {
        TestPlatform p;
        await(CrashHandler::initialize()); // installs the message hook
        // A worker thread has no event loop: the entry is on disk when the call returns.
        std::thread worker([] { qCritical("worker failure"); });
        // No event loop runs between the message and the count below. An entry merely queued to
        // the main thread would be missing there, which is why the count is a plain QCOMPARE and
        // not a polling one.
        worker.join();
        QCOMPARE(files(p).size(), 1);
        const Json j = readJson(crashDir(p) + QLatin1Char('/') + files(p)[0]);
        QCOMPARE(QString::fromStdString(j["exception"].get<std::string>()), QStringLiteral("worker failure"));

        // A fatal message aborts the process right after the hook: a child process shows that
        // the entry is written first.
        QTemporaryDir childDocuments;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Does two jobs: it tells the child where to write, and it switches fatalMessageChild()
        // on, which skips itself when the variable is empty.
        env.insert(QStringLiteral("ORVAN_CRASH_CHILD_DOCUMENTS"), childDocuments.path());
        // The abort is the expected end: without this, the test library attaches gdb to the child
        // to print every thread's stack first, which takes minutes with the sanitizer build's
        // debug information on a loaded machine.
        env.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // A function name as argument makes Qt Test run that one case, so the child does not run
        // this case again and start children of its own.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fatalMessageChild")});
        QVERIFY(child.waitForFinished(60000));
        // How an abort shows depends on the platform and on the test library's own signal
        // handling, so both forms are accepted. A child that only skipped its case would exit
        // normally with 0 and fail here.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
        // The override names the documents folder, so the application's own folder comes between
        // it and crash_logs.
        const QDir dir(childDocuments.path() + QStringLiteral("/orvan_english_desktop/crash_logs"));
        const QStringList written = dir.entryList({QStringLiteral("crash_*.json")}, QDir::Files);
        QCOMPARE(written.size(), 1);
        const Json fatal = readJson(dir.filePath(written[0]));
        QCOMPARE(QString::fromStdString(fatal["exception"].get<std::string>()),
                 QStringLiteral("fatal failure"));
    }

    // Run only as the child of the case above.
    void fatalMessageChild() {
        const QString documents = qEnvironmentVariable("ORVAN_CRASH_CHILD_DOCUMENTS");
        // In a normal run the variable is not set and the case counts as skipped; going on would
        // abort the whole test run.
        if (documents.isEmpty()) QSKIP("runs as a child process only");
        TestPlatform p;
        // Has to be in place before the entry is written, so that it lands in the folder the
        // parent reads once this process is gone.
        PathConverter::setDocumentsOverride(documents);
        await(CrashHandler::initialize());
        // Does not return: the process aborts, and the destructor of p does not run.
        qFatal("fatal failure");
    }

    void exportSkipsBrokenFiles() {
        TestPlatform p;
        QVERIFY(!await(CrashHandler::exportAllCrashLogs())); // empty folder: none
        QCOMPARE(await(CrashHandler::getCrashStats()).value(QStringLiteral("totalCrashes")).toInt(), 0);
        // Of the three files, crash_1.json and other.txt hold valid JSON and crash_2.json does
        // not. The export therefore holds 2 logs: what counts is whether the content parses, not
        // the name or extension.
        write(crashDir(p) + QStringLiteral("/crash_1.json"), R"({"type":"ManualError"})");
        write(crashDir(p) + QStringLiteral("/crash_2.json"), "not json");
        write(crashDir(p) + QStringLiteral("/other.txt"), R"({"note":1})");
        const auto text = await(CrashHandler::exportAllCrashLogs());
        QVERIFY(text);
        const Json j = Json::parse(text->toStdString());
        QCOMPARE(keys(j), (std::vector<std::string>{"exportTime", "totalLogs", "logs"}));
        QCOMPARE(j["totalLogs"].get<int>(), 2);
        QCOMPARE(int(j["logs"].size()), 2);
        // The statistics count files without regard to their content, so the broken one is
        // included: 3 here against 2 exported.
        QCOMPARE(await(CrashHandler::getCrashStats()).value(QStringLiteral("totalCrashes")).toInt(), 3);
    }

    void cleanDeletesEverything() {
        TestPlatform p;
        await(CrashHandler::getCrashLogFiles());
        for (int i = 0; i < 5; ++i)
            write(crashDir(p) + QStringLiteral("/crash_%1.json").arg(i), "{}");
        // Age plays no part: the five files were written a moment ago and still all go.
        await(CrashHandler::cleanOldCrashLogs());
        QCOMPARE(files(p).size(), 0);
    }

    void uncaughtErrorOfSpawnedWork() {
        TestPlatform p;
        // The co_return is what makes this lambda a coroutine. Without it the exception would
        // leave failing() itself, before spawn() had a task to watch.
        auto failing = []() -> QCoro::Task<void> {
            throw std::runtime_error("延迟任务失败");
            co_return;
        };
        spawn(failing(), QStringLiteral("测试"));
        QTRY_COMPARE(files(p).size(), 1);
        const Json j = readJson(crashDir(p) + QLatin1Char('/') + files(p)[0]);
        // The message is a fixed text for uncaught errors, while the text of the exception goes
        // into the exception field.
        QCOMPARE(QString::fromStdString(j["message"].get<std::string>()), QStringLiteral("全局Zone错误"));
        QCOMPARE(QString::fromStdString(j["exception"].get<std::string>()), QStringLiteral("延迟任务失败"));
    }

    void secretsNeverWritten() {
        TestPlatform p;
        const QString token = QStringLiteral("tok-SECRET-9f8e7d");
        Log::addSecret(token);
        // arg() fills in both places marked %1, so the token stands once as a query value and once
        // after Bearer. It is registered before the entry is logged.
        await(CrashHandler::logError(
            QStringLiteral("应用异常"),
            QStringLiteral("GET https://api.example/x?token=%1 failed, Bearer %1").arg(token)));
        QFile f(crashDir(p) + QLatin1Char('/') + files(p)[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Searches the raw bytes instead of one parsed field, so the token may not turn up in any
        // part of the entry.
        QVERIFY(!f.readAll().contains(token.toUtf8()));
    }
};

QTEST_MAIN(TestCrashHandler)
#include "test_crash_handler.moc"
