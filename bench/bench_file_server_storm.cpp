// Whether players are served while local clients storm the file server: idle clients that
// connect, send nothing and connect again at once whenever the server ends their connection
// (200 and 300 of them). Beside them, players play as a media player does: a connection, its
// first range request a few milliseconds later, then more ranges on the same connection with a
// pause of playing between them, and a new connection when one is dropped. A request counts as
// served when its whole answer arrives on its connection; a session's first answer is timed from
// the moment it began to connect. The same players without the storm are the baseline of the
// same run.
#include "test_async.h"
#include "test_platform.h"

#include "store/local_file_server.h"
#include "store/virtual_file_system.h"

#include "bench_support.h"
#include "file_server_clients.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/epoll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvan;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 kMovie = 16LL * 1024 * 1024;
constexpr std::int64_t kRange = 64 * 1024;
constexpr int kRequestsPerSession = 5;
constexpr int kPlayers = 8;
// From the connection to the request (the player prepares it), and between two ranges (it plays).
constexpr auto kPrepare = std::chrono::milliseconds(5);
constexpr auto kPlaying = std::chrono::milliseconds(50);
// A session with no answer after this long is given up (its first answer counts as this long).
constexpr int kGiveUpMs = 10000;

// Idle clients on one thread: each connects, sends nothing, and connects again as soon as the
// server ends its connection or refuses it.
class Storm {
public:
    Storm(int port, int clients) : port_(port), fds_(std::size_t(clients), -1) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    ~Storm() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
        ::close(epoll_);
    }
    int connects() const { return connects_.load(); }

private:
    void open(std::size_t i) {
        if (fds_[i] >= 0) ::close(fds_[i]);
        fds_[i] = -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port_));
        ++connects_;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = i;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        fds_[i] = fd;
    }
    void run() {
        for (std::size_t i = 0; i < fds_.size(); ++i)
            open(i);
        epoll_event events[256];
        while (!stop_) {
            const int n = ::epoll_wait(epoll_, events, 256, 20);
            for (int k = 0; k < n; ++k)
                open(std::size_t(events[k].data.u64)); // ended or refused: at once again
            // Sockets that could not even be made are tried again here.
            for (std::size_t i = 0; i < fds_.size(); ++i)
                if (fds_[i] < 0) open(i);
        }
    }

    int port_;
    int epoll_ = -1;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connects_{0};
    std::thread thread_;
};

struct Figures {
    int requests = 0;
    int served = 0;
    std::vector<double> firstAnswerMs;
};

// A connection with its receive time-out, or -1.
int playerConnection(int port) {
    const int fd = bench::connectLoopback(port);
    if (fd < 0) return -1;
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::this_thread::sleep_for(kPrepare);
    return fd;
}

// One player's sessions until `until`: a connection and kRequestsPerSession ranges on it, a
// pause of playing after each; a dropped connection is made again for the next range. A session
// that got no answer at all keeps trying for its first, at most kGiveUpMs.
void play(int port, Clock::time_point until, int seed, Figures& out, std::mutex& lock) {
    Figures mine;
    std::vector<char> buffer(65536);
    std::int64_t position = std::int64_t(seed) * 997 * kRange % (kMovie - kRange);
    while (Clock::now() < until) {
        const auto start = Clock::now();
        std::optional<double> first;
        int fd = -1;
        for (int r = 0; r < kRequestsPerSession ||
                        (!first && Clock::now() - start < std::chrono::milliseconds(kGiveUpMs));
             ++r) {
            if (fd < 0) fd = playerConnection(port);
            const std::string request =
                bench::rangeRequest(port, "/file/movie.mp4", position, position + kRange - 1);
            position = (position + kRange) % (kMovie - kRange);
            ++mine.requests;
            const bool ok =
                fd >= 0 &&
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
                bench::readAnswer(fd, kRange, buffer) == kRange;
            if (ok) {
                ++mine.served;
                if (!first) first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            } else if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
            std::this_thread::sleep_for(kPlaying);
        }
        if (fd >= 0) ::close(fd);
        mine.firstAnswerMs.push_back(first.value_or(double(kGiveUpMs)));
    }
    std::lock_guard guard(lock);
    out.requests += mine.requests;
    out.served += mine.served;
    out.firstAnswerMs.insert(out.firstAnswerMs.end(), mine.firstAnswerMs.begin(), mine.firstAnswerMs.end());
}

Figures players(int port, int seconds) {
    Figures all;
    std::mutex lock;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPlayers; ++i)
        threads.emplace_back([&, i] { play(port, until, i + 1, all, lock); });
    for (std::thread& t : threads)
        t.join();
    return all;
}

double share(const Figures& f) {
    return f.requests == 0 ? 0 : double(f.served) / double(f.requests);
}

// Starts the server with the movie stored; its port, or 0 when the file cannot be made.
int serveMovie(const test::TestPlatform& platform) {
    const QString movie = platform.documentsDir() + QStringLiteral("/movie.mp4");
    QFile file(movie);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(kMovie)) return 0;
    file.close();
    test::await(VirtualFileSystem::startHttpServer());
    test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/movie.mp4"), movie));
    return LocalFileServer::port();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); // the figures only
    const test::TestPlatform platform;
    const int port = serveMovie(platform);
    if (port == 0) return 1;
    const int seconds = std::max(3, qEnvironmentVariableIntValue("ORVAN_BENCH_SECONDS") ?: 15);
    std::printf(
        "reconnect storm: %d players, %d ranges of %lld KB per connection %lld ms apart, %d s per load, "
        "%u processors\n",
        kPlayers, kRequestsPerSession, static_cast<long long>(kRange / 1024),
        static_cast<long long>(kPlaying.count()), seconds, std::thread::hardware_concurrency());

    const Figures baseline = players(port, seconds);
    std::printf("  %-22s served %6.4f of %5d requests, first answer p50 %7.1f ms p99 %7.1f ms\n",
                "no storm (baseline)", share(baseline), baseline.requests,
                bench::percentile(baseline.firstAnswerMs, 0.5),
                bench::percentile(baseline.firstAnswerMs, 0.99));
    // The product's limits, then the same server without the system holding back connections
    // that have sent nothing (as where the option is missing): the choice of the connection to
    // drop alone.
    Figures goal;
    for (const bool held : {true, false}) {
        LocalFileServer::Limits limits;
        if (!held) limits.deferAcceptSeconds = 0;
        LocalFileServer::setLimits(limits);
        for (int clients : {200, 300}) {
            Figures under;
            int connects = 0;
            {
                Storm storm(port, clients);
                // The storm settles: every client has connected at least once.
                while (storm.connects() < clients)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_for(std::chrono::seconds(2));
                const int before = storm.connects();
                under = players(port, seconds);
                connects = storm.connects() - before;
            }
            std::printf(
                "  %3d idle clients%s served %6.4f of %5d requests, first answer p50 %7.1f ms p99 %7.1f ms "
                "(%d reconnections a second)\n",
                clients, held ? "                    " : ", taken at once", share(under), under.requests,
                bench::percentile(under.firstAnswerMs, 0.5), bench::percentile(under.firstAnswerMs, 0.99),
                connects / seconds);
            if (held && clients == 300) goal = under;
            // The server notices the closed clients before the next load.
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    }
    std::printf("GOAL storm_player_served_share %.4f >= 0.99\n", share(goal));
    std::printf("GOAL storm_player_first_answer_p99_ms %.1f <= 2000\n",
                bench::percentile(goal.firstAnswerMs, 0.99));
    return 0;
}
