#pragma once
// The application's one image cache: pictures from the network (covers, avatars), fetched once
// per address and kept in memory within a bound.
#include <QPixmap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class NetworkImage {
public:
    struct Limits {
        qint64 maxBodyBytes = 8 * 1024 * 1024; // a larger answer is dropped unread
        int timeoutMs = 15000;                 // no data for this long ends the transfer
        qint64 memoryBytes = 96 * 1024 * 1024; // decoded pictures kept; the least recent go first
    };
    static void setLimits(const Limits& limits);
    static Limits limits();

    // Downloads and decodes a picture, or answers it from the cache; none when the address is
    // empty, not http(s), unreachable, too large or not a picture. Requests for one address that
    // overlap share one download. No request carries an Authorization header.
    static QCoro::Task<std::optional<QPixmap>> fetch(QString url);
    // The cached picture of an address, without any request.
    static std::optional<QPixmap> cached(const QString& url);
    // True when the address is known not to hold a picture (it answered an error status, too
    // large a body or no picture); such an address is not asked again.
    static bool failed(const QString& url);
    // How many downloads have been started (tests and benches).
    static int requestsStarted();
    // How many downloads are under way (tests let them end before the process does).
    static int downloadsInFlight();
    static void clearCache();
};

} // namespace orvan
