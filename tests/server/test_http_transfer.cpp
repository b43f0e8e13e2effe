// The transfer's body cap: however the answer's length is told (a Content-Length, a body that
// ends with the connection, chunks) and however its bytes arrive, a body over the cap is never
// handed on.
#include "test_async.h"

#include "server/http_transfer.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orvan;

namespace {

// The values go through the test's data table as plain int and are cast back in bodyCap, so the
// enum needs no registration with Qt's type system.
enum class Framing { length, close, chunked };

// Answers every request on 127.0.0.1 with one prepared answer, written in one go, then closes.
class OneAnswerServer {
public:
    OneAnswerServer(Framing framing, const QByteArray& body) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n";
        QByteArray payload = body;
        switch (framing) {
        case Framing::length:
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            break;
        case Framing::close:
            head += "Connection: close\r\n";
            break;
        case Framing::chunked: {
            head += "Transfer-Encoding: chunked\r\n";
            payload.clear();
            // A 1001-byte body fits in one chunk, announced in hex as "3e9"; a body of 2 MiB plus
            // one byte becomes 512 chunks of 4096 and a last one of a single byte.
            for (qsizetype at = 0; at < body.size(); at += 4096) {
                const QByteArray piece = body.mid(at, 4096);
                payload += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            // The zero-size chunk ends the body. Without it the client would see a cut-off
            // transfer instead of a complete one.
            payload += "0\r\n\r\n";
            break;
        }
        }
        answer_ = head + "\r\n" + payload;
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    // A request head can arrive in pieces, so the bytes are gathered until the
                    // blank line; answered_ keeps later bytes from starting a second write.
                    if (!request_.contains("\r\n\r\n") || answered_) return;
                    answered_ = true;
                    socket->write(answer_);
                    // disconnectFromHost closes only after the pending bytes are written, so a
                    // large answer still goes out whole. For Framing::close this disconnect is
                    // also what marks the end of the body.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port, which url() reads back; listening in the
        // constructor makes url() usable straight away.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/f.srt").arg(server_.serverPort())); }

private:
    QTcpServer server_;
    QByteArray answer_;
    QByteArray request_;
    bool answered_ = false;
};

} // namespace

class TestHttpTransfer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bodyCap_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("size");
        const qint64 small = 1000, large = 2 * 1024 * 1024;
        // Each pair of rows sits on the edge: with cap 1000, 1001 bytes must be refused and 1000
        // must pass.
        for (qint64 cap : {small, large}) {
            const QByteArray c = QByteArray::number(cap);
            for (auto [framing, name] :
                 {std::pair{Framing::length, "length"}, std::pair{Framing::close, "close"},
                  std::pair{Framing::chunked, "chunked"}}) {
                QTest::addRow("%s cap %s: one over", name, c.constData()) << int(framing) << cap << cap + 1;
                QTest::addRow("%s cap %s: at the cap", name, c.constData()) << int(framing) << cap << cap;
            }
        }
    }
    void bodyCap() {
        QFETCH(int, framing);
        QFETCH(qint64, cap);
        QFETCH(qint64, size);
        const QByteArray body(size, 'x');
        // The server lives in the test's own thread, so it can answer only while the wait below
        // runs the event loop.
        OneAnswerServer server(Framing(framing), body);
        QNetworkAccessManager manager;
        TransferTimeouts limits;
        // A minute for each limit leaves the body cap as the only limit these transfers should
        // meet.
        limits.connectMs = limits.sendMs = limits.receiveMs = limits.totalMs = 60000;
        limits.maxBodyBytes = cap;
        const TransferOutcome outcome = test::await(
            HttpTransfer::run(manager, QNetworkRequest(server.url()), QStringLiteral("GET"), {}, limits));
        if (size > cap) {
            QVERIFY2(!outcome.answer, "a body over the cap was handed on");
            QCOMPARE(outcome.failure, TransferFailure::tooLarge);
            QCOMPARE(outcome.description, QStringLiteral("body too large"));
        } else {
            QVERIFY2(outcome.answer, qPrintable(outcome.description));
            QCOMPARE(outcome.answer->status, 200);
            // The body is held as a JSON value; a run of "x" sent as text/plain must end up as a
            // string, whose length is then measured.
            QVERIFY(outcome.answer->body.is_string());
            QCOMPARE(qint64(outcome.answer->body.get<std::string>().size()), size);
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpTransfer)
#include "test_http_transfer.moc"
