#include "analysis_transport.h"

#include "core/base/thread_scheduling.h"

#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvan {

namespace {

// At most this many keep-alive connections to the service, as a browser-style client keeps.
constexpr int kMaxConnections = 6;
// Header block larger than this is no answer of the service.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

using TransportTime = std::chrono::steady_clock;

struct Request {
    QString host;
    quint16 port = 0;
    QByteArray target; // path and query, sent as given
    int timeoutMs = 0;
    std::function<void(TransportReply)> done;
};

// One keep-alive connection: one request at a time, its answer read by Content-Length, chunks or
// up to the end of the connection.
struct TransportConnection {
    QString host;
    quint16 port = 0;
    int fd = -1;
    bool connecting = false;
    bool wantsWrite = false; // registered for writability
    QByteArray out;          // request bytes not written yet
    Request current;
    TransportTime::time_point deadline;
    QByteArray buffer;
    QByteArray chunkBody;
    qsizetype chunkPos = 0;
    int status = 0;
    QString contentType;
    QByteArray contentTypeBytes; // as the last answer gave it
    QByteArray requestTail;      // the request line's version and the Host header
    qint64 contentLength = -1;
    bool headerDone = false;
    bool chunked = false;
    bool untilClose = false;
    bool keepAlive = true;
    bool used = false;
    bool reused = false;
    bool gotBytes = false;
    bool closed = false;

    bool matches(const QString& h, quint16 p) const { return h == host && p == port; }
    bool busy() const { return bool(current.done); }
};

} // namespace

// Runs the network thread: a first-in, first-out queue of requests over at most six keep-alive
// connections, the non-blocking sockets and the requests' time-outs waited on with one epoll
// set. Requests come in from any thread through a locked list and one wake-up descriptor.
class TransportWorker {
public:
    TransportWorker() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = nullptr; // the wake-up descriptor
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event);
        thread_ = std::thread([this] { run(); });
    }
    // Ends the thread; requests still out or queued are dropped without reaching anyone.
    ~TransportWorker() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        signal();
        thread_.join();
        ::close(wakeFd_);
        ::close(epoll_);
    }
    TransportWorker(const TransportWorker&) = delete;
    TransportWorker& operator=(const TransportWorker&) = delete;

    void submit(Request request) {
        std::vector<Request> one;
        one.push_back(std::move(request));
        submit(std::move(one));
    }
    void submit(std::vector<Request> requests) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            for (Request& request : requests)
                incoming_.push_back(std::move(request));
            wake = !woken_;
            woken_ = true;
        }
        if (wake) signal();
    }

private:
    void signal() {
        const quint64 one = 1;
        while (::write(wakeFd_, &one, sizeof(one)) < 0 && errno == EINTR) {
        }
    }

    void run() {
        // Named as the thread lists show it (cut to 15 characters there).
        ::prctl(PR_SET_NAME, "analysis-network");
        // The service waits on this thread for its next requests, and the thread runs a few
        // microseconds each time an answer wakes it. Woken on a processor where one of the
        // program's long-running threads (the database worker, the answers' decoding) was in the
        // middle of its slice, it waited for that slice, up to 4 ms, while the service ran out of
        // requests.
        askShortTimeSlice();
        epoll_event events[16];
        for (;;) {
            const int ready = ::epoll_wait(epoll_, events, 16, waitMs());
            for (int e = 0; e < ready; ++e) {
                auto* c = static_cast<TransportConnection*>(events[e].data.ptr);
                if (!c) {
                    quint64 count = 0;
                    while (::read(wakeFd_, &count, sizeof(count)) < 0 && errno == EINTR) {
                    }
                    continue;
                }
                if (!c->closed) onEvent(c, events[e].events);
            }
            expire();
            std::vector<Request> incoming;
            bool stopping = false;
            {
                const std::lock_guard lock(mutex_);
                incoming.swap(incoming_);
                woken_ = false;
                stopping = stopping_;
            }
            if (stopping) {
                dropAll();
                return;
            }
            for (Request& request : incoming)
                queue_.push_back(std::move(request));
            pump();
            sweep();
        }
    }

    // Milliseconds until the nearest time-out of a request that is out; -1 when none is.
    int waitMs() const {
        bool any = false;
        TransportTime::time_point nearest;
        for (const auto& c : connections_)
            if (!c->closed && c->busy() && (!any || c->deadline < nearest)) {
                nearest = c->deadline;
                any = true;
            }
        if (!any) return -1;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(nearest - TransportTime::now()).count();
        return int(std::clamp<qint64>(left, 0, 60 * 60 * 1000));
    }
    void expire() {
        const TransportTime::time_point now = TransportTime::now();
        for (size_t i = 0; i < connections_.size(); ++i) {
            TransportConnection* c = connections_[i].get();
            if (!c->closed && c->busy() && c->deadline <= now) fail(c, QStringLiteral("请求超时"), false);
        }
    }
    void dropAll() {
        queue_.clear();
        for (auto& c : connections_) {
            c->current.done = nullptr;
            close(c.get());
        }
        connections_.clear();
    }
    // Closed connections leave the list once no call on the stack refers to them.
    void sweep() {
        std::erase_if(connections_, [](const std::unique_ptr<TransportConnection>& c) { return c->closed; });
    }

    void pump() {
        while (!queue_.empty()) {
            Request& next = queue_.front();
            TransportConnection* chosen = nullptr;
            int open = 0;
            for (const auto& c : connections_) {
                if (c->closed) continue;
                ++open;
                if (!chosen && !c->busy() && c->matches(next.host, next.port)) chosen = c.get();
            }
            if (!chosen && open >= kMaxConnections) {
                // An idle connection to another address makes room.
                TransportConnection* spare = nullptr;
                for (const auto& c : connections_)
                    if (!c->closed && !c->busy()) {
                        spare = c.get();
                        break;
                    }
                if (!spare) return;
                close(spare);
            }
            Request request = std::move(queue_.front());
            queue_.pop_front();
            if (!chosen) {
                connections_.push_back(std::make_unique<TransportConnection>());
                chosen = connections_.back().get();
                chosen->host = request.host;
                chosen->port = request.port;
            }
            send(chosen, std::move(request));
        }
    }

    // The address of a host and port, looked up once.
    bool addressOf(const QString& host, quint16 port, sockaddr_storage* address, socklen_t* length) {
        const auto key = std::make_pair(host, port);
        auto it = addresses_.find(key);
        if (it == addresses_.end()) {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const QByteArray service = QByteArray::number(port);
            if (::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found) != 0 || !found)
                return false;
            Resolved resolved;
            std::memcpy(&resolved.address, found->ai_addr, found->ai_addrlen);
            resolved.length = found->ai_addrlen;
            ::freeaddrinfo(found);
            it = addresses_.emplace(key, resolved).first;
        }
        *address = it->second.address;
        *length = it->second.length;
        return true;
    }

    void watch(TransportConnection* c, bool writable) {
        epoll_event event{};
        event.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
        event.data.ptr = c;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c->fd, &event);
        c->wantsWrite = writable;
    }

    void send(TransportConnection* c, Request request) {
        c->current = std::move(request);
        c->reused = c->used;
        c->used = true;
        c->gotBytes = false;
        c->headerDone = false;
        c->buffer.clear();
        c->chunkBody.clear();
        c->chunkPos = 0;
        c->deadline = TransportTime::now() + std::chrono::milliseconds(c->current.timeoutMs);
        if (c->requestTail.isEmpty())
            c->requestTail =
                " HTTP/1.1\r\nHost: " + c->host.toLatin1() + ':' + QByteArray::number(c->port) + "\r\n\r\n";
        // In one piece, made with one allocation.
        QByteArray out;
        out.reserve(4 + c->current.target.size() + c->requestTail.size());
        out.append("GET ").append(c->current.target).append(c->requestTail);
        c->out = std::move(out);
        if (c->fd < 0) {
            sockaddr_storage address{};
            socklen_t length = 0;
            if (!addressOf(c->host, c->port, &address, &length))
                return fail(c, QStringLiteral("无法解析主机"));
            c->fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (c->fd < 0) return fail(c, QStringLiteral("无法创建连接"));
            // Small requests, one at a time per connection: none waits for a full segment.
            const int one = 1;
            ::setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            epoll_event event{};
            event.events = EPOLLIN | EPOLLOUT;
            event.data.ptr = c;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event);
            c->wantsWrite = true;
            if (::connect(c->fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
                if (errno != EINPROGRESS) return fail(c, QStringLiteral("无法连接分析服务"));
                c->connecting = true;
                return; // written once connected
            }
        }
        // Out now: the service waits for nothing else.
        flush(c);
    }

    void flush(TransportConnection* c) {
        while (!c->out.isEmpty()) {
            const ssize_t n = ::send(c->fd, c->out.constData(), size_t(c->out.size()), MSG_NOSIGNAL);
            if (n > 0) {
                c->out.remove(0, qsizetype(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                return onClosed(c, QStringLiteral("连接被关闭"));
            }
        }
        const bool writable = !c->out.isEmpty();
        if (writable != c->wantsWrite) watch(c, writable);
    }

    void onEvent(TransportConnection* c, quint32 events) {
        if (c->connecting) {
            if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return;
            int error = 0;
            socklen_t length = sizeof(error);
            ::getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) return onClosed(c, QStringLiteral("无法连接分析服务"));
            c->connecting = false;
            flush(c);
            if (c->closed) return;
        } else if ((events & EPOLLOUT) && !c->out.isEmpty()) {
            flush(c);
            if (c->closed) return;
        }
        if (!(events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))) return;
        bool ended = false;
        bool read = false;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(c->fd, chunk, sizeof(chunk), 0);
            if (n > 0) {
                c->buffer.append(chunk, qsizetype(n));
                read = true;
                if (size_t(n) < sizeof(chunk)) break;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
        }
        if (read) onData(c);
        if (ended && !c->closed) onClosed(c, QStringLiteral("连接被关闭"));
    }

    void finish(TransportConnection* c, TransportReply reply, bool keep) {
        auto done = std::move(c->current.done);
        c->current.done = nullptr;
        if (!keep) close(c);
        // The next queued request goes out before the answer is handed over: handing it over
        // wakes the caller's thread, and the service would wait for that first.
        if (keep) pump();
        if (done) done(std::move(reply));
    }
    void fail(TransportConnection* c, const QString& why, bool mayRetry = true) {
        if (!c->busy()) return close(c);
        if (mayRetry && c->reused && !c->gotBytes) {
            // A kept connection the service had already closed: the request goes on a fresh one.
            Request again = std::move(c->current);
            c->current.done = nullptr;
            close(c);
            queue_.push_front(std::move(again));
            return;
        }
        TransportReply reply;
        reply.error = why;
        finish(c, std::move(reply), false);
    }
    void close(TransportConnection* c) {
        if (c->closed) return;
        c->closed = true;
        if (c->fd >= 0) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
            ::close(c->fd);
            c->fd = -1;
        }
    }
    void onClosed(TransportConnection* c, const QString& why) {
        if (c->closed) return;
        if (c->busy() && c->untilClose && c->headerDone) {
            TransportReply reply = replyOf(c, c->buffer);
            return finish(c, std::move(reply), false);
        }
        fail(c, why);
    }

    static TransportReply replyOf(const TransportConnection* c, QByteArray body) {
        TransportReply reply;
        reply.status = c->status;
        if (c->status == 200) {
            reply.body = std::move(body);
            reply.contentType = c->contentType;
        }
        return reply;
    }

    void onData(TransportConnection* c) {
        if (!c->busy()) return close(c); // nothing was asked: not a conversation we can follow
        c->gotBytes = true;
        c->deadline = TransportTime::now() + std::chrono::milliseconds(c->current.timeoutMs);
        if (!c->headerDone && !readHeader(c)) return;
        if (c->untilClose) return; // completed when the service closes the connection
        if (c->chunked) return readChunks(c);
        if (c->buffer.size() < c->contentLength) return;
        const bool keep = c->keepAlive && c->buffer.size() == c->contentLength;
        TransportReply reply =
            replyOf(c, c->buffer.size() == c->contentLength ? std::exchange(c->buffer, {})
                                                            : c->buffer.left(c->contentLength));
        c->headerDone = false;
        finish(c, std::move(reply), keep);
    }

    // Whether a header value holds a word, in any case.
    static bool containsWord(QByteArrayView value, QByteArrayView word) {
        for (qsizetype i = 0; i + word.size() <= value.size(); ++i)
            if (value.sliced(i, word.size()).compare(word, Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    // Reads the status line and headers; false while they are incomplete or on a malformed one.
    // Read in place: copying each line and header name cost the network thread more than
    // taking the answer's bytes off the socket.
    bool readHeader(TransportConnection* c) {
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (c->buffer.size() > kMaxHeaderBytes) fail(c, QStringLiteral("应答头过长"));
            return false;
        }
        const QByteArrayView head(c->buffer.constData(), end);
        qsizetype lineEnd = head.indexOf('\n');
        if (lineEnd < 0) lineEnd = end;
        const QByteArrayView statusLine = head.first(lineEnd).trimmed();
        const qsizetype versionEnd = statusLine.indexOf(' ');
        const QByteArrayView version = versionEnd < 0 ? statusLine : statusLine.first(versionEnd);
        bool ok = false;
        if (versionEnd > 0 && version.startsWith("HTTP/1.")) {
            const QByteArrayView rest = statusLine.sliced(versionEnd + 1);
            const qsizetype codeEnd = rest.indexOf(' ');
            c->status = (codeEnd < 0 ? rest : rest.first(codeEnd)).toInt(&ok);
        } else {
            c->status = 0;
        }
        if (!ok || c->status < 100) {
            c->buffer.remove(0, end + 4);
            fail(c, QStringLiteral("应答格式错误"));
            return false;
        }
        c->contentLength = -1;
        c->chunked = false;
        c->keepAlive = version == "HTTP/1.1";
        bool typed = false;
        for (qsizetype at = lineEnd + 1; at < end;) {
            qsizetype next = head.indexOf('\n', at);
            if (next < 0) next = end;
            const QByteArrayView line = head.sliced(at, next - at);
            at = next + 1;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArrayView name = line.first(colon).trimmed();
            const QByteArrayView value = line.sliced(colon + 1).trimmed();
            auto is = [&name](QByteArrayView known) { return name.compare(known, Qt::CaseInsensitive) == 0; };
            if (is("content-length")) {
                c->contentLength = value.toLongLong(&ok);
                if (!ok) c->contentLength = -1;
            } else if (is("content-type")) {
                // Every answer of the service has the same type: its text is made once.
                if (value != QByteArrayView(c->contentTypeBytes)) {
                    c->contentTypeBytes = value.toByteArray();
                    c->contentType = QString::fromLatin1(value);
                }
                typed = true;
            } else if (is("transfer-encoding")) {
                c->chunked = containsWord(value, "chunked");
            } else if (is("connection")) {
                c->keepAlive = !containsWord(value, "close") &&
                               (c->keepAlive || value.compare("keep-alive", Qt::CaseInsensitive) == 0);
            }
        }
        if (!typed) {
            c->contentType.clear();
            c->contentTypeBytes.clear();
        }
        c->buffer.remove(0, end + 4);
        if (c->status < 200 || c->status == 204 || c->status == 304) c->contentLength = 0;
        c->untilClose = !c->chunked && c->contentLength < 0;
        if (c->untilClose) c->keepAlive = false;
        c->headerDone = true;
        return true;
    }

    void readChunks(TransportConnection* c) {
        for (;;) {
            const qsizetype lineEnd = c->buffer.indexOf("\r\n", c->chunkPos);
            if (lineEnd < 0) return;
            bool ok = false;
            const qint64 size = c->buffer.mid(c->chunkPos, lineEnd - c->chunkPos)
                                    .split(';')
                                    .first()
                                    .trimmed()
                                    .toLongLong(&ok, 16);
            if (!ok || size < 0) return fail(c, QStringLiteral("应答格式错误"));
            if (size == 0) {
                const qsizetype trailerEnd = c->buffer.indexOf("\r\n\r\n", lineEnd);
                const bool bare = c->buffer.mid(lineEnd, 4) == "\r\n\r\n";
                if (!bare && trailerEnd < 0) return;
                TransportReply reply = replyOf(c, c->chunkBody);
                c->chunkBody.clear();
                c->buffer.clear();
                c->chunkPos = 0;
                c->headerDone = false;
                return finish(c, std::move(reply), c->keepAlive);
            }
            if (c->buffer.size() < lineEnd + 2 + size + 2) return;
            c->chunkBody += c->buffer.mid(lineEnd + 2, size);
            c->chunkPos = lineEnd + 2 + size + 2;
        }
    }

    struct Resolved {
        sockaddr_storage address{};
        socklen_t length = 0;
    };

    int epoll_ = -1;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::vector<Request> incoming_;
    bool woken_ = false;
    bool stopping_ = false;
    // Only the network thread touches what follows.
    std::deque<Request> queue_;
    std::vector<std::unique_ptr<TransportConnection>> connections_;
    std::map<std::pair<QString, quint16>, Resolved> addresses_;
    std::thread thread_;
};

AnalysisTransport::AnalysisTransport() : worker_(std::make_unique<TransportWorker>()) {}

AnalysisTransport::~AnalysisTransport() = default;

AnalysisTransport::Pending::Pending(TransportWorker* worker, QByteArray url, int timeoutMs)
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
    worker_->submit(std::move(request));
}

struct AnalysisTransport::Batch::Inbox {
    std::mutex mutex;
    std::vector<Answer> answers;
    std::coroutine_handle<> waiting; // set while the caller awaits more answers than are in
    size_t wakeAt = 1;               // how many answers wake it
    bool closed = false;
    QObject* home = nullptr;
};

AnalysisTransport::Batch::Batch(AnalysisTransport& transport, QByteArray baseUrl, int timeoutMs)
    : worker_(transport.worker_.get()), timeoutMs_(timeoutMs), home_(std::make_unique<QObject>()),
      inbox_(std::make_shared<Inbox>()) {
    const QUrl parsed = QUrl::fromEncoded(baseUrl, QUrl::StrictMode);
    host_ = parsed.host();
    port_ = quint16(parsed.port(80));
    const qsizetype authorityEnd = baseUrl.indexOf('/', baseUrl.indexOf("//") + 2);
    if (authorityEnd >= 0) pathPrefix_ = baseUrl.mid(authorityEnd);
    inbox_->home = home_.get();
}

AnalysisTransport::Batch::~Batch() {
    {
        const std::lock_guard lock(inbox_->mutex);
        inbox_->closed = true;
        inbox_->waiting = {};
    }
    // A wake already posted to home goes with it.
    home_.reset();
}

void AnalysisTransport::Batch::send(std::vector<std::pair<quint64, QByteArray>> targets) {
    std::vector<Request> requests;
    requests.reserve(targets.size());
    for (auto& [tag, target] : targets) {
        Request request;
        request.host = host_;
        request.port = port_;
        request.target = pathPrefix_.isEmpty() ? std::move(target) : pathPrefix_ + target;
        request.timeoutMs = timeoutMs_;
        request.done = [inbox = inbox_, tag = tag](TransportReply reply) {
            const std::lock_guard lock(inbox->mutex);
            if (inbox->closed) return;
            inbox->answers.push_back(Answer{tag, std::move(reply)});
            // The caller looks before it waits again.
            if (!inbox->waiting || inbox->answers.size() < inbox->wakeAt) return;
            // Queued to the awaiting thread: the answers written here are visible there.
            QMetaObject::invokeMethod(
                inbox->home, [caller = std::exchange(inbox->waiting, {})] { caller.resume(); },
                Qt::QueuedConnection);
        };
        requests.push_back(std::move(request));
    }
    worker_->submit(std::move(requests));
}

bool AnalysisTransport::Batch::Awaiter::await_ready() const {
    const std::lock_guard lock(batch->inbox_->mutex);
    return batch->inbox_->answers.size() >= atLeast;
}

bool AnalysisTransport::Batch::Awaiter::await_suspend(std::coroutine_handle<> caller) {
    const std::lock_guard lock(batch->inbox_->mutex);
    if (batch->inbox_->answers.size() >= atLeast) return false;
    batch->inbox_->waiting = caller;
    batch->inbox_->wakeAt = atLeast;
    return true;
}

std::vector<AnalysisTransport::Batch::Answer> AnalysisTransport::Batch::Awaiter::await_resume() {
    const std::lock_guard lock(batch->inbox_->mutex);
    return std::exchange(batch->inbox_->answers, {});
}

AnalysisTransport::Pending AnalysisTransport::get(QByteArray encodedUrl, int transferTimeoutMs) {
    return Pending(worker_.get(), std::move(encodedUrl), transferTimeoutMs);
}

} // namespace orvan
