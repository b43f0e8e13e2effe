#include "language_module.h"

#include "nlp_service.h"

#include <QCoreApplication>

namespace orvan {

void LanguageModule::install() {
    // A last resort at quit: the analysis service's process group ends with the program.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                         [] { NlpService::instance().killProcessGroup(); });
}

} // namespace orvan
