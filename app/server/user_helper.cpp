/*
 * Forwards the request to PrefsManager and caches nothing itself.
 */
#include "user_helper.h"

#include "core/session/prefs_manager.h"

namespace orvan {

QCoro::Task<QString> UserHelper::getUserId() {
    co_return co_await PrefsManager::getUserId();
}

} // namespace orvan
