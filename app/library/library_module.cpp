/*
 * Registers a factory for AppPage::resource; each call of it creates a new ResourceIndex.
 */
#include "library_module.h"

#include "core/shell/app_controller.h"
#include "core/shell/home_modules.h"
#include "resource_index.h"

namespace orvan {

void LibraryModule::install() {
    HomeModules::registerModule(AppPage::resource, [] { return new ResourceIndex; });
}

} // namespace orvan
