/*
 * Sends two account requests through the shared ApiClient and turns what goes wrong with them into
 * a plain return value. Each call builds its request and awaits the answer inside a try block, so
 * a failed request ends in a log line and an empty result.
 */
#include "user_service.h"

#include "user_manager_api.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {
using namespace json;

QCoro::Task<std::optional<ResponseModel>> UserService::forgotppassword(QString globeCode, QString phone,
                                                                       QString code, QString password) {
    Json body;
    body["globeCode"] = globeCode.toStdString();
    body["phone"] = phone.toStdString();
    body["code"] = code.toStdString();
    // The digest takes the place of the typed password in the body; the other fields go as
    // entered.
    body["password"] = UserManagerApi::passwordDigest(password).toStdString();
    body["tenant"] = UserManagerApi::kTenant.toStdString();
    try {
        const Json answer =
            co_await ApiClient::instance().post(QStringLiteral("/apic/user/forgotppassword"), body);
        // Read inside the try as well: an answer that makes the reader throw is logged and gives
        // none, just like a failed request.
        co_return UserManagerApi::readAccountAnswer(answer);
    } catch (...) {
        Log::error(QStringLiteral("请求接口错误: ") + GuardedScope::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::pair<int, std::optional<Json>>> UserService::fetchAlbum(QString globeCode, QString phone) {
    // Asked without the signed-in user's token (which stays stored) and outside the session's
    // rules: whatever goes wrong only means "no such account".
    ApiRequest request;
    request.method = QStringLiteral("GET");
    request.path = QStringLiteral("/apic/user/accountinfo");
    request.query = {{QStringLiteral("globeCode"), globeCode}, {QStringLiteral("phone"), phone}};
    request.options.hideApiErrorMeesage = true;
    request.options.emptyBearer = true;
    request.options.sessionNeutral = true;
    request.options.exemptFromLockout = true;
    try {
        Json answer = co_await ApiClient::instance().send(std::move(request));
        co_return std::make_pair(1, std::optional<Json>(std::move(answer)));
    } catch (const ApiException& e) {
        // Logged as information, since an unknown account is an ordinary outcome here; an
        // ApiException adds its code.
        Log::info(QStringLiteral("账号查询未找到账号 (%1)").arg(e.code()));
    } catch (...) {
        Log::info(QStringLiteral("账号查询未找到账号"));
    }
    co_return std::make_pair(0, std::optional<Json>());
}

} // namespace orvan
