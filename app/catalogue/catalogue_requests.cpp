/*
 * Builds the catalogue's list queries as key and value pairs and joins its cover addresses;
 * nothing is sent from here.
 */
#include "catalogue_requests.h"

#include "core/base/build_settings.h"

namespace orvan {

ApiQuery CatalogueRequests::videoList(int type, const QString& fileId) {
    return {{QStringLiteral("type"), type},
            {QStringLiteral("fileId"), fileId},
            {QStringLiteral("PageIndex"), 1},
            {QStringLiteral("PageSize"), 10000},
            {QStringLiteral("classify"), QVariant()}};
}

ApiQuery CatalogueRequests::readList(const QString& rid) {
    return {
        {QStringLiteral("rid"), rid}, {QStringLiteral("PageIndex"), 1}, {QStringLiteral("PageSize"), 10000}};
}

ApiQuery CatalogueRequests::levelProgress() {
    return {{QStringLiteral("version"), QStringLiteral("v1")}};
}

ApiQuery CatalogueRequests::classroom(const QString& categoryId) {
    return {{QStringLiteral("fileId"), categoryId}};
}

QString CatalogueRequests::coverUrl(const QString& path, const QString& suffix) {
    // An empty path stays empty, so callers can tell that there is no cover. Otherwise the parts
    // are joined as they are, without adding a slash between them.
    if (path.isEmpty()) return {};
    return AppConfig::ossBaseUrl() + path + suffix;
}

} // namespace orvan
