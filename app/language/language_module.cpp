#include "language_module.h"

#include "nlp_service.h"
#include "short_sentence_helper.h"
#include "words_couplet_helper.h"

#include "core/base/start_service.h"

#include <QCoreApplication>

namespace orvan {

void LanguageModule::install() {
    auto& services = StartService::services();
    services.shortSentenceInitialize = [] { return ShortSentenceHelper::initialize(); };
    services.wordsCoupletInitialize = [] { return WordsCoupletHelper::initialize(); };
    services.nlpStart = [] { return NlpService::start(); };
    // A last resort at quit: the analysis service's process group ends with the program.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                         [] { NlpService::instance().killProcessGroup(); });
}

} // namespace orvan
