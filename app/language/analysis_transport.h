#pragma once
// The analysis requests' own network thread. Sending a request through the network access
// manager and taking its answer in cost more of the calling thread than the service needs to
// answer; on the user-interface thread that work kept the service waiting between requests.
// Here the manager lives on a thread of its own: the caller only hands over the address and is
// resumed with the answer.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <coroutine>
#include <memory>

class QThread;

namespace orvan {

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
        Pending(QObject* worker, QByteArray url, int timeoutMs);
        void send(std::coroutine_handle<> caller);
        QObject* worker_;
        QByteArray url_;
        int timeoutMs_;
        std::unique_ptr<QObject> home_; // of the awaiting thread: the resumption is queued to it
        TransportReply result_;
    };

    AnalysisTransport();
    // Ends the thread; requests still out are dropped and their callers never resumed.
    ~AnalysisTransport();
    AnalysisTransport(const AnalysisTransport&) = delete;
    AnalysisTransport& operator=(const AnalysisTransport&) = delete;

    // GET of an encoded address.
    Pending get(QByteArray encodedUrl, int transferTimeoutMs);

private:
    std::unique_ptr<QThread> thread_;
    QObject* worker_ = nullptr; // lives on thread_
};

} // namespace orvan
