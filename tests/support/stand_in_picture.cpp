/*
 * Builds PNG pictures in memory: a square pattern that looks like a scannable code, and a round
 * avatar with a character on it. Pixel rows, each led by a filter byte of 0, are wrapped by
 * zlibStored and written with chunk in the order IHDR, IDAT, IEND. The avatar is drawn by an
 * outside program, with a plain disc made here as the fallback, and results are kept for the life
 * of the process.
 */
#include "stand_in_picture.h"

#include "stand_in_process.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orvan::test {
namespace {
constexpr int kModules = 25; // modules per side, without the quiet zone
constexpr int kQuiet = 2;    // white modules around the code
constexpr int kScale = 6;    // pixels per module

uint32_t crc32(const std::string& bytes) {
    // The checksum PNG requires, bit by bit, inverted at the start and the end. 0 - (c & 1) is all
    // ones when the low bit is set and 0 otherwise, so the polynomial is applied without a branch.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

void putU32(std::string& out, uint32_t v) {
    // PNG numbers have the high byte first: 174 becomes 00 00 00 AE.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers the type and the data.
    putU32(png, uint32_t(data.size()));
    std::string body(type, 4);
    body += data;
    png += body;
    putU32(png, crc32(body));
}

// zlib stream of stored (uncompressed) deflate blocks: small pictures need no compressor.
std::string zlibStored(const std::string& raw) {
    std::string out("\x78\x01", 2);
    size_t pos = 0;
    // Runs at least once, so empty input still gets the closing block a deflate stream needs.
    do {
        // A stored block keeps its length in 16 bits, so longer data is split.
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        out.push_back(char(last ? 1 : 0));
        // Length and then its complement, low byte first: 300 gives 2C 01 D3 FE.
        out.push_back(char(n & 0xFF));
        out.push_back(char(n >> 8));
        out.push_back(char(~n & 0xFF));
        out.push_back(char((~n >> 8) & 0xFF));
        out.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, written high byte first, unlike the block lengths.
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    putU32(out, (b << 16) | a);
    return out;
}

bool dark(int x, int y) {
    // The three corner marks: a 7x7 ring with a 3x3 centre, separated by a white line.
    for (auto [ox, oy] : {std::pair{0, 0}, std::pair{kModules - 7, 0}, std::pair{0, kModules - 7}}) {
        // The range from -1 to 7 takes in the white line around a mark, so the pattern below
        // cannot touch it.
        const int dx = x - ox, dy = y - oy;
        if (dx >= -1 && dx <= 7 && dy >= -1 && dy <= 7) {
            if (dx < 0 || dy < 0 || dx > 6 || dy > 6) return false;
            // Distance from the mark's edge: 0 is the dark ring, 1 the white gap, 2 and 3 the dark
            // centre.
            const int ring = std::min(std::min(dx, dy), std::min(6 - dx, 6 - dy));
            return ring != 1;
        }
    }
    // Everything else: a fixed pseudo-random pattern.
    uint32_t h = uint32_t(x * 73856093) ^ uint32_t(y * 19349663) ^ 0x5bd1e995u;
    // Both factors are odd, so the low bit alone would give a checkerboard; the mixing brings
    // higher bits down into it.
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return (h & 1u) != 0;
}
} // namespace

namespace {
// Takes a square picture of 8 bits per channel; raw must hold one filter byte and the pixels for
// each row.
std::string encodePng(int side, int colourType, const std::string& raw) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putU32(header, uint32_t(side));
    putU32(header, uint32_t(side));
    header += char(8);
    header += char(colourType);
    // The length is given because the text would otherwise end at its first zero byte.
    header += std::string("\x00\x00\x00", 3);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", {});
    return png;
}

// The disc alone, as RGBA.
std::string plainDisc(int side, unsigned long rgb) {
    std::string raw;
    const double r = side / 2.0;
    for (int y = 0; y < side; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            // Smooths the edge over one pixel: with a radius of 80, a pixel centre 79.75 away gets
            // a cover of 0.25 and an alpha of 63.
            const double cover = std::clamp(r - d, 0.0, 1.0);
            raw.push_back(char((rgb >> 16) & 0xFF));
            raw.push_back(char((rgb >> 8) & 0xFF));
            raw.push_back(char(rgb & 0xFF));
            raw.push_back(char(int(cover * 255)));
        }
    }
    return encodePng(side, 6, raw);
}
} // namespace

std::string standInAvatarPng(const std::string& character, unsigned long rgb) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, unsigned long>, std::string> made;
    // Held while the picture is drawn, so two requests for the same avatar start the program once;
    // requests for other avatars wait too.
    std::lock_guard lock(mutex);
    auto it = made.find({character, rgb});
    if (it != made.end()) return it->second;
    // ImageMagick reads a text that starts with "@" as a file name and expands "%" and "\\":
    // those, and anything unprintable, are drawn as "?".
    std::string shown = character;
    // A Chinese character takes several bytes in UTF-8 and is passed on unchanged; a single letter
    // is drawn as a capital.
    if (shown.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(shown[0]);
        if (!std::isprint(c) || c == '@' || c == '%' || c == '\\')
            shown = "?";
        else
            shown[0] = char(std::toupper(c));
    }
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%06lX", rgb & 0xFFFFFFul);
    constexpr int kSide = 160;
    const ProgramResult drawn = runProgram(
        {"convert",           "-size",  "160x160",          "xc:none",    "-fill", colour,  "-draw",
         "circle 80,80 80,1", "-font",  "Noto-Sans-CJK-SC", "-pointsize", "84",    "-fill", "white",
         "-gravity",          "center", "-annotate",        "+0+0",       shown,   "png:-"});
    // Success needs exit code 0 and output that begins with the PNG signature; otherwise the disc
    // appears without its character.
    std::string png =
        drawn.exitCode == 0 && drawn.output.rfind("\x89PNG", 0) == 0 ? drawn.output : plainDisc(kSide, rgb);
    // The fallback is kept as well, so drawing is not tried again for this pair.
    made[{character, rgb}] = png;
    return png;
}

std::string standInPicturePng() {
    // (25 + 2 * 2) * 6 = 174 pixels a side.
    const int side = (kModules + 2 * kQuiet) * kScale;
    std::string raw;
    raw.reserve(size_t(side) * size_t(side + 1));
    for (int py = 0; py < side; ++py) {
        raw.push_back('\0'); // filter: none
        for (int px = 0; px < side; ++px) {
            // Pixel 12 gives 12 / 6 - 2 = 0, the first module; smaller ones are negative and fall
            // in the white border.
            const int mx = px / kScale - kQuiet, my = py / kScale - kQuiet;
            const bool inside = mx >= 0 && my >= 0 && mx < kModules && my < kModules;
            raw.push_back(inside && dark(mx, my) ? '\0' : '\xFF');
        }
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putU32(header, uint32_t(side));
    putU32(header, uint32_t(side));
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", {});
    return png;
}

} // namespace orvan::test
