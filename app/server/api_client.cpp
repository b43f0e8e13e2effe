/*
 * Carries an API call from address building through the interceptor and the network to a JSON body
 * or an exception. get and post go through request into send, which passes the answer of fetch to
 * _handleResponse. fetch lets the interceptor prepare the request, runs transfer, and hands
 * whatever is not a 2xx answer to onError. On a 401 the interceptor may call send and fetch again
 * on this client, to renew the token and replay the request, so both can be re-entered while an
 * outer call is suspended.
 */
#include "api_client.h"

#include "core/base/network_access.h"

#include "core/base/build_settings.h"
#include "core/base/clock.h"
#include "core/base/log.h"

#include "http_transfer.h"

#include <QPointer>

#include <algorithm>
#include <atomic>

namespace orvan {
namespace {
std::unique_ptr<ApiClient>& slot() {
    static std::unique_ptr<ApiClient> client;
    return client;
}

bool isCompleteAddress(const QString& path) {
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QByteArray queryValue(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? "true" : "false";
    return QUrl::toPercentEncoding(v.toString());
}

std::atomic<int> underWay{0};

// Counts a call from its start until its answer or error reaches the caller, which goes on at once
// in the same turn of the event loop.
struct UnderWay {
    UnderWay() { ++underWay; }
    ~UnderWay() { --underWay; }
    // A copy would count down in its destructor without ever having counted up.
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;
};

} // namespace

// breaker_ reads config_ and not the parameter, which has been moved from by then; this relies on
// config_ being declared first.
ApiClient::ApiClient(ApiClientConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), breaker_(config_.lockoutMs), interceptor_(*this) {
    // TLS errors are never ignored: no handler for sslErrors is connected.
}

ApiClient::~ApiClient() = default;

ApiClient& ApiClient::instance() {
    // After setInstance(nullptr) the next call builds a client with the default configuration. A
    // reference obtained earlier dangles once the client is replaced.
    if (!slot()) slot() = std::make_unique<ApiClient>();
    return *slot();
}

void ApiClient::setInstance(std::unique_ptr<ApiClient> client) {
    slot() = std::move(client);
}

QString ApiClient::baseUrl() const {
    return config_.baseUrl.isEmpty() ? AppConfig::apiUrl() : config_.baseUrl;
}

QByteArray ApiClient::encodeQuery(const ApiQuery& query) {
    QByteArray out;
    for (const auto& [key, value] : query) {
        // The separator depends on what is already written, so a null a followed by b = true gives
        // "a&b=true".
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(key);
        if (value.isNull()) continue;
        out += '=';
        out += queryValue(value);
    }
    return out;
}

QUrl ApiClient::resolve(const QString& path, const ApiQuery& query) const {
    QByteArray address;
    if (isCompleteAddress(path)) {
        address = path.toUtf8();
    } else {
        QString base = baseUrl();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        address = (base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path)).toUtf8();
    }
    const QByteArray encoded = encodeQuery(query);
    // A path may bring its own query: "/x?a=1" with b = 2 becomes "/x?a=1&b=2".
    if (!encoded.isEmpty()) address += (address.contains('?') ? '&' : '?') + encoded;
    // Everything is percent-encoded by now. An address that strict parsing rejects is invalid, and
    // isConfiguredServer then refuses it the token.
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

bool ApiClient::isConfiguredServer(const QUrl& url) const {
    const QUrl base(baseUrl());
    if (!base.isValid() || base.host().isEmpty() || !url.isValid()) return false;
    const QString scheme = base.scheme().toLower();
    if (url.scheme().toLower() != scheme) return false;
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0) return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != base.port(defaultPort)) return false;
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    if (basePath.isEmpty()) return true;
    const QString path = url.path();
    // The added slash keeps the match on whole segments: "/api" covers "/api/x" but not "/apix".
    return path == basePath || path.startsWith(basePath + QLatin1Char('/'));
}

QCoro::Task<json::Json> ApiClient::get(QString path, ApiQuery query, bool hideLoading,
                                       std::optional<QString> loadingMessage, bool hideApiErrorMeesage) {
    co_return co_await request(std::move(path), QStringLiteral("GET"), hideLoading, std::move(loadingMessage),
                               hideApiErrorMeesage, std::nullopt, std::move(query));
}

QCoro::Task<json::Json> ApiClient::post(QString path, json::Json body, std::optional<QString> loadingMessage,
                                        bool hideApiErrorMeesage) {
    // A POST never shows the loading toast.
    co_return co_await request(std::move(path), QStringLiteral("POST"), true, std::move(loadingMessage),
                               hideApiErrorMeesage, std::move(body));
}

QCoro::Task<json::Json> ApiClient::request(QString path, QString method, bool hideLoading,
                                           std::optional<QString> loadingMessage, bool hideApiErrorMeesage,
                                           std::optional<json::Json> body, ApiQuery query) {
    // Options not set here keep their defaults; a call that needs a deadline, emptyBearer or
    // sessionNeutral has to build its own ApiRequest.
    ApiRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.query = std::move(query);
    r.body = std::move(body);
    r.options.hideLoading = hideLoading;
    r.options.loadingMessage = std::move(loadingMessage);
    r.options.hideApiErrorMeesage = hideApiErrorMeesage;
    co_return co_await send(std::move(r));
}

QCoro::Task<json::Json> ApiClient::send(ApiRequest request) {
    // fetch accepts any 2xx, but _handleResponse takes only 200 and 204, so a 201 still raises
    // here.
    const ApiAnswer answer = co_await fetch(std::move(request));
    co_return _handleResponse(answer);
}

int ApiClient::callsUnderWay() {
    return underWay;
}

QCoro::Task<ApiAnswer> ApiClient::fetch(ApiRequest request) {
    // Held in the coroutine frame, so the call stays counted across each co_await and is released
    // on a throw too.
    const UnderWay counted;
    // The client can be replaced while a request is away (a test's fixture, a reset of the
    // connection): the request then ends without touching the client that is gone.
    QPointer<ApiClient> self(this);
    const auto gone = [] { return ApiException(-1, QStringLiteral("请求已取消")); };
    // Must precede onRequest, which decides from resolvedUrl whether to attach the token.
    request.resolvedUrl = resolve(request.path, request.query);
    // Throws code 101 while the lock-out is open, before anything is sent.
    co_await interceptor_.onRequest(request);
    if (!self) throw gone();
    TransferOutcome outcome = co_await transfer(request);
    if (!self) throw gone();
    if (outcome.answer && outcome.answer->status >= 200 && outcome.answer->status <= 299) {
        interceptor_.onResponse(request);
        co_return *outcome.answer;
    }
    // Either returns the answer of a replayed request or throws.
    co_return co_await interceptor_.onError(std::move(request), std::move(outcome));
}

json::Json ApiClient::_handleResponse(const ApiAnswer& answer) {
    if (answer.status == 200 || answer.status == 204) return answer.body;
    Log::error(QStringLiteral("HTTP Error: %1 %2").arg(answer.status).arg(answer.statusText));
    // Status 0 means no answer came, which ApiException expresses as -1.
    throw ApiException(answer.status == 0 ? -1 : answer.status,
                       QStringLiteral("HTTP Error: ") + answer.statusText);
}

// request refers into fetch's frame, so the task must be awaited there. Members are read only
// before the single co_await, so the client may disappear during the exchange.
QCoro::Task<TransferOutcome> ApiClient::transfer(const ApiRequest& request) {
    // A build started without a server address: say so instead of an unknown network error.
    if (request.resolvedUrl.scheme().isEmpty() || request.resolvedUrl.host().isEmpty()) {
        TransferOutcome missing;
        missing.failure = TransferFailure::notConfigured;
        missing.description = QStringLiteral("no server address configured (ORVAN_API_URL)");
        co_return missing;
    }
    QNetworkRequest nr(request.resolvedUrl);
    nr.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    bool carriesToken = false;
    for (const auto& [name, value] : request.headers) {
        nr.setRawHeader(name, value);
        // Matches the exact spelling that onRequest writes.
        if (name == "Authorization") carriesToken = true;
    }
    // A redirect never takes the token to another origin.
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    carriesToken ? QNetworkRequest::SameOriginRedirectPolicy
                                 : QNetworkRequest::NoLessSafeRedirectPolicy);
    // Stays empty without a body. A JSON string is sent without its quotes, since dump() would add
    // them.
    QByteArray payload;
    if (request.body)
        payload = request.body->is_string() ? QByteArray::fromStdString(request.body->get<std::string>())
                                            : QByteArray::fromStdString(request.body->dump());
    TransferTimeouts timeouts{config_.connectTimeoutMs, config_.sendTimeoutMs, config_.receiveTimeoutMs,
                              config_.totalTimeoutMs, config_.maxAnswerBytes};
    if (request.options.deadlineMs) {
        // A call sharing its caller's wait gets what is left of it, and none when nothing is.
        const qint64 left = *request.options.deadlineMs - Clock::instance().nowMs();
        if (left <= 0) {
            TransferOutcome late;
            late.failure = TransferFailure::receiveTimeout;
            late.description = QStringLiteral("total timeout");
            co_return late;
        }
        // With a total of 60000, 1500 ms left gives 1500 and 90000 left stays 60000; a negative
        // total leaves the deadline as the sole limit.
        timeouts.totalMs = int(std::min<qint64>(left, timeouts.totalMs < 0 ? left : timeouts.totalMs));
    }
    co_return co_await HttpTransfer::run(NetworkAccess::manager(), nr, request.method, payload, timeouts);
}

} // namespace orvan
