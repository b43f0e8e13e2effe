#pragma once
#include "api_client.h"
#include "reading_records.h"
#include "resource_records.h"

namespace orvan {

// Graded reading: the catalogue, category paths, texts, neighbouring texts and the last-read position.
class BigReadApi {
public:
    // The nodes of one folder ({"rid", "PageIndex", "PageSize"}); empty for a null answer.
    static QCoro::Task<std::vector<ReadingListDto>> readList(ApiQuery query, bool hideLoading = false);
    static QCoro::Task<std::vector<ReadCategoryDto>> readParentCategory(ApiQuery query);
    static QCoro::Task<ReadingContent> readDetail(ApiQuery query);
    // The next and the previous text; their failures show no toast.
    static QCoro::Task<ReadingResourceDto> getNext(QString id);
    static QCoro::Task<ReadingResourceDto> getLast(QString id);
    static QCoro::Task<RecentrecordsLevelsModel> getRecentRecordsLevels();
};

} // namespace orvan
