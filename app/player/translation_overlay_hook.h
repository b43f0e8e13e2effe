#pragma once
#include <functional>

namespace orvan {

// The players close the translation panel before a sentence step. The panel lives in a folder
// above the players, so the composition root installs how to close it; until then closing does
// nothing.
class TranslationOverlayHook {
public:
    static void install(std::function<void()> close);
    static void closeTranslationOverlay();
};

} // namespace orvan
