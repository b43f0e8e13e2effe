#include "core/kit/network_image.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace orvan {

QCoro::Task<std::optional<QPixmap>> NetworkImage::fetch(QString url) {
    const QUrl address(url);
    if (url.isEmpty() || !address.isValid() || address.scheme().isEmpty()) co_return std::nullopt;
    static QNetworkAccessManager* nam = new QNetworkAccessManager; // one for the whole run
    std::unique_ptr<QNetworkReply> reply(nam->get(QNetworkRequest(address)));
    co_await qCoro(reply.get()).waitForFinished();
    QPixmap pm;
    if (reply->error() != QNetworkReply::NoError || !pm.loadFromData(reply->readAll()))
        co_return std::nullopt;
    co_return pm;
}

} // namespace orvan
