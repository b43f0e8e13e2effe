#pragma once
#include <string>

namespace orvan::test {

// A PNG picture for the stand-in storage's image keys (the customer-service code, covers): a
// square of black and white modules in the look of a two-dimensional code, with the three corner
// marks. It encodes nothing; it only lets screens show a real picture instead of a broken one.
std::string standInPicturePng();

} // namespace orvan::test
