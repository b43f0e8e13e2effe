#include "account_module.h"

#include "check_update.h"
#include "login.h"

#include "core/kit/placeholder_page.h"
#include "core/shell/app_setting.h"
#include "core/shell/home_modules.h"
#include "core/shell/router.h"
#include "server/request_feedback.h"

namespace orvan {

namespace {
QCoro::Task<void> forcedOrPlainCheck(bool forceUpdate) {
    co_await CheckUpdate::show(forceUpdate);
}
QCoro::Task<void> settingsCheck() {
    co_await CheckUpdate::show();
}
} // namespace

void AccountModule::install() {
    Router::registerRoute(routes::login, [](const QVariantMap&) -> QWidget* { return new Login; });
    AppSettingHooks::instance().checkUpdate = &settingsCheck;
    UpdatePrompt::setHandler(&forcedOrPlainCheck);
    // Until the resource library registers its module (which runs the silent check after its
    // own first frame), the stand-in of its tab runs it.
    if (!HomeModules::hasModule(AppPage::resource)) {
        HomeModules::registerModule(AppPage::resource, [] {
            auto* page = new PlaceholderPage(HomeModules::tabTitle(AppPage::resource),
                                             QString::fromUtf8("该模块即将开放"));
            page->setObjectName(QStringLiteral("homeModulePlaceholder"));
            page->setAttribute(Qt::WA_StyledBackground, true);
            page->setStyleSheet(
                QStringLiteral("#homeModulePlaceholder { background:#191919; border-radius:10px; }"));
            CheckUpdate::runSilentCheckAfterFirstFrame(page);
            return page;
        });
    }
}

} // namespace orvan
