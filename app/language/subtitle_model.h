#pragma once
#include <QString>

#include <chrono>
#include <optional>

namespace orvan {

// One accepted block of an SRT file.
struct SubtitleModel {
    QString id; // ordinal of the accepted block: "0", "1", ...
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
    QString english;                // "" when the block has only Chinese lines
    std::optional<QString> chinese; // none when the block has no Chinese line
};

} // namespace orvan
