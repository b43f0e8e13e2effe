/*
 * Turns an entry's JSON record and a request's Range header into an Answer: a status, headers and
 * the pieces that locate the bytes in the container. A planner picks the span in the file's own
 * positions, and the code here maps it to container offsets. Entry bytes are not read at this
 * point; only the container's size is looked up, and a part that reaches past it raises. An empty
 * iv marks bytes stored plain. No state is kept between calls.
 */
#include "file_server_entries.h"

#include "virtual_file_system.h"

#include "core/base/log.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace orvan::file_server {

using OrderedJson = nlohmann::ordered_json;

// A fractional value is cut toward zero, so 12.9 gives 12; a string or null raises.
std::int64_t entryNumber(const OrderedJson& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number()) return std::int64_t(v.get<double>());
    throw std::runtime_error("条目数值无效");
}

namespace {

std::vector<std::pair<std::string, std::string>> commonHeaders(const std::string& mime) {
    return {{"Content-Type", mime},
            {"Content-Disposition", "inline"},
            {"Cache-Control", "no-cache"},
            {"Accept-Ranges", "bytes"}};
}

// Both ends are inclusive: the first 100 bytes of 1000 read "bytes 0-99/1000". The total is text
// because an unknown one is sent as "*".
std::string contentRange(std::int64_t start, std::int64_t end, const std::string& total) {
    return "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + total;
}

// A missing or non-string iv gives an empty array, which callers take as "not enciphered".
QByteArray ivOf(const OrderedJson& entry) {
    if (!entry.contains("iv") || !entry["iv"].is_string()) return {};
    return QByteArray::fromBase64(QByteArray::fromStdString(entry["iv"].get<std::string>()));
}

std::int64_t containerSize() {
    return QFileInfo(VirtualFileSystem::containerPath()).size();
}

// The pieces holding bytes start..end (inclusive, in the file's own positions) of a chunked or
// segmented entry. Raises when a piece lies outside the container.
std::vector<Piece> assembledPieces(const OrderedJson& entry, std::int64_t start, std::int64_t end) {
    std::vector<Piece> pieces;
    const std::int64_t size = containerSize();
    // `available` bytes of a part that starts at file position p and container offset `offset`.
    auto addOverlap = [&](std::int64_t p, std::int64_t available, std::int64_t offset, const QByteArray& iv) {
        // Checked before the overlap, so a bad chunk ahead of the range raises too, even though it
        // would add no piece.
        if (offset < 0 || available < 0 || offset + available > size)
            throw std::runtime_error("条目超出容器范围");
        const std::int64_t from = std::max(start, p), to = std::min<std::int64_t>(end, p + available - 1);
        // The last field is the position inside the part, kept beside the iv. For bytes 150..249
        // and a 100-byte part at p = 100, offset 5000, the piece is {5050, 50, iv, 50}.
        if (from <= to) pieces.push_back({offset + (from - p), to - from + 1, iv, from - p});
    };
    if (entry.contains("chunks") && entry["chunks"].is_array()) {
        std::int64_t p = 0;
        for (const OrderedJson& chunk : entry["chunks"]) {
            if (p > end) break;
            const std::int64_t length = entryNumber(chunk["length"]);
            if (length <= 0) continue;
            addOverlap(p, length, entryNumber(chunk["offset"]), ivOf(chunk));
            p += length;
        }
        return pieces;
    }
    if (entry.contains("segments") && entry["segments"].is_array()) {
        std::int64_t p = 0;
        for (const OrderedJson& segment : entry["segments"]) {
            const std::int64_t plainLen = segment.contains("plainLen") ? entryNumber(segment["plainLen"]) : 0;
            if (plainLen <= 0) continue;
            // Segments wholly before the range are passed over without a bounds check, but p must
            // still advance past them.
            if (p + plainLen - 1 < start) {
                p += plainLen;
                continue;
            }
            if (p > end) break;
            // The kind decides here: an iv on a segment of another kind is ignored, whereas a
            // chunk's iv counts by itself.
            const QByteArray iv =
                segment.value("kind", std::string()) == "enc" ? ivOf(segment) : QByteArray();
            // Container bytes beyond plainLen are left out: plainLen 100 with containerLen 112
            // offers 100.
            addOverlap(p, std::min(plainLen, entryNumber(segment["containerLen"])),
                       entryNumber(segment["containerOffset"]), iv);
            p += plainLen;
        }
    }
    return pieces;
}

} // namespace

Answer wholeEntryAnswer(const Request& request, const OrderedJson& entry, const std::string& mime) {
    const std::int64_t offset = entryNumber(entry["offset"]);
    const std::int64_t length = entryNumber(entry["length"]);
    if (offset < 0 || length < 0 || offset + length > containerSize())
        throw std::runtime_error("条目超出容器范围");
    const QByteArray iv = ivOf(entry);
    const bool enciphered = !iv.isEmpty();
    const Plan plan =
        planWholeEntry(request.header("Range"), length, mime.rfind("video/", 0) == 0, enciphered);
    Answer a;
    a.status = plan.status;
    a.headers = commonHeaders(mime);
    // Returns before any piece is added, so the refusal carries only headers, with the real length
    // for the peer.
    if (plan.status == 416) {
        a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(length));
        return a;
    }
    if (plan.status == 206)
        a.headers.emplace_back("Content-Range", contentRange(plan.start, plan.end, std::to_string(length)));
    a.stream = true;
    // With the entry at offset 1000 and a plan of 200..299, this is {1200, 100, iv, 200}.
    a.pieces.push_back({offset + plan.start, plan.end - plan.start + 1, iv, plan.start});
    return a;
}

Answer assembledEntryAnswer(const Request& request, const OrderedJson& entry, const std::string& mime) {
    // Zero stands for an unknown total: it is written as "*" and turns off the 416 check below.
    std::int64_t total = 0;
    if (entry.contains("totalPlainSize") && entryNumber(entry["totalPlainSize"]) != 0)
        total = entryNumber(entry["totalPlainSize"]);
    else if (entry.contains("length"))
        total = entryNumber(entry["length"]);
    else if (entry.contains("chunks") && entry["chunks"].is_array())
        for (const OrderedJson& c : entry["chunks"])
            total += c.contains("length") ? entryNumber(c["length"]) : 0;
    const std::string totalText = total >= 1 ? std::to_string(total) : "*";
    AssembledPlan plan;
    std::vector<Piece> pieces;
    // A failure in planning or in locating the pieces is retried as if no Range had been sent. If
    // the second attempt raises as well, the exception reaches the caller.
    try {
        plan = planAssembledEntry(request.header("Range"), total);
        pieces = assembledPieces(entry, plan.start, plan.end);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("[VFS] range parse error: ") + QString::fromUtf8(e.what()));
        plan = planAssembledEntry(std::nullopt, total);
        pieces = assembledPieces(entry, plan.start, plan.end);
    }
    Answer a;
    a.headers = commonHeaders(mime);
    if (total >= 1 && plan.start >= total) {
        a.status = 416;
        a.headers.emplace_back("Content-Range", "bytes */" + totalText);
        return a;
    }
    // Sent even when the request had no Range, unlike a whole entry, whose status comes from its
    // plan.
    a.status = 206;
    a.stream = true;
    a.pieces = std::move(pieces);
    // The range names the bytes actually sent when the entry ends early.
    const std::int64_t count = a.length();
    // With a plan of 0..999 and pieces holding 600 bytes, the header says 0-599.
    const std::int64_t last = count == 0 ? plan.start : plan.start + count - 1;
    a.headers.emplace_back("Content-Range", contentRange(plan.start, last, totalText));
    return a;
}

} // namespace orvan::file_server
