#pragma once
#include "api_request.h"
#include "api_request_interceptor.h"
#include "request_circuit_breaker.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvan {

struct ApiClientConfig {
    QString baseUrl; // empty: the configured server (AppConfig::apiUrl)
    int connectTimeoutMs = 60000;
    int sendTimeoutMs = 60000;
    int receiveTimeoutMs = 60000;
    // The whole exchange, from sending the request to the answer's last byte: a server that
    // trickles its answer cannot keep a call waiting longer than the time-outs above promise.
    int totalTimeoutMs = 60000;
    // The largest answer taken. Every call of this client reads a record, never a download; a
    // longer body ends the call ("应答过大") instead of filling memory.
    qint64 maxAnswerBytes = 8 * 1024 * 1024;
    int lockoutMs = 1000;
    int loadingToastMaxMs = 10000;
    int errorToastMs = 2000;
};

// The one HTTP client of the server API. One instance for the process, created on first use.
class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(ApiClientConfig config = {}, QObject* parent = nullptr);
    ~ApiClient() override;

    static ApiClient& instance();
    // Replaces the process's client (tests configure short time-outs this way).
    static void setInstance(std::unique_ptr<ApiClient> client);

    QCoro::Task<json::Json> get(QString path, ApiQuery query = {}, bool hideLoading = true,
                                std::optional<QString> loadingMessage = std::nullopt,
                                bool hideApiErrorMeesage = false);
    QCoro::Task<json::Json> post(QString path, json::Json body,
                                 std::optional<QString> loadingMessage = std::nullopt,
                                 bool hideApiErrorMeesage = false);
    QCoro::Task<json::Json> request(QString path, QString method, bool hideLoading,
                                    std::optional<QString> loadingMessage, bool hideApiErrorMeesage,
                                    std::optional<json::Json> body = std::nullopt, ApiQuery query = {});

    // One request through the interceptor: the answer of a 2xx status, or the pipeline's error.
    QCoro::Task<ApiAnswer> fetch(ApiRequest request);
    // How many calls of any client have not yet handed their answer or error to their callers
    // (tests wait on it for an answer that a page then drops).
    static int callsUnderWay();
    // fetch followed by _handleResponse.
    QCoro::Task<json::Json> send(ApiRequest request);
    // 200 and 204 give the body; another status raises a bare ApiException.
    static json::Json _handleResponse(const ApiAnswer& answer);

    QUrl resolve(const QString& path, const ApiQuery& query) const;
    // True when the address belongs to the configured server (same scheme, host and port,
    // under its base path): only such requests carry the access token.
    bool isConfiguredServer(const QUrl& url) const;
    QString baseUrl() const;

    const ApiClientConfig& config() const { return config_; }
    RequestCircuitBreaker& circuitBreaker() { return breaker_; }
    ApiRequestInterceptor& interceptor() { return interceptor_; }

    // Encodes a query value as the server expects it ("+" stays "+" by arriving as %2B).
    static QByteArray encodeQuery(const ApiQuery& query);

private:
    QCoro::Task<TransferOutcome> transfer(const ApiRequest& request);

    ApiClientConfig config_;
    RequestCircuitBreaker breaker_;
    ApiRequestInterceptor interceptor_;
};

} // namespace orvan
