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
        // The user-interface thread's replies tell whether the servers answer.
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            ServerReachability::instance().watch(manager);
        storage.setLocalData(manager); // deleted by the storage when the thread ends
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
