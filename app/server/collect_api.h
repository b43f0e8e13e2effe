#pragma once
#include "api_client.h"
#include "collect_records.h"

namespace orvan {

// The user's collection of server videos and reading texts.
class CollectApi {
public:
    // Collect kind 1 (server videos) or 2 (reading texts), first page of the given size.
    static QCoro::Task<std::vector<CollectListDto>> getCollectList(int type, int pageSize,
                                                                   bool hideLoading = false);
};

} // namespace orvan
