#include "user_service.h"

#include "user_manager_api.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/session/prefs_manager.h"

namespace orvan {
using namespace json;

QCoro::Task<std::optional<ResponseModel>> UserService::forgotppassword(QString globeCode, QString phone,
                                                                       QString code, QString password) {
    Json body;
    body["globeCode"] = globeCode.toStdString();
    body["phone"] = phone.toStdString();
    body["code"] = code.toStdString();
    body["password"] = UserManagerApi::passwordDigest(password).toStdString();
    body["tenant"] = UserManagerApi::kTenant.toStdString();
    try {
        const Json answer =
            co_await ApiClient::instance().post(QStringLiteral("/apic/user/forgotppassword"), body);
        co_return UserManagerApi::readResponseModel(answer);
    } catch (...) {
        Log::error(QStringLiteral("请求接口错误: ") + GuardedScope::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::pair<int, std::optional<Json>>> UserService::fetchAlbum(QString globeCode, QString phone) {
    try {
        co_await PrefsManager::setUserToken(QString());
        ApiQuery query{{QStringLiteral("globeCode"), globeCode}, {QStringLiteral("phone"), phone}};
        Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/user/accountinfo"), query,
                                                         true, std::nullopt, true);
        co_return std::make_pair(1, std::optional<Json>(std::move(answer)));
    } catch (...) {
        Log::error(QStringLiteral("请求接口错误: ") + GuardedScope::describe(std::current_exception()));
    }
    co_return std::make_pair(0, std::optional<Json>());
}

} // namespace orvan
