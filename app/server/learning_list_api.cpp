/*
 * Loads catalogue folders and resource details, and reads or toggles a resource's collect state,
 * through the shared client. The calls differ in how they fail: the folder list logs the failure
 * and throws it on, the details log it and give none, and the two collect calls let it pass
 * without logging.
 */
#include "learning_list_api.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {
using namespace json;

namespace {
QString describeQuery(const ApiQuery& query) {
    QStringList parts;
    // A null value prints as "classify=null", which keeps it apart from an empty one, "classify=".
    for (const auto& [key, value] : query)
        parts << key + QLatin1Char('=') + (value.isNull() ? QStringLiteral("null") : value.toString());
    return parts.join(QStringLiteral(", "));
}
} // namespace

QCoro::Task<std::vector<NewFileResourceDto>> LearningListApi::getLumoralian3(ApiQuery query) {
    Log::debug(QStringLiteral("资源列表查询: ") + describeQuery(query));
    std::exception_ptr failure;
    std::vector<NewFileResourceDto> list;
    try {
        const Json answer =
            co_await ApiClient::instance().get(QStringLiteral("/apic/resource/resourcelist"), query);
        list = NewFileResourceDto::listFromJsonString(answer);
    } catch (...) {
        // Kept past the catch block, then logged and rethrown with its original type, so the
        // caller can tell a failed request from an empty folder.
        failure = std::current_exception();
    }
    if (failure) {
        Log::error(QStringLiteral("资源列表请求失败: ") + GuardedScope::describe(failure));
        std::rethrow_exception(failure);
    }
    co_return list;
}

QCoro::Task<std::optional<DriverResourceDto>> LearningListApi::getResourcedetails(ApiQuery query) {
    try {
        const Json answer =
            co_await ApiClient::instance().get(QStringLiteral("/apic/resource/resourcedetails"), query);
        DriverResourceDto details = DriverResourceDto::fromJsonMap(answer);
        // Still inside the try, so an exception while building this log text also ends in none.
        Log::debug(QStringLiteral("资源详情: ") + details.toJsonString());
        co_return details;
    } catch (...) {
        Log::error(QStringLiteral("资源详情请求失败: ") + GuardedScope::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> LearningListApi::getIscollect(QString rid, int type) {
    ApiQuery query{{QStringLiteral("rid"), rid}, {QStringLiteral("type"), type}};
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/collect/iscollect"), query);
    co_return asFlag(answer);
}

QCoro::Task<CollectDto> LearningListApi::addCollect(QString rid, bool isCollect, int type) {
    // isCollect goes out unflipped: a resource now in the collection is sent as true, and negating
    // it here would ask for the opposite change.
    ApiQuery query{{QStringLiteral("rid"), rid},
                   {QStringLiteral("type"), type},
                   {QStringLiteral("isCollect"), isCollect}};
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/collect/collect"), query);
    co_return CollectDto::fromJson(answer);
}

} // namespace orvan
