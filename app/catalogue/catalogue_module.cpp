/*
 * Registers, under AppPage::courseware, a factory function that builds a new LearningPage per
 * call.
 */
#include "catalogue_module.h"

#include "core/shell/app_controller.h"
#include "core/shell/home_modules.h"
#include "learning_page.h"

namespace orvan {

void CatalogueModule::install() {
    HomeModules::registerModule(AppPage::courseware, [] { return new LearningPage; });
}

} // namespace orvan
