#pragma once
// One HTTP exchange with separate connect, send and receive time-outs, each its own timer.
// Used by the shared client and by the plain clients (version check, storage transfers).
#include "api_request.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <qcoro/qcorotask.h>

namespace orvan {

struct TransferTimeouts {
    int connectMs = 60000;
    int sendMs = 60000;
    int receiveMs = 60000; // also the longest pause between two pieces of the answer
    // The whole exchange, from the request to the last byte (a receive time-out, described as
    // "total timeout"); none when below 0.
    int totalMs = -1;
    // The largest answer body taken; a longer one (announced or received) ends the transfer as
    // TransferFailure::tooLarge described as "body too large". None when below 0.
    qint64 maxBodyBytes = -1;
};

class HttpTransfer {
public:
    // Sends the request and gives the answer (any status) or how the transfer failed. TLS
    // errors are never ignored. Failure texts have URL queries and secrets removed.
    static QCoro::Task<TransferOutcome> run(QNetworkAccessManager& manager, QNetworkRequest request,
                                            QString method, QByteArray payload, TransferTimeouts timeouts);
    // The decoded body: JSON for a JSON content type, otherwise (or when unparsable) text.
    static json::Json decodeBody(const QByteArray& bytes, const QString& contentType);
};

} // namespace orvan
