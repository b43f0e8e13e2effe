#include "http_transfer.h"

#include "core/base/log.h"
#include "core/base/network_access.h"

#include <QTimer>
#include <initializer_list>
#include <qcoro/qcoronetworkreply.h>

namespace orvan {
namespace {
TransferFailure failureOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return TransferFailure::badCertificate;
    case QNetworkReply::OperationCanceledError:
        return TransferFailure::cancelled;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return TransferFailure::connectionError;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TimeoutError:
        return TransferFailure::socketError;
    default:
        return TransferFailure::other;
    }
}

// Which of the three transfer phases a request is in; each phase has its own timer.
enum class Phase { connect, send, receive };
} // namespace

QCoro::Task<TransferOutcome> HttpTransfer::run(QNetworkAccessManager& manager, QNetworkRequest nr,
                                               QString method, QByteArray payload,
                                               TransferTimeouts timeouts) {
    QTimer connectTimer, sendTimer, receiveTimer, totalTimer;
    for (QTimer* t : {&connectTimer, &sendTimer, &receiveTimer, &totalTimer})
        t->setSingleShot(true);
    connectTimer.setInterval(timeouts.connectMs);
    sendTimer.setInterval(timeouts.sendMs);
    receiveTimer.setInterval(timeouts.receiveMs);
    Phase phase = Phase::connect;
    TransferFailure timedOut = TransferFailure::none;

    QNetworkReply* reply = method == QLatin1String("POST") ? manager.post(nr, payload)
                           : method == QLatin1String("GET")
                               ? manager.get(nr)
                               : manager.sendCustomRequest(nr, method.toLatin1(), payload);
    // With a cap, the body is taken off the reply as it arrives and the reply holds little of it
    // at a time: between the refusal of a body over the cap and the end of the transfer, the
    // network keeps no more than that in memory, however fast the peer sends.
    if (timeouts.maxBodyBytes >= 0) NetworkAccess::boundReadBuffer(reply);
    QByteArray body;
    auto expire = [&timedOut, reply](TransferFailure kind) {
        if (timedOut != TransferFailure::none || reply->isFinished()) return;
        timedOut = kind;
        // Aborted from the event loop, not from inside the timer's signal: the abort resumes
        // this coroutine, whose end destroys the timers.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(&connectTimer, &QTimer::timeout, reply,
                     [expire] { expire(TransferFailure::connectTimeout); });
    QObject::connect(&sendTimer, &QTimer::timeout, reply, [expire] { expire(TransferFailure::sendTimeout); });
    QObject::connect(&receiveTimer, &QTimer::timeout, reply,
                     [expire] { expire(TransferFailure::receiveTimeout); });
    // A whole exchange that runs too long, or a body over the cap, ends as a stalled answer would;
    // the description tells which.
    bool overTime = false, tooLarge = false;
    QObject::connect(&totalTimer, &QTimer::timeout, reply, [expire, &overTime] {
        overTime = true;
        expire(TransferFailure::receiveTimeout);
    });
    const qint64 maxBody = timeouts.maxBodyBytes;
    auto enterReceive = [&] {
        phase = Phase::receive;
        connectTimer.stop();
        sendTimer.stop();
        receiveTimer.start();
    };
    // The request line and headers are out once the connection stands; a body follows.
    const bool hasBody = !payload.isEmpty();
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&, hasBody] {
        if (phase != Phase::connect) return;
        if (!hasBody) {
            enterReceive();
            return;
        }
        connectTimer.stop();
        phase = Phase::send;
        sendTimer.start();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
        if (phase == Phase::receive) return;
        if (phase == Phase::connect) connectTimer.stop();
        phase = Phase::send;
        if (total > 0 && sent >= total)
            enterReceive();
        else
            sendTimer.start(); // restarted by every progress: the time-out is for a stalled send
    });
    // The cap is checked on what is known as soon as it is known: the announced length with the
    // headers, the bytes held with every piece (Qt throttles its progress signals, so a whole body
    // can arrive between two of them, or none before the end), and the whole body once it ended.
    const auto overCap = [maxBody](qint64 bytes) { return maxBody >= 0 && bytes > maxBody; };
    const auto refuse = [&] {
        tooLarge = true;
        expire(TransferFailure::tooLarge);
    };
    // The headers or a piece of the body came: refused when a size is over the cap, otherwise the
    // receive phase starts or its stall timer starts again.
    const auto answerMoved = [&](std::initializer_list<qint64> sizes) {
        for (qint64 size : sizes)
            if (overCap(size)) return refuse();
        if (phase != Phase::receive)
            enterReceive();
        else
            receiveTimer.start();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        answerMoved({reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()});
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (tooLarge) return;
        body += reply->readAll();
        if (overCap(body.size())) refuse();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        answerMoved({received, total});
    });
    connectTimer.start();
    if (timeouts.totalMs >= 0) totalTimer.start(timeouts.totalMs);

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    connectTimer.stop();
    sendTimer.stop();
    receiveTimer.stop();
    totalTimer.stop();
    reply->disconnect();

    TransferOutcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A body that ended before a check above could stop it (its last piece and the end came
    // together, so the abort found the transfer finished) is refused here, whole.
    if (timedOut == TransferFailure::none && status.isValid()) {
        body += reply->readAll();
        if (tooLarge || overCap(body.size())) {
            tooLarge = true;
            timedOut = TransferFailure::tooLarge;
            body.clear();
        }
    }
    if (timedOut != TransferFailure::none) {
        outcome.failure = timedOut;
        outcome.description = tooLarge   ? QStringLiteral("body too large")
                              : overTime ? QStringLiteral("total timeout")
                              : timedOut == TransferFailure::connectTimeout
                                  ? QStringLiteral("connection timeout")
                              : timedOut == TransferFailure::sendTimeout ? QStringLiteral("send timeout")
                                                                         : QStringLiteral("receive timeout");
    } else if (status.isValid()) {
        ApiAnswer answer;
        answer.status = status.toInt();
        answer.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.body = decodeBody(body, reply->header(QNetworkRequest::ContentTypeHeader).toString());
        outcome.answer = std::move(answer);
        if (reply->error() != QNetworkReply::NoError) outcome.description = Log::redact(reply->errorString());
    } else {
        outcome.failure = failureOf(reply->error());
        outcome.description = Log::redact(reply->errorString());
    }
    reply->deleteLater();
    co_return outcome;
}

json::Json HttpTransfer::decodeBody(const QByteArray& bytes, const QString& contentType) {
    if (contentType.contains(QLatin1String("json"), Qt::CaseInsensitive) && !bytes.trimmed().isEmpty()) {
        try {
            return json::parse(bytes.toStdString());
        } catch (const std::exception&) {
            // A body that claims to be JSON but is not stays text; the operations reject it.
        }
    }
    return json::Json(bytes.toStdString());
}

} // namespace orvan
