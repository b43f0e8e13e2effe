#pragma once
#include "api_request.h"

#include <qcoro/qcorotask.h>

namespace orvan {

class ApiClient;

// The three steps every request of the shared client passes: sending (lock-out, headers,
// loading toast), answer and error (message table, toasts, token renewal, sign-out, forced
// update and error page).
class ApiRequestInterceptor {
public:
    explicit ApiRequestInterceptor(ApiClient& client) : client_(client) {}

    // Fails at once with code 101 while the lock-out is open; otherwise sets the headers.
    QCoro::Task<void> onRequest(ApiRequest& request);
    void onResponse(const ApiRequest& request);
    // Ends the call with its error, or gives the answer of the replay after a token renewal.
    QCoro::Task<ApiAnswer> onError(ApiRequest request, TransferOutcome failure);

    bool isLoading() const { return isLoading_; }
    // Shows a failure the caller found in an answer the pipeline passed (an answer it cannot
    // read), the way the error step shows its own.
    void showFailure(const QString& text) { _showErrorMessage(text); }

    // The message text for a failure without an answer.
    static QString messageForFailure(TransferFailure failure);
    // The message text and whether a toast may show it, for an error answer with status s and
    // the server's message m (none for 401 and 426).
    static std::optional<QString> messageForStatus(int status, const std::optional<QString>& serverMessage);
    // The server's error record: an object body, or a text body that holds one. Anything else
    // (an HTML error page, plain text) is none.
    static std::optional<json::Json> errorRecord(const json::Json& body);
    // The "message" member of the server's error record.
    static std::optional<QString> serverMessage(const json::Json& body);
    // A body for one console line: at most `most` characters, control characters as blanks.
    static QString shortened(const json::Json& body, int most);

private:
    void _showLoading(const ApiRequest& request);
    void _dismissLoading(const ApiRequest& request);
    void _showErrorMessage(const QString& text);
    QCoro::Task<std::optional<ApiAnswer>> _handleUnauthorized(ApiRequest request);
    void _handleErroMessage(const QString& text);
    void signOut();

    ApiClient& client_;
    bool isLoading_ = false;
};

} // namespace orvan
