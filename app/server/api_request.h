#pragma once
// One request of the server API as it travels through the client and its interceptor.
#include "api_exception.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace orvan {

// Query parameters in the order they are sent. A null value is sent as the bare key; a flag
// as true or false; anything else as its text, percent-encoded.
using ApiQuery = QList<QPair<QString, QVariant>>;

// Per-call options; they travel with the request through the interceptor.
struct RequestOptions {
    bool hideLoading = true;
    std::optional<QString> loadingMessage;
    bool hideApiErrorMeesage = false;
    bool exemptFromLockout = false; // the token renewal's two requests and the account probe
    // Sends "Authorization: Bearer " with nothing after it instead of the stored token: a
    // question about somebody else's account must not carry the signed-in user's session.
    bool emptyBearer = false;
    // A failure of this request is only its own result: no sign-out on an empty error body, no
    // token renewal on 401, no lock-out, no update prompt, no error toast.
    bool sessionNeutral = false;
    // When set, the Clock time (ms) by which the call must have its answer: calls that serve one
    // wait of the user (a look-up and its fallback) share it. The client's own total time-out
    // still applies to each call.
    std::optional<qint64> deadlineMs;
};

struct ApiRequest {
    QString method; // "GET" or "POST"
    QString path;   // joined to the base URL unless a complete http(s) address
    ApiQuery query;
    std::optional<json::Json> body; // an object is sent as JSON, a string unchanged
    RequestOptions options;
    QList<QPair<QByteArray, QByteArray>> headers; // set anew by the sending step
    QUrl resolvedUrl;
};

// How a transfer ended when no answer (or no usable answer) came.
enum class TransferFailure {
    none,
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    cancelled,
    connectionError,
    socketError,
    notConfigured,
    tooLarge, // the answer is longer than the caller takes
    other
};

struct TransferOutcome {
    std::optional<ApiAnswer> answer; // any answer with a status
    TransferFailure failure = TransferFailure::none;
    QString description; // the transfer's own text, with secrets removed
};

} // namespace orvan
