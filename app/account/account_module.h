#pragma once
#include <qcoro/qcorotask.h>

namespace orvan {

// Puts the account pages into the application: the "/login" route and the forced update popup of
// the request pipeline; the update check and the account closing of the settings popup are
// offered for the composition root to install.
class AccountModule {
public:
    static void install();
    // The version check of the settings popup ("检查版本"), with its defaults.
    static QCoro::Task<void> settingsCheck();
    // "注销帐号": asks the server to close the account; true when it accepted the request.
    static QCoro::Task<bool> cancelAccount();
    // The settings popup's "修改密码": the change-password popup, awaited until it closes.
    static QCoro::Task<void> changePassword();
};

} // namespace orvan
