/*
 * Judges from finished network replies whether the servers answer, and asks them itself while work
 * waits. Replies of watched managers arrive in noteReply, which updates answering_ and emits
 * answeredAgain on the change from silent to answering. The timer that drives probe runs only
 * while setWaiting has it on, and the probe handles no result itself: its reply counts through the
 * manager's finished signal.
 */
#include "core/base/server_reachability.h"

#include "core/base/build_settings.h"
#include "core/base/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace orvan {

ServerReachability::ServerReachability(int probePeriodMs, QObject* parent)
    : QObject(parent), timer_(new QTimer(this)) {
    timer_->setInterval(probePeriodMs);
    connect(timer_, &QTimer::timeout, this, &ServerReachability::probe);
}

ServerReachability& ServerReachability::instance() {
    static ServerReachability* one = new ServerReachability; // lives as long as the process
    return *one;
}

void ServerReachability::watch(QNetworkAccessManager* manager) {
    QPointer<ServerReachability> self(this);
    connect(manager, &QNetworkAccessManager::finished, this, [self](QNetworkReply* reply) {
        if (self) self->noteReply(reply);
    });
}

void ServerReachability::noteReply(QNetworkReply* reply) {
    // An HTTP status of 404 or 500 also proves that a server spoke. Qt reports an error code for
    // those as well, so the status is tested first.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        const bool wasSilent = !answering_;
        // Set before the signal, so that a slot asking answering() already sees the new state.
        answering_ = true;
        if (wasSilent) Q_EMIT answeredAgain();
        return;
    }
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        answering_ = false;
        break;
    default: // cancelled by its caller, or a reply that says nothing about the servers
        break;
    }
}

void ServerReachability::setWaiting(bool waiting) {
    // A timer already running is left alone: start() would begin its period anew, and frequent
    // calls could put the probe off endlessly.
    if (waiting && !timer_->isActive())
        timer_->start();
    else if (!waiting)
        timer_->stop();
}

bool ServerReachability::waiting() const {
    return timer_->isActive();
}

void ServerReachability::setProbePeriodMs(int ms) {
    timer_->setInterval(ms);
}

QString ServerReachability::explain(const QString& otherwise) const {
    if (answering_) return otherwise;
    return QString::fromUtf8("无法连接服务器（网络未连接，或服务器暂时无法访问）。服务器恢复后会自动重试。");
}

void ServerReachability::probe() {
    if (answering_) return; // a reply of other work has told already
    const QUrl url = probeUrl_.isValid() ? probeUrl_ : QUrl(AppConfig::apiUrl());
    if (!url.isValid() || url.scheme().isEmpty()) return;
    QNetworkRequest request(url);
    // With the default period a stalled probe is given up after 10 s, before the next tick at 15
    // s.
    request.setTransferTimeout(10000);
    QNetworkReply* reply = NetworkAccess::manager().head(request);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace orvan
