/*
 * Fetches catalogue nodes, categories, texts and the last-read position through the shared client
 * and decodes each JSON answer into its record. Decoding starts once the answer is in, and nothing
 * here catches, so an exception from either step reaches the awaiting caller. The two list calls
 * share a null-tolerant decoder, and the next and previous texts share one request helper.
 */
#include "big_read_api.h"

namespace orvan {
using namespace json;

namespace {
template <typename T>
std::vector<T> listOrEmpty(const Json& answer) {
    // A null answer becomes an empty list before listOf sees it, so callers need no null check of
    // their own.
    if (answer.is_null()) return {};
    return listOf<T>(answer);
}

// Path and id are taken by value, so the coroutine holds its own copies while it is suspended in
// the request.
QCoro::Task<ReadingResourceDto> neighbour(QString path, QString id) {
    ApiQuery query{{QStringLiteral("id"), id}};
    const Json answer = co_await ApiClient::instance().get(path, query, false, std::nullopt, true);
    co_return ReadingResourceDto::fromJson(answer);
}
} // namespace

QCoro::Task<std::vector<ReadingListDto>> BigReadApi::readList(ApiQuery query, bool hideLoading) {
    const Json answer =
        co_await ApiClient::instance().get(QStringLiteral("/apic/read/readlist"), query, hideLoading);
    co_return listOrEmpty<ReadingListDto>(answer);
}

QCoro::Task<std::vector<ReadCategoryDto>> BigReadApi::readParentCategory(ApiQuery query) {
    const Json answer =
        co_await ApiClient::instance().get(QStringLiteral("/apic/read/readparentcategory"), query);
    co_return listOrEmpty<ReadCategoryDto>(answer);
}

QCoro::Task<ReadingContent> BigReadApi::readDetail(ApiQuery query) {
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/read/readdetail"), query);
    co_return ReadingContent::fromJson(answer);
}

QCoro::Task<ReadingResourceDto> BigReadApi::getNext(QString id) {
    co_return co_await neighbour(QStringLiteral("/apic/read/next"), id);
}

QCoro::Task<ReadingResourceDto> BigReadApi::getLast(QString id) {
    co_return co_await neighbour(QStringLiteral("/apic/read/last"), id);
}

QCoro::Task<RecentrecordsLevelsModel> BigReadApi::getRecentRecordsLevels() {
    const Json answer =
        co_await ApiClient::instance().get(QStringLiteral("/apic/read/recentrecordslevels"), {}, false);
    co_return RecentrecordsLevelsModel::fromJson(answer);
}

} // namespace orvan
