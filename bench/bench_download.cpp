// Peak memory of a download and of unpacking an archive, both far larger than any buffer.
//
// A 600 MB body comes from a loopback server in its own process (this program started again
// with "--serve"), as fast as the receiver takes it; it is fetched into a file by the streamed
// download and by the package transfer, each in a child process of its own ("--download"), so
// the peak of one is not hidden by another. A 600 MB archive (one stored entry and a few small
// ones) is unpacked the same way ("--unzip"). Baselines of the same run: the resident size of an
// idle child with the same libraries, and a raw socket loop that writes the same body to a file
// ("--raw"), for the speed beside the memory.
#include "bench_support.h"

#include "language/package_transfer.h"
#include "store/package_helper.h"
#include "test_async.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

using namespace orvan;

namespace {

// 600 * 2^20 = 629,145,600 bytes. Sizes and peaks here count 2^20 bytes as a MB, while the rates
// further down divide by 1e6, so this body fetched in one second prints as 629 MB/s.
constexpr qint64 kBodyBytes = 600LL << 20;

// Answers every GET with `size` bytes, one connection after the other, until killed.
int serve(qint64 size) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at zero, so the kernel picks a free one at bind; getsockname then writes
    // the chosen port back into `address`, which is why it has to come last.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    // The parent waits for this line and takes its last word as the port. Stdout is a pipe there
    // and so fully buffered; without the flush the line would stay in the buffer, because the
    // accept loop below does not return.
    std::printf("PORT %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    const std::string piece(1 << 16, 'z');
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::string head;
        char c;
        // Reading byte by byte stops exactly after the blank line that ends the request. Its path
        // and headers are not looked at: each request gets the same body.
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
            head += c;
        const std::string top =
            "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " + std::to_string(size) +
            "\r\nConnection: close\r\n\r\n";
        ::send(fd, top.data(), top.size(), MSG_NOSIGNAL);
        // A send may take fewer bytes than offered, so `left` drops by what was accepted. With
        // full sends the body is 9600 pieces of 65,536 bytes.
        for (qint64 left = size; left > 0;) {
            // MSG_NOSIGNAL turns a receiver that has gone away into an error return. A SIGPIPE
            // would end the server, which later rounds still need.
            const ssize_t n =
                ::send(fd, piece.data(), size_t(std::min<qint64>(left, qint64(piece.size()))), MSG_NOSIGNAL);
            if (n <= 0) break;
            left -= n;
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

// The body through a plain socket into a file: what the transfer costs at the least.
bool rawDownload(int port, const QString& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    const std::string request = "GET /pack.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // One fixed 64 KB buffer holds each read, so the memory of this baseline does not grow with
    // the body.
    std::vector<char> buffer(1 << 16);
    bool inBody = false;
    std::string head;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // The end of the body is the server closing the connection; Content-Length is not read.
        if (n <= 0) break;
        if (inBody) {
            out.write(buffer.data(), n);
            continue;
        }
        head.append(buffer.data(), size_t(n));
        // The blank line can be split between two reads, so the search runs over everything
        // gathered so far.
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        inBody = true;
        // The read that completes the header usually carries the first body bytes too. With a
        // first read of 1000 bytes and `end` at 106, the body starts at 110 and 890 bytes are
        // written here.
        out.write(head.data() + end + 4, qint64(head.size() - end - 4));
    }
    ::close(fd);
    return true;
}

// One measurement in this process: prints "RESULT <seconds> <peak KB> <bytes in the result>".
int runChild(const QString& what, const QString& source, const QString& target) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    bool ok = true;
    // `source` depends on the kind of run: a port number for "raw", a URL for "download" and
    // "transfer", the archive path for "unzip". Sizes are taken from the files on disk, not from
    // what the calls report.
    if (what == QLatin1String("idle")) {
        // Only the libraries and the event loop, for the baseline.
        bench::idleFor(50);
    } else if (what == QLatin1String("raw")) {
        ok = rawDownload(source.toInt(), target);
        bytes = QFileInfo(target).size();
    } else if (what == QLatin1String("download")) {
        ok = test::await(Download::downloadZipFileIsolate(
            {{QStringLiteral("url"), source}, {QStringLiteral("savePath"), target}}));
        bytes = QFileInfo(target).size();
    } else if (what == QLatin1String("transfer")) {
        ok = test::await(PackageTransfer::download(source, target)) == 200;
        bytes = QFileInfo(target).size();
    } else if (what == QLatin1String("unzip")) {
        ok = test::await(Zip::unzipFileIsolate(
            {{QStringLiteral("zipFilePath"), source}, {QStringLiteral("outputDir"), target}}));
        // For the benchmark's archive the sum is 629,145,600 + 3 * 16 = 629,145,648 bytes.
        for (QDirIterator it(target, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            bytes += QFileInfo(it.next()).size();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ok) return 1;
    // VmHWM is the kernel's high-water mark of resident memory over the life of the process, in
    // KB. It covers everything the process has done, hence one measurement per child. A failed run
    // returns before this and prints no result.
    std::printf("RESULT %.4f %lld %lld\n", seconds, qlonglong(bench::statusKb("VmHWM:")), qlonglong(bytes));
    return 0;
}

// The zeros stay when a child prints no RESULT line; inChild relies on that to notice a run
// without bytes.
struct Measured {
    double seconds = 0;
    double peakMb = 0;
    qint64 bytes = 0;
};

// Starts this program again for one measurement and blocks, without a time limit, until it ends. A
// failed child ends the whole benchmark, so callers need not check the returned value for failure.
Measured inChild(const QString& what, const QString& source, const QString& target) {
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what, source, target});
    child.waitForFinished(-1);
    Measured m;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("RESULT ")) continue;
        // Field 0 is the word RESULT. "RESULT 0.5000 40960 629145600" becomes 0.5 s, 40 MB and
        // 629,145,600 bytes.
        const QList<QByteArray> f = line.split(' ');
        m.seconds = f[1].toDouble();
        m.peakMb = f[2].toLongLong() / 1024.0;
        m.bytes = f[3].toLongLong();
    }
    // The idle child transfers nothing, so zero bytes is a failure only for the other kinds.
    if (child.exitCode() != 0 || (what != QLatin1String("idle") && m.bytes == 0)) {
        std::fprintf(stderr, "%s failed\n", qPrintable(what));
        std::exit(1);
    }
    return m;
}

// A 600 MB archive: one stored entry of the body's size and three small compressed ones.
bool makeArchive(const QString& path, const QString& bodyPath) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    // libzip reads the file when the archive is closed, so the body must still exist then. Start 0
    // and length -1 mean the whole file.
    zip_source_t* body = zip_source_file(archive, QFile::encodeName(bodyPath).constData(), 0, -1);
    const zip_int64_t index = zip_file_add(archive, "runtime/big.bin", body, ZIP_FL_ENC_UTF_8);
    // Stored, not deflated: the body is one repeated letter and would shrink to almost nothing,
    // leaving no large archive to read.
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    // Static because libzip keeps the pointer until zip_close; the final 0 passed to
    // zip_source_buffer tells it not to free the memory.
    static const char small[] = "{\"small\": true}\n";
    for (const char* name : {"runtime/a.json", "runtime/b.json", "runtime/c.json"})
        zip_file_add(archive, name, zip_source_buffer(archive, small, sizeof small - 1, 0), ZIP_FL_ENC_UTF_8);
    return zip_close(archive) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The helper roles branch off before any set-up, so a restarted copy does not start a server
    // of its own.
    if (argc >= 3 && qstrcmp(argv[1], "--serve") == 0) return serve(QByteArray(argv[2]).toLongLong());
    if (argc >= 5 && qstrcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));

    // Unset, zero or non-numeric gives 3 rounds; a negative value is raised to 1.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 3);
    QTemporaryDir dir;
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve"), QString::number(kBodyBytes)});
    if (!server.waitForReadyRead(30000)) return 1;
    const int port = server.readLine().trimmed().split(' ').last().toInt();
    const QString url = QStringLiteral("http://127.0.0.1:%1/pack.zip").arg(port);
    // The raw loop rewrites this file each round. It is kept after the last one because it becomes
    // the large entry of the archive.
    const QString body = dir.filePath(QStringLiteral("body.bin"));

    std::vector<double> idle, raw, rawRate, download, downloadRate, transfer, transferRate, unzip, unzipRate;
    for (int round = 0; round < rounds; ++round) {
        idle.push_back(inChild(QStringLiteral("idle"), QString(), QString()).peakMb);
        const Measured r = inChild(QStringLiteral("raw"), QString::number(port), body);
        raw.push_back(r.peakMb);
        rawRate.push_back(r.bytes / 1e6 / r.seconds);
        // Both paths fetch the same URL in the same round; the pointers send each result to its
        // own pair of lists.
        for (auto [what, peaks, rates] : {std::tuple{QStringLiteral("download"), &download, &downloadRate},
                                          std::tuple{QStringLiteral("transfer"), &transfer, &transferRate}}) {
            const QString target = dir.filePath(what + QStringLiteral(".zip"));
            const Measured m = inChild(what, url, target);
            // The exact size is required, so a truncated file cannot pass as a fast download.
            if (m.bytes != kBodyBytes) {
                std::fprintf(stderr, "%s: %lld bytes\n", qPrintable(what), qlonglong(m.bytes));
                return 1;
            }
            peaks->push_back(m.peakMb);
            rates->push_back(m.bytes / 1e6 / m.seconds);
            QFile::remove(target);
        }
        std::printf("  round %d: idle %.1f MB, raw loop %.1f MB %.0f MB/s, download %.1f MB %.0f MB/s, "
                    "package transfer %.1f MB %.0f MB/s\n",
                    round + 1, idle.back(), raw.back(), rawRate.back(), download.back(), downloadRate.back(),
                    transfer.back(), transferRate.back());
    }
    // The server loops until killed, and unpacking needs no network.
    server.kill();
    server.waitForFinished();

    const QString archive = dir.filePath(QStringLiteral("pack.zip"));
    if (!makeArchive(archive, body)) return 1;
    // The archive is complete once makeArchive has returned, so the body can go before the
    // unpacked copy needs the disk space.
    QFile::remove(body);
    for (int round = 0; round < rounds; ++round) {
        const QString out = dir.filePath(QStringLiteral("unpacked"));
        const Measured m = inChild(QStringLiteral("unzip"), archive, out);
        unzip.push_back(m.peakMb);
        unzipRate.push_back(m.bytes / 1e6 / m.seconds);
        std::printf("  round %d: unzip %.1f MB %.0f MB/s\n", round + 1, unzip.back(), unzipRate.back());
        // Each round starts without the previous output, whose files would otherwise be there to
        // be overwritten and counted.
        QDir(out).removeRecursively();
    }

    std::printf("600 MB body and 600 MB archive, peak resident size of the process, medians of %d rounds\n",
                rounds);
    std::printf("  idle process (baseline)   : %6.1f MB\n", bench::median(idle));
    std::printf("  raw socket loop (baseline): %6.1f MB  %6.0f MB/s\n", bench::median(raw),
                bench::median(rawRate));
    std::printf("  streamed download         : %6.1f MB  %6.0f MB/s\n", bench::median(download),
                bench::median(downloadRate));
    std::printf("  package transfer          : %6.1f MB  %6.0f MB/s\n", bench::median(transfer),
                bench::median(transferRate));
    std::printf("  unzip                     : %6.1f MB  %6.0f MB/s\n", bench::median(unzip),
                bench::median(unzipRate));
    // The worse of the two medians is held against the limit: 40 and 55 MB print 55. The idle
    // baseline is not subtracted, and a missed goal does not change the exit code.
    std::printf("GOAL download_peak_rss_mb %.1f <= 64\n",
                std::max(bench::median(download), bench::median(transfer)));
    std::printf("GOAL unzip_peak_rss_mb %.1f <= 64\n", bench::median(unzip));
    return 0;
}
