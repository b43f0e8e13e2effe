// A 300 MB plain entry read through the local file server by 4 MB range requests (one client,
// then eight at once) against direct reads of the same container bytes.
#include "test_async.h"
#include "test_platform.h"

#include "store/local_file_server.h"
#include "store/virtual_file_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    std::printf("file server: %lld MB entry, %lld MB ranges\n", kEntry >> 20, kPiece >> 20);
    for (int clients : {1, 8}) {
        const double direct = rate(clients, [&] { return readDirect(container, offset); });
        const double served = rate(clients, [&] { return readThroughServer(port); });
        std::printf("  %d client(s): server %8.1f MB/s  direct %8.1f MB/s  ratio %.2f\n", clients, served,
                    direct, served / direct);
    }
    return 0;
}
