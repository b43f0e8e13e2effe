#pragma once
// An entry of the media container answered as byte pieces: a whole entry (one stretch of the
// container, plain or enciphered) or an assembled one (chunks or segments), for the range a
// player asks.
#include "file_server_answer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace orvan::file_server {

// A number of an entry's record (a whole or a fractional JSON number); raises otherwise.
std::int64_t entryNumber(const nlohmann::ordered_json& v);

// An entry stored as one stretch of the container ("offset" and "length").
Answer wholeEntryAnswer(const Request& request, const nlohmann::ordered_json& entry, const std::string& mime);
// An entry stored as chunks or segments.
Answer assembledEntryAnswer(const Request& request, const nlohmann::ordered_json& entry,
                            const std::string& mime);

} // namespace orvan::file_server
