/*
 * Holds three functions installed at start-up and passes the players' calls on to them. Each slot
 * exists once for the whole process and is empty until its install; a later install replaces the
 * earlier function. Opening and closing do nothing on an empty slot, while the explanation read
 * answers true.
 */
#include "translation_overlay_hook.h"

namespace orvan {
namespace {
// A static inside a function is made at the first call, so an install that runs before main still
// finds it ready.
std::function<void()>& closer() {
    static std::function<void()> close;
    return close;
}
std::function<void(const TranslationRequest&)>& opener() {
    static std::function<void(const TranslationRequest&)> show;
    return show;
}
std::function<QCoro::Task<bool>()>& explanationRead() {
    static std::function<QCoro::Task<bool>()> read;
    return read;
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

void TranslationOverlayHook::installChineseExplanationRead(std::function<QCoro::Task<bool>()> read) {
    explanationRead() = std::move(read);
}

QCoro::Task<bool> TranslationOverlayHook::isChineseExplanationShown() {
    // A copy: a new install while this read waits must not destroy the running function.
    const std::function<QCoro::Task<bool>()> read = explanationRead();
    if (!read) co_return true;
    co_return co_await read();
}

} // namespace orvan
