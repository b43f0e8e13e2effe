// Package download, safe unzipping and the processor query.
#include "hostile_server.h"
#include "stand_in_server.h"
#include "test_async.h"
#include "test_zip.h"

#include "core/base/network_access.h"
#include "language/package_transfer.h"
#include "store/package_helper.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace orvan;
using orvan::test::makeZip;

namespace {

// Returns the path it was given, so a call can stand inside another expression. The file is closed
// by QFile's destructor, which puts the bytes on disk before the caller uses the path.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
    f.write(bytes);
    return path;
}

// Lists folders as well as files, hidden ones too, so a stray or temporary entry shows up in a
// comparison. A root that doesn't exist gives an empty list.
QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to be comparable with a literal one.
    out.sort();
    return out;
}

// A listening socket on a free loopback port.
int listenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the port, and binding to port 0 makes the system choose a free one.
    // getsockname then writes the chosen port back into this same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        qFatal("cannot listen");
    *port = ntohs(address.sin_port);
    // The caller owns the descriptor and has to close it; both server classes do so in their
    // destructors.
    return fd;
}

// The next connection, with its request head read; -1 when the listener was closed.
int acceptRequest(int listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return fd;
    std::string head;
    char c;
    // Reads one byte at a time so that nothing after the blank line is consumed. The loop also
    // ends when the client closes or recv fails, so the descriptor can come back with an
    // incomplete head.
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
        head += c;
    return fd;
}

// Answers one request with a Content-Length of `announced` but sends only `sent` bytes of body
// before it closes the connection.
class CutOffServer {
public:
    // The port is known before the thread starts, so url() is valid as soon as the constructor
    // returns. A client that connects before accept is reached waits in the listen queue.
    CutOffServer(qint64 announced, qint64 sent) {
        listenFd_ = listenOnLoopback(&port_);
        thread_ = std::thread([this, announced, sent] {
            const int fd = acceptRequest(listenFd_);
            if (fd < 0) return;
            // With announced = 100000 and sent = 1000 the head promises 100000 bytes, but only
            // 1000 'z' follow, leaving the client 99000 short when the connection closes.
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                std::to_string(announced) + "\r\n\r\n" + std::string(size_t(sent), 'z');
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        });
    }
    // Shutting the listener down wakes a thread still blocked in accept, which then returns -1 and
    // ends the thread. Without that, join would wait for ever in a test whose client never
    // connected.
    ~CutOffServer() {
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
        thread_.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/pack.zip").arg(port_); }

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Answers one request with a body of `size` bytes, sent as fast as the client takes them, and
// counts the bytes the client's side has taken off the connection so far.
class FloodServer {
public:
    explicit FloodServer(qint64 size) {
        listenFd_ = listenOnLoopback(&port_);
        thread_ = std::thread([this, size] {
            const int fd = acceptRequest(listenFd_);
            if (fd < 0) return;
            // Set once the request head has been read and before any byte of the answer, so a test
            // can wait for the transfer to be under way.
            requested_ = true;
            const std::string top = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                                    std::to_string(size) + "\r\nConnection: close\r\n\r\n";
            ::send(fd, top.data(), top.size(), MSG_NOSIGNAL);
            // One 64 KiB block is sent again and again, so a body of many megabytes needs no
            // memory of that size here.
            const std::string piece(1 << 16, 'z');
            qint64 left = size;
            while (left > 0) {
                // The socket blocks, so send returns only when the system has accepted bytes. Once
                // the client stops reading and the socket buffers are full, this call waits and
                // the count stands still. Bytes resting in those buffers are already counted.
                const ssize_t n = ::send(fd, piece.data(),
                                         size_t(std::min<qint64>(left, qint64(piece.size()))), MSG_NOSIGNAL);
                // A client that has gone away ends the loop. MSG_NOSIGNAL turns that case into an
                // error return; otherwise SIGPIPE would end the whole test process.
                if (n <= 0) break;
                left -= n;
                sent_ += n;
            }
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        });
    }
    ~FloodServer() {
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
        // Waits for a body still being sent as well, which ends when the client has taken the rest
        // or dropped the connection.
        thread_.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/pack.zip").arg(port_); }
    bool requested() const { return requested_; }
    qint64 sent() const { return sent_; }

private:
    int listenFd_ = -1;
    int port_ = 0;
    // Both values are written by the server thread and read by the test thread, hence atomic.
    std::atomic<bool> requested_{false};
    std::atomic<qint64> sent_{0};
    std::thread thread_;
};

// The bytes the server has sent once it has sent nothing more for a second (at most a minute).
qint64 sentWhenStalled(const FloodServer& server) {
    QDeadlineTimer deadline(60000);
    // No real count is -1, so the first reading, even 0, counts as a change and restarts the
    // clock.
    qint64 last = -1;
    QElapsedTimer still;
    still.start();
    while (!deadline.hasExpired()) {
        const qint64 now = server.sent();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= 1000) {
            // Example: readings of 5 MB, 9 MB and then 9 MB for a full second end the loop with 9
            // MB. If the count is still moving at the deadline, the latest reading is returned.
            break;
        }
        // A plain sleep runs no event loop. That is what keeps the calling thread from taking
        // anything off the reply while the count is watched.
        QThread::msleep(20);
    }
    return last;
}

// A download through one of the two streaming downloads (started at once).
QCoro::Task<bool> downloadVia(bool packageTransfer, QVariantMap args) {
    // The map is taken by value, so the coroutine's frame owns the arguments while it is
    // suspended, even if the caller's temporary is gone.
    if (!packageTransfer) co_return co_await Download::downloadZipFileIsolate(args);
    const int status = co_await PackageTransfer::download(args.value(QStringLiteral("url")).toString(),
                                                          args.value(QStringLiteral("savePath")).toString());
    // The two downloads report differently, one with a bool and one with an HTTP status; only 200
    // counts as success here.
    co_return status == 200;
}

// Blocks until the extraction has ended and passes its result on. An absent archive gives false,
// while one that can't be read as a zip throws, and missingOrBrokenArchives relies on that
// difference.
bool unzip(const QString& zipPath, const QString& out) {
    const QVariantMap args{{QStringLiteral("zipFilePath"), zipPath}, {QStringLiteral("outputDir"), out}};
    return test::await(Zip::unzipFileIsolate(args));
}

} // namespace

// Qt Test runs each private slot here as a test. A slot whose name ends in _data fills a table
// instead, and the test of the same name runs once per row, reading it with QFETCH. Tests make
// their own servers and temporary folders; the processor answer and the thread's network manager
// are state that outlives a single test.
class TestPackageHelper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void downloads() {
        test::StandInServer server;
        server.route("GET", "/pack.zip",
                     test::ScriptedResponse{200, "zipbytes", "application/zip", {}, 0, false});
        server.route("GET", "/gone.zip", test::ScriptedResponse{404, "nope", "text/plain", {}, 0, false});
        QTemporaryDir dir;
        const QString base = QString::fromStdString(server.baseUrl());
        // Neither a nor b exists yet, so the download has to create the folders on the way to its
        // target.
        const QString save = dir.filePath(QStringLiteral("a/b/pack.zip"));
        QVERIFY(test::await(
            Download::downloadZipFileIsolate({{QStringLiteral("url"), base + QStringLiteral("/pack.zip")},
                                              {QStringLiteral("savePath"), save}})));
        QFile saved(save);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("zipbytes"));
        const QString missing = dir.filePath(QStringLiteral("gone.zip"));
        // An HTTP error status is an ordinary false, unlike the refused connection below, which
        // throws. Callers have to handle both.
        QVERIFY(!test::await(
            Download::downloadZipFileIsolate({{QStringLiteral("url"), base + QStringLiteral("/gone.zip")},
                                              {QStringLiteral("savePath"), missing}})));
        // The 404 answer has a body, "nope", which must not end up at the save path.
        QVERIFY(!QFile::exists(missing));
        // Nothing listens on this port, so the connection fails before any HTTP answer exists.
        const QString refused =
            QStringLiteral("http://127.0.0.1:%1/x.zip").arg(test::StandInServer::unusedPort());
        QVERIFY_THROWS_EXCEPTION(
            std::exception, test::await(Download::downloadZipFileIsolate(
                                {{QStringLiteral("url"), refused}, {QStringLiteral("savePath"), missing}})));
    }

    // A download's body is held in memory only up to a bound: while the receiving thread is busy
    // and takes nothing, the transfer waits instead of reading the whole body into memory.
    void aDownloadNobodyTakesHoldsBackTheTransfer_data() {
        QTest::addColumn<bool>("packageTransfer");
        QTest::newRow("download into a file") << false;
        QTest::newRow("package transfer") << true;
    }
    void aDownloadNobodyTakesHoldsBackTheTransfer() {
        QFETCH(bool, packageTransfer);
        // 96 << 20 is 100,663,296 bytes, far more than the bound checked below, so a transfer that
        // reads without limit can't stay under it by accident.
        constexpr qint64 kBody = 96 << 20;
        FloodServer server(kBody);
        QTemporaryDir dir;
        const QString save = dir.filePath(QStringLiteral("pack.zip"));
        QCoro::Task<bool> download = downloadVia(
            packageTransfer, {{QStringLiteral("url"), server.url()}, {QStringLiteral("savePath"), save}});
        // This wait runs the event loop, which the transfer needs to get its request out. It has
        // to come before the blocking wait, or the server might never be asked.
        QTRY_VERIFY_WITH_TIMEOUT(server.requested(), 30000);
        // This thread now takes nothing off the reply.
        const qint64 held = sentWhenStalled(server);
        // The limit is half the body, 50,331,648 bytes. That leaves ample room for socket and
        // reply buffers and is still clearly different from the whole body.
        QVERIFY2(held < 48 << 20, qPrintable(QStringLiteral("%1 bytes taken off the connection").arg(held)));
        // Waiting on the task runs the event loop again, so the held-back rest flows. The size
        // check then shows that the pause lost nothing.
        QVERIFY(test::await(std::move(download)));
        QCOMPARE(QFileInfo(save).size(), kBody);
    }

    // A server that stops sending does not hold a download for ever: no progress for the stall
    // time ends it, and no file is left.
    void aStalledDownloadEnds() {
        test::HostileServer server;
        server.route("/pack.zip", test::HostileAnswer::stalling());
        QTemporaryDir dir;
        const QString save = dir.filePath(QStringLiteral("pack.zip"));
        // Shared with the download, which may outlive a failing test.
        struct Outcome {
            bool done = false, failed = false;
        };
        const auto outcome = std::make_shared<Outcome>();
        // The lambda captures nothing on purpose: parameters are copied into the coroutine's
        // frame, whereas captures would stay in the lambda object, which is gone once this
        // function returns.
        auto download = [](QVariantMap args, std::shared_ptr<Outcome> outcome) -> QCoro::Task<void> {
            try {
                co_await Download::downloadZipFileIsolate(args);
            } catch (const std::exception&) {
                outcome->failed = true;
            }
            // Set last and on both paths, so whoever sees done can rely on failed being settled.
            outcome->done = true;
        };
        QCoro::Task<void> running = download(
            {{QStringLiteral("url"), QString::fromStdString(server.baseUrl()) + QStringLiteral("/pack.zip")},
             {QStringLiteral("savePath"), save},
             {QStringLiteral("stallTimeoutMs"), 300}},
            outcome);
        // The stall time is 300 ms, so the 30 s here is only a bound for slow machines, not the
        // expected duration.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 30000);
        QVERIFY(outcome->failed);
        QVERIFY(!QFile::exists(save));
        // Ending the task isn't enough: the client must also drop its connection. The server
        // notices that a little later, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(server.abandoned("/pack.zip"), 1, 10000);
    }

    // The program's end releases the user-interface thread's network manager while a transfer
    // may still be away (the word-couplet check at start, on a slow network). The transfer then
    // ends with an error at once instead of staying suspended for ever, its frames and timers
    // lost with nobody to resume them; a download leaves no file.
    void aTransferEndsWithItsNetworkManager_data() {
        QTest::addColumn<bool>("probe");
        QTest::newRow("probe") << true;
        QTest::newRow("download") << false;
    }
    void aTransferEndsWithItsNetworkManager() {
        QFETCH(bool, probe);
        test::HostileServer server;
        // The request arrives and is held unanswered until the test lets it go.
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        auto letGo = std::make_shared<std::atomic<bool>>(false);
        auto answer = test::HostileAnswer::exactly(200, "application/zip", "zipbytes");
        // The handler sleeps until letGo is set, so it has to run on a thread other than the
        // test's. The flags are atomic for that reason, and the 60 s bound ends the wait even if
        // nobody sets letGo.
        answer.onRequest = [arrived, letGo] {
            arrived->store(true);
            const QDeadlineTimer bound(60000);
            while (!letGo->load() && !bound.hasExpired())
                QThread::msleep(5);
        };
        server.route("/pack.zip", answer);
        // Declared after the server, so it is destroyed first: the handler is let go before the
        // server shuts down, also when a failed check returns early.
        auto release = qScopeGuard([letGo] { letGo->store(true); });
        QTemporaryDir dir;
        const QString save = dir.filePath(QStringLiteral("pack.zip"));
        struct Outcome {
            bool done = false, failed = false;
        };
        const auto outcome = std::make_shared<Outcome>();
        auto transfer = [](bool probe, QString url, QString save,
                           std::shared_ptr<Outcome> outcome) -> QCoro::Task<void> {
            try {
                if (probe)
                    co_await PackageTransfer::probe(url);
                else
                    co_await PackageTransfer::download(url, save);
            } catch (const std::exception&) {
                outcome->failed = true;
            }
            outcome->done = true;
        };
        QCoro::Task<void> running = transfer(
            probe, QString::fromStdString(server.baseUrl()) + QStringLiteral("/pack.zip"), save, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(arrived->load(), 30000);
        // The transfer must still be suspended at this point, otherwise its end couldn't be put
        // down to the release below.
        QVERIFY(!outcome->done);
        // Later tests download from this same thread, so they count on the network manager being
        // available again after a release.
        NetworkAccess::releaseForThisThread();
        // A plain check, not a waiting one: no event loop runs between the release and this line,
        // so the coroutine must have been resumed and finished inside the release call.
        QVERIFY(outcome->done);
        QVERIFY(outcome->failed);
        // The whole folder is listed, hidden files included, so a partial file under another name
        // would be found too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void aCutOffDownloadFailsAndLeavesNoFile() {
        QTemporaryDir dir;
        const QString save = dir.filePath(QStringLiteral("pack.zip"));
        {
            // The inner block ends the server, and joins its thread, before the folder is
            // examined.
            CutOffServer server(100000, 1000);
            QVERIFY_THROWS_EXCEPTION(std::exception, test::await(Download::downloadZipFileIsolate(
                                                         {{QStringLiteral("url"), server.url()},
                                                          {QStringLiteral("savePath"), save}})));
        }
        QVERIFY(!QFile::exists(save));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // A file from an earlier, complete download is kept as it was.
        QFile earlier(save);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        // Closing flushes the text to disk before the next download starts, and lets the same
        // QFile be opened again for reading below.
        earlier.close();
        {
            // Ten of 5000 bytes arrive for a path that already holds a file. The old content
            // survives only if the target isn't truncated or replaced before the body is complete.
            CutOffServer server(5000, 10);
            QVERIFY_THROWS_EXCEPTION(std::exception, test::await(Download::downloadZipFileIsolate(
                                                         {{QStringLiteral("url"), server.url()},
                                                          {QStringLiteral("savePath"), save}})));
        }
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    }

    void unzipsFoldersAndFiles() {
        QTemporaryDir dir;
        // The name ending in a slash is a folder entry without content. The expected list
        // therefore has "words" itself beside the two files.
        const QString zip = writeFile(dir.filePath(QStringLiteral("p.zip")),
                                      makeZip({{"words/", {}}, {"words/a.json", "[1]"}, {"b.txt", "bee"}}));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(unzip(zip, out));
        QCOMPARE(filesUnder(out), (QStringList{"b.txt", "words", "words/a.json"}));
        QFile a(out + QStringLiteral("/words/a.json"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("[1]"));
    }

    void refusesNamesLeavingTheFolder_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("parent steps") << QByteArray("../evil.txt");
        // Goes one level down and two up, so it ends outside although it doesn't begin with a
        // parent step.
        QTest::newRow("inner parent steps") << QByteArray("a/../../evil.txt");
        // On Unix a backslash is an ordinary character in a file name, so these forms are refused
        // only if the name check treats it as a separator itself.
        QTest::newRow("backslash parent steps") << QByteArray("..\\evil.txt");
        QTest::newRow("absolute") << QByteArray("/tmp/evil.txt");
        QTest::newRow("drive") << QByteArray("C:/evil.txt");
        QTest::newRow("backslash absolute") << QByteArray("\\evil.txt");
    }
    void refusesNamesLeavingTheFolder() {
        QFETCH(QByteArray, name);
        // The rule is checked directly first, then through a real extraction, so both the check
        // and its use are covered.
        QVERIFY(!Zip::isSafeEntryName(QString::fromUtf8(name)));
        QTemporaryDir dir;
        const QString zip =
            writeFile(dir.filePath(QStringLiteral("p.zip")), makeZip({{name, "evil"}, {"good.txt", "ok"}}));
        // The target lies two levels deep so that an escape stays visible: "../evil.txt" would
        // land in deep/evil.txt, which the listing of the whole temporary folder would show.
        const QString out = dir.filePath(QStringLiteral("deep/out"));
        // A refused name is skipped rather than failing the archive: the result is still true and
        // good.txt is extracted.
        QVERIFY(unzip(zip, out));
        QCOMPARE(filesUnder(dir.path()), (QStringList{"deep", "deep/out", "deep/out/good.txt", "p.zip"}));
        // Only the row with the absolute name can fail here; for the others the second half is
        // true whatever lies in /tmp.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/evil.txt")) || name != "/tmp/evil.txt");
    }

    void aBrokenEntryDoesNotStopTheOthers() {
        QTemporaryDir dir;
        QByteArray zipBytes = makeZip({{"a.txt", QByteArray("hello ").repeated(2000)}, {"b.txt", "bee"}});
        // The first local header is at 0: its data follows the 30-byte header, the name and the extra field.
        const int nameLength = uchar(zipBytes[26]) | uchar(zipBytes[27]) << 8;
        const int extraLength = uchar(zipBytes[28]) | uchar(zipBytes[29]) << 8;
        const int data = 30 + nameLength + extraLength;
        // Inverts ten bytes of the first entry's data. With a name of 5 and no extra field, data
        // is 35 and bytes 37 to 46 change; the headers and the second entry stay intact.
        for (int i = data + 2; i < data + 12; ++i)
            zipBytes[i] = char(~zipBytes[i]);
        const QString zip = writeFile(dir.filePath(QStringLiteral("p.zip")), zipBytes);
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(unzip(zip, out));
        // The damaged entry must leave nothing behind, not even the part written before the error
        // was found.
        QCOMPARE(filesUnder(out), QStringList{"b.txt"});
    }

    void missingOrBrokenArchives() {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(!unzip(dir.filePath(QStringLiteral("none.zip")), out));
        // An absent archive must not even create the output folder.
        QVERIFY(!QFile::exists(out));
        const QString junk = writeFile(dir.filePath(QStringLiteral("junk.zip")), "not a zip at all");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, unzip(junk, out));
    }

    void processor_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // The C++ literal holds a backslash and an n, which the printf program turns into a line
        // break. The expected value is thus reached only if the output is trimmed before it is
        // compared.
        QTest::newRow("x86_64 with line break")
            << "printf" << QStringList{"x86_64\\n"} << "SystemArchitecture.x86_64";
        QTest::newRow("arm64") << "printf" << QStringList{"arm64"} << "SystemArchitecture.arm64";
        QTest::newRow("aarch64") << "printf" << QStringList{"aarch64"} << "SystemArchitecture.arm64";
        QTest::newRow("other machine") << "printf" << QStringList{"riscv64"} << "SystemArchitecture.unknown";
        // Covers a command that starts but exits with 3 and writes only to its error output; the
        // next row covers one that can't be started. Both give unknown, not an exception.
        QTest::newRow("failing command")
            << "sh" << QStringList{"-c", "echo bad >&2; exit 3"} << "SystemArchitecture.unknown";
        QTest::newRow("cannot run") << "/nonexistent/uname" << QStringList{"-m"}
                                    << "SystemArchitecture.unknown";
    }
    void processor() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        // The answer outlives a test row, so without the reset each later row would see the result
        // of the first one.
        SystemArchitectureHelper::resetForTest();
        SystemArchitectureHelper::setCommandForTest(program, arguments);
        QCOMPARE(toString(test::await(SystemArchitectureHelper::getSystemArchitecture())), expected);
        // The answer is kept for the process, whatever the command would say now.
        SystemArchitectureHelper::setCommandForTest(QStringLiteral("printf"), {QStringLiteral("x86_64")});
        // The replacement command would print x86_64, so a row expecting arm64 or unknown passes
        // only if the first answer was kept, unknown included.
        QCOMPARE(toString(test::await(SystemArchitectureHelper::getSystemArchitecture())), expected);
        QCOMPARE(test::await(SystemArchitectureHelper::isX86Architecture()),
                 expected.endsWith(QLatin1String("x86_64")));
    }
};

// Supplies main with an application object, which the event loop behind the waiting checks needs.
// The moc output is included after the class because a Q_OBJECT class defined in a .cpp file must
// be visible to it.
QTEST_MAIN(TestPackageHelper)
#include "test_package_helper.moc"
