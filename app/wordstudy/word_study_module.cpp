#include "word_study_module.h"

#include "player/translation_overlay_hook.h"
#include "translation_view.h"

namespace orvan {

void WordStudyModule::install() {
    TranslationOverlayHook::install(&TranslationView::closeTranslationOverlay);
    TranslationOverlayHook::installShow([](const TranslationRequest& r) {
        TranslationOptions options;
        options.subtitle = r.subtitle;
        options.isSentence = r.isSentence;
        options.abbr = r.abbr;
        options.canCollection = r.canCollection;
        TranslationView::showTranslationDialog(r.text, r.context.data(), r.onClose, r.sentence, r.videoPath,
                                               options);
    });
}

} // namespace orvan
