/*
 * Fetches resource lists under two failure policies: classroom logs any failure and gives none,
 * while all3000 lets exceptions reach its caller.
 */
#include "resource_api.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {
using namespace json;

QCoro::Task<std::optional<ResourceClassRoomDto>> ResourceApi::classroom(std::optional<ApiQuery> query) {
    try {
        const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/resource/classroom"),
                                                               query.value_or(ApiQuery{}));
        Log::debug(QStringLiteral("视频课应答: ") + QString::fromStdString(answer.dump()));
        // Decoding sits inside the try, so a malformed answer gives none just as a failed request
        // does.
        co_return ResourceClassRoomDto::fromJson(answer);
    } catch (...) {
        Log::error(QStringLiteral("视频课请求失败: ") + GuardedScope::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<All3000Dto>> ResourceApi::all3000() {
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/resource/All3000"));
    // One entry that is malformed fails the whole list.
    co_return listOf<All3000Dto>(answer);
}

} // namespace orvan
