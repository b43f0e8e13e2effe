/*
 * Turns the raw text of a request head into a Request and decides which bytes of an entry to
 * answer, with no I/O and no state kept between calls. EventLoop::handleInput cuts out the head
 * and hands it to parseRequestHead; answerFor then checks Host with isAllowedHost and decodes path
 * segments with percentDecode. The two plan functions turn a Range header into inclusive byte
 * positions, one for an entry of given length, the other for a total that may be unknown. A
 * malformed head, escape or range comes back as an empty optional, except that planAssembledEntry
 * throws.
 */
#include "file_server_protocol.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orvan::file_server {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for most negative values,
    // which bytes above 127 become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // '\r' is cut at the end only, which is how lines split at '\n' lose the rest of a CRLF
    // ending.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    // Even empty text gives one part, so callers may use front() or parts[0] unchecked.
    // Neighbouring separators give empty parts. The parts are views into text and must not outlive
    // it.
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(from));
            return parts;
        }
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

// An optionally signed decimal integer; none on anything else or overflow.
std::optional<std::int64_t> toInt(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so the loop below
    // cannot overflow. A sign without digits is empty by now and is refused too.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    // Visible ASCII only: a space, a control character or a byte from 127 up fails, so a target
    // with raw UTF-8 is refused unless percent-escaped.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 32 && c < 127; });
}

} // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == wanted) return value;
    return std::nullopt;
}

bool Request::keepAlive() const {
    const std::string connection = lower(header("Connection").value_or(""));
    // HTTP/1.0 closes unless asked to stay open, HTTP/1.1 stays open unless asked to close. A
    // missing header is "" here and so falls to the default of its version.
    if (version == "HTTP/1.0") return connection == "keep-alive";
    return connection != "close";
}

std::optional<Request> parseRequestHead(std::string_view head) {
    if (head.size() > kMaxHeadSize) return std::nullopt;
    const std::vector<std::string_view> lines = split(head, '\n');
    const std::vector<std::string_view> first = split(trim(lines.front()), ' ');
    // A doubled space makes a fourth, empty part, so such a request line is refused.
    if (first.size() != 3 || !isToken(first[0]) || !isToken(first[1])) return std::nullopt;
    if (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0") return std::nullopt;
    // answerFor cuts off the first character of the target without looking, relying on this check.
    // front() is valid because isToken has refused empty text.
    if (first[1].front() != '/') return std::nullopt;
    Request request{std::string(first[0]), std::string(first[1]), std::string(first[2]), {}};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = trim(lines[i]);
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        // "Host : x" gives the name "Host ", whose space fails here, so blanks before the colon
        // refuse the whole head.
        if (!isToken(name)) return std::nullopt;
        request.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
    }
    return request;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash. The output is not scanned again, so "%2541" ends
        // as "%41".
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool isAllowedHost(const std::optional<std::string>& host, int port) {
    if (!host) return false;
    const std::string value = lower(trim(*host));
    // The last colon separates the port, since "[::1]:8080" has colons in the address as well. A
    // value without a port is refused.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || value.substr(colon + 1) != std::to_string(port)) return false;
    const std::string name = value.substr(0, colon);
    return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

std::optional<std::pair<std::int64_t, std::int64_t>> parseRange(const std::optional<std::string>& range,
                                                                std::int64_t length) {
    if (!range || range->rfind("bytes=", 0) != 0) return std::nullopt;
    const std::vector<std::string_view> parts = split(trim(std::string_view(*range).substr(6)), '-');
    // An open end keeps this default: "bytes=200-" with length 1000 gives 200 to 999. Nothing is
    // clamped here; planWholeEntry fits the pair to the entry.
    std::int64_t start = 0, end = length - 1;
    if (!parts[0].empty()) {
        const auto v = toInt(parts[0]);
        if (!v) return std::nullopt;
        start = *v;
    }
    if (parts.size() > 1 && !parts[1].empty()) {
        const auto v = toInt(parts[1]);
        if (!v) return std::nullopt;
        end = *v;
    }
    return std::make_pair(start, end);
}

Plan planWholeEntry(const std::optional<std::string>& range, std::int64_t length, bool video,
                    bool enciphered) {
    if (const auto asked = parseRange(range, length)) {
        std::int64_t start = std::max<std::int64_t>(0, asked->first);
        std::int64_t end = asked->second;
        // For length 1000, "bytes=200-5000" becomes 200 to 999. With start 1000 the end is cut to
        // 999 and then raised to 1000, outside the entry, so the check of start below must stay.
        // An empty entry asked with a range also ends there, as 0 >= 0.
        if (end >= length) end = length - 1;
        if (end < start) end = start;
        // Nothing of the entry lies there: no byte outside the entry is ever sent.
        if (start >= length) return {416, 0, -1};
        return {206, start, end};
    }
    if (length <= 0) return {200, 0, -1};
    // The answer is 206 even when the preview covers everything: a video of 1000 bytes gives 0 to
    // 999, one of 300000 bytes gives 0 to 262143.
    if (video || enciphered) return {206, 0, std::min<std::int64_t>(kPlainVideoPreview - 1, length - 1)};
    return {200, 0, length - 1};
}

AssembledPlan planAssembledEntry(const std::optional<std::string>& range, std::int64_t total) {
    const bool known = total >= 1;
    if (!range || range->rfind("bytes=", 0) != 0)
        return {0, known ? std::min<std::int64_t>(kAssembledPreview - 1, total - 1) : kAssembledPreview - 1};
    const std::vector<std::string_view> parts = split(trim(std::string_view(*range).substr(6)), '-');
    std::int64_t start = 0, end = known ? total - 1 : kUnknownTotalRange - 1;
    if (!parts[0].empty()) {
        const auto v = toInt(parts[0]);
        if (!v) throw std::invalid_argument("range start is not a number");
        start = *v;
    }
    if (parts.size() > 1 && !parts[1].empty()) {
        const auto v = toInt(parts[1]);
        if (!v) throw std::invalid_argument("range end is not a number");
        end = *v;
    }
    // With an unknown total, "bytes=1000-99999999" is cut to 1000 + 8388608 - 1 = 8389607. With a
    // known total of 1000, a start of 1000 comes back as 1000 to 1000; the plan has no status to
    // report that, so a caller must not take start as lying inside the entry.
    start = std::max<std::int64_t>(0, start);
    if (known && end >= total) end = total - 1;
    if (end < start) end = start;
    // An unknown total still never answers more than the longest range.
    if (!known && end - start >= kUnknownTotalRange) end = start + kUnknownTotalRange - 1;
    return {start, end};
}

std::string mimeTypeFor(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The dot is looked for in the last path segment only, so the folder in "/a.b/c" does not lend
    // its dot to the file.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string ext = lower(name.substr(dot));
    static const std::pair<const char*, const char*> types[] = {
        {".mp4", "video/mp4"},        {".avi", "video/x-msvideo"}, {".mov", "video/quicktime"},
        {".mkv", "video/x-matroska"}, {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
        {".png", "image/png"},        {".gif", "image/gif"},       {".pdf", "application/pdf"},
        {".txt", "text/plain"},       {".html", "text/html"},      {".json", "application/json"}};
    for (const auto& [e, type] : types)
        if (ext == e) return type;
    return "application/octet-stream";
}

std::string statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    // A status without a case gets the text of 500, so a newly used status needs its own case
    // here.
    default:
        return "Internal Server Error";
    }
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    // One pass over the input, so the "&" of an added entity is not escaped again. The single
    // quote passes unchanged, so attribute values built from this must stand in double quotes.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace orvan::file_server
