/*
 * Sends HEAD and GET requests as coroutines and turns their outcome into either an HTTP status or
 * a typed exception. Both paths build the request the same way, put a watch with two timers on the
 * reply, await it, stop the timers and only then judge the result. A download also writes the body
 * to a ".part" file from the reply's signals while the coroutine is suspended, and renames it
 * after the last check.
 */
#include "package_transfer.h"

#include "core/base/log.h"
#include "core/base/network_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace orvan {

namespace {

// Deletion is deferred because the coroutine can resume from inside one of the reply's own
// signals, where a direct delete would destroy the sender.
struct TransferReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

QNetworkRequest requestFor(const QString& url, const PackageTransferOptions& options) {
    QNetworkRequest request{QUrl(url)};
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    // One package per connection: nothing is gained by keeping it open afterwards.
    request.setRawHeader("Connection", "close");
    return request;
}

// Watches one reply: the connect timer runs until the answer's head arrives, then the stall timer
// runs between pieces of the body. Either ends the reply and records why.
class ReplyWatch {
public:
    ReplyWatch(QNetworkReply* reply, const PackageTransferOptions& options) {
        connectTimer_.setSingleShot(true);
        stallTimer_.setSingleShot(true);
        QObject::connect(&connectTimer_, &QTimer::timeout, reply, [this, reply] {
            reason_ = PackageTransferError::Kind::connectTimeout;
            timedOut_ = true;
            reply->abort();
        });
        QObject::connect(&stallTimer_, &QTimer::timeout, reply, [this, reply] {
            reason_ = PackageTransferError::Kind::stalled;
            timedOut_ = true;
            reply->abort();
        });
        const int stallMs = options.stallTimeoutMs;
        // Each piece restarts the full stall period, so with 60000 ms a long transfer may run for
        // many minutes as long as no single pause reaches one minute.
        auto headArrived = [this, stallMs] {
            connectTimer_.stop();
            stallTimer_.start(stallMs);
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, headArrived);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, headArrived);
        connectTimer_.start(options.connectTimeoutMs);
    }
    void stop() {
        connectTimer_.stop();
        stallTimer_.stop();
    }
    void raiseIfFailed(QNetworkReply* reply, int status) const {
        // Tested first, because abort() also leaves an error on the reply and a stall usually
        // comes after a status has arrived.
        if (timedOut_) {
            throw PackageTransferError(reason_, reason_ == PackageTransferError::Kind::connectTimeout
                                                    ? QStringLiteral("连接超时")
                                                    : QStringLiteral("接收数据超时"));
        }
        // An answer such as 404 also sets error(), but its status is not 0, so it passes here and
        // reaches the caller as a status.
        if (status == 0 && reply->error() != QNetworkReply::NoError)
            throw PackageTransferError(PackageTransferError::Kind::transport,
                                       Log::redact(reply->errorString()));
    }

private:
    QTimer connectTimer_;
    QTimer stallTimer_;
    bool timedOut_ = false;
    // Meaningful only once timedOut_ is set.
    PackageTransferError::Kind reason_ = PackageTransferError::Kind::transport;
};

// Gives 0 when no HTTP answer came, since the missing attribute converts to 0.
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

QCoro::Task<int> PackageTransfer::probe(QString url, PackageTransferOptions options) {
    std::unique_ptr<QNetworkReply, TransferReplyDeleter> reply(
        NetworkAccess::manager().head(requestFor(url, options)));
    ReplyWatch watch(reply.get(), options);
    co_await reply.get();
    watch.stop();
    const int status = statusOf(reply.get());
    watch.raiseIfFailed(reply.get(), status);
    co_return status;
}

QCoro::Task<int> PackageTransfer::download(QString url, QString savePath, PackageTransferOptions options) {
    const QString folder = QFileInfo(savePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw PackageTransferError(PackageTransferError::Kind::file,
                                   QStringLiteral("无法创建目录: ") + folder);
    const QString partPath = savePath + QStringLiteral(".part");
    QFile::remove(partPath);
    // Shared with the readyRead handler, which stays connected until the reply's deferred
    // deletion, after this coroutine's locals are gone.
    auto part = std::make_shared<QFile>(partPath);
    auto writeFailed = std::make_shared<bool>(false);

    std::unique_ptr<QNetworkReply, TransferReplyDeleter> reply(
        NetworkAccess::manager().get(requestFor(url, options)));
    QNetworkReply* r = reply.get();
    NetworkAccess::boundReadBuffer(r);
    ReplyWatch watch(r, options);
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, part, writeFailed] {
        // Read before the status test, so the body of an error page is drained rather than left in
        // the buffer.
        const QByteArray bytes = r->readAll();
        if (statusOf(r) != 200 || *writeFailed) return; // an error page is not kept
        // Opened at the first piece of a 200 body, so other answers create no file.
        if (!part->isOpen() && !part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *writeFailed = true;
            r->abort();
            return;
        }
        if (part->write(bytes) != bytes.size()) {
            *writeFailed = true;
            r->abort();
        }
    });
    auto progress = options.progress;
    if (progress)
        QObject::connect(r, &QNetworkReply::downloadProgress, r,
                         [r, progress](qint64 received, qint64 total) {
                             // An unknown or zero total is reported as -1.
                             if (statusOf(r) == 200 && received > 0)
                                 progress(received, total > 0 ? total : -1);
                         });
    co_await r;
    watch.stop();
    const int status = statusOf(r);
    try {
        // Comes before the reply's own errors: the handler's abort() would otherwise be reported
        // as a transport failure.
        if (*writeFailed)
            throw PackageTransferError(PackageTransferError::Kind::file,
                                       QStringLiteral("无法写入文件: ") + partPath);
        watch.raiseIfFailed(r, status);
        // Catches a connection that broke after the 200 head, which raiseIfFailed lets through; a
        // truncated body must not be renamed into place.
        if (status == 200 && r->error() != QNetworkReply::NoError)
            throw PackageTransferError(PackageTransferError::Kind::transport, Log::redact(r->errorString()));
    } catch (...) {
        part->close();
        QFile::remove(partPath);
        throw;
    }
    if (status != 200) {
        part->close();
        QFile::remove(partPath);
        co_return status;
    }
    const QByteArray rest = r->readAll();
    // Still closed here if no piece was written earlier, so an empty 200 body yields an empty
    // file.
    if (!part->isOpen() && !part->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PackageTransferError(PackageTransferError::Kind::file,
                                   QStringLiteral("无法写入文件: ") + partPath);
    if (!rest.isEmpty()) part->write(rest);
    const bool flushed = part->flush();
    part->close();
    // QFile::rename does not overwrite, so an existing target has to go first.
    QFile::remove(savePath);
    if (!flushed || !QFile::rename(partPath, savePath)) {
        QFile::remove(partPath);
        throw PackageTransferError(PackageTransferError::Kind::file,
                                   QStringLiteral("无法写入文件: ") + savePath);
    }
    co_return status;
}

} // namespace orvan
