#include "core/shell/home_modules.h"

#include <map>

namespace orvan {
namespace {
std::map<AppPage, HomeModules::Factory>& factories() {
    static std::map<AppPage, HomeModules::Factory> f;
    return f;
}
} // namespace

void HomeModules::registerModule(AppPage page, Factory factory) {
    factories()[page] = std::move(factory);
}
bool HomeModules::hasModule(AppPage page) {
    return factories().count(page) > 0;
}

QWidget* HomeModules::create(AppPage page) {
    auto it = factories().find(page);
    if (it == factories().end() || !it->second) return nullptr;
    return it->second();
}

} // namespace orvan
