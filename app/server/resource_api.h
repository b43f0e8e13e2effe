#pragma once
#include "api_client.h"
#include "resource_records.h"

namespace orvan {

// Video courses and the file list of the built-in 3000-word pack.
class ResourceApi {
public:
    // The course categories (no query) or the courses of one category ({"fileId": id}); none on any failure.
    static QCoro::Task<std::optional<ResourceClassRoomDto>>
    classroom(std::optional<ApiQuery> query = std::nullopt);
    static QCoro::Task<std::vector<All3000Dto>> all3000();
};

} // namespace orvan
