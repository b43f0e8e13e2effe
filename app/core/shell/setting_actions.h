#pragma once
// What the settings popup asks of the modules above the shell, behind one small interface: the
// composition root implements it and installs it. Without one each item says on the console that
// it is not connected yet (what a test of the shell alone sees).
#include <qcoro/qcorotask.h>

namespace orvan {

class SettingActions {
public:
    virtual ~SettingActions() = default;

    // "检查版本": the version check with its defaults.
    virtual QCoro::Task<void> checkUpdate() = 0;
    // "修改密码": the change-password popup.
    virtual QCoro::Task<void> changePassword() = 0;
    // "注销帐号": asks the server to close the account; true when the server accepted it.
    virtual QCoro::Task<bool> cancelAccount() = 0;
    // Signing out: no library folder stays selected.
    virtual void clearCurrentFolder() = 0;

    // The installed actions, or nullptr.
    static SettingActions* installed();
    static void install(SettingActions* actions); // not owned; nullptr removes
};

} // namespace orvan
