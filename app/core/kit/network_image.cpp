#include "core/kit/network_image.h"

#include "core/base/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace orvan {

QCoro::Task<std::optional<QPixmap>> NetworkImage::fetch(QString url) {
    const QUrl address(url);
    if (url.isEmpty() || !address.isValid() || address.scheme().isEmpty()) co_return std::nullopt;
    std::unique_ptr<QNetworkReply> reply(NetworkAccess::manager().get(QNetworkRequest(address)));
    co_await qCoro(reply.get()).waitForFinished();
    QPixmap pm;
    if (reply->error() != QNetworkReply::NoError || !pm.loadFromData(reply->readAll()))
        co_return std::nullopt;
    co_return pm;
}

} // namespace orvan
