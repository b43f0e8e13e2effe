#pragma once
// The analysis requests' own network thread. Sending a request through the network access
// manager and taking its answer in cost more of the calling thread than the service needs to
// answer; on the user-interface thread that work kept the service waiting between requests.
// Here the manager lives on a thread of its own: the caller only hands over the address and is
// resumed with the answer.
#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class QObject;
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
    AnalysisTransport();
    // Ends the thread; requests still out are dropped and their callers never resumed.
    ~AnalysisTransport();
    AnalysisTransport(const AnalysisTransport&) = delete;
    AnalysisTransport& operator=(const AnalysisTransport&) = delete;

    // GET of an encoded address; resumes the caller on its own thread. Must be awaited on a
    // thread with an event loop.
    QCoro::Task<TransportReply> get(QByteArray encodedUrl, int transferTimeoutMs);

private:
    struct Awaiter;
    std::unique_ptr<QThread> thread_;
    QObject* worker_ = nullptr; // lives on thread_
};

} // namespace orvan
