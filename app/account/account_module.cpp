/*
 * Connects the account pages to the shell. install() registers factories for three routes and the
 * settings page and gives the update prompt its handler; a page is built only when its factory is
 * called. The remaining functions are thin coroutines that finish when the popup or server call
 * they await does.
 */
#include "account_module.h"

#include "change_password.h"
#include "check_update.h"
#include "forget_password.h"
#include "login.h"
#include "register_page.h"
#include "setting_page.h"

#include "core/shell/home_modules.h"
#include "core/shell/router.h"
#include "server/request_feedback.h"
#include "server/user_manager_api.h"

namespace orvan {

namespace {
// A plain one-argument function, so install() can pass its address as the handler; the flag goes
// on unchanged.
QCoro::Task<void> forcedOrPlainCheck(bool forceUpdate) {
    co_await CheckUpdate::show(forceUpdate);
}
} // namespace

QCoro::Task<void> AccountModule::settingsCheck() {
    co_await CheckUpdate::show();
}

QCoro::Task<bool> AccountModule::cancelAccount() {
    co_return co_await UserManagerApi::CancelAccount();
}

QCoro::Task<void> AccountModule::changePassword() {
    co_await ChangePassword::show();
}

void AccountModule::install() {
    Router::registerRoute(routes::login, [](const QVariantMap&) -> QWidget* { return new Login; });
    Router::registerRoute(routes::registerPage, [](const QVariantMap&) -> QWidget* { return new Register; });
    Router::registerRoute(routes::forgetPassword,
                          [](const QVariantMap&) -> QWidget* { return new ForgetPassword; });
    HomeModules::registerModule(AppPage::setting, [] { return new SettingPage; });
    UpdatePrompt::setHandler(&forcedOrPlainCheck);
}

} // namespace orvan
