// Lines per second through the application's analysis queue against the real text-analysis
// service, beside the fastest lean client of the same service in the same run.
//
// 5,000 generated subtitle lines are stored for a signed-in user. Each round starts the service
// (Node.js, through the shipped launcher from analysis-service/) afresh, has it answer the lines
// four times over unmeasured, and then times three runs over the same lines against that one
// process, the order turning from round to round. The script engine keeps compiling the
// service's hot paths for its first ten to twenty thousand lines (500 lines took 260 ms after
// 1,000 lines and 45-70 ms after 20,000), and separate processes settle at different rates (one
// at 45 ms for 500 lines, another at 70): runs against a process still warming, or against
// different processes, measured the service's state more than the clients. The three runs:
// - the app: `NlpService::analyzeSubtitle`, the job's own loop (passes of lines, requests on the
//   analysis network thread, answers decoded into rows on the thread pool, the answered lines
//   written on the database worker);
// - a lean event-driven client: one thread, six non-blocking keep-alive connections (as many as
//   the app's transport opens), each request the same encoded line in the least a request can
//   be (request line and Host), written whole the moment its connection's answer before is in,
//   each answer read by its length and nothing else done with it;
// - Node's own HTTP client with a keep-alive agent of six sockets (bench/analysis_client.js).
// The baseline is the faster of the two clients in each round: what the service can answer when
// nothing but the requests stands between it and its client. (The blocking cpp-httplib client
// this bench used before made the service work about 60 % harder per line.)
// Between rounds the lines are made pending again. Medians of the rounds are printed (seven by
// default, ORVAN_BENCH_ROUNDS); each round also says how busy the user-interface thread was while
// the app's run lasted (its CPU time over the run's time), since the analysis must not hold that
// thread, how busy the app's other threads were, and how busy the service was under the app and
// under the baseline and how long it waited for a processor: a service busy for less of the
// app's run than of the baseline's, without waiting longer for a processor, waited on the app.
//
// The service's own rate is set beside the pipeline it replaced (wink-nlp with wink-pos-tagger,
// kept in bench/previous-analysis with its own modules, served by the same HTTP code): the lean
// client sends the same lines to both services in every round.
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
#include <QTemporaryFile>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

using namespace orvan;

namespace {

constexpr int kLines = 5000;
// The app's analysis transport keeps at most six connections to the service, so the lean clients
// get six connections as well.
constexpr int kConnections = 6;

const char* kWords[] = {"the",   "quick",   "brown",   "fox",     "jumps",   "over",   "lazy",    "dog",
                        "don't", "stop",    "hold",    "on",      "to",      "that",   "feeling", "street",
                        "light", "people",  "just",    "a",       "small",   "town",   "girl",    "city",
                        "boy",   "born",    "and",     "I",       "was",     "really", "happy",   "when",
                        "she",   "said",    "you'd",   "come",    "home",    "we",     "never",   "knew",
                        "what",  "they",    "wanted",  "running", "quickly", "down",   "into",    "their",
                        "old",   "kitchen", "because", "nothing", "mattered"};
constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

// The replaced pipeline's service runs with the garbage collector's setting the launcher gives the
// analysis service: it answered about 4 % faster with it on this machine (0.80-0.83 s against
// 0.84-0.87 s for 5,000 lines in three turns each). The Node client keeps node's default, with
// which it was as fast or faster.
const QString kNodeGc = QStringLiteral("--single-threaded-gc");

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

[[noreturn]] void failClient(const char* what) {
    std::fprintf(stderr, "lean client: %s\n", what);
    std::exit(1);
}

// Seconds the lean event-driven client takes for the requests; every answer must be 200.
double leanSeconds(const std::vector<std::string>& targets, int port, RunLoad* load = nullptr,
                   qint64 servicePid = 0) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> requests;
    requests.reserve(targets.size());
    for (const std::string& target : targets)
        requests.push_back("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    struct Connection {
        int fd = -1;
        std::string in;
    };
    std::vector<Connection> connections(static_cast<size_t>(kConnections));
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (size_t c = 0; c < connections.size(); ++c) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            failClient("no connection");
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = c;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
        connections[c].fd = fd;
    }
    auto send = [](int fd, const std::string& request) {
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, 1000);
            } else {
                failClient("the request could not be written");
            }
        }
    };
    std::optional<LoadMeter> meter;
    if (load) meter.emplace(servicePid);
    QElapsedTimer timer;
    timer.start();
    size_t next = 0, answered = 0;
    for (Connection& connection : connections)
        if (next < requests.size()) send(connection.fd, requests[next++]);
    char chunk[65536];
    epoll_event events[kConnections];
    while (answered < requests.size()) {
        const int ready = ::epoll_wait(poller, events, kConnections, 30000);
        if (ready <= 0) failClient("the service stopped answering");
        for (int e = 0; e < ready; ++e) {
            Connection& connection = connections[events[e].data.u64];
            for (;;) {
                const ssize_t n = ::read(connection.fd, chunk, sizeof(chunk));
                if (n > 0) connection.in.append(chunk, size_t(n));
                if (n < ssize_t(sizeof(chunk))) {
                    if (n == 0 || (n < 0 && errno != EAGAIN)) failClient("the service closed a connection");
                    break;
                }
            }
            // Each answer of the service carries its length.
            for (;;) {
                const size_t headerEnd = connection.in.find("\r\n\r\n");
                if (headerEnd == std::string::npos) break;
                if (connection.in.compare(0, 12, "HTTP/1.1 200") != 0) failClient("an answer was not 200");
                size_t at = 0;
                for (size_t i = 0; i < headerEnd && !at; i = connection.in.find("\r\n", i) + 2) {
                    if (strncasecmp(connection.in.data() + i, "content-length:", 15) == 0) at = i + 15;
                    if (connection.in.find("\r\n", i) >= headerEnd) break;
                }
                if (!at) failClient("an answer without its length");
                const size_t length = std::strtoul(connection.in.data() + at, nullptr, 10);
                if (connection.in.size() < headerEnd + 4 + length) break;
                connection.in.erase(0, headerEnd + 4 + length);
                ++answered;
                if (next < requests.size()) send(connection.fd, requests[next++]);
            }
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (Connection& connection : connections)
        ::close(connection.fd);
    ::close(poller);
    if (load) *load = meter->end(seconds);
    return seconds;
}

// Seconds Node's own HTTP client (bench/analysis_client.js) takes for the requests, timed by
// itself from its first request to its last answer; the service's load over the same time.
double nodeSeconds(const std::vector<std::string>& targets, int port, RunLoad* load, qint64 servicePid) {
    QTemporaryFile list;
    if (!list.open()) failClient("no file for the node client");
    for (const std::string& target : targets)
        list.write(QByteArray::fromStdString(target + "\n"));
    list.flush();
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(QStringLiteral("node"), {QStringLiteral(ORVAN_SOURCE_DIR "/bench/analysis_client.js"),
                                        QString::number(port), list.fileName()});
    QByteArray out;
    while (!out.contains("ready\n")) {
        if (!node.waitForReadyRead(60000)) failClient("the node client did not start");
        out += node.readAllStandardOutput();
    }
    const LoadMeter meter(servicePid);
    QElapsedTimer timer;
    timer.start();
    node.write("go\n");
    node.closeWriteChannel();
    if (!node.waitForFinished(120000) || node.exitCode() != 0) failClient("the node client failed");
    const double wall = timer.nsecsElapsed() / 1e9;
    const QByteArray answer = node.readAllStandardOutput().trimmed();
    bool ok = false;
    const double seconds = answer.toDouble(&ok);
    if (!ok) failClient(answer.constData());
    // The service's shares are over the client's whole run, start and end included.
    *load = meter.end(wall);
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
    process->start(node, {kNodeGc, dir + QStringLiteral("/server.js")});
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
    timings.stopServiceWhenDone = false;
    NlpService::resetForTest(timings);

    const QStringList lines = generatedLines();
    storeLines(lines);
    std::vector<std::string> targets;
    for (const QString& line : lines)
        targets.push_back("/analyze?text=" + NlpService::encodeQueryValue(line).toStdString());

    // Each round's service answers the lines this many times over before anything is timed.
    constexpr int kWarmUpPasses = 4;
    auto warmUp = [&](int onPort) {
        for (int pass = 0; pass < kWarmUpPasses; ++pass)
            leanSeconds(targets, onPort);
    };
    auto freshService = [&] {
        if (NlpService::instance().isStarted()) test::await(NlpService::instance().stopAtQuit());
        test::await(NlpService::instance().startService(runtime));
        warmUp(port);
    };

    const int previousPort = freePort();
    const std::unique_ptr<QProcess> previous = startPreviousService(previousPort);
    warmUp(previousPort);

    std::vector<double> appRates, leanRates, nodeRates, ratios, previousRates, serviceRatios;
    for (int round = 0; round < rounds; ++round) {
        double app = 0, lean = 0, node = 0, uiBusy = 0;
        RunLoad appLoad, leanLoad, nodeLoad;
        freshService();
        const qint64 servicePid = NlpService::instance().processId();
        const std::function<void()> runs[] = {
            [&] {
                app = appSeconds(runtime, &uiBusy, &appLoad);
                if (NlpService::instance().processId() != servicePid) {
                    std::fprintf(stderr, "the app's run did not keep the round's service\n");
                    std::exit(1);
                }
            },
            [&] { lean = leanSeconds(targets, port, &leanLoad, servicePid); },
            [&] { node = nodeSeconds(targets, port, &nodeLoad, servicePid); }};
        for (int i = 0; i < 3; ++i)
            runs[(round + i) % 3]();
        const bool leanFaster = lean <= node;
        const double baseline = leanFaster ? lean : node;
        const RunLoad& baselineLoad = leanFaster ? leanLoad : nodeLoad;
        // The service against the pipeline it replaced, the order alternating too.
        double mine = 0, before = 0;
        if (round % 2 == 0) {
            mine = leanSeconds(targets, port);
            before = leanSeconds(targets, previousPort);
        } else {
            before = leanSeconds(targets, previousPort);
            mine = leanSeconds(targets, port);
        }
        previousRates.push_back(kLines / before);
        serviceRatios.push_back(before / mine);
        const qint64 analysed = resetLines();
        if (analysed != kLines) {
            std::fprintf(stderr, "the app analysed %lld of %d lines\n", qlonglong(analysed), kLines);
            return 1;
        }
        appRates.push_back(kLines / app);
        leanRates.push_back(kLines / lean);
        nodeRates.push_back(kLines / node);
        ratios.push_back(baseline / app);
        std::printf("  round %d: app %.2f s (%.0f lines/s, UI thread busy %.0f %%), lean client %.2f s (%.0f "
                    "lines/s), node client %.2f s (%.0f lines/s), ratio %.2f to the %s\n",
                    round + 1, app, appRates.back(), uiBusy * 100, lean, leanRates.back(), node,
                    nodeRates.back(), ratios.back(), leanFaster ? "lean client" : "node client");
        // The service's own CPU time over each run's time: below the baseline's share it waited
        // on the app.
        std::printf("           service busy %.0f %% under the app, %.0f %% under the baseline (waiting for "
                    "a processor %.0f %% and %.0f %%); app's threads: %s\n",
                    appLoad.service * 100, baselineLoad.service * 100, appLoad.serviceWaiting * 100,
                    baselineLoad.serviceWaiting * 100, qPrintable(appLoad.threads));
        // The service's processor time per line under each side: a client whose requests reach it
        // one at a time makes it run its event loop once per request.
        std::printf(
            "           service processor time per line: %.0f us under the app, %.0f us under the lean "
            "client, %.0f us under the node client\n",
            appLoad.service * app / kLines * 1e6, leanLoad.service * lean / kLines * 1e6,
            nodeLoad.service * node / kLines * 1e6);
        std::printf("           service %.0f lines/s, previous pipeline %.0f lines/s, ratio %.2f\n",
                    kLines / mine, previousRates.back(), serviceRatios.back());
        std::fflush(stdout);
    }
    test::await(NlpService::instance().stopAtQuit());
    previous->kill();
    previous->waitForFinished(5000);

    std::printf("analysis throughput, %d lines, medians of %d rounds, %d connections\n", kLines, rounds,
                kConnections);
    std::printf("  app's queue      : %8.0f lines/s\n", bench::median(appRates));
    std::printf("  lean client      : %8.0f lines/s\n", bench::median(leanRates));
    std::printf("  node client      : %8.0f lines/s\n", bench::median(nodeRates));
    std::printf("  previous pipeline, lean client: %8.0f lines/s\n", bench::median(previousRates));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("  load average %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());
    std::printf("GOAL analysis_queue_vs_lean_client %.2f >= 0.9\n", bench::median(ratios));
    std::printf("GOAL service_rate_vs_previous %.2f >= 1.0\n", bench::median(serviceRatios));
    return 0;
}
