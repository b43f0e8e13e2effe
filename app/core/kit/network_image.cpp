#include "core/kit/network_image.h"

#include "core/base/network_access.h"

#include <QCache>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <map>
#include <memory>

namespace orvan {
namespace {

// One download that several callers may wait for.
class Pending : public QObject {
    Q_OBJECT
public:
    void finish(std::optional<QPixmap> picture) {
        done = true;
        result = std::move(picture);
        Q_EMIT finished();
    }
    bool done = false;
    std::optional<QPixmap> result;
Q_SIGNALS:
    void finished();
};

struct Store {
    NetworkImage::Limits limits;
    // Cost in KiB, so that the bound fits QCache's integer cost on every platform.
    QCache<QString, QPixmap> pictures{int(limits.memoryBytes / 1024)};
    QSet<QString> failures;
    std::map<QString, std::shared_ptr<Pending>> pending;
    int started = 0;
};

Store& store() {
    static Store s;
    return s;
}

bool fetchable(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !address.host().isEmpty();
}

struct Download {
    std::optional<QPixmap> picture;
    bool permanent = false; // the address answered, but not with a usable picture
};

QCoro::Task<Download> download(QUrl address) {
    const NetworkImage::Limits limits = store().limits;
    QNetworkRequest request(address);
    // A fresh request: only what a picture needs, never the server's Authorization header.
    request.setTransferTimeout(limits.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ++store().started;
    std::unique_ptr<QNetworkReply> reply(NetworkAccess::manager().get(request));
    bool tooLarge = false;
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [raw, &tooLarge, limits](qint64 got, qint64 total) {
                         if (got > limits.maxBodyBytes || total > limits.maxBodyBytes) {
                             tooLarge = true;
                             raw->abort();
                         }
                     });
    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    Download out;
    if (tooLarge) {
        out.permanent = true;
        co_return out;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // An answer with an error status will answer the same again; a lost connection may not.
        out.permanent = status >= 400 && status < 500;
        co_return out;
    }
    const QByteArray body = reply->readAll();
    // Decoding (a cover takes a millisecond or more) runs on a worker, never in the frame of a
    // scrolling grid; the worker also gives the picture the format a pixmap keeps, so the
    // conversion left for this thread copies nothing. (The lambda is a named local: see the
    // coroutine rules.)
    auto decode = [body] {
        QImage image;
        if (!image.loadFromData(body)) return QImage();
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    };
    QFuture<QImage> decoding = QtConcurrent::run(decode);
    QImage image = co_await decoding;
    if (image.isNull()) {
        out.permanent = true;
        co_return out;
    }
    out.picture = QPixmap::fromImage(std::move(image));
    co_return out;
}

} // namespace

void NetworkImage::setLimits(const Limits& limits) {
    store().limits = limits;
    store().pictures.setMaxCost(int(limits.memoryBytes / 1024));
}

NetworkImage::Limits NetworkImage::limits() {
    return store().limits;
}

std::optional<QPixmap> NetworkImage::cached(const QString& url) {
    if (QPixmap* pm = store().pictures.object(url)) return *pm;
    return std::nullopt;
}

bool NetworkImage::failed(const QString& url) {
    return store().failures.contains(url);
}

int NetworkImage::requestsStarted() {
    return store().started;
}

int NetworkImage::downloadsInFlight() {
    return int(store().pending.size());
}

void NetworkImage::clearCache() {
    store().pictures.clear();
    store().failures.clear();
}

QCoro::Task<std::optional<QPixmap>> NetworkImage::fetch(QString url) {
    const QUrl address(url);
    if (url.isEmpty() || !fetchable(address)) co_return std::nullopt;
    if (auto pm = cached(url)) co_return pm;
    if (failed(url)) co_return std::nullopt;
    Store& s = store();
    if (auto it = s.pending.find(url); it != s.pending.end()) {
        std::shared_ptr<Pending> waiting = it->second;
        if (!waiting->done) co_await qCoro(waiting.get(), &Pending::finished);
        co_return waiting->result;
    }
    auto pending = std::make_shared<Pending>();
    s.pending[url] = pending;
    const Download got = co_await download(address);
    Store& after = store();
    after.pending.erase(url);
    if (got.picture) {
        const qint64 bytes = qint64(got.picture->width()) * got.picture->height() * 4;
        after.pictures.insert(url, new QPixmap(*got.picture), int(bytes / 1024 + 1));
    } else if (got.permanent) {
        after.failures.insert(url);
    }
    pending->finish(got.picture);
    co_return got.picture;
}

} // namespace orvan

#include "network_image.moc"
