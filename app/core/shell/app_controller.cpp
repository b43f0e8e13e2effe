/*
 * Holds the home page's current tab and the version text, and signals a change only when the new
 * value differs from the old. The version starts from the build settings and gives way to the
 * host's package information where that channel is registered.
 */
#include "core/shell/app_controller.h"

#include "core/base/app_context.h"
#include "core/base/build_settings.h"
#include "core/base/host_channels.h"
#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {

AppController::AppController(QObject* parent) : QObject(parent) {}

void AppController::switchTab(AppPage page) {
    Log::debug(QString::fromUtf8("页面切换，停止所有音频播放"));
    if (page == currentTab_) return;
    currentTab_ = page;
    Q_EMIT currentTabChanged();
}

QCoro::Task<void> AppController::getVersion() {
    QString version = AppConfig::appVersion();
    if (HostChannels::registry().has(channel::packageInfo)) {
        const QVariantMap info =
            (co_await HostChannels::invoke(channel::packageInfo, QString::fromUtf8("getInfo"))).toMap();
        // An answer without a "version" entry, or an empty one, keeps the build's own version.
        version = info.value(QString::fromUtf8("version"), version).toString();
    }
    setVersion(version);
}

void AppController::setVersion(const QString& version) {
    if (version == version_) return;
    version_ = version;
    Q_EMIT versionChanged();
}

AppController* AppController::app() {
    return AppContext::instance().find<AppController>(QString::fromUtf8("AppController"));
}

} // namespace orvan
