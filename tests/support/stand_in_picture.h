#pragma once
#include <string>

namespace orvan::test {

// A PNG picture for the stand-in storage's image keys (the customer-service code, covers): a
// square of black and white modules in the look of a two-dimensional code, with the three corner
// marks. It encodes nothing; it only lets screens show a real picture instead of a broken one.
std::string standInPicturePng();

// A round avatar: the character (one UTF-8 character) in white on a disc of the colour
// (0xRRGGBB), 160 pixels square, drawn with ImageMagick and the CJK font; a plain disc when they
// cannot draw it. Kept once made.
std::string standInAvatarPng(const std::string& character, unsigned long rgb);

} // namespace orvan::test
