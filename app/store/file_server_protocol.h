#pragma once
// The HTTP side of the local file server that needs no I/O: reading a request head, decoding
// the path, choosing the byte range of an answer. Plain C++ so that the parser can be fuzzed
// on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvan::file_server {

constexpr std::size_t kMaxHeadSize = 16 * 1024;
constexpr std::int64_t kPlainVideoPreview = 262144;  // first bytes of a video asked without a range
constexpr std::int64_t kAssembledPreview = 524288;   // first bytes of a chunked entry without a range
constexpr std::int64_t kUnknownTotalRange = 8388608; // longest range of an entry of unknown size

struct Request {
    std::string method;
    std::string target; // as sent: path and query
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (names compare case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
    bool keepAlive() const;
};

// The request line and headers (without the final empty line); none when malformed.
std::optional<Request> parseRequestHead(std::string_view head);

// Percent-escapes decoded once; none when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

// "Host" must name this server on the loopback interface with its port.
bool isAllowedHost(const std::optional<std::string>& host, int port);

// A whole entry of `length` bytes: which bytes to answer.
struct Plan {
    int status = 200;       // 200, 206 or 416
    std::int64_t start = 0; // first byte (206)
    std::int64_t end = -1;  // last byte, inclusive (206)
};

// Range header "bytes=a-b" of a whole entry; none when there is no usable range.
std::optional<std::pair<std::int64_t, std::int64_t>> parseRange(const std::optional<std::string>& range,
                                                                std::int64_t length);
Plan planWholeEntry(const std::optional<std::string>& range, std::int64_t length, bool video,
                    bool enciphered);

// A chunked or segmented entry of total size `total` (below 1: unknown).
struct AssembledPlan {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
// Throws std::invalid_argument for a range that does not parse.
AssembledPlan planAssembledEntry(const std::optional<std::string>& range, std::int64_t total);

std::string mimeTypeFor(std::string_view path);
std::string statusText(int status);
std::string htmlEscape(std::string_view text);

} // namespace orvan::file_server
