#include "word_study_module.h"

#include "player/translation_overlay_hook.h"
#include "translation_view.h"

namespace orvan {

void WordStudyModule::install() {
    TranslationOverlayHook::install(&TranslationView::closeTranslationOverlay);
}

} // namespace orvan
