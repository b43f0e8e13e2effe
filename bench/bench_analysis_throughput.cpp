// Lines per second through the application's analysis queue against the real text-analysis
// service, beside a direct client of the same service in the same run.
//
// 5,000 generated subtitle lines are stored for a signed-in user. The service (Node.js, started
// through the shipped launcher from analysis-service/) is started afresh for each measured run
// and answers the same 1000 lines unmeasured first. Each round times two runs over the same
// lines, in alternating order:
// - the app: `NlpService::analyzeSubtitle`, the job's own loop (passes of 500 lines, the FIFO
//   semaphore, requests on the analysis network thread, answers decoded into rows on the thread
//   pool, the answered lines written whenever the database worker has ended the write before);
// - the direct client: the same lines as the same encoded requests over as many concurrent
//   keep-alive connections as the app keeps on the wire (its transport opens at most six), each
//   answer read whole and nothing else done with it.
// Between rounds the lines are made pending again. Medians of the rounds are printed (seven by
// default: on a shared machine one round's two runs can differ by a fifth); each round
// also says how busy the user-interface thread was while the app's run lasted (its CPU time over
// the run's time), since the analysis must not hold that thread, how busy the app's other
// threads were, and how busy the service was under either side and how long it waited for a
// processor: a service busy for less of the app's run than of the direct client's, without
// waiting longer for a processor, waited on the app.
//
// The service's own rate is set beside the pipeline it replaced (wink-nlp with wink-pos-tagger,
// kept in bench/previous-analysis with its own modules, served by the same HTTP code): the same
// direct client sends the same lines to both services in every round.
#include "test_async.h"
#include "test_platform.h"

#include "core/base/backstage_job.h"
#include "core/session/prefs_manager.h"
#include "language/nlp_service.h"
#include "store/database_helper.h"

#include "bench_session.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvan;

namespace {

constexpr int kLines = 5000;
// The app's analysis transport keeps at most six connections to the service: its 100 permits put
// six requests on the wire at a time, so the direct client gets six connections as well.
constexpr int kConnections = 6;

const char* kWords[] = {"the",   "quick",   "brown",   "fox",     "jumps",   "over",   "lazy",    "dog",
                        "don't", "stop",    "hold",    "on",      "to",      "that",   "feeling", "street",
                        "light", "people",  "just",    "a",       "small",   "town",   "girl",    "city",
                        "boy",   "born",    "and",     "I",       "was",     "really", "happy",   "when",
                        "she",   "said",    "you'd",   "come",    "home",    "we",     "never",   "knew",
                        "what",  "they",    "wanted",  "running", "quickly", "down",   "into",    "their",
                        "old",   "kitchen", "because", "nothing", "mattered"};
constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

QStringList generatedLines() {
    QRandomGenerator random(7);
    QStringList out;
    for (int i = 0; i < kLines; ++i) {
        QStringList words;
        for (int w = 0, n = 4 + int(random.bounded(10)); w < n; ++w)
            words << QString::fromLatin1(kWords[random.bounded(kWordCount)]);
        QString line = words.join(QLatin1Char(' '));
        line[0] = line[0].toUpper();
        line += random.bounded(4) == 0 ? QStringLiteral("?") : QStringLiteral(".");
        out << line;
    }
    return out;
}

void storeLines(const QStringList& lines) {
    auto write = [lines](SqlConnection& db) {
        db.transaction([&] {
            db.execute("INSERT INTO resource_file (id, user_id, name, sort, is_3000_word, is_deleted) "
                       "VALUES ('bench-file', 'bench-user', 'film', 1, 0, 0)"_sql);
            QList<QVariantList> rows;
            for (int i = 0; i < lines.size(); ++i)
                rows << QVariantList{QStringLiteral("s%1").arg(i), lines[i]};
            db.executeBatch("INSERT INTO subtitle (id, user_id, english, video_file_id, is_deleted) "
                            "VALUES (?, 'bench-user', ?, 'bench-file', 0)"_sql,
                            rows);
        });
    };
    test::await(DatabaseHelper::instance().run(write));
}

// Makes every line pending again; gives the number of analysed lines before the reset.
qint64 resetLines() {
    auto reset = [](SqlConnection& db) -> qint64 {
        qint64 analysed = 0;
        db.transaction([&] {
            const Rows done =
                db.query("SELECT COUNT(DISTINCT subtitle_id) AS n FROM subtitle_nlp_analysis"_sql);
            analysed = done.isEmpty() ? 0 : done.first().value(QStringLiteral("n")).toLongLong();
            db.execute("DELETE FROM subtitle_nlp_analysis"_sql);
            db.execute("UPDATE subtitle SET need_nlp_analysis = NULL"_sql);
        });
        return analysed;
    };
    return test::await(DatabaseHelper::instance().run(reset));
}

// CPU seconds so far of each thread of a process (0: this one), summed by thread name; a thread
// pool's threads share one name.
std::map<QString, double> cpuByThread(qint64 pid) {
    std::map<QString, double> out;
    const QString tasks = pid ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task");
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        // After the name: state, then utime and stime as the 12th and 13th fields.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 13) continue;
        out[QString::fromUtf8(text.mid(open + 1, close - open - 1))] +=
            (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return out;
}

// Shares of the run's time each thread (by name) of a process was busy between two readings.
QString busyShares(const std::map<QString, double>& before, const std::map<QString, double>& after,
                   double seconds) {
    QStringList parts;
    for (const auto& [name, cpu] : after) {
        const auto was = before.find(name);
        const double busy = (cpu - (was == before.end() ? 0 : was->second)) / seconds;
        if (busy >= 0.005) parts << QStringLiteral("%1 %2 %").arg(name).arg(busy * 100, 0, 'f', 0);
    }
    return parts.join(QStringLiteral(", "));
}

// Seconds the threads of a process spent ready to run but waiting for a processor, summed
// (/proc/<pid>/task/*/schedstat); -1 when the kernel does not keep them.
double runQueueSeconds(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double sum = -1;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
        if (fields.size() >= 2) sum = std::max(sum, 0.0) + fields[1].toDouble() / 1e9;
    }
    return sum;
}

double processCpuSeconds(qint64 pid) {
    double sum = 0;
    for (const auto& [name, cpu] : cpuByThread(pid))
        sum += cpu;
    return sum;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// How busy the threads were during one run: the service process as a whole, and this process's
// threads by name (the app's run only).
struct RunLoad {
    double service = -1;        // share of the run's time; -1 when the process could not be read
    double serviceWaiting = -1; // share of the run's time its threads waited for a processor
    QString threads;
};

// Reads the CPU time of the service and of this process's threads at the start of a run and
// gives their shares at its end.
class LoadMeter {
public:
    explicit LoadMeter(qint64 servicePid)
        : pid_(servicePid), service_(processCpuSeconds(servicePid)), waiting_(runQueueSeconds(servicePid)),
          self_(cpuByThread(0)) {}
    RunLoad end(double seconds) const {
        RunLoad load;
        const std::map<QString, double> service = cpuByThread(pid_);
        if (!service.empty()) load.service = (processCpuSeconds(pid_) - service_) / seconds;
        const double waiting = runQueueSeconds(pid_);
        if (waiting >= 0 && waiting_ >= 0) load.serviceWaiting = (waiting - waiting_) / seconds;
        load.threads = busyShares(self_, cpuByThread(0), seconds);
        return load;
    }

private:
    qint64 pid_;
    double service_;
    double waiting_;
    std::map<QString, double> self_;
};

// Seconds the app's analysis job takes for every pending line; the share of them the
// user-interface thread was busy goes to uiBusy, how busy the rest was to load.
double appSeconds(const QString& runtime, double* uiBusy, RunLoad* load) {
    auto job = std::make_shared<BackstageJob>(NlpService::kJobMessage);
    const LoadMeter meter(NlpService::instance().processId());
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuSeconds();
    test::await(NlpService::instance().analyzeSubtitle(job, runtime));
    const double seconds = timer.nsecsElapsed() / 1e9;
    *uiBusy = (threadCpuSeconds() - cpuBefore) / seconds;
    *load = meter.end(seconds);
    if (job->status != BackstageJobStatus::success) {
        std::fprintf(stderr, "analysis job ended as %s\n", qPrintable(job->message));
        std::exit(1);
    }
    return seconds;
}

// Seconds a plain client takes for the same requests; every answer must be 200.
double directSeconds(const std::vector<std::string>& targets, int port, RunLoad* load = nullptr,
                     qint64 servicePid = 0) {
    std::optional<LoadMeter> meter;
    if (load) meter.emplace(servicePid);
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int c = 0; c < kConnections; ++c)
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(30, 0);
            for (size_t i = next++; i < targets.size(); i = next++) {
                const httplib::Result result = client.Get(targets[i]);
                if (!result || result->status != 200 || result->body.empty()) ++failures;
            }
        });
    for (std::thread& t : threads)
        t.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failures > 0) {
        std::fprintf(stderr, "direct client: %d requests failed\n", failures.load());
        std::exit(1);
    }
    if (load) *load = meter->end(seconds);
    return seconds;
}

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// The replaced pipeline as a service of its own on the port; its modules are installed first when
// missing.
std::unique_ptr<QProcess> startPreviousService(int port) {
    const QString dir = QStringLiteral(ORVAN_SOURCE_DIR "/bench/previous-analysis");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        std::fprintf(stderr, "node not found\n");
        std::exit(1);
    }
    if (!QFileInfo::exists(dir + QStringLiteral("/node_modules"))) {
        QProcess npm;
        npm.setWorkingDirectory(dir);
        npm.start(QStringLiteral("npm"),
                  {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")});
        if (!npm.waitForFinished(300000) || npm.exitCode() != 0) {
            std::fprintf(stderr, "npm ci in %s failed\n", qPrintable(dir));
            std::exit(1);
        }
    }
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("PORT"), QString::number(port));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(node, {dir + QStringLiteral("/server.js")});
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 500000);
    for (int i = 0; i < 600; ++i) {
        const httplib::Result health = client.Get("/health");
        if (health && health->status == 200) return process;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "the previous analysis service did not start\n");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 7);
    const QString runtime = QStringLiteral(ORVAN_SOURCE_DIR "/analysis-service");
    qputenv("ORVAN_ANALYSIS_LAUNCHER", ORVAN_SOURCE_DIR "/analysis-service/launcher.sh");
    const int port = freePort();
    qputenv("ORVAN_ANALYSIS_ADDRESS", "127.0.0.1:" + QByteArray::number(port));

    bench::BenchSession session;
    NlpServiceTimings timings;
    timings.readinessMs = 60000;
    NlpService::resetForTest(timings);

    const QStringList lines = generatedLines();
    storeLines(lines);
    std::vector<std::string> targets;
    for (const QString& line : lines)
        targets.push_back("/analyze?text=" + NlpService::encodeQueryValue(line).toStdString());

    // A service process answers its first requests more slowly (the script engine compiles its
    // hot paths): each run gets a service that has already answered 1000 lines, unmeasured. (The
    // app's run ends by asking the service to stop, as the job does.)
    const std::vector<std::string> warmUp(targets.begin(), targets.begin() + 1000);
    auto warmService = [&] {
        if (NlpService::instance().isStarted()) return;
        test::await(NlpService::instance().startService(runtime));
        directSeconds(warmUp, port);
    };
    // The app's and the direct client's runs each get a fresh service with that same warm-up: a
    // service kept from the run before had answered 5000 lines more, and which side got it
    // depended on the round's order.
    auto freshService = [&] {
        if (NlpService::instance().isStarted()) test::await(NlpService::instance().stopAtQuit());
        warmService();
    };

    const int previousPort = freePort();
    const std::unique_ptr<QProcess> previous = startPreviousService(previousPort);
    directSeconds(warmUp, previousPort);

    std::vector<double> appRates, directRates, ratios, previousRates, serviceRatios;
    for (int round = 0; round < rounds; ++round) {
        double app = 0, direct = 0, uiBusy = 0;
        RunLoad appLoad, directLoad;
        auto runApp = [&] {
            freshService();
            app = appSeconds(runtime, &uiBusy, &appLoad);
        };
        auto runDirect = [&] {
            freshService();
            direct = directSeconds(targets, port, &directLoad, NlpService::instance().processId());
        };
        if (round % 2 == 0) {
            runApp();
            runDirect();
        } else {
            runDirect();
            runApp();
        }
        // The service against the pipeline it replaced, the order alternating too.
        double mine = 0, before = 0;
        if (round % 2 == 0) {
            warmService();
            mine = directSeconds(targets, port);
            before = directSeconds(targets, previousPort);
        } else {
            before = directSeconds(targets, previousPort);
            warmService();
            mine = directSeconds(targets, port);
        }
        previousRates.push_back(kLines / before);
        serviceRatios.push_back(before / mine);
        const qint64 analysed = resetLines();
        if (analysed != kLines) {
            std::fprintf(stderr, "the app analysed %lld of %d lines\n", qlonglong(analysed), kLines);
            return 1;
        }
        appRates.push_back(kLines / app);
        directRates.push_back(kLines / direct);
        ratios.push_back(direct / app);
        std::printf("  round %d: app %.2f s (%.0f lines/s, UI thread busy %.0f %%), direct %.2f s (%.0f "
                    "lines/s), ratio %.2f\n",
                    round + 1, app, appRates.back(), uiBusy * 100, direct, directRates.back(), ratios.back());
        // The service's own CPU time over each run's time: below the direct client's share it
        // waited on the app.
        std::printf(
            "           service busy %.0f %% under the app, %.0f %% under the direct client (waiting for "
            "a processor %.0f %% and %.0f %%); app's threads: %s\n",
            appLoad.service * 100, directLoad.service * 100, appLoad.serviceWaiting * 100,
            directLoad.serviceWaiting * 100, qPrintable(appLoad.threads));
        std::printf("           service %.0f lines/s, previous pipeline %.0f lines/s, ratio %.2f\n",
                    kLines / mine, previousRates.back(), serviceRatios.back());
        std::fflush(stdout);
    }
    test::await(NlpService::instance().stopAtQuit());
    previous->kill();
    previous->waitForFinished(5000);

    std::printf("analysis throughput, %d lines, medians of %d rounds, %d connections\n", kLines, rounds,
                kConnections);
    std::printf("  app's queue   : %8.0f lines/s\n", bench::median(appRates));
    std::printf("  direct client : %8.0f lines/s\n", bench::median(directRates));
    std::printf("  previous pipeline, direct: %8.0f lines/s\n", bench::median(previousRates));
    std::printf("GOAL analysis_queue_vs_direct %.2f >= 0.9\n", bench::median(ratios));
    std::printf("GOAL service_rate_vs_previous %.2f >= 1.0\n", bench::median(serviceRatios));
    return 0;
}
