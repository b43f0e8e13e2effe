// The local file server against a real socket: hosts, paths, the range table and entry shapes.
#include "vfs_fixture.h"

#include "core/base/log.h"
#include "store/aes_ctr.h"
#include "store/local_file_server.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include "stderr_capture.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvan;
using orvan::test::VfsFixture;

namespace {

// A status of 0 means that the server closed without an answer, which normalRequest relies on.
// When a header name comes twice, the later value is kept.
struct Reply {
    int status = 0;
    QMap<QString, QString> headers; // lower-case names
    QByteArray body;
};

// Opens a blocking connection that the caller must close. The port is read on each call, because
// it can change when the server is stopped and started again.
int connectToServer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(LocalFileServer::port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) qFatal("connect failed");
    return fd;
}

// Sends the raw request text and reads the answer until the server closes.
Reply exchange(const QByteArray& request) {
    const int fd = connectToServer();
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray all;
    char buffer[65536];
    // Ends at the server's close or at an error such as a reset. A request sent through here must
    // therefore make the server close, by "Connection: close" or by being refused; otherwise the
    // loop waits as long as the connection is kept.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        all.append(buffer, n);
    ::close(fd);
    Reply reply;
    // The first head alone is parsed. When several answers came over one connection, the later
    // ones stay in the body, heads included. With nothing received, the lookups below fall back to
    // empty values and the status to 0.
    const qsizetype headEnd = all.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = all.left(headEnd).split('\n');
    // The second word of the status line: "HTTP/1.1 206 Partial Content" gives 206.
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Trimming removes the carriage return left by splitting at the line feed. The first colon
        // ends the name, so a value may hold further colons.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.headers.insert(QString::fromLatin1(line.left(colon)).toLower(),
                             QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    reply.body = all.mid(headEnd + 4);
    return reply;
}

// The port belongs in the line: the server answers 403 to a Host without its own port.
QByteArray hostLine() {
    return "Host: localhost:" + QByteArray::number(LocalFileServer::port()) + "\r\n";
}

// The target goes out exactly as given, so the caller percent-encodes it where needed. That also
// lets a test send targets an HTTP client would tidy up first, such as "/file/../key.bin".
Reply get(const QByteArray& target, const QByteArray& extraHeaders = {}) {
    return exchange("GET " + target + " HTTP/1.1\r\n" + hostLine() + extraHeaders +
                    "Connection: close\r\n\r\n");
}

// Waits until the server ends the connection, without taking what it sent; false when it is
// still open after `ms`.
bool closedByServer(int fd, int ms = 10000) {
    // POLLIN is not asked for, so unread data does not end the wait. The peer's close does, and so
    // does a reset, which poll reports unasked.
    pollfd f{fd, POLLRDHUP, 0};
    return ::poll(&f, 1, ms) == 1;
}

// Whether the server has not ended the connection, leaving unread bytes unread.
bool stillOpen(int fd) {
    // A time-out of zero samples the present state. It proves something only after an event by
    // which the server would already have closed the connection.
    pollfd f{fd, POLLRDHUP, 0};
    return ::poll(&f, 1, 0) == 0;
}

// A normal request for the first ten bytes of the image: the status of its answer, trying again
// at once while the server turns the connection away, for at most `ms`.
int normalRequest(int ms = 10000) {
    // Gives 206 on success and 0 when the time runs out. Each round is a new connection, since
    // exchange closes the one that was turned away.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const int status = get("/file/i.png", "Range: bytes=0-9\r\n").status;
        if (status != 0) return status;
    }
    return 0;
}

// The bytes reach the disk when `f` is destroyed on return, so a server started afterwards finds
// the whole file.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
    f.write(bytes);
}

// Shared by the table functions below, because checkRangeRow fetches these columns by name and
// type.
void addRangeColumns() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("range"); // empty: no Range header
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<qint64>("first"); // first byte of the entry sent
    QTest::addColumn<qint64>("count"); // number of bytes sent
}

// Requests the row's path and range and checks the answer against the entry's bytes.
Reply checkRangeRow(const QByteArray& entry) {
    QFETCH(QString, path);
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(QString, contentRange);
    QFETCH(qint64, first);
    QFETCH(qint64, count);
    // An empty range leaves the header out altogether, which differs from sending one with an
    // empty value.
    const QByteArray header = range.isEmpty() ? QByteArray() : "Range: " + range.toLatin1() + "\r\n";
    const Reply reply = get("/file" + path.toLatin1(), header);
    // QCOMPARE leaves the enclosing function with a bare return, which a function returning Reply
    // does not allow. Inside the lambda it ends the lambda alone, so a caller that goes on must
    // look at currentTestFailed first.
    [&] {
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.headers.value(QStringLiteral("content-range")), contentRange);
        QCOMPARE(reply.headers.value(QStringLiteral("content-length")).toLongLong(), count);
        // Rows with status 416 have a count of 0, so they demand an empty body.
        QCOMPARE(reply.body, entry.mid(first, count));
    }();
    return reply;
}

} // namespace

// The cases share one fixture and one server and run in the order they are declared. A case that
// stops the server or changes its limits must therefore leave things usable for the next.
class TestLocalFileServer : public QObject {
    Q_OBJECT
    std::unique_ptr<VfsFixture> fixture;
    // Kept to compare answers with, and to find where an answer ends on a connection that stays
    // open.
    QByteArray video, image;
    static constexpr qint64 kBig = 16 * 1024 * 1024;

    // A connection holding the server in one of the ways a slow or hostile peer does.
    int holdingPeer(const QString& kind) {
        // Made here rather than with connectToServer, because the receive buffer has to be set
        // before connecting to shape the window offered to the server.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A small receive window: a reader taking nothing fills it at once.
        int window = 16384;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(LocalFileServer::port()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            qFatal("connect failed");
        // Stays empty for "silent", so the send below puts nothing on the wire. A kind that
        // matches no branch behaves the same way, so the names in the tables must match these
        // exactly.
        QByteArray request;
        // Cut inside the request line: the server has a first byte but no complete head.
        if (kind == QLatin1String("partial head")) request = "GET /file/i.png HT";
        if (kind == QLatin1String("idle after an answer") || kind == QLatin1String("reader taking nothing")) {
            const QByteArray path =
                kind == QLatin1String("reader taking nothing") ? "/file/big.bin" : "/file/i.png";
            // Without "Connection: close" the server keeps the connection after the answer, which
            // is what the idle kind needs.
            request = "GET " + path + " HTTP/1.1\r\n" + hostLine() + "Range: bytes=0-\r\n\r\n";
        }
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        if (kind == QLatin1String("idle after an answer")) {
            QByteArray answer;
            char buffer[4096];
            // Reads exactly to the end of the image. After that the server has nothing left to
            // send and waits for another request.
            while (!answer.endsWith(image)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) qFatal("no answer");
                answer.append(buffer, n);
            }
        }
        if (kind == QLatin1String("reader taking nothing")) {
            // The answer has begun.
            pollfd f{fd, POLLIN, 0};
            // Polls without reading. Taking bytes here would open the window again and let the
            // server go on.
            if (::poll(&f, 1, 10000) != 1) qFatal("no answer");
        }
        return fd;
    }

private Q_SLOTS:
    void initTestCase() {
        fixture = std::make_unique<VfsFixture>();
        test::await(VirtualFileSystem::startHttpServer());
        // 300000 bytes are more than the 262144 the server sends of a video when no range is
        // asked, so a preview differs from the whole entry.
        video = test::pattern(300000);
        image = test::pattern(1000);
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/v.mp4"),
                                                       fixture->source(QStringLiteral("v"), video)));
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/i.png"),
                                                       fixture->source(QStringLiteral("i"), image)));
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/a b/c.mp4"),
                                                       fixture->source(QStringLiteral("c"), "abc")));
        // A name made of characters that HTML gives a meaning to, for the escaping check in
        // listPage.
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/<x>&\".txt"),
                                                       fixture->source(QStringLiteral("x"), "x")));
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/empty.mp4"),
                                                       fixture->source(QStringLiteral("e"), {})));
        // The stored name holds a literal "%41", which a careless second decoding would turn into
        // "aA.txt".
        test::await(VirtualFileSystem::addFileFromFile(QStringLiteral("/a%41.txt"),
                                                       fixture->source(QStringLiteral("p"), "percent")));
        // 16 MiB are far more than the small receive window of holdingPeer takes in, so the answer
        // to a peer that does not read stalls midway.
        test::await(VirtualFileSystem::addFileFromFile(
            QStringLiteral("/big.bin"), fixture->source(QStringLiteral("big"), test::pattern(kBig))));
    }
    void cleanupTestCase() { fixture.reset(); }
    // Runs after each row too, so a deadline of 200 ms or a limit of one connection does not reach
    // the next case.
    void cleanup() { LocalFileServer::setLimits({}); }

    void rangeTable_data() {
        addRangeColumns();
        QTest::newRow("open range") << "/v.mp4"
                                    << "bytes=0-" << 206 << "bytes 0-299999/300000" << 0LL << 300000LL;
        QTest::newRow("closed range") << "/v.mp4"
                                      << "bytes=100-199" << 206 << "bytes 100-199/300000" << 100LL << 100LL;
        // A missing start counts as 0 and the number as the last position: 0 to 500 inclusive
        // makes 501 bytes.
        QTest::newRow("no start") << "/v.mp4"
                                  << "bytes=-500" << 206 << "bytes 0-500/300000" << 0LL << 501LL;
        // The end is cut to the last byte, 999, which leaves 10 bytes from 990.
        QTest::newRow("end past the end") << "/i.png"
                                          << "bytes=990-5000" << 206 << "bytes 990-999/1000" << 990LL << 10LL;
        // An end before the start is raised to the start, so one byte is sent.
        QTest::newRow("end before start") << "/i.png"
                                          << "bytes=50-10" << 206 << "bytes 50-50/1000" << 50LL << 1LL;
        QTest::newRow("last byte") << "/i.png"
                                   << "bytes=999-" << 206 << "bytes 999-999/1000" << 999LL << 1LL;
        // The last valid start is 999. From 1000 on the answer is 416, with the size in place of a
        // range.
        QTest::newRow("start at the end") << "/i.png"
                                          << "bytes=1000-" << 416 << "bytes */1000" << 0LL << 0LL;
        QTest::newRow("start past the end") << "/i.png"
                                            << "bytes=5000-6000" << 416 << "bytes */1000" << 0LL << 0LL;
        // Several ranges are handled as if no range had been sent: a video gives its first 262144
        // bytes as a partial answer, an image comes whole with 200.
        QTest::newRow("two ranges: video preview")
            << "/v.mp4"
            << "bytes=0-1,5-6" << 206 << "bytes 0-262143/300000" << 0LL << 262144LL;
        QTest::newRow("two ranges: whole image") << "/i.png"
                                                 << "bytes=0-1,5-6" << 200 << "" << 0LL << 1000LL;
        QTest::newRow("no range: video preview") << "/v.mp4"
                                                 << "" << 206 << "bytes 0-262143/300000" << 0LL << 262144LL;
        QTest::newRow("no range: image") << "/i.png"
                                         << "" << 200 << "" << 0LL << 1000LL;
        QTest::newRow("other unit") << "/i.png"
                                    << "items=0-5" << 200 << "" << 0LL << 1000LL;
        // A video without bytes cannot name a first and last position, so it gets a plain 200
        // instead of a partial answer.
        QTest::newRow("empty entry") << "/empty.mp4"
                                     << "" << 200 << "" << 0LL << 0LL;
        QTest::newRow("empty entry with range") << "/empty.mp4"
                                                << "bytes=0-" << 416 << "bytes */0" << 0LL << 0LL;
        // The preview is cut to the entry's size and stays a 206: three bytes give "0-2/3".
        QTest::newRow("short video") << "/a%20b/c.mp4"
                                     << "" << 206 << "bytes 0-2/3" << 0LL << 3LL;
    }
    void rangeTable() {
        QFETCH(QString, path);
        // The path is compared in its encoded form, as it is in the row. For the empty video the
        // expected bytes stay empty.
        QByteArray entry = path.contains(QLatin1String("c.mp4")) ? QByteArray("abc") : QByteArray();
        if (path == QLatin1String("/v.mp4")) entry = video;
        if (path == QLatin1String("/i.png")) entry = image;
        const Reply reply = checkRangeRow(entry);
        // A failure in checkRangeRow ended its lambda alone, so this case has to stop itself.
        if (QTest::currentTestFailed()) return;
        QFETCH(int, status);
        if (status != 416) {
            QCOMPARE(reply.headers.value(QStringLiteral("accept-ranges")), QStringLiteral("bytes"));
            QCOMPARE(reply.headers.value(QStringLiteral("cache-control")), QStringLiteral("no-cache"));
            QCOMPARE(reply.headers.value(QStringLiteral("content-disposition")), QStringLiteral("inline"));
        }
    }

    void onlyLoopbackHostsAreServed_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        // The listening port is known once initTestCase has started the server, so the rows are
        // built from its current value.
        const QByteArray port = QByteArray::number(LocalFileServer::port());
        QTest::newRow("localhost") << "Host: localhost:" + port + "\r\n" << 200;
        QTest::newRow("127.0.0.1") << "Host: 127.0.0.1:" + port + "\r\n" << 200;
        QTest::newRow("[::1]") << "Host: [::1]:" + port + "\r\n" << 200;
        QTest::newRow("upper case") << "Host: LOCALHOST:" + port + "\r\n" << 200;
        QTest::newRow("rebound name") << "Host: evil.example:" + port + "\r\n" << 403;
        // The right name alone is not enough: the port must be the server's own, and a missing
        // port is refused as well.
        QTest::newRow("other port") << QByteArray("Host: localhost:1\r\n") << 403;
        QTest::newRow("no port") << QByteArray("Host: localhost\r\n") << 403;
        QTest::newRow("no host") << QByteArray() << 403;
    }
    void onlyLoopbackHostsAreServed() {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        // Goes through exchange, because get would add a valid Host line of its own.
        const Reply reply = exchange("GET /file/i.png HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
        QCOMPARE(reply.status, status);
        if (status == 403) QVERIFY(!reply.body.contains(image.left(16)));
    }

    void paths_data() {
        // An empty `text` means that the body is not checked for that row.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing path") << QByteArray("/file") << 404 << QStringLiteral("文件路径缺失");
        QTest::newRow("other page") << QByteArray("/other?x=1") << 404
                                    << QStringLiteral("页面不存在: other?x=1");
        QTest::newRow("not stored") << QByteArray("/file/nope.mp4") << 404
                                    << QStringLiteral("文件不存在: /nope.mp4");
        // The ".." stays in the name that is looked up, and no entry is stored under it. The
        // fixture folder may well have a key.bin, so the answer has to be 404 and not that file.
        QTest::newRow("climbing") << QByteArray("/file/../key.bin") << 404
                                  << QStringLiteral("文件不存在: /../key.bin");
        QTest::newRow("encoded climbing")
            << QByteArray("/file/..%2Fkey.bin") << 404 << QStringLiteral("文件不存在: /../key.bin");
        // Decoded twice: "%252e" becomes "%2e" and then ".", and "%252f" ends as "/", so the
        // message shows the same path as the two rows above.
        QTest::newRow("double encoded")
            << QByteArray("/file/%252e%252e%252fkey.bin") << 404 << QStringLiteral("文件不存在: /../key.bin");
        // "zz" is not hexadecimal, so the target is refused as malformed before any lookup.
        QTest::newRow("bad escape") << QByteArray("/file/%zz") << 400 << QString();
        QTest::newRow("encoded segment") << QByteArray("/file/a%20b/c.mp4") << 206 << QStringLiteral("abc");
    }
    void paths() {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QString, text);
        const Reply reply = get(target);
        QCOMPARE(reply.status, status);
        if (!text.isEmpty()) QCOMPARE(QString::fromUtf8(reply.body), text);
    }

    void listPage() {
        const Reply root = get("/");
        QCOMPARE(root.status, 200);
        QVERIFY(root.headers.value(QStringLiteral("content-type")).startsWith(QLatin1String("text/html")));
        const QString page = QString::fromUtf8(root.body);
        QVERIFY(page.contains(QStringLiteral("虚拟文件系统浏览器")));
        // Counts the entries added in initTestCase; one more there changes this number.
        QVERIFY(page.contains(QStringLiteral("文件总数: 7")));
        QVERIFY(page.contains(QStringLiteral("&lt;x&gt;&amp;&quot;.txt")));
        QVERIFY(!page.contains(QStringLiteral("<x>")));
        // The size is cut and not rounded: 300000 / 1024 is about 292.97.
        QVERIFY(page.contains(QStringLiteral("大小: 292KB")));
        QCOMPARE(get("/index").body, root.body);
        QCOMPARE(get("/list").body, root.body);
    }

    void nameWithPercentIsFetchableFromItsOwnLink() {
        // The link the list page and getFileUrl give for the stored name "a%41.txt".
        const QString url = *VirtualFileSystem::getFileUrl(QStringLiteral("/a%41.txt"));
        // The percent sign itself is encoded as "%25", so decoding the link once gives the stored
        // name back.
        QVERIFY2(url.endsWith(QLatin1String("/file/a%2541.txt")), qPrintable(url));
        QVERIFY(QString::fromUtf8(get("/").body).contains(QStringLiteral("/file/a%2541.txt")));
        // Removing scheme and authority leaves the encoded path, which get sends unchanged. A
        // server that looked only for the twice-decoded name would miss this entry.
        const Reply reply = get(QUrl(url).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("percent"));
    }

    void logLinesShowThePathAsItCame() {
        // Request paths are printed at the debug level.
        const bool wasDebug = Log::debugEnabled();
        Log::setDebugEnabled(true);
        // Restores the level on every way out, including the early return of a failed check.
        auto restoreLevel = qScopeGuard([wasDebug] { Log::setDebugEnabled(wasDebug); });
        test::StderrCapture captured;
        // Control characters are escaped, so a "%0A" cannot start a forged line.
        const Reply forged = get("/file/x%0A%5B%E9%94%99%E8%AF%AF%5D%20forged%0D.mp4");
        // Escapes that look like placeholders do not take the status's place.
        const Reply placeholders = get("/file/x%2FA%25b.mp4");
        QCOMPARE(forged.status, 404);
        QCOMPARE(placeholders.status, 404);
        // Both requests are finished by now. text() puts standard error back, so later output is
        // not captured.
        const QString log = captured.text();
        // This line shows the decoded path: "%0A" appears as the four characters \x0a, while
        // printable text such as 错误 stays readable.
        QVERIFY2(log.contains(QStringLiteral("[VFS] file route: /x\\x0a[错误] forged\\x0d.mp4")),
                 qPrintable(log));
        for (const QString& line : log.split(QLatin1Char('\n')))
            QVERIFY2(!line.startsWith(QStringLiteral("[错误] forged")), qPrintable(line));
        // The access line keeps the target undecoded, followed by the status and a space before
        // the time.
        QVERIFY2(log.contains(QStringLiteral("GET /file/x%0A%5B%E9%94%99%E8%AF%AF%5D%20forged%0D.mp4 404 ")),
                 qPrintable(log));
        // "%2" in "%2F" and "%25" both look like QString::arg markers, so filling the line in step
        // by step would put a later value inside the path.
        QVERIFY2(log.contains(QStringLiteral("GET /file/x%2FA%25b.mp4 404 ")), qPrintable(log));
    }

    // However peers hold their connections, once the address is full a new one takes the place
    // of one that waits on its peer, and a normal request is answered.
    void slowPeersGiveWayToANormalRequest_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"partial head", "silent", "idle after an answer", "reader taking nothing"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void slowPeersGiveWayToANormalRequest() {
        QFETCH(QString, kind);
        LocalFileServer::Limits limits;
        limits.perAddress = 4;
        // Two minutes is far beyond the 10 s waits of this case, so a connection that ends does so
        // by giving way and not by a deadline.
        limits.headDeadlineMs = limits.idleMs = limits.sendDeadlineMs = 120000;
        // Silent peers count as idle at once and are taken at once (see the cases below).
        limits.requestGraceMs = 0;
        limits.deferAcceptSeconds = 0;
        LocalFileServer::setLimits(limits);
        std::vector<int> peers;
        // Captures the vector by reference, so peers added later are closed too, even when a check
        // returns early.
        auto closeAll = qScopeGuard([&] {
            for (int fd : peers)
                ::close(fd);
        });
        // The peers come strictly one after another, which makes the first the one that has waited
        // longest.
        for (int i = 0; i < limits.perAddress; ++i) {
            peers.push_back(holdingPeer(kind));
            // The server has taken the connection and waits on it before the next one comes.
            QTRY_COMPARE_WITH_TIMEOUT(LocalFileServer::waitingConnections(), i + 1, 10000);
        }
        QCOMPARE(normalRequest(), 206);
        // poll returns the number of descriptors with an event, so a result of 1 means that a
        // single peer was closed and the other three were kept.
        std::vector<pollfd> waits;
        for (int fd : peers)
            waits.push_back({fd, POLLRDHUP, 0});
        // Exactly one gave way.
        QCOMPARE(::poll(waits.data(), nfds_t(waits.size()), 10000), 1);
        // The one that has waited longest goes (readers wait from when their window filled,
        // which the kernel decides).
        if (kind != QLatin1String("reader taking nothing")) QVERIFY(waits.front().revents != 0);
    }

    // A connection the server took before its request arrived keeps its place while newcomers
    // that send nothing come: they are turned away, and its request is answered.
    void aClientAboutToAskIsNeverDroppedForASilentOne() {
        LocalFileServer::Limits limits;
        // A single place, so each newcomer competes directly with the client that holds it.
        limits.perAddress = 1;
        limits.headDeadlineMs = limits.idleMs = limits.sendDeadlineMs = 120000;
        // The grace outlasts the whole case, which keeps the client protected although it has sent
        // nothing yet.
        limits.requestGraceMs = 120000;
        limits.deferAcceptSeconds = 0; // taken at once, before its request
        LocalFileServer::setLimits(limits);
        // The connections of the cases before have gone.
        QTRY_COMPARE_WITH_TIMEOUT(LocalFileServer::openConnections(), 0, 10000);
        const int player = connectToServer();
        auto closePlayer = qScopeGuard([player] { ::close(player); });
        // Waits until the client holds the place; otherwise a newcomer could be taken first and
        // the roles would swap.
        QTRY_COMPARE_WITH_TIMEOUT(LocalFileServer::openConnections(), 1, 10000);
        for (int i = 0; i < 3; ++i) {
            const int silent = connectToServer();
            QVERIFY2(closedByServer(silent), "a silent newcomer took the place of a client about to ask");
            ::close(silent);
        }
        // Three newcomers have been turned away by now, so a client that had lost its place would
        // show it here.
        QVERIFY(stillOpen(player));
        const QByteArray request = "GET /file/i.png HTTP/1.1\r\n" + hostLine() + "Range: bytes=0-9\r\n\r\n";
        QCOMPARE(::send(player, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                 ssize_t(request.size()));
        QByteArray answer;
        char buffer[4096];
        // The connection is kept open after the answer, so the loop stops at the ten expected
        // bytes instead of waiting for a close.
        while (!answer.endsWith(image.left(10))) {
            const ssize_t n = ::recv(player, buffer, sizeof buffer, 0);
            QVERIFY2(n > 0, "the connection was dropped");
            answer.append(buffer, n);
        }
        QVERIFY(answer.startsWith("HTTP/1.1 206"));
    }

    // A connection that has sent nothing for its grace gives way to a newcomer, silent or not;
    // within its grace, only to one whose request came with it.
    void silentConnectionsGiveWay_data() {
        // The rows cover the two ways a silent connection loses its place: its grace has run out,
        // or the newcomer has something to ask.
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<bool>("newcomerAsks");
        QTest::newRow("after the grace, to a silent newcomer") << 0 << false;
        QTest::newRow("within the grace, to a newcomer that asks") << 120000 << true;
    }
    void silentConnectionsGiveWay() {
        QFETCH(int, graceMs);
        QFETCH(bool, newcomerAsks);
        LocalFileServer::Limits limits;
        limits.perAddress = 1;
        limits.headDeadlineMs = limits.idleMs = limits.sendDeadlineMs = 120000;
        limits.requestGraceMs = graceMs;
        limits.deferAcceptSeconds = 0;
        LocalFileServer::setLimits(limits);
        // Sockets closed by the cases before may still be counted for a moment, and here one
        // leftover would fill the only place.
        QTRY_COMPARE_WITH_TIMEOUT(LocalFileServer::openConnections(), 0, 10000);
        const int silent = connectToServer();
        auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        QTRY_COMPARE_WITH_TIMEOUT(LocalFileServer::openConnections(), 1, 10000);
        // Stays -1 when the newcomer asks, because normalRequest opens and closes its own
        // connections.
        int newcomer = -1;
        if (newcomerAsks)
            QCOMPARE(normalRequest(), 206); // tried again while it happens to arrive before its request
        else
            newcomer = connectToServer();
        // The wait allows for the moment the server needs to notice the newcomer and choose.
        QVERIFY(closedByServer(silent));
        if (newcomer >= 0) {
            // The newcomer must have got the place and not been closed along with the silent one.
            QVERIFY(stillOpen(newcomer));
            ::close(newcomer);
        }
    }

    // A request refused as malformed or too large is logged as itself, with the time it took,
    // not as the connection's previous request.
    void refusedRequestsAreLoggedAsThemselves() {
        const bool wasDebug = Log::debugEnabled();
        Log::setDebugEnabled(true);
        auto restoreLevel = qScopeGuard([wasDebug] { Log::setDebugEnabled(wasDebug); });
        test::StderrCapture captured;
        QElapsedTimer timer;
        timer.start();
        const QByteArray first = "GET /file/i.png HTTP/1.1\r\n" + hostLine() + "Range: bytes=0-9\r\n\r\n";
        // Both requests travel in one send over one connection. exchange gives the status of the
        // first, 206; the refusal of the second makes the server close, which ends the reading.
        QCOMPARE(exchange(first + "BREW /pot%20of%20tea\r\n\r\n").status, 206);
        QCOMPARE(exchange("GET /big HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n").status, 431);
        // Taken after both exchanges, so it is an upper bound for the time of each request.
        const qint64 tookMs = timer.elapsed();
        const QString log = captured.text();
        QVERIFY2(!log.contains(QStringLiteral("/file/i.png 400")), qPrintable(log));
        // Each text ends with the space after the status, so the time in ms starts right behind
        // it.
        for (const auto& [line, status] : {std::pair{QStringLiteral("[VFS] BREW /pot%20of%20tea 400 "), 400},
                                           std::pair{QStringLiteral("[VFS] GET /big 431 "), 431}}) {
            const qsizetype at = log.indexOf(line);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("%1 not in:\n%2").arg(line, log)));
            // The digits between the matched text and the next "ms" are the time: "GET /big 431
            // 3ms" gives 3.
            const qsizetype end = log.indexOf(QStringLiteral("ms"), at);
            const qint64 ms = log.mid(at + line.size(), end - at - line.size()).toLongLong();
            // Within the test's own time (ms are truncated on both sides), not the time since boot.
            QVERIFY2(ms <= tookMs + 1000,
                     qPrintable(QStringLiteral("%1 ms for status %2").arg(ms).arg(status)));
        }
    }

    // Each wait on a peer has its deadline: a request head from its first byte, an answer the
    // peer takes nothing of, a connection with no request.
    void peersThatStopAreClosedAtTheirDeadline_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"partial head", "silent", "reader taking nothing"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void peersThatStopAreClosedAtTheirDeadline() {
        QFETCH(QString, kind);
        LocalFileServer::Limits limits;
        // One limit is lowered to 200 ms and the others stay at two minutes, so a close within the
        // 10 s of closedByServer can come from that one deadline alone.
        limits.headDeadlineMs = limits.idleMs = limits.sendDeadlineMs = 120000;
        if (kind == QLatin1String("partial head")) limits.headDeadlineMs = 200;
        if (kind == QLatin1String("silent")) limits.idleMs = 200;
        if (kind == QLatin1String("reader taking nothing")) limits.sendDeadlineMs = 200;
        LocalFileServer::setLimits(limits);
        // Connected first and silent: only the idle time applies to it.
        const int earlier = kind == QLatin1String("silent") ? -1 : holdingPeer(QStringLiteral("silent"));
        const int peer = holdingPeer(kind);
        // Watching without reading matters for the reader: taking bytes would let the answer move
        // on and put its deadline off.
        QVERIFY(closedByServer(peer));
        ::close(peer);
        if (earlier >= 0) {
            QVERIFY2(stillOpen(earlier), "the head deadline counted from the connection, not its first byte");
            ::close(earlier);
        }
        // The server must still serve others after ending a peer in this way.
        QCOMPARE(normalRequest(), 206);
    }

    // A peer that closes while a plain entry streams to it raises no signal in the program.
    void aPeerClosingMidAnswerRaisesNoSignal() {
        // A lambda can serve as a signal handler only when it captures nothing, so the counter is
        // static. It is atomic because the signal may arrive on any thread.
        static std::atomic<int> raised{0};
        struct sigaction count {
        }, previous{};
        count.sa_handler = [](int) { ++raised; };
        sigemptyset(&count.sa_mask);
        // The handler counts for the whole process, server threads included; the guard below puts
        // the former one back.
        QCOMPARE(::sigaction(SIGPIPE, &count, &previous), 0);
        auto restore = qScopeGuard([&] { ::sigaction(SIGPIPE, &previous, nullptr); });
        // Whether the server is writing when the reset arrives depends on timing, so it is tried
        // ten times.
        for (int i = 0; i < 10; ++i) {
            const int fd = connectToServer();
            const QByteArray request =
                "GET /file/big.bin HTTP/1.1\r\n" + hostLine() + "Range: bytes=0-\r\n\r\n";
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            char buffer[65536];
            // Waits for a full 64 KiB, so the 16 MiB answer is well under way when the connection
            // is closed.
            QVERIFY(::recv(fd, buffer, sizeof buffer, MSG_WAITALL) > 0);
            // Bytes left unread: the close resets the connection while the server writes.
            ::close(fd);
        }
        QCOMPARE(normalRequest(), 206);
        // The sends of the test pass MSG_NOSIGNAL, so a count above 0 would come from the server's
        // writes.
        QCOMPARE(raised.load(), 0);
    }

    void malformedRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // This row and the next two carry no Host line, yet they expect 400 or 431 and not 403:
        // the form of a request is judged before its host.
        QTest::newRow("not http") << QByteArray("hello\r\n\r\n") << 400;
        QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("header too large") << "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n"
                                          << 431;
        // The Host line is valid here, so the refusal is due to the transfer encoding alone.
        QTest::newRow("chunked body")
            << "GET / HTTP/1.1\r\n" + hostLine() + "Transfer-Encoding: chunked\r\n\r\n"
            << 400;
    }
    void malformedRequests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QCOMPARE(exchange(request).status, status);
    }

    // Stops the server, then starts it again for the cases after it.
    void stopEndsOpenConnectionsAndRefusesNewOnes() {
        // Saved because the last connection attempt has to go to the port the stopped server used.
        const int port = LocalFileServer::port();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A server that failed to close would otherwise block recv for ever; after 10 s it returns
        // -1 and the check fails.
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // One answer on a kept-alive connection: its thread then waits for the next request.
        const QByteArray request = "GET /file/i.png HTTP/1.1\r\n" + hostLine() + "Range: bytes=0-9\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        QByteArray answer;
        char buffer[4096];
        // The answer is read to its end, so that the recv after the stop can find nothing but the
        // close.
        while (!answer.endsWith(image.left(10))) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            QVERIFY(n > 0);
            answer.append(buffer, n);
        }
        QElapsedTimer stopping;
        stopping.start();
        LocalFileServer::stop();
        // Ended by stop, not by the 30 s receive time-out of the connection.
        QVERIFY(stopping.elapsed() < 20000);
        // 0 is an orderly end of the stream; a reset or the time-out would give -1.
        QCOMPARE(::recv(fd, buffer, sizeof buffer, 0), ssize_t(0));
        ::close(fd);
        QVERIFY(!LocalFileServer::isStarted());
        const int again = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(::connect(again, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0);
        ::close(again);
        test::await(VirtualFileSystem::startHttpServer());
        QCOMPARE(get("/file/i.png", "Range: bytes=0-9\r\n").status, 206);
    }

    // A server that nobody has asked yet runs one loop; the first connection starts the others
    // before it is answered, and a server stopped before any connection ends its one thread.
    void loopsBeyondTheFirstStartWithTheFirstConnection() {
        // The expected number of loops: 2 when the hardware count is unknown (0) or 1, the count
        // itself up to 8, and 8 on a machine with 16.
        const int all = std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
        // Earlier cases have already connected to the running server, so the case needs a fresh
        // one.
        LocalFileServer::stop();
        test::await(VirtualFileSystem::startHttpServer());
        QCOMPARE(LocalFileServer::runningLoops(), 1);
        LocalFileServer::stop();
        QCOMPARE(LocalFileServer::runningLoops(), 0);
        test::await(VirtualFileSystem::startHttpServer());
        QCOMPARE(LocalFileServer::runningLoops(), 1);
        // The first connection since the start. The other loops run before its answer goes out, so
        // the count can be compared straight away without waiting.
        QCOMPARE(get("/file/i.png", "Range: bytes=0-9\r\n").body, image.left(10));
        QCOMPARE(LocalFileServer::runningLoops(), all);
    }

    void keepAliveServesSeveralRequests() {
        // Three requests go out in one send. The last alone asks for a close, so the earlier two
        // must be answered before exchange can end.
        const QByteArray one = "GET /file/i.png HTTP/1.1\r\n" + hostLine() + "Range: bytes=0-9\r\n\r\n";
        const QByteArray last = "HEAD /file/i.png HTTP/1.1\r\n" + hostLine() + "Connection: close\r\n\r\n";
        const Reply reply = exchange(one + one + last);
        QCOMPARE(reply.status, 206);
        // Two answers of 10 bytes follow the first head; the HEAD answer has no body.
        QVERIFY(reply.body.startsWith(image.left(10) + "HTTP/1.1 206"));
        // The stream ends with the blank line of the HEAD answer, which shows that no body bytes
        // came after it.
        QVERIFY(reply.body.endsWith("\r\n\r\n"));
    }
};

// Entries written by other versions: enciphered whole, chunked and segmented.
class TestLocalFileServerShapes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryEntryShape_data() {
        addRangeColumns();
        // Position 17 is byte 1 of the second 16-byte AES block, so the server has to start the
        // counter at block 1 and drop one byte.
        QTest::newRow("enciphered range") << "/enc.bin"
                                          << "bytes=17-40" << 206 << "bytes 17-40/100" << 17LL << 24LL;
        QTest::newRow("enciphered no range") << "/enc.bin"
                                             << "" << 206 << "bytes 0-99/100" << 0LL << 100LL;
        QTest::newRow("enciphered past end") << "/enc.bin"
                                             << "bytes=100-" << 416 << "bytes */100" << 0LL << 0LL;
        // The chunks meet at 50, so the 40 bytes are made of 20 from each.
        QTest::newRow("chunked across chunks") << "/chunked.bin"
                                               << "bytes=30-69" << 206 << "bytes 30-69/100" << 30LL << 40LL;
        // The plain segment ends at 39, so the range lies in the enciphered one, at its bytes 5 to
        // 15.
        QTest::newRow("segmented mixed") << "/seg.bin"
                                         << "bytes=45-55" << 206 << "bytes 45-55/100" << 45LL << 11LL;
        // The index gives no total, hence the "*". The end still follows from the segments: 40 +
        // 60 bytes end at 99.
        QTest::newRow("segmented unknown total") << "/unknown.bin"
                                                 << "bytes=0-" << 206 << "bytes 0-99/*" << 0LL << 100LL;
        QTest::newRow("segmented past end") << "/seg.bin"
                                            << "bytes=100-" << 416 << "bytes */100" << 0LL << 0LL;
        // A start that is not a number is treated like a missing range, and the entry comes from
        // its first byte.
        QTest::newRow("segmented bad range") << "/seg.bin"
                                             << "bytes=x-" << 206 << "bytes 0-99/100" << 0LL << 100LL;
    }
    void readsEveryEntryShape() {
        // A fixture of its own for each row. Key, container and index are written by hand before
        // the server starts.
        VfsFixture f;
        const QByteArray plain = test::pattern(100);
        const QByteArray key(32, 'K');
        // Two different vectors, so deciphering a piece with the other's vector gives wrong bytes
        // and fails the row.
        const QByteArray iv1 = QByteArray(16, '\x01'), iv2 = QByteArray(16, '\x02');
        // Container: [enc whole 100][chunk a 50][chunk b 50][segment plain 40][segment enc 60]
        const QByteArray container = aes_ctr::apply(key, iv1, plain) +
                                     aes_ctr::apply(key, iv1, plain.left(50)) +
                                     aes_ctr::apply(key, iv2, plain.mid(50)) + plain.left(40) +
                                     aes_ctr::apply(key, iv2, plain.mid(40));
        writeFile(f.vfsFile(QStringLiteral("key.bin")), key);
        writeFile(f.vfsFile(QStringLiteral("container.bin")), container);
        // The index holds the vectors as base64 text.
        const std::string b1 = iv1.toBase64().toStdString(), b2 = iv2.toBase64().toStdString();
        using json = nlohmann::ordered_json;
        // The offsets follow the container's layout: 100 + 50 + 50 bytes come first, so the plain
        // segment starts at 200 and the enciphered one at 240. Each enciphered piece starts its
        // counter anew from its own vector.
        const json segments = json::array(
            {{{"kind", "plain"}, {"plainLen", 40}, {"containerOffset", 200}, {"containerLen", 40}},
             {{"kind", "enc"},
              {"plainLen", 60},
              {"containerOffset", 240},
              {"containerLen", 60},
              {"iv", b2}}});
        const json index = {{"/enc.bin", {{"offset", 0}, {"length", 100}, {"iv", b1}}},
                            {"/chunked.bin",
                             {{"chunks", json::array({{{"offset", 100}, {"length", 50}, {"iv", b1}},
                                                      {{"offset", 150}, {"length", 50}, {"iv", b2}}})}}},
                            {"/seg.bin", {{"segments", segments}, {"totalPlainSize", 100}}},
                            {"/unknown.bin", {{"segments", segments}}}};
        writeFile(f.vfsFile(QStringLiteral("index.json")), QByteArray::fromStdString(index.dump()));
        test::await(VirtualFileSystem::startHttpServer());
        // All four entries decipher to the same 100 bytes, so one expected text serves every row.
        checkRangeRow(plain);
    }

    // Entries far larger than the block the server deciphers at a time: every byte of a range
    // that starts and ends inside blocks and pieces arrives in order.
    void largeEntriesStreamBlockByBlock_data() {
        addRangeColumns();
        // Both ends count, so 600000 - 100 + 1 gives 599901 bytes.
        QTest::newRow("enciphered across blocks")
            << "/enc.bin"
            << "bytes=100-600000" << 206 << "bytes 100-600000/700001" << 100LL << 599901LL;
        QTest::newRow("enciphered first piece") << "/enc.bin"
                                                << "" << 206 << "bytes 0-262143/700001" << 0LL << 262144LL;
        // Starts 44 bytes before the 262144 mark and crosses the chunk border at 350000: 87900
        // bytes from the first chunk and 150001 from the second.
        QTest::newRow("chunked across chunks")
            << "/chunked.bin"
            << "bytes=262100-500000" << 206 << "bytes 262100-500000/700001" << 262100LL << 237901LL;
        QTest::newRow("segmented to the end")
            << "/seg.bin"
            << "bytes=1-" << 206 << "bytes 1-700000/700001" << 1LL << 700000LL;
    }
    void largeEntriesStreamBlockByBlock() {
        VfsFixture f;
        // The size is one more than a multiple of 16, so the last AES block holds a single byte;
        // the pieces are 350000 and 350001 bytes long.
        constexpr qint64 kSize = 700001, kHalf = 350000;
        const QByteArray plain = test::pattern(kSize);
        const QByteArray key(32, 'K');
        const QByteArray iv1 = QByteArray(16, '\x03'), iv2 = QByteArray(16, '\x04');
        const QByteArray container = aes_ctr::apply(key, iv1, plain) +
                                     aes_ctr::apply(key, iv1, plain.left(kHalf)) +
                                     aes_ctr::apply(key, iv2, plain.mid(kHalf)) + plain.left(kHalf) +
                                     aes_ctr::apply(key, iv2, plain.mid(kHalf));
        writeFile(f.vfsFile(QStringLiteral("key.bin")), key);
        writeFile(f.vfsFile(QStringLiteral("container.bin")), container);
        const std::string b1 = iv1.toBase64().toStdString(), b2 = iv2.toBase64().toStdString();
        using json = nlohmann::ordered_json;
        // The whole entry and the two chunks take 700001 bytes each, so the segments start at
        // 1400002, the enciphered one at 1750002.
        const json segments = json::array({{{"kind", "plain"},
                                            {"plainLen", kHalf},
                                            {"containerOffset", 2 * kSize},
                                            {"containerLen", kHalf}},
                                           {{"kind", "enc"},
                                            {"plainLen", kSize - kHalf},
                                            {"containerOffset", 2 * kSize + kHalf},
                                            {"containerLen", kSize - kHalf},
                                            {"iv", b2}}});
        const json index = {
            {"/enc.bin", {{"offset", 0}, {"length", kSize}, {"iv", b1}}},
            {"/chunked.bin",
             {{"chunks", json::array({{{"offset", kSize}, {"length", kHalf}, {"iv", b1}},
                                      {{"offset", kSize + kHalf}, {"length", kSize - kHalf}, {"iv", b2}}})}}},
            {"/seg.bin", {{"segments", segments}, {"totalPlainSize", kSize}}}};
        writeFile(f.vfsFile(QStringLiteral("index.json")), QByteArray::fromStdString(index.dump()));
        test::await(VirtualFileSystem::startHttpServer());
        checkRangeRow(plain);
    }

    // Many long answers at once, plain and enciphered: the server spreads them among its
    // threads while they are being sent, and each still arrives whole and in order.
    void concurrentStreamsArriveWhole() {
        VfsFixture f;
        // The last client starts at 11 * 200001 = 2200011 and ends near 5.3 million, still inside
        // the 6 MiB entry, so every range has its full length.
        constexpr qint64 kSize = 6 * 1024 * 1024, kRange = 3 * 1024 * 1024;
        const QByteArray plain = test::pattern(kSize);
        const QByteArray key(32, 'K'), iv(16, '\x05');
        writeFile(f.vfsFile(QStringLiteral("key.bin")), key);
        writeFile(f.vfsFile(QStringLiteral("container.bin")), plain + aes_ctr::apply(key, iv, plain));
        using json = nlohmann::ordered_json;
        const json index = {
            {"/plain.bin", {{"offset", 0}, {"length", kSize}}},
            {"/enc.bin", {{"offset", kSize}, {"length", kSize}, {"iv", iv.toBase64().toStdString()}}}};
        writeFile(f.vfsFile(QStringLiteral("index.json")), QByteArray::fromStdString(index.dump()));
        test::await(VirtualFileSystem::startHttpServer());
        constexpr int kClients = 12;
        // Sized in advance, and each client writes its own two slots, so the threads need no lock
        // and the vector does not move under them.
        std::vector<Reply> replies(2 * kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                // 200001 leaves a remainder of 1 when divided by 16, so each of the clients 0 to
                // 11 starts at a different byte of an AES block.
                const qint64 start = i * 200001;
                const QByteArray range = "Range: bytes=" + QByteArray::number(start) + "-" +
                                         QByteArray::number(start + kRange - 1) + "\r\n";
                // Even clients begin with the plain entry and odd ones with the enciphered one,
                // which mixes both kinds at the same time.
                replies[2 * i] = get(i % 2 ? "/file/enc.bin" : "/file/plain.bin", range);
                replies[2 * i + 1] = get(i % 2 ? "/file/plain.bin" : "/file/enc.bin", range);
            });
        // Joined before the checks, as a failed check returns at once and destroying a running
        // std::thread ends the program.
        for (auto& t : clients)
            t.join();
        for (int i = 0; i < 2 * kClients; ++i) {
            QCOMPARE(replies[i].status, 206);
            // i / 2 leads back to the client: reply 7 belongs to client 3, whose range starts at
            // 600003.
            QVERIFY2(replies[i].body == plain.mid((i / 2) * 200001, kRange), qPrintable(QString::number(i)));
        }
    }

    void entryBeyondTheContainerIsAnError() {
        VfsFixture f;
        // The container has 10 bytes, while the entry claims bytes 5 to 104.
        writeFile(f.vfsFile(QStringLiteral("container.bin")), QByteArray(10, 'c'));
        writeFile(f.vfsFile(QStringLiteral("index.json")), "{\"/x.txt\": {\"offset\": 5, \"length\": 100}}");
        test::await(VirtualFileSystem::startHttpServer());
        const Reply reply = get("/file/x.txt");
        QCOMPARE(reply.status, 500);
        // An error text is allowed, but not the five bytes that do exist from offset 5 on.
        QVERIFY(reply.body.isEmpty() || !reply.body.contains("ccccc"));
    }
};

int main(int argc, char** argv) {
    // The tasks run by test::await need an application object for their event loop, so it exists
    // before both test objects.
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        // Each test object has its own scope, so the first, with its fixture, is gone before the
        // second starts a server. The results are joined by OR, so a failure in either gives a
        // non-zero exit code.
        TestLocalFileServer t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestLocalFileServerShapes t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
#include "test_local_file_server.moc"
