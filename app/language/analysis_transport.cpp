#include "analysis_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <coroutine>

namespace orvan {

namespace {

// The worker: the manager is made on first use, on the worker's thread.
class TransportWorker : public QObject {
public:
    QNetworkAccessManager& network() {
        if (!network_) network_ = new QNetworkAccessManager(this);
        return *network_;
    }

private:
    QNetworkAccessManager* network_ = nullptr;
};

} // namespace

AnalysisTransport::AnalysisTransport() : thread_(std::make_unique<QThread>()), worker_(new TransportWorker) {
    thread_->setObjectName(QStringLiteral("analysis-network"));
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

AnalysisTransport::~AnalysisTransport() {
    // Replies still out are deleted with the worker on its own thread without reaching anyone.
    QObject* worker = worker_;
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            for (QNetworkReply* reply : worker->findChildren<QNetworkReply*>()) {
                reply->disconnect();
                reply->abort();
            }
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

struct AnalysisTransport::Awaiter {
    QObject* worker;
    QByteArray url;
    int timeoutMs;
    QPointer<QObject> home; // an object of the awaiting thread, to resume there
    TransportReply result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* worker = static_cast<TransportWorker*>(this->worker);
        QObject* home = this->home.data();
        QMetaObject::invokeMethod(worker, [this, worker, home, handle] {
            QNetworkRequest request(QUrl::fromEncoded(url, QUrl::StrictMode));
            request.setTransferTimeout(timeoutMs);
            // A child of the manager, so the transport's end finds and drops it.
            QNetworkReply* reply = worker->network().get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, home, handle] {
                result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (result.status == 0) {
                    result.error = reply->errorString();
                } else if (result.status == 200) {
                    result.body = reply->readAll();
                    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
                }
                reply->deleteLater();
                // Queued to the awaiting thread: the result written here is visible there.
                QMetaObject::invokeMethod(
                    home, [handle] { handle.resume(); }, Qt::QueuedConnection);
            });
        });
    }
    TransportReply await_resume() { return std::move(result); }
};

QCoro::Task<TransportReply> AnalysisTransport::get(QByteArray encodedUrl, int transferTimeoutMs) {
    // The awaiting thread's own object receives the resumption.
    QObject home;
    // A named awaiter: GCC 12 destroys a temporary inside co_await twice.
    Awaiter awaiter{worker_, std::move(encodedUrl), transferTimeoutMs, &home, {}};
    TransportReply reply = co_await awaiter;
    co_return reply;
}

} // namespace orvan
