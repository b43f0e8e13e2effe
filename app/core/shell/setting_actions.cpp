/*
 * Holds one process-wide pointer to the caller's object, null until something is installed and
 * replaced by each later install.
 */
#include "core/shell/setting_actions.h"

namespace orvan {
namespace {
SettingActions*& current() {
    static SettingActions* actions = nullptr;
    return actions;
}
} // namespace

SettingActions* SettingActions::installed() {
    return current();
}

void SettingActions::install(SettingActions* actions) {
    current() = actions;
}

} // namespace orvan
