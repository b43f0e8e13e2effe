#include "translation_overlay_hook.h"

namespace orvan {
namespace {
std::function<void()>& closer() {
    static std::function<void()> close;
    return close;
}
std::function<void(const TranslationRequest&)>& opener() {
    static std::function<void(const TranslationRequest&)> show;
    return show;
}
} // namespace

void TranslationOverlayHook::install(std::function<void()> close) {
    closer() = std::move(close);
}

void TranslationOverlayHook::installShow(std::function<void(const TranslationRequest&)> show) {
    opener() = std::move(show);
}

void TranslationOverlayHook::closeTranslationOverlay() {
    if (closer()) closer()();
}

void TranslationOverlayHook::showTranslationDialog(const TranslationRequest& request) {
    if (opener()) opener()(request);
}

} // namespace orvan
