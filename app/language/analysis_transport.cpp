#include "analysis_transport.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <coroutine>
#include <deque>
#include <functional>

namespace orvan {

namespace {

// At most this many keep-alive connections to the service, as a browser-style client keeps.
constexpr int kMaxConnections = 6;
// Header block larger than this is no answer of the service.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

struct Request {
    QString host;
    quint16 port = 0;
    QByteArray target; // path and query, sent as given
    int timeoutMs = 0;
    std::function<void(TransportReply)> done;
};

// One keep-alive connection: one request at a time, its answer read by Content-Length, chunks or
// up to the end of the connection.
class Connection : public QObject {
public:
    Connection(QString host, quint16 port, QObject* parent)
        : QObject(parent), host_(std::move(host)), port_(port) {
        socket_.setParent(this);
        timer_.setParent(this);
        timer_.setSingleShot(true);
        QObject::connect(&socket_, &QTcpSocket::readyRead, this, [this] { onData(); });
        // Small requests, one at a time per connection: none waits for a full segment.
        QObject::connect(&socket_, &QTcpSocket::connected, this,
                         [this] { socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, this,
                         [this] { onClosed(QStringLiteral("连接被关闭")); });
        QObject::connect(&socket_, &QTcpSocket::errorOccurred, this,
                         [this](QAbstractSocket::SocketError error) {
                             if (error == QAbstractSocket::RemoteHostClosedError)
                                 return onClosed(QStringLiteral("连接被关闭"));
                             onClosed(socket_.errorString());
                         });
        QObject::connect(&timer_, &QTimer::timeout, this,
                         [this] { fail(QStringLiteral("请求超时"), false); });
    }

    std::function<void(Connection*)> onIdle; // the answer is in and the connection can be reused
    std::function<void(Connection*)> onGone; // the connection is closed; it deletes itself after
    std::function<void(Request)> onRetry;    // a reused connection was closed before answering

    bool matches(const QString& host, quint16 port) const { return host == host_ && port == port_; }
    bool busy() const { return bool(current_.done); }

    void send(Request request) {
        current_ = std::move(request);
        reused_ = used_;
        used_ = true;
        gotBytes_ = false;
        headerDone_ = false;
        buffer_.clear();
        chunkBody_.clear();
        chunkPos_ = 0;
        if (socket_.state() == QAbstractSocket::UnconnectedState) socket_.connectToHost(host_, port_);
        // Written once connected when the socket is still connecting.
        socket_.write("GET " + current_.target + " HTTP/1.1\r\nHost: " + host_.toLatin1() + ':' +
                      QByteArray::number(port_) + "\r\n\r\n");
        // Out now rather than on the thread's next turn: the service waits for nothing else.
        if (socket_.state() == QAbstractSocket::ConnectedState) socket_.flush();
        timer_.start(current_.timeoutMs);
    }

    // Drops the request without answering anyone.
    void drop() {
        current_.done = nullptr;
        close();
    }

private:
    void finish(TransportReply reply, bool keep) {
        timer_.stop();
        auto done = std::move(current_.done);
        current_.done = nullptr;
        if (!keep) close();
        // The next queued request goes out before the answer is handed over: handing it over
        // wakes the caller's thread, and the service would wait for that first.
        if (keep && onIdle) onIdle(this);
        if (done) done(std::move(reply));
    }
    void fail(const QString& why, bool mayRetry = true) {
        if (!busy()) return close();
        if (mayRetry && reused_ && !gotBytes_ && onRetry) {
            // A kept connection the service had already closed: the request goes on a fresh one.
            Request again = std::move(current_);
            current_.done = nullptr;
            close();
            onRetry(std::move(again));
            return;
        }
        TransportReply reply;
        reply.error = why;
        finish(std::move(reply), false);
    }
    void close() {
        if (closed_) return;
        closed_ = true;
        timer_.stop();
        socket_.disconnect(this);
        socket_.abort();
        if (onGone) onGone(this);
        deleteLater();
    }
    void onClosed(const QString& why) {
        if (closed_) return;
        if (socket_.bytesAvailable() > 0) {
            onData();
            if (closed_ || !busy()) return;
        }
        if (busy() && untilClose_ && headerDone_) return completeUntilClose();
        fail(why);
    }
    void completeUntilClose() {
        TransportReply reply = replyOf(buffer_);
        finish(std::move(reply), false);
    }

    TransportReply replyOf(QByteArray body) const {
        TransportReply reply;
        reply.status = status_;
        if (status_ == 200) {
            reply.body = std::move(body);
            reply.contentType = contentType_;
        }
        return reply;
    }

    void onData() {
        buffer_ += socket_.readAll();
        if (!busy()) return close(); // nothing was asked: not a conversation we can follow
        gotBytes_ = true;
        timer_.start(current_.timeoutMs);
        if (!headerDone_ && !readHeader()) return;
        if (untilClose_) return; // completed when the service closes the connection
        if (chunked_) return readChunks();
        if (buffer_.size() < contentLength_) return;
        TransportReply reply = replyOf(buffer_.left(contentLength_));
        const bool keep = keepAlive_ && buffer_.size() == contentLength_;
        headerDone_ = false;
        finish(std::move(reply), keep);
    }

    // Reads the status line and headers; false while they are incomplete or on a malformed one.
    bool readHeader() {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer_.size() > kMaxHeaderBytes) fail(QStringLiteral("应答头过长"));
            return false;
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        buffer_.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        status_ =
            statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1.") ? statusLine[1].toInt(&ok) : 0;
        if (!ok || status_ < 100) {
            fail(QStringLiteral("应答格式错误"));
            return false;
        }
        contentType_.clear();
        contentLength_ = -1;
        chunked_ = false;
        keepAlive_ = statusLine[0] == "HTTP/1.1";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length")
                contentLength_ = value.toLongLong(&ok), contentLength_ = ok ? contentLength_ : -1;
            else if (name == "content-type")
                contentType_ = QString::fromLatin1(value);
            else if (name == "transfer-encoding")
                chunked_ = value.toLower().contains("chunked");
            else if (name == "connection")
                keepAlive_ =
                    !value.toLower().contains("close") && (keepAlive_ || value.toLower() == "keep-alive");
        }
        if (status_ < 200 || status_ == 204 || status_ == 304) contentLength_ = 0;
        untilClose_ = !chunked_ && contentLength_ < 0;
        if (untilClose_) keepAlive_ = false;
        headerDone_ = true;
        return true;
    }

    void readChunks() {
        for (;;) {
            const qsizetype lineEnd = buffer_.indexOf("\r\n", chunkPos_);
            if (lineEnd < 0) return;
            bool ok = false;
            const qint64 size =
                buffer_.mid(chunkPos_, lineEnd - chunkPos_).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) return fail(QStringLiteral("应答格式错误"));
            if (size == 0) {
                const qsizetype trailerEnd = buffer_.indexOf("\r\n\r\n", lineEnd);
                const bool bare = buffer_.mid(lineEnd, 4) == "\r\n\r\n";
                if (!bare && trailerEnd < 0) return;
                TransportReply reply = replyOf(chunkBody_);
                chunkBody_.clear();
                buffer_.clear();
                chunkPos_ = 0;
                headerDone_ = false;
                return finish(std::move(reply), keepAlive_);
            }
            if (buffer_.size() < lineEnd + 2 + size + 2) return;
            chunkBody_ += buffer_.mid(lineEnd + 2, size);
            chunkPos_ = lineEnd + 2 + size + 2;
        }
    }

    QString host_;
    quint16 port_;
    QTcpSocket socket_;
    QTimer timer_;
    Request current_;
    QByteArray buffer_;
    QByteArray chunkBody_;
    qsizetype chunkPos_ = 0;
    int status_ = 0;
    QString contentType_;
    qint64 contentLength_ = -1;
    bool headerDone_ = false;
    bool chunked_ = false;
    bool untilClose_ = false;
    bool keepAlive_ = true;
    bool used_ = false;
    bool reused_ = false;
    bool gotBytes_ = false;
    bool closed_ = false;
};

} // namespace

// Lives on the transport's thread: a first-in, first-out queue of requests over at most six
// keep-alive connections.
class TransportWorker : public QObject {
public:
    void submit(Request request) {
        queue_.push_back(std::move(request));
        pump();
    }
    void dropAll() {
        queue_.clear();
        const QList<Connection*> all = connections_;
        for (Connection* c : all)
            c->drop();
    }

private:
    void pump() {
        while (!queue_.empty()) {
            Request& next = queue_.front();
            Connection* chosen = nullptr;
            for (Connection* c : connections_)
                if (!c->busy() && c->matches(next.host, next.port)) {
                    chosen = c;
                    break;
                }
            if (!chosen && connections_.size() >= kMaxConnections) {
                // An idle connection to another address makes room.
                Connection* spare = nullptr;
                for (Connection* c : connections_)
                    if (!c->busy()) {
                        spare = c;
                        break;
                    }
                if (!spare) return;
                spare->drop(); // leaves the list at once
            }
            if (!chosen) chosen = open(next.host, next.port);
            Request request = std::move(queue_.front());
            queue_.pop_front();
            chosen->send(std::move(request));
        }
    }
    Connection* open(const QString& host, quint16 port) {
        auto* c = new Connection(host, port, this);
        c->onIdle = [this](Connection*) { pump(); };
        c->onGone = [this](Connection* gone) {
            connections_.removeOne(gone);
            QMetaObject::invokeMethod(
                this, [this] { pump(); }, Qt::QueuedConnection);
        };
        c->onRetry = [this](Request request) { queue_.push_front(std::move(request)); };
        connections_ << c;
        return c;
    }

    std::deque<Request> queue_;
    QList<Connection*> connections_;
};

AnalysisTransport::AnalysisTransport() : thread_(std::make_unique<QThread>()), worker_(new TransportWorker) {
    thread_->setObjectName(QStringLiteral("analysis-network"));
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

AnalysisTransport::~AnalysisTransport() {
    // Requests still out or queued are dropped on the worker's thread without reaching anyone.
    auto* worker = static_cast<TransportWorker*>(worker_);
    QMetaObject::invokeMethod(
        worker, [worker] { worker->dropAll(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

AnalysisTransport::Pending::Pending(QObject* worker, QByteArray url, int timeoutMs)
    : worker_(worker), url_(std::move(url)), timeoutMs_(timeoutMs), home_(std::make_unique<QObject>()) {}

AnalysisTransport::Pending::~Pending() = default;

void AnalysisTransport::Pending::send(std::coroutine_handle<> caller) {
    const QUrl parsed = QUrl::fromEncoded(url_, QUrl::StrictMode);
    const qsizetype authorityEnd = url_.indexOf('/', url_.indexOf("//") + 2);
    Request request;
    request.host = parsed.host();
    request.port = quint16(parsed.port(80));
    request.target = authorityEnd < 0 ? QByteArray("/") : url_.mid(authorityEnd);
    request.timeoutMs = timeoutMs_;
    QObject* home = home_.get();
    request.done = [this, home, caller](TransportReply reply) {
        result_ = std::move(reply);
        // Queued to the awaiting thread: the result written here is visible there.
        QMetaObject::invokeMethod(
            home, [caller] { caller.resume(); }, Qt::QueuedConnection);
    };
    auto* worker = static_cast<TransportWorker*>(worker_);
    QMetaObject::invokeMethod(
        worker, [worker, request = std::move(request)]() mutable { worker->submit(std::move(request)); });
}

AnalysisTransport::Pending AnalysisTransport::get(QByteArray encodedUrl, int transferTimeoutMs) {
    return Pending(worker_, std::move(encodedUrl), transferTimeoutMs);
}

} // namespace orvan
