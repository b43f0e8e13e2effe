#pragma once
// The analysis requests' own network thread. Sending a request through the network access
// manager and taking its answer in cost more of the calling thread than the service needs to
// answer; on the user-interface thread that work kept the service waiting between requests.
// Here the requests go out from a thread of their own: the caller only hands over the address
// and is resumed with the answer. That thread waits on its non-blocking sockets itself (epoll):
// sockets and timers of an event loop cost it several times what reading an answer does.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace orvan {

class TransportWorker;

// One answer as it came over the wire.
struct TransportReply {
    int status = 0;  // the HTTP status; 0 when no answer arrived
    QByteArray body; // read for status 200 only
    QString contentType;
    QString error; // why no answer arrived
};

class AnalysisTransport {
public:
    // One GET, sent when awaited: once, as a named variable, on a thread with an event loop; the
    // caller is resumed there with the answer. It stays where it is until then, or until the
    // transport has ended. It has no coroutine frame of its own, so a caller left waiting by an
    // ended transport can be destroyed by its owner with nothing left behind.
    class Pending {
    public:
        Pending(Pending&&) noexcept = default;
        Pending& operator=(Pending&&) noexcept = default;
        ~Pending();
        // The awaiter only refers to this: the compiler may copy it, never the request.
        struct Awaiter {
            Pending* pending;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> caller) { pending->send(caller); }
            TransportReply await_resume() { return std::move(pending->result_); }
        };
        Awaiter operator co_await() & { return Awaiter{this}; }

    private:
        friend class AnalysisTransport;
        Pending(TransportWorker* worker, QByteArray url, int timeoutMs);
        void send(std::coroutine_handle<> caller);
        TransportWorker* worker_;
        QByteArray url_;
        int timeoutMs_;
        std::unique_ptr<QObject> home_; // of the awaiting thread: the resumption is queued to it
        TransportReply result_;
    };

    // Many GETs to one address, each with a number of the caller's choosing; their answers are
    // handed back in batches: whatever came in since the caller last looked, with one wake of its
    // thread however many answers there are. A request and a wake per line kept the caller's
    // thread and the network thread turning their event loops twice per line.
    class Batch {
    public:
        struct Answer {
            quint64 tag = 0;
            TransportReply reply;
        };
        // The caller's thread (which must have an event loop) is the one that awaits answers.
        Batch(AnalysisTransport& transport, QByteArray baseUrl, int timeoutMs);
        // Requests still out are left to the transport; their answers go nowhere.
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Sends the targets (path and query, appended to the base address), in order, in one
        // hand-over to the network thread.
        void send(std::vector<std::pair<quint64, QByteArray>> targets);
        // The answers that have come in, once at least `atLeast` have (never more than the
        // requests still out): the caller's thread is woken once for them, not for each. Only one
        // caller awaits at a time. An ended transport never resumes it.
        struct Awaiter {
            Batch* batch;
            size_t atLeast;
            bool await_ready() const;
            bool await_suspend(std::coroutine_handle<> caller);
            std::vector<Answer> await_resume();
        };
        Awaiter answers(size_t atLeast = 1) { return Awaiter{this, std::max<size_t>(atLeast, 1)}; }

        struct Inbox;

    private:
        TransportWorker* worker_;
        QString host_;
        quint16 port_ = 0;
        QByteArray pathPrefix_;
        int timeoutMs_;
        std::unique_ptr<QObject> home_;
        std::shared_ptr<Inbox> inbox_;
    };

    AnalysisTransport();
    // Ends the thread; requests still out are dropped and their callers never resumed.
    ~AnalysisTransport();
    AnalysisTransport(const AnalysisTransport&) = delete;
    AnalysisTransport& operator=(const AnalysisTransport&) = delete;

    // GET of an encoded address.
    Pending get(QByteArray encodedUrl, int transferTimeoutMs);

private:
    std::unique_ptr<TransportWorker> worker_; // runs the thread
};

} // namespace orvan
