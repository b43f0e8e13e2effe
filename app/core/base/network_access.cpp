#include "core/base/network_access.h"

#include "core/base/server_reachability.h"

#include <QCoreApplication>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QThreadStorage>

namespace orvan {
namespace {
QThreadStorage<QNetworkAccessManager*>& managers() {
    static QThreadStorage<QNetworkAccessManager*> storage;
    return storage;
}
} // namespace

QNetworkAccessManager& NetworkAccess::manager() {
    auto& storage = managers();
    if (!storage.hasLocalData()) {
        auto* manager = new QNetworkAccessManager;
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        const bool uiThread = QCoreApplication::instance() &&
                              QThread::currentThread() == QCoreApplication::instance()->thread();
        // The user-interface thread's replies tell whether the servers answer.
        if (uiThread) ServerReachability::instance().watch(manager);
        storage.setLocalData(manager); // deleted by the storage when the thread ends
        // The user-interface thread's storage outlives the application object; an exchange
        // aborted just before the end would leave the manager's transfer thread with its buffers
        // at exit. Ending the manager with the application stops that thread and lets it finish.
        if (uiThread) qAddPostRoutine(&NetworkAccess::releaseForThisThread);
    }
    return *storage.localData();
}

void NetworkAccess::releaseForThisThread() {
    auto& storage = managers();
    if (!storage.hasLocalData()) return;
    // A reply deleted with its manager never says it finished, so whoever awaits it (a check
    // still away when the window closes) would stay suspended for ever. What is still away is
    // aborted first: each ends with an error its awaiter hears now. An awaiter may react with a
    // new request on this manager, hence the passes (bounded: a loop of retries gives up).
    if (QNetworkAccessManager* manager = storage.localData()) {
        for (int pass = 0; pass < 8; ++pass) {
            QList<QPointer<QNetworkReply>> running;
            for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
                if (reply->isRunning()) running << reply;
            if (running.isEmpty()) break;
            for (const QPointer<QNetworkReply>& reply : running)
                if (reply && reply->isRunning()) reply->abort();
        }
    }
    storage.setLocalData(nullptr); // deletes the old one
}

void NetworkAccess::boundReadBuffer(QNetworkReply* reply) {
    reply->setReadBufferSize(kStreamBufferBytes);
}

} // namespace orvan
