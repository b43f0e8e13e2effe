#include "core/base/network_access.h"

#include "core/base/server_reachability.h"

#include <QCoreApplication>

#include <QNetworkAccessManager>
#include <QNetworkReply>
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
    if (storage.hasLocalData()) storage.setLocalData(nullptr); // deletes the old one
}

void NetworkAccess::boundReadBuffer(QNetworkReply* reply) {
    reply->setReadBufferSize(kStreamBufferBytes);
}

} // namespace orvan
