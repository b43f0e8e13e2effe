// How long a normal request waits for its answer while peers hold connections to the local file
// server. Five loads, each with 64 and then 200 peers, every peer connecting again as soon as
// the server drops it: heads sent at one byte a second, silent connections, kept-alive
// connections left idle after one answer, readers of a large entry taking 16 bytes a second,
// and a mix of the four. Under each load a normal client opens a connection and asks for a
// small range several times; a refused or dropped connection is tried again at once, and the
// time counts from the first attempt to the whole answer. The GOAL is the worst of them all.
#include "test_async.h"
#include "test_platform.h"

#include "store/local_file_server.h"
#include "store/virtual_file_system.h"

#include "bench_support.h"
#include "file_server_clients.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace orvan;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 kBigEntry = 64LL * 1024 * 1024;
// A normal request that has no answer after this long is given up (and counted as this long).
constexpr int kGiveUpMs = 40000;

enum class Kind { SlowHead, Silent, IdleAfterAnswer, SlowReader, Mixed };

const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::SlowHead:
        return "slow_head";
    case Kind::Silent:
        return "silent";
    case Kind::IdleAfterAnswer:
        return "idle_after_answer";
    case Kind::SlowReader:
        return "slow_reader";
    default:
        return "mixed";
    }
}

// One hostile peer: its socket and how far it got.
struct Peer {
    Kind kind = Kind::Silent;
    int fd = -1;
    std::size_t sent = 0;   // bytes of its request head sent
    qint64 received = 0;    // bytes of an answer received
    Clock::time_point next; // slow peers: the next byte
};

// Drives the peers of one load on a thread of its own until stopped.
class Load {
public:
    Load(int port, Kind kind, int peers) : port_(port) {
        const Kind kinds[] = {Kind::SlowHead, Kind::Silent, Kind::IdleAfterAnswer, Kind::SlowReader};
        for (int i = 0; i < peers; ++i) {
            Peer p;
            p.kind = kind == Kind::Mixed ? kinds[i % 4] : kind;
            peers_.push_back(p);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Load() {
        stop_ = true;
        thread_.join();
        for (Peer& p : peers_)
            if (p.fd >= 0) ::close(p.fd);
    }
    // Connections made so far, the first ones included.
    int connects() const { return connects_.load(); }

private:
    std::string head(const Peer& p) const {
        const std::string host = "Host: localhost:" + std::to_string(port_) + "\r\n";
        if (p.kind == Kind::SlowReader)
            return "GET /file/big.mp4 HTTP/1.1\r\n" + host + "Range: bytes=0-\r\n\r\n";
        return "GET /file/small.bin HTTP/1.1\r\n" + host + "Range: bytes=0-99\r\n\r\n";
    }

    void open(Peer& p) {
        if (p.fd >= 0) ::close(p.fd);
        p.fd = bench::connectLoopback(port_);
        if (p.fd >= 0) ::fcntl(p.fd, F_SETFL, O_NONBLOCK);
        p.sent = 0;
        p.received = 0;
        p.next = Clock::now();
        ++connects_;
        if (p.fd < 0) return;
        // Peers that send their request whole send it now.
        if (p.kind == Kind::IdleAfterAnswer || p.kind == Kind::SlowReader) {
            const std::string h = head(p);
            if (::send(p.fd, h.data(), h.size(), MSG_NOSIGNAL) != ssize_t(h.size())) open(p);
            p.sent = h.size();
        }
    }

    // Reads what the server sent; false when it closed the connection.
    bool drain(Peer& p, qint64 most) {
        char buffer[65536];
        while (most > 0) {
            const ssize_t n = ::recv(p.fd, buffer, std::size_t(std::min<qint64>(most, sizeof buffer)), 0);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            p.received += n;
            most -= n;
        }
        return true;
    }

    void run() {
        for (Peer& p : peers_)
            open(p);
        while (!stop_.load()) {
            const auto now = Clock::now();
            for (Peer& p : peers_) {
                if (p.fd < 0) {
                    open(p);
                    continue;
                }
                bool alive = true;
                switch (p.kind) {
                case Kind::SlowHead:
                    if (now >= p.next) {
                        const std::string h = head(p);
                        // One byte a second, never the end of the head.
                        alive = ::send(p.fd, h.data() + (p.sent % (h.size() - 2)), 1, MSG_NOSIGNAL) == 1;
                        ++p.sent;
                        p.next = now + std::chrono::seconds(1);
                    }
                    if (alive) alive = drain(p, 1 << 20);
                    break;
                case Kind::Silent:
                case Kind::IdleAfterAnswer:
                    alive = drain(p, 1 << 20);
                    break;
                case Kind::SlowReader:
                    if (now >= p.next) {
                        alive = drain(p, 16);
                        p.next = now + std::chrono::seconds(1);
                    } else {
                        // Only notice a close without taking bytes.
                        pollfd f{p.fd, POLLRDHUP, 0};
                        alive = !(::poll(&f, 1, 0) > 0 && (f.revents & (POLLRDHUP | POLLHUP | POLLERR)));
                    }
                    break;
                default:
                    break;
                }
                if (!alive) open(p);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    int port_;
    std::vector<Peer> peers_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connects_{0};
    std::thread thread_;
};

// Milliseconds from the first attempt to the whole answer of a 1 KB range; tries again on a
// refused, dropped or failed connection.
double normalRequest(int port) {
    const auto start = Clock::now();
    const std::string request = bench::rangeRequest(port, "/file/small.bin", 0, 1023, true);
    std::vector<char> buffer(65536);
    while (Clock::now() - start < std::chrono::milliseconds(kGiveUpMs)) {
        const int fd = bench::connectLoopback(port);
        if (fd < 0) continue;
        timeval wait{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        bool answered = false;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            // A receive time-out only means no answer yet: keep waiting on the same connection.
            while (!answered && Clock::now() - start < std::chrono::milliseconds(kGiveUpMs)) {
                errno = 0;
                const qint64 got = bench::readAnswer(fd, 1024, buffer);
                if (got == 1024)
                    answered = true;
                else if (errno != EAGAIN && errno != EWOULDBLOCK)
                    break;
            }
        }
        ::close(fd);
        if (answered) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return kGiveUpMs;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    test::TestPlatform platform;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QString big = platform.documentsDir() + QStringLiteral("/big.mp4");
    const QString small = platform.documentsDir() + QStringLiteral("/small.bin");
    {
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kBigEntry)) return 1;
        QFile other(small);
        if (!other.open(QIODevice::WriteOnly) || other.write(QByteArray(4096, 'x')) != 4096) return 1;
    }
    test::await(VirtualFileSystem::startHttpServer());
    test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/small.bin"), small));
    test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/big.mp4"), big));
    const int port = LocalFileServer::port();
    const int probes = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 5);
    std::printf(
        "slow peers: a normal 1 KB range request under each load, %d probes per load, %u processors\n",
        probes, std::thread::hardware_concurrency());
    std::printf("  (unloaded: %.1f ms)\n", normalRequest(port));
    double worst = 0;
    for (Kind kind : {Kind::SlowHead, Kind::Silent, Kind::IdleAfterAnswer, Kind::SlowReader, Kind::Mixed}) {
        double worstOfKind = 0;
        std::string figures;
        for (int peers : {64, 200}) {
            double worstHere = 0;
            {
                Load load(port, kind, peers);
                // The load settles: every peer connected, the slow ones a few bytes in.
                while (load.connects() < peers)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_for(std::chrono::seconds(3));
                for (int i = 0; i < probes; ++i) {
                    worstHere = std::max(worstHere, normalRequest(port));
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                std::printf("  %-18s %3d peers: worst %8.1f ms (%d connections made by the peers)\n",
                            nameOf(kind), peers, worstHere, load.connects());
            }
            worstOfKind = std::max(worstOfKind, worstHere);
            // The server notices the closed peers before the next load.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        worst = std::max(worst, worstOfKind);
    }
    std::printf("GOAL slow_peer_first_answer_ms %.1f <= 2000\n", worst);
    return 0;
}
