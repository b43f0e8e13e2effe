#include "account_common.h"

#include "core/session/prefs_manager.h"
#include "store/sys_setting_api.h"

namespace orvan {

QCoro::Task<void> AccountCommon::handleLoginResult(std::optional<ResponseModel> answer, bool remember,
                                                   QString countryCode, QString password,
                                                   std::function<void()> onSuccess) {
    if (!answer || !answer->token || !answer->user) co_return;
    co_await PrefsManager::setUser(*answer);
    co_await PrefsManager::setRememberPassWord(remember);
    co_await PrefsManager::setGlobeCode(countryCode);
    if (remember)
        co_await PrefsManager::setPassWord(password);
    else
        co_await PrefsManager::removePassWord(); // nothing of a password stays behind unasked
    // The signed-in user's own playback setting replaces the device's.
    co_await SysSettingApi::reloadAfterSignIn();
    if (onSuccess) onSuccess();
}

} // namespace orvan
