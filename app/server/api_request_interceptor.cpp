#include "api_request_interceptor.h"

#include "api_client.h"
#include "request_feedback.h"

#include "core/base/final_saves.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/session/prefs_manager.h"
#include "core/session/session_events.h"

#include <QCoreApplication>
#include <QTimer>

namespace orvan {
namespace {
const QString kServerError = QStringLiteral("服务器响应错误");
const QString kLockout = QStringLiteral("[熔断机制]服务不可用，请稍后重试");
const char* kRefreshPath = "/apic/user/refreshToken";

bool hasNavigation() {
    SessionEvents* events = SessionEvents::installed();
    return events && events->hasNavigation();
}

void showLogin() {
    if (SessionEvents* events = SessionEvents::installed()) events->showLogin();
}

// The stored token, or none when there is none or the credential store cannot be read.
QCoro::Task<std::optional<QString>> storedToken() {
    try {
        co_return co_await PrefsManager::getUserToken();
    } catch (...) {
        Log::warn(QStringLiteral("读取访问令牌失败: ") + GuardedScope::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

// Removes the stored user and token; a failing credential store is logged, not raised.
QCoro::Task<void> clearSession() {
    // The open page's last learning record belongs to the user who is signed out.
    co_await FinalSaves::run();
    try {
        co_await PrefsManager::clearUserInfo();
    } catch (...) {
        Log::warn(QStringLiteral("清除登录信息失败: ") + GuardedScope::describe(std::current_exception()));
    }
}
} // namespace

QCoro::Task<void> ApiRequestInterceptor::onRequest(ApiRequest& request) {
    _dismissLoading(request);
    if (client_.circuitBreaker().isOpen() && !request.options.exemptFromLockout) {
        _dismissLoading(request);
        throw ApiRequestError(std::nullopt, std::nullopt, ApiException(101, kLockout));
    }
    // Not a conditional expression: GCC 12 destroys a temporary of a conditional that holds a
    // co_await twice, freeing the token's text while the header still reads it.
    std::optional<QString> token;
    if (request.options.emptyBearer)
        token = QString();
    else
        token = co_await storedToken();
    SessionEvents* events = SessionEvents::installed();
    const QString version = events ? events->version().value_or(QString()) : QString();
    request.headers.clear();
    if (client_.isConfiguredServer(request.resolvedUrl))
        request.headers.append(
            {QByteArrayLiteral("Authorization"),
             QByteArrayLiteral("Bearer ") + (token ? token->toUtf8() : QByteArrayLiteral("null"))});
    request.headers.append({QByteArrayLiteral("SystemType"), QByteArrayLiteral("windows")});
    request.headers.append({QByteArrayLiteral("AppVersion"), version.toUtf8()});
    Log::debug(QStringLiteral("获取到version: ") + version);
    // Method and path only: the query may carry a password digest.
    Log::debug(QStringLiteral("请求的接口地址: ") + request.method + QLatin1Char(' ') +
               request.resolvedUrl.path());
    _showLoading(request);
}

void ApiRequestInterceptor::onResponse(const ApiRequest& request) {
    _dismissLoading(request);
}

QString ApiRequestInterceptor::messageForFailure(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::connectTimeout:
        return QStringLiteral("连接服务器超时，请稍后重试");
    case TransferFailure::sendTimeout:
        return QStringLiteral("请求超时，请检查网络连接");
    case TransferFailure::receiveTimeout:
        return QStringLiteral("接收响应超时，请检查网络连接");
    case TransferFailure::badCertificate:
        return QStringLiteral("SSL证书验证失败");
    case TransferFailure::cancelled:
        return QStringLiteral("请求已取消");
    case TransferFailure::connectionError:
    case TransferFailure::socketError:
        return QStringLiteral("网络连接失败，请检查网络设置");
    case TransferFailure::notConfigured:
        return QStringLiteral("未配置服务器地址");
    case TransferFailure::tooLarge:
        return QStringLiteral("应答过大");
    case TransferFailure::none:
    case TransferFailure::other:
        break;
    }
    return QStringLiteral("未知错误，请稍后重试");
}

std::optional<json::Json> ApiRequestInterceptor::errorRecord(const json::Json& body) {
    if (body.is_object()) return body;
    if (!body.is_string()) return std::nullopt;
    // The server's record sent with another content type; any other text (an error page of a
    // proxy or a portal, a stack trace) is no message for the user.
    try {
        json::Json parsed = json::parse(body.get_ref<const std::string&>());
        if (parsed.is_object()) return parsed;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<QString> ApiRequestInterceptor::serverMessage(const json::Json& body) {
    const std::optional<json::Json> record = errorRecord(body);
    if (!record) return std::nullopt;
    auto it = record->find("message");
    if (it == record->end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString ApiRequestInterceptor::shortened(const json::Json& body, int most) {
    QString text =
        body.is_string()
            ? QString::fromStdString(body.get_ref<const std::string&>())
            : QString::fromStdString(body.dump(-1, ' ', false, json::Json::error_handler_t::replace));
    const qsizetype size = text.size();
    if (size > most) text = text.left(most) + QStringLiteral("…(%1 字符)").arg(size);
    // One console line: breaks and other control characters are shown, not obeyed.
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out += c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(QLatin1Char(' ')) : c;
    return out;
}

std::optional<QString> ApiRequestInterceptor::messageForStatus(int s, const std::optional<QString>& m) {
    auto orElse = [&m](const char* fallback) { return m ? *m : QString::fromUtf8(fallback); };
    switch (s) {
    case 400:
        return orElse("错误请求，请检查参数");
    case 401:
    case 426:
        return std::nullopt;
    case 403:
        return orElse("禁止访问，没有权限");
    case 404:
        return orElse("请求资源不存在");
    case 500:
        return orElse("服务器内部错误，请稍后重试");
    case 502:
        return QStringLiteral("网关错误，请稍后重试");
    case 503:
        return orElse("服务不可用，请稍后重试");
    case 504:
        return QStringLiteral("网关超时，请稍后重试");
    default:
        return m ? *m : QStringLiteral("服务器响应错误 [%1]").arg(s);
    }
}

QCoro::Task<ApiAnswer> ApiRequestInterceptor::onError(ApiRequest request, TransferOutcome failure) {
    _dismissLoading(request);
    const std::optional<ApiAnswer>& answer = failure.answer;
    const ApiException cause(answer && answer->status != 0 ? answer->status : -1,
                             failure.description.isEmpty() ? QStringLiteral("Unknown network error")
                                                           : failure.description);
    std::optional<QString> text;
    bool showToast = !request.options.hideApiErrorMeesage;

    if (request.options.sessionNeutral) {
        // The caller reads any failure as its answer; the session and the window stay as they are.
        Log::info(cause.toString());
        throw ApiRequestError(answer, std::nullopt, cause);
    }
    if (!answer) {
        text = messageForFailure(failure.failure);
    } else if (answer->bodyIsEmptyText()) {
        // An error answer without a body: the session is no longer trusted.
        _showErrorMessage(kServerError);
        co_await clearSession();
        showLogin();
        Log::info(cause.toString());
        throw ApiRequestError(answer, kServerError, cause);
    } else {
        const int s = answer->status;
        const std::optional<QString> m = serverMessage(answer->body);
        if (!errorRecord(answer->body))
            Log::warn(QStringLiteral("服务器错误应答 %1: ").arg(s) + shortened(answer->body, 200));
        text = messageForStatus(s, m);
        if (s == 401) {
            if (!client_.circuitBreaker().isOpen()) {
                client_.circuitBreaker().openCircuit();
                std::optional<ApiAnswer> replayed = co_await _handleUnauthorized(request);
                if (replayed) co_return std::move(*replayed);
            }
            showToast = false;
        } else if (s == 426) {
            client_.circuitBreaker().openCircuit();
            if (hasNavigation()) UpdatePrompt::show(true);
            showToast = false;
        } else if (s == 503) {
            client_.circuitBreaker().openCircuit();
            _handleErroMessage(*text);
            showToast = false;
        }
    }
    if (showToast && text) _showErrorMessage(*text);
    Log::info(cause.toString());
    throw ApiRequestError(answer, text, cause);
}

QCoro::Task<std::optional<ApiAnswer>> ApiRequestInterceptor::_handleUnauthorized(ApiRequest request) {
    const std::optional<QString> token = co_await storedToken();
    if (!token || token->isEmpty()) {
        signOut();
        co_return std::nullopt;
    }
    ApiRequest refresh;
    refresh.method = QStringLiteral("POST");
    refresh.path = QString::fromUtf8(kRefreshPath);
    json::Json body = json::Json::object();
    body["token"] = token->toStdString();
    refresh.body = std::move(body);
    refresh.options.exemptFromLockout = true;

    std::optional<QString> renewed;
    try {
        const json::Json answer = co_await client_.send(std::move(refresh));
        // A token that could not be one (empty, or longer than any credential) renews nothing.
        if (answer.is_string()) {
            const QString text = QString::fromStdString(answer.get<std::string>());
            if (ResponseModel::isCredential(text)) renewed = text;
        }
    } catch (...) {
        Log::warn(QStringLiteral("刷新令牌失败"));
    }
    if (!renewed) {
        signOut();
        co_return std::nullopt;
    }
    try {
        co_await PrefsManager::setUserToken(*renewed);
    } catch (...) {
        // Without a credential store the renewed token is not kept; the replay below still
        // fails over to signing out if the server refuses it.
        Log::warn(QStringLiteral("保存访问令牌失败"));
    }

    request.options.exemptFromLockout = true;
    std::optional<ApiAnswer> replayed;
    try {
        replayed = co_await client_.fetch(std::move(request));
    } catch (...) {
        Log::warn(QStringLiteral("令牌刷新后重放请求失败"));
    }
    if (!replayed) signOut();
    co_return replayed;
}

void ApiRequestInterceptor::signOut() {
    // The stored session is cleared even without a window: a token the server refused is useless.
    spawn(clearSession(), QStringLiteral("退出登录"));
    showLogin();
}

void ApiRequestInterceptor::_handleErroMessage(const QString& text) {
    if (SessionEvents* events = SessionEvents::installed()) events->showError(text);
}

void ApiRequestInterceptor::_showLoading(const ApiRequest& request) {
    if (!hasNavigation() || isLoading_) return;
    isLoading_ = true;
    if (!request.options.hideLoading)
        RequestToasts::instance().showLoading(
            request.options.loadingMessage.value_or(QStringLiteral("加载中")),
            client_.config().loadingToastMaxMs);
}

void ApiRequestInterceptor::_dismissLoading(const ApiRequest& request) {
    isLoading_ = false;
    if (!request.options.hideLoading) RequestToasts::instance().dismissLoading();
}

void ApiRequestInterceptor::_showErrorMessage(const QString& text) {
    if (!hasNavigation()) return;
    const int duration = client_.config().errorToastMs;
    // After the current frame: the toast must not appear inside a half-built page.
    QTimer::singleShot(0, qApp, [text, duration] {
        if (text.size() < 7)
            RequestToasts::instance().showWarning(text, duration);
        else
            RequestToasts::instance().showText(text, duration, 350, 5);
    });
}

} // namespace orvan
