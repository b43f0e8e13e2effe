// A 300 MB plain entry read through the local file server by 4 MB range requests (one client,
// then eight at once) against direct reads of the same container bytes, in several rounds with
// medians; and the growth of the process while eight players each read a 300 MB enciphered
// entry with "Range: bytes=0-" at once.
#include "test_async.h"
#include "test_platform.h"

#include "store/aes_ctr.h"
#include "store/local_file_server.h"
#include "store/virtual_file_system.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace orvan;

namespace {

constexpr qint64 kEntry = 300LL * 1024 * 1024;
constexpr qint64 kPiece = 4LL * 1024 * 1024;

// Reads the whole entry over one keep-alive connection; the number of body bytes received.
qint64 readThroughServer(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    int receiveBuffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    std::vector<char> buffer(kPiece);
    qint64 total = 0;
    for (qint64 start = 0; start < kEntry; start += kPiece) {
        const qint64 end = std::min(kEntry, start + kPiece) - 1;
        const std::string request = "GET /file/big.bin HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                    "\r\nRange: bytes=" + std::to_string(start) + "-" + std::to_string(end) +
                                    "\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string head;
        qint64 body = end - start + 1, got = 0;
        // Head first, then exactly the announced body.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer.data(), 1, 0);
            if (n <= 0) return -1;
            head.append(buffer.data(), 1);
        }
        while (got < body) {
            const ssize_t n =
                ::recv(fd, buffer.data(), size_t(std::min<qint64>(qint64(buffer.size()), body - got)), 0);
            if (n <= 0) return -1;
            got += n;
        }
        total += got;
    }
    ::close(fd);
    return total;
}

// One "Range: bytes=0-" request for the whole entry, read through a small buffer as a player
// would; the number of body bytes received.
qint64 readWholeThroughServer(int port, const char* path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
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

    readDirect(container, offset); // warm the page cache for both sides
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 5);
    std::printf("file server: %lld MB entry, %lld MB ranges, %d rounds\n", kEntry >> 20, kPiece >> 20,
                rounds);
    double medianRatio[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
        const int clients = which == 0 ? 1 : 8;
        std::vector<double> ratios, served, direct;
        for (int round = 0; round < rounds; ++round) {
            const double d = rate(clients, [&] { return readDirect(container, offset); });
            const double s = rate(clients, [&] { return readThroughServer(port); });
            direct.push_back(d);
            served.push_back(s);
            ratios.push_back(s / d);
        }
        medianRatio[which] = bench::median(ratios);
        std::printf("  %d client(s): server %8.1f MB/s  direct %8.1f MB/s  ratio %.2f (medians)\n", clients,
                    bench::median(served), bench::median(direct), medianRatio[which]);
    }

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
    std::printf("GOAL server_vs_direct_1_client %.2f >= 0.25\n", medianRatio[0]);
    std::printf("GOAL server_vs_direct_8_clients %.2f >= 0.25\n", medianRatio[1]);
    // A few MB per client at most.
    std::printf("GOAL enciphered_8_players_growth_mb %.1f <= 32\n", growthMb);
    return 0;
}
