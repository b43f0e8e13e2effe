#pragma once

namespace orvan {

// Wires the word-study screens into the layers below them: the players close the translation
// panel through the seam the control bar declares.
class WordStudyModule {
public:
    static void install();
};

} // namespace orvan
