#pragma once
// How common a Chinese character is in running text, for telling the plausible reading of a
// short legacy-encoded subtitle file from an implausible one.

namespace orvan::subtitle_text {

// 1 (seldom) to 8 (among the most frequent) for about 3,800 characters of everyday Chinese, in
// both simplified and traditional forms; 0 for any other character.
int hanFrequencyWeight(char16_t c);

} // namespace orvan::subtitle_text
