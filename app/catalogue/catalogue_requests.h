#pragma once
// The requests and addresses the catalogue's screens share: the list queries (one page holds a
// whole folder) and the cover addresses under the storage base address.
#include "server/api_request.h"

#include <QString>

namespace orvan {

class CatalogueRequests {
public:
    static constexpr const char* kRoot = "100000";
    // The children of a video-catalogue entry: "type", "fileId", "PageIndex" 1, "PageSize"
    // 10000 and "classify" without a value.
    static ApiQuery videoList(int type, const QString& fileId);
    // The children of a reading-catalogue entry: "rid", "PageIndex" 1, "PageSize" 10000.
    static ApiQuery readList(const QString& rid);
    // The level progress: {"version": "v1"}.
    static ApiQuery levelProgress();
    // The videos of a course category: {"fileId": id}.
    static ApiQuery classroom(const QString& categoryId);
    // The storage base address, the path and the processing suffix ("" for a path of "").
    static QString coverUrl(const QString& path, const QString& suffix = {});
    static inline const QString kVideoCoverSuffix =
        QStringLiteral("?x-oss-process=image/resize,w_200/quality,q_90");
    static inline const QString kLevelCoverSuffix =
        QStringLiteral("?x-oss-process=image/resize,w_500/quality,q_90");
    static inline const QString kFolderCoverSuffix = QStringLiteral("?x-oss-process=image/quality,q_10");
};

} // namespace orvan
