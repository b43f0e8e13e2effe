/*
 * Fetches one page of the collection and decodes it; PageIndex stays 1, so a caller wanting more
 * entries has to raise pageSize, and exceptions pass through to it.
 */
#include "collect_api.h"

namespace orvan {
using namespace json;

QCoro::Task<std::vector<CollectListDto>> CollectApi::getCollectList(int type, int pageSize,
                                                                    bool hideLoading) {
    ApiQuery query{{QStringLiteral("type"), type},
                   {QStringLiteral("PageIndex"), 1},
                   {QStringLiteral("PageSize"), pageSize}};
    const Json answer =
        co_await ApiClient::instance().get(QStringLiteral("/apic/collect/list"), query, hideLoading);
    co_return listOf<CollectListDto>(answer);
}

} // namespace orvan
