#include "translation_overlay_hook.h"

namespace orvan {
namespace {
std::function<void()>& closer() {
    static std::function<void()> close;
    return close;
}
} // namespace

void TranslationOverlayHook::install(std::function<void()> close) {
    closer() = std::move(close);
}

void TranslationOverlayHook::closeTranslationOverlay() {
    if (closer()) closer()();
}

} // namespace orvan
