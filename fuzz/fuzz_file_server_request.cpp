// Any bytes as a request head: parsing, path decoding and the range plans never crash, and a
// planned answer never names a byte outside the entry.
#include "store/file_server_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace orvan::file_server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the entry length; the rest is the head.
    const std::int64_t length = (std::int64_t(data[0]) << 8 | data[1]) * 37;
    const std::string head(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto request = parseRequestHead(head);
    if (!request) return 0;
    (void)percentDecode(request->target);
    (void)isAllowedHost(request->header("Host"), 8080);
    (void)request->keepAlive();
    const auto range = request->header("Range");
    for (bool video : {false, true}) {
        const Plan plan = planWholeEntry(range, length, video, false);
        if (plan.status == 206 && (plan.start < 0 || plan.end >= length || plan.end < plan.start))
            std::abort();
        if (plan.status == 200 && plan.end != length - 1) std::abort();
    }
    try {
        const AssembledPlan plan = planAssembledEntry(range, length);
        if (plan.start < 0 || plan.end < plan.start) std::abort();
        if (length >= 1 && plan.end >= length && plan.start < length) std::abort();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
