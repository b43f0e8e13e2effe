/*
 * Gets the speech-synthesis token and decides whether the app must be updated. The token request
 * goes through the shared client and turns a failure into an empty text, while the version check
 * builds its own request and hands it straight to HttpTransfer, so the shared client's steps do
 * not run for it. There the HTTP status decides, and the body only adds the version and the
 * upgrade text.
 */
#include "common_api.h"

#include "core/base/network_access.h"

#include "http_transfer.h"
#include "record_fields.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/session/prefs_manager.h"
#include "core/session/session_events.h"

#include <QRegularExpression>

namespace orvan {
using namespace json;

QCoro::Task<QString> CommonApi::getSynthesisToken() {
    try {
        const Json answer =
            co_await ApiClient::instance().get(QStringLiteral("/apic/sys/speech/synthesis/token"), {}, true);
        // Thrown inside the try, so a non-text answer ends like a failed request: logged, then an
        // empty token.
        if (!answer.is_string()) throw DecodeError("语音合成的token不是文本");
        co_return QString::fromStdString(answer.get<std::string>());
    } catch (...) {
        Log::error(QStringLiteral("获取语音合成的token失败:") +
                   GuardedScope::describe(std::current_exception()));
    }
    co_return QString();
}

std::optional<QString> CommonApi::versionInMessage(const QString& message) {
    // The phrase may sit anywhere in the message, but three number groups must follow it: 1.12.3
    // is captured whole, 1.12 gives none.
    static const QRegularExpression pattern(QStringLiteral("请更新到最新版本:(\\d+\\.\\d+\\.\\d+)"));
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

QCoro::Task<VersionCheckResult> CommonApi::checkversion2(int timeoutMs) {
    QString version = AppConfig::appVersion();
    if (SessionEvents* events = SessionEvents::installed()) {
        const std::optional<QString> loaded = co_await events->loadVersion();
        if (loaded) version = *loaded;
    }
    const std::optional<QString> token = co_await PrefsManager::getUserToken();

    QString base = AppConfig::apiUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QNetworkRequest request{QUrl(base + QStringLiteral("/apic/sys/checkversion2"))};
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("AppVersion", version.toUtf8());
    request.setRawHeader("SystemType", "macos");
    request.setRawHeader("Authorization", "Bearer " + (token ? token->toUtf8() : QByteArrayLiteral("null")));
    // Redirects are followed only within the same origin, which keeps the bearer token from going
    // to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    // One limit serves as connect, send, receive and total time-out: with the default 15000 the
    // whole exchange is cut off at 15 s, not after 15 s per phase. The version and token lookups
    // above are not counted.
    const TransferOutcome outcome = co_await HttpTransfer::run(
        NetworkAccess::manager(), request, QStringLiteral("GET"), {},
        TransferTimeouts{timeoutMs, timeoutMs, timeoutMs, timeoutMs, ApiClientConfig{}.maxAnswerBytes});
    if (!outcome.answer) throw ApiException(-1, outcome.description);
    const ApiAnswer& answer = *outcome.answer;
    Log::info(QStringLiteral("版本检查应答: %1").arg(answer.status));
    if (answer.status >= 200 && answer.status <= 299) co_return VersionCheckResult{};
    if (answer.bodyIsEmptyText()) co_return VersionCheckResult{true, std::nullopt, QString()};
    const Json& body = requireObject(answer.body);
    const std::optional<QString> message = optAnyText(body, "message");
    const std::optional<QString> upgrade = optAnyText(body, "upgradeContent");
    // The fallback text names no version, so an answer without a message still reports an update,
    // with the version none.
    co_return VersionCheckResult{true, versionInMessage(message.value_or(QStringLiteral("有新版本,请更新"))),
                                 upgrade.value_or(QString())};
}

} // namespace orvan
