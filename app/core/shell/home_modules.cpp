/*
 * Keeps one view factory per page and runs it each time a view of that page is asked for.
 */
#include "core/shell/home_modules.h"

#include <map>

namespace orvan {
namespace {
// The map is created on first use, so a registration made during static initialisation already
// finds it.
std::map<AppPage, HomeModules::Factory>& moduleFactories() {
    static std::map<AppPage, HomeModules::Factory> f;
    return f;
}
} // namespace

void HomeModules::registerModule(AppPage page, Factory factory) {
    moduleFactories()[page] = std::move(factory);
}
bool HomeModules::hasModule(AppPage page) {
    return moduleFactories().count(page) > 0;
}

QWidget* HomeModules::create(AppPage page) {
    auto it = moduleFactories().find(page);
    if (it == moduleFactories().end() || !it->second) return nullptr;
    return it->second();
}

} // namespace orvan
