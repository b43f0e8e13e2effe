#include "account_module.h"

#include "account_notice_page.h"
#include "check_update.h"
#include "login.h"

#include "core/shell/router.h"
#include "server/request_feedback.h"
#include "server/user_manager_api.h"

namespace orvan {

namespace {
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

void AccountModule::install() {
    Router::registerRoute(routes::login, [](const QVariantMap&) -> QWidget* { return new Login; });
    // Until registration and recovery are built, their routes show a notice with a way back.
    Router::registerRoute(routes::registerPage, [](const QVariantMap&) -> QWidget* {
        return new AccountNoticePage(AccountNoticePage::Kind::registration);
    });
    Router::registerRoute(routes::forgetPassword, [](const QVariantMap&) -> QWidget* {
        return new AccountNoticePage(AccountNoticePage::Kind::recovery);
    });
    UpdatePrompt::setHandler(&forcedOrPlainCheck);
}

} // namespace orvan
