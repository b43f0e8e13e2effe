#pragma once
#include "api_client.h"
#include "collect_records.h"
#include "resource_records.h"

namespace orvan {

// Catalogue lists, resource details and the collect state of one resource.
class LearningListApi {
public:
    // The entries of one catalogue folder; the caller's query ("type", "fileId", "PageIndex",
    // "PageSize", "classify" or a null classify for all classes).
    static QCoro::Task<std::vector<NewFileResourceDto>> getLumoralian3(ApiQuery query);
    // The details of one resource ({"frid": id}); none on any failure.
    static QCoro::Task<std::optional<DriverResourceDto>> getResourcedetails(ApiQuery query);
    // Whether the resource is in the collection (kind 1 a server video, 2 a reading text).
    static QCoro::Task<bool> getIscollect(QString rid, int type = 1);
    // Toggles the collection: isCollect is the state the resource has now.
    static QCoro::Task<CollectDto> addCollect(QString rid, bool isCollect, int type);
};
} // namespace orvan
