#include "core/base/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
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
