// A 300 MB plain entry read through the local file server by 4 MB range requests (one client,
// then eight at once) against two baselines measured in the same rounds: the same ranges served
// by a minimal loopback responder that only parses the range and calls sendfile from the
// container at the entry's offset (the real limit of a loopback socket), and direct reads of the
// same container bytes with pread (information only: no socket comes near it). Then what a
// player feels when it seeks: the first byte of a 64 KB range at a random offset while eight
// other clients stream. Last, the growth of the process while eight players each read a 300 MB
// enciphered entry with "Range: bytes=0-" at once. Medians of several rounds.
#include "test_async.h"
#include "test_platform.h"

#include "store/aes_ctr.h"
#include "store/local_file_server.h"
#include "store/virtual_file_system.h"

#include "bench_support.h"
#include "file_server_clients.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvan;

namespace {

constexpr qint64 kEntry = 300LL * 1024 * 1024;
constexpr qint64 kPiece = 4LL * 1024 * 1024;
constexpr qint64 kSeekRange = 64 * 1024;

// The baseline: one thread per connection; each request's range goes out by one sendfile from
// the container at the entry's offset. No index, no checks, no logging.
class SendfileResponder {
public:
    SendfileResponder(const QString& container, qint64 entryOffset) : offset_(entryOffset) {
        file_ = ::open(QFile::encodeName(container).constData(), O_RDONLY | O_CLOEXEC);
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, SOMAXCONN);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (int fd; (fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                std::lock_guard lock(mutex_);
                connections_.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    ~SendfileResponder() {
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_);
        for (auto& t : connections_)
            t.join();
        ::close(file_);
    }
    int port() const { return port_; }

private:
    void serve(int fd) {
        std::string in;
        char buffer[4096];
        while (true) {
            std::size_t end;
            while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                in.append(buffer, std::size_t(n));
            }
            const std::size_t at = in.find("Range: bytes=");
            qint64 start = 0, last = 0;
            std::sscanf(in.c_str() + at + 13, "%lld-%lld", &start, &last);
            in.erase(0, end + 4);
            const qint64 count = last - start + 1;
            const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                     std::to_string(start) + "-" + std::to_string(last) + "/" +
                                     std::to_string(kEntry) + "\r\nContent-Length: " + std::to_string(count) +
                                     "\r\n\r\n";
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            off_t position = off_t(offset_ + start);
            for (qint64 left = count; left > 0;) {
                const ssize_t n = ::sendfile(fd, file_, &position, std::size_t(left));
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                left -= n;
            }
        }
    }

    qint64 offset_;
    int file_ = -1, listen_ = -1, port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

// Reads the whole entry by 4 MB ranges over one kept-alive connection, from a random 4 MB
// boundary on, wrapping round; the number of body bytes received. `stop`, when given, ends
// the reading early (streaming clients beside the seeks).
qint64 readByRanges(int port, const std::atomic<bool>* stop = nullptr) {
    const int fd = bench::connectLoopback(port, int(kPiece));
    if (fd < 0) return -1;
    std::vector<char> buffer(kPiece);
    const qint64 pieces = kEntry / kPiece;
    const qint64 first = std::random_device{}() % pieces;
    qint64 total = 0;
    for (qint64 i = 0; i < pieces || (stop && !stop->load()); ++i) {
        if (stop && stop->load()) break;
        const qint64 start = ((first + i) % pieces) * kPiece;
        const std::string request = bench::rangeRequest(port, "/file/big.bin", start, start + kPiece - 1);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const qint64 got = bench::readAnswer(fd, kPiece, buffer);
        if (got < 0) break;
        total += got;
    }
    ::close(fd);
    return total;
}

// One "Range: bytes=0-" request for the whole entry, read through a small buffer as a player
// would; the number of body bytes received.
qint64 readWholeThroughServer(int port, const char* path) {
    const int fd = bench::connectLoopback(port);
    if (fd < 0) return -1;
    const std::string request = std::string("GET ") + path +
                                " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                "\r\nRange: bytes=0-\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    qint64 total = 0;
    bool inBody = false;
    std::string head;
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        if (inBody) {
            total += n;
            continue;
        }
        head.append(buffer, size_t(n));
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            inBody = true;
            total += qint64(head.size() - end - 4);
        }
    }
    ::close(fd);
    return total;
}

qint64 readDirect(const QString& path, qint64 offset) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    std::vector<char> buffer(kPiece);
    qint64 total = 0;
    for (qint64 start = 0; start < kEntry; start += kPiece) {
        const ssize_t n =
            ::pread(fd, buffer.data(), size_t(std::min(kPiece, kEntry - start)), off_t(offset + start));
        if (n <= 0) break;
        total += n;
    }
    ::close(fd);
    return total;
}

// MB/s of `clients` readers running at once.
template <typename F>
double rate(int clients, F read) {
    std::atomic<qint64> bytes{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] { bytes += read(); });
    for (auto& t : threads)
        t.join();
    return bytes.load() / (1024.0 * 1024.0) / (timer.nsecsElapsed() / 1e9);
}

// Milliseconds from sending a 64 KB range request at a random offset on a fresh connection to
// its first body byte, `samples` times, while eight clients stream 4 MB ranges from `port`.
std::vector<double> seekFirstBytes(int port, int samples) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> streams;
    for (int i = 0; i < 8; ++i)
        streams.emplace_back([&] { readByRanges(port, &stop); });
    std::mt19937_64 random(20260331);
    std::vector<char> buffer(kSeekRange + 4096);
    std::vector<double> times;
    // The streams get going first; the first seeks are warm-up.
    bench::idleFor(200);
    for (int i = -10; i < samples; ++i) {
        const int fd = bench::connectLoopback(port);
        if (fd < 0) continue;
        const qint64 start = qint64(random() % quint64(kEntry - kSeekRange));
        const std::string request =
            bench::rangeRequest(port, "/file/big.bin", start, start + kSeekRange - 1, true);
        const auto sent = std::chrono::steady_clock::now();
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        auto first = sent;
        const qint64 got = bench::readAnswer(fd, kSeekRange, buffer, &first);
        ::close(fd);
        if (got == kSeekRange && i >= 0)
            times.push_back(std::chrono::duration<double, std::milli>(first - sent).count());
    }
    stop = true;
    for (auto& t : streams)
        t.join();
    return times;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    test::TestPlatform platform;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QString source = platform.documentsDir() + QStringLiteral("/big.bin");
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        QByteArray block(kPiece, Qt::Uninitialized);
        for (qint64 i = 0; i < block.size(); ++i)
            block[i] = char(i * 131);
        for (qint64 written = 0; written < kEntry; written += block.size())
            file.write(block);
    }
    test::await(VirtualFileSystem::startHttpServer());
    // A small entry first, so the big one does not start at offset 0.
    test::await(
        VirtualFileSystem::addFileFromFile(QStringLiteral("/small.txt"), QStringLiteral("/dev/null")));
    test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/big.bin"), source));
    const auto entry = *VirtualFileSystem::entryFor(QStringLiteral("/big.bin"));
    const qint64 offset = entry["offset"].get<qint64>();
    const QString container = VirtualFileSystem::containerPath();
    const int port = LocalFileServer::port();
    SendfileResponder baseline(container, offset);

    readDirect(container, offset); // warm the page cache for every side
    // One stream's rate over loopback depends on where the scheduler puts its two threads, and
    // each side's connection is placed anew every round: within one run the same side read at
    // 3.2-6.8 GB/s from round to round, and a round's ratio ranged 0.54-1.63. With seven rounds
    // the median ratio of one client was 0.75-0.94 in four runs (two under its goal), with 21
    // rounds 0.84-1.03 in eight runs; nothing in the server had changed.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 21);
    std::printf("file server: %lld MB entry, %lld MB ranges, %d rounds, %u processors\n", kEntry >> 20,
                kPiece >> 20, rounds, std::thread::hardware_concurrency());
    double vsSendfile[2] = {0, 0}, vsDirect[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
        const int clients = which == 0 ? 1 : 8;
        // The same untimed pass through each socket side first, so that the first timed round
        // of neither side pays for a warm-up the other one had.
        rate(clients, [&] { return readByRanges(port); });
        rate(clients, [&] { return readByRanges(baseline.port()); });
        std::vector<double> toSendfile, toDirect, served, sendfile, direct;
        for (int round = 0; round < rounds; ++round) {
            // The three sides in turn within each round, the order changing between rounds.
            double s = 0, f = 0, d = 0;
            for (int side = 0; side < 3; ++side) {
                switch ((side + round) % 3) {
                case 0:
                    s = rate(clients, [&] { return readByRanges(port); });
                    break;
                case 1:
                    f = rate(clients, [&] { return readByRanges(baseline.port()); });
                    break;
                default:
                    d = rate(clients, [&] { return readDirect(container, offset); });
                }
            }
            served.push_back(s);
            sendfile.push_back(f);
            direct.push_back(d);
            toSendfile.push_back(s / f);
            toDirect.push_back(s / d);
        }
        vsSendfile[which] = bench::median(toSendfile);
        vsDirect[which] = bench::median(toDirect);
        std::printf("  %d client(s): server %8.1f MB/s  sendfile responder %8.1f MB/s  pread %8.1f MB/s"
                    "  (medians)\n",
                    clients, bench::median(served), bench::median(sendfile), bench::median(direct));
        std::printf("    server/sendfile %.2f, server/pread %.2f (median of the rounds' ratios)\n",
                    vsSendfile[which], vsDirect[which]);
        std::string each;
        for (double r : toSendfile)
            each += " " + std::to_string(r).substr(0, 4);
        std::printf("    server/sendfile by round:%s\n", each.c_str());
    }

    const int samples = std::max(100, qEnvironmentVariableIntValue("ORVAN_BENCH_SEEKS") ?: 400);
    const std::vector<double> seeks = seekFirstBytes(port, samples);
    const std::vector<double> baselineSeeks = seekFirstBytes(baseline.port(), samples);
    const double seekP99 = bench::percentile(seeks, 0.99);
    std::printf("  64 KB range at a random offset beside 8 streams, first byte: server median %.2f ms, "
                "p99 %.2f ms; sendfile responder median %.2f ms, p99 %.2f ms (%zu samples)\n",
                bench::median(seeks), seekP99, bench::median(baselineSeeks),
                bench::percentile(baselineSeeks, 0.99), seeks.size());

    // An enciphered entry of the same size, written as older versions did (whole entry, one iv).
    const QByteArray key = VirtualFileSystem::key();
    const QByteArray iv(16, '\x07');
    const qint64 encipheredOffset = QFileInfo(container).size();
    {
        QFile in(source), out(container);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::Append)) return 1;
        for (qint64 done = 0; done < kEntry;) {
            const QByteArray block = in.read(kPiece);
            out.write(aes_ctr::apply(key, iv, block, done));
            done += block.size();
        }
    }
    VirtualFileSystem::resetForTest();
    {
        // The index as older versions wrote it; read again by the next start.
        QFile index(QFileInfo(container).dir().filePath(QStringLiteral("index.json")));
        nlohmann::ordered_json entries = nlohmann::ordered_json::object();
        entries["/enc.mp4"] = {
            {"offset", encipheredOffset}, {"length", kEntry}, {"iv", iv.toBase64().toStdString()}};
        if (!index.open(QIODevice::WriteOnly)) return 1;
        index.write(QByteArray::fromStdString(entries.dump()));
    }
    test::await(VirtualFileSystem::startHttpServer());
    const int encipheredPort = LocalFileServer::port();
    const qint64 before = bench::statusKb("VmRSS:");
    bench::resetPeak();
    std::atomic<qint64> received{0};
    std::vector<std::thread> players;
    for (int i = 0; i < 8; ++i)
        players.emplace_back([&] { received += readWholeThroughServer(encipheredPort, "/file/enc.mp4"); });
    for (auto& t : players)
        t.join();
    const double growthMb = (bench::statusKb("VmHWM:") - before) / 1024.0;
    std::printf("  8 players, whole 300 MB enciphered entry each: %lld MB received, peak growth %.1f MB\n",
                received.load() >> 20, growthMb);
    if (received.load() != 8 * kEntry) {
        std::fprintf(stderr, "short read of the enciphered entry\n");
        return 1;
    }
    // Information: against page-cache reads, which no loopback socket approaches.
    std::printf("server_vs_direct_1_client %.2f (information)\n", vsDirect[0]);
    std::printf("server_vs_direct_8_clients %.2f (information)\n", vsDirect[1]);
    std::printf("GOAL server_vs_sendfile_1_client %.2f >= 0.8\n", vsSendfile[0]);
    std::printf("GOAL server_vs_sendfile_8_clients %.2f >= 0.8\n", vsSendfile[1]);
    std::printf("GOAL range_first_byte_p99_ms %.2f <= 5\n", seekP99);
    // A few MB per client at most.
    std::printf("GOAL enciphered_8_players_growth_mb %.1f <= 32\n", growthMb);
    return 0;
}
