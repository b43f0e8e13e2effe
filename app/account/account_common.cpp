#include "account_common.h"

#include "core/base/log.h"
#include "core/kit/kit_toast.h"
#include "core/session/prefs_manager.h"
#include "store/sys_setting_api.h"

namespace orvan {

const QString AccountCommon::kPasswordNotRemembered =
    QString::fromUtf8("此电脑没有可用的系统钥匙串，无法记住密码，下次启动需要重新输入。");

const QString AccountCommon::kIncompleteAnswer = QString::fromUtf8("服务器返回的登录信息不完整，请稍后重试");

void AccountCommon::tellPasswordNotRemembered() {
    static bool told = false; // once per run
    if (told) return;
    told = true;
    Log::warn(QString::fromUtf8("系统凭据存储不可用，密码不会被记住"));
    KitToast::showText(kPasswordNotRemembered, 5000, 420, 3);
}

QCoro::Task<void> AccountCommon::handleLoginResult(std::optional<ResponseModel> answer, bool remember,
                                                   QString countryCode, QString password,
                                                   std::function<void()> onSuccess) {
    if (!answer) co_return; // the failed call has been told
    if (!answer->canSignIn()) {
        // Stored, such a record would sign in nobody (an empty user id owns no rows) or send junk
        // as the token with every request.
        Log::warn(QString::fromUtf8("登录应答缺少用户ID或访问令牌，未保存"));
        KitToast::showText(kIncompleteAnswer, 3000, 350, 3);
        co_return;
    }
    co_await PrefsManager::setUser(*answer);
    co_await PrefsManager::setRememberPassWord(remember);
    co_await PrefsManager::setGlobeCode(countryCode);
    if (remember) {
        const bool kept = co_await PrefsManager::setPassWord(password);
        if (!kept) {
            // No usable credential store (none, locked, or its unlock dialog was cancelled): the
            // box is cleared, so the next start neither pretends nor asks again.
            co_await PrefsManager::setRememberPassWord(false);
            tellPasswordNotRemembered();
        }
    } else {
        co_await PrefsManager::removePassWord(); // nothing of a password stays behind unasked
    }
    // The signed-in user's own playback setting replaces the device's.
    co_await SysSettingApi::reloadAfterSignIn();
    if (onSuccess) onSuccess();
}

QCoro::Task<void> AccountCommon::storeLoginResult(std::optional<ResponseModel> answer, bool remember,
                                                  QString countryCode, QString password,
                                                  std::function<void()> onSuccess, QString failureLog) {
    bool failed = false;
    try {
        co_await handleLoginResult(std::move(answer), remember, std::move(countryCode), std::move(password),
                                   std::move(onSuccess));
    } catch (...) {
        failed = true;
    }
    if (failed) Log::warn(failureLog);
}

} // namespace orvan
