/*
 * Connects the word-study features to the rest of the program at start-up: it installs the
 * callbacks through which the translation panel is opened, closed and queried, and registers the
 * factory for the word-association page.
 */
#include "word_study_module.h"

#include "core/shell/home_modules.h"
#include "player/translation_overlay_hook.h"
#include "store/sys_setting_api.h"
#include "translation_setting_item.h"
#include "translation_view.h"
#include "word_association_main.h"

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
    // The server-video page shows its AI translation button only while the panel's settings show
    // the Chinese explanation section.
    TranslationOverlayHook::installChineseExplanationRead([]() -> QCoro::Task<bool> {
        const QString name = translationKeyName(TranslationKey::Chinese_Explanation);
        // Read from the settings on each call, so a changed setting takes effect at the next
        // query.
        const std::optional<QString> stored =
            co_await SysSettingApi::getSysSetting(Module::translation, name);
        co_return TranslationSettingItem::getItem(name, stored.value_or(QString())).isShow;
    });
    // Each call builds a new page with no parent, using the service defaults of that moment, so
    // those must be set before the factory runs.
    HomeModules::registerModule(AppPage::wordAssociation, [] { return new WordAssociationMain; });
}

} // namespace orvan
