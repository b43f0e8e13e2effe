/*
 * Builds the settings menu shown as a popup below a button, and carries out what its rows ask for.
 * The auto-play row writes its switch straight to SysSetting; the version, password and account
 * rows close the popup first and then reach their work through the installed SettingActions, which
 * leaves a warning in the log where none is installed. Sign-out and account closing are static, so
 * they need no live popup while they run. The version row is drawn from defaults and redrawn once
 * AppController has read the version.
 */
#include "core/shell/app_setting.h"

#include "core/base/build_settings.h"
#include "core/base/final_saves.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/base/window_size_manager.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/kit_icons.h"
#include "core/kit/network_image.h"
#include "core/kit/slide_popup.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_controller.h"
#include "core/shell/router.h"
#include "core/shell/setting_actions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {

namespace {
// A row that reacts to a click anywhere on it, with a light highlight while hovered.
class SettingRow : public QWidget {
public:
    // Empty for a row that only carries a control of its own, such as the auto-play switch; a
    // click on such a row does nothing and its cursor stays plain.
    std::function<void()> onTap;
    SettingRow() {
        setObjectName(QStringLiteral("settingRow"));
        setAttribute(Qt::WA_StyledBackground, true);
        setAttribute(Qt::WA_Hover, true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The tap counts on release and only inside the row, so pressing and then sliding off
        // cancels it.
        if (e->button() == Qt::LeftButton && onTap && rect().contains(e->position().toPoint())) onTap();
    }
};

QLabel* arrow(const QColor& color) {
    auto* l = new QLabel;
    l->setPixmap(KitIcons::pixmap(KitIcon::arrowRight, 16, color));
    return l;
}

// Runs one of the installed actions, or says on the console that none is installed.
QCoro::Task<void> runAction(QCoro::Task<void> (SettingActions::*action)(), QString missing) {
    // Looked up when the row is clicked, not when the menu is built, so actions installed in
    // between are found.
    SettingActions* actions = SettingActions::installed();
    if (!actions) {
        Log::warn(missing);
        co_return;
    }
    co_await (actions->*action)();
}
} // namespace

AppSetting::AppSetting(std::function<void()> close, QWidget* parent)
    : QWidget(parent), close_(std::move(close)) {
    setObjectName(QStringLiteral("appSetting"));
    // Without this attribute a QWidget subclass does not paint the background and rounded corners
    // its style sheet gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("#appSetting { background:#242425; border-radius:10px; }"
                       "#settingRow { border-radius:6px; } #settingRow:hover { background:#2E2E30; }"));
    setFixedWidth(250);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(0);

    switch_ = new ToggleSwitch;
    // Set before the signal is connected, so showing the saved value does not write it back.
    switch_->setChecked(SysSetting::autoPlayAfter());
    connect(switch_, &ToggleSwitch::toggled, this, [](bool on) { SysSetting::setAutoPlayAfter(on); });
    col->addWidget(buildSettingItem(QString::fromUtf8("上下句自动播放"),
                                    QString::fromUtf8("开启单句暂停时有效"), switch_, {}));

    auto* versionBox = new QWidget;
    auto* versionRow = new QHBoxLayout(versionBox);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionRow->setSpacing(2);
    versionLabel_ = makeLabel(QString(), QStringLiteral("#757575"), 14);
    versionLabel_->setObjectName(QStringLiteral("versionText"));
    versionRow->addWidget(versionLabel_);
    versionRow->addWidget(arrow(QColor(0xBD, 0xBD, 0xBD)));
    // Wraps a row's action so that the popup closes before the action starts. The actions passed
    // in capture nothing of this widget, and must not, since it is closed by the time they run.
    const auto closeThen = [this](std::function<void()> next) {
        return [this, next] {
            auto close = close_;
            if (close) close(); // this popup is gone after this line
            next();
        };
    };
    col->addWidget(buildSettingItem(QString::fromUtf8("检查版本"), {}, versionBox, closeThen([] {
                                        spawn(runAction(&SettingActions::checkUpdate,
                                                        QString::fromUtf8("版本检查尚未接入")),
                                              QString::fromUtf8("检查版本"));
                                    })));
    col->addWidget(buildSettingItem(QString::fromUtf8("修改密码"), {}, arrow(Qt::white), closeThen([] {
                                        spawn(runAction(&SettingActions::changePassword,
                                                        QString::fromUtf8("修改密码尚未接入")),
                                              QString::fromUtf8("修改密码"));
                                    })));
    col->addWidget(
        buildSettingItem(QString::fromUtf8("注销帐号"), {}, arrow(Qt::white), closeThen([] {
                             // Closing an account is not undone: it is asked for once more before anything is
                             // sent.
                             DialogHelper::showPromptlDialog(
                                 QString::fromUtf8("注销后帐号将无法恢复，确定要注销帐号吗？"),
                                 [] { spawn(AppSetting::cancelAccount(), QString::fromUtf8("注销帐号")); });
                         })));
    // Not wrapped in closeThen: signOut() ends by replacing all routes with the login page.
    col->addWidget(buildSettingItem(QString::fromUtf8("退出登录"), {}, arrow(Qt::white),
                                    [] { spawn(AppSetting::signOut(), QString::fromUtf8("退出登录")); }));
    // Until getAppInfo() finishes, the row shows the member defaults, "exploit(3.0.4)".
    versionLabel_->setText(versionRowText());
    adjustSize();

    QPointer<AppSetting> self(this);
    // The read waits for the next turn of the event loop, after the constructor has returned; a
    // popup destroyed before then starts none.
    QTimer::singleShot(0, this, [self] {
        if (self) spawn(self->getAppInfo(), QString::fromUtf8("读取应用信息"));
    });
}

QString AppSetting::versionRowText() const {
    return environment_ + QStringLiteral("(") + version_ + QStringLiteral(")");
}

QCoro::Task<void> AppSetting::getAppInfo() {
    QPointer<AppSetting> self(this);
    AppController* app = AppController::app();
    if (!app) co_return;
    co_await app->getVersion();
    // The popup can be closed while the version is being read; its members and label must not be
    // touched after that.
    if (!self) co_return;
    version_ = app->version();
    environment_ = SettingViewModel(Environment::produce).environmentStr();
    versionLabel_->setText(versionRowText());
}

// The row has no parent until the caller adds it to a layout, and it takes over the trailing
// widget through its own layout. An empty subtitle or a null trailing widget is left out.
QWidget* AppSetting::buildSettingItem(const QString& title, const QString& subtitle, QWidget* trailing,
                                      std::function<void()> onTap) {
    auto* row = new SettingRow;
    row->onTap = std::move(onTap);
    if (row->onTap) row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(title, QStringLiteral("#FFFFFF"), 16));
    if (!subtitle.isEmpty()) texts->addWidget(makeLabel(subtitle, QStringLiteral("#BDBDBD"), 12));
    // The stretch gives the texts all spare width and so keeps the trailing widget at the right
    // edge.
    layout->addLayout(texts, 1);
    if (trailing) layout->addWidget(trailing);
    return row;
}

SlidePopupRoute* AppSetting::show(QWidget* button) {
    if (!button || !button->isVisible()) {
        Log::warn(QString::fromUtf8("设置按钮尚未布局，无法打开设置"));
        return nullptr;
    }
    // The popup supplies the close callback, and the menu keeps it for its rows.
    return SlidePopup::show([](std::function<void()> close) { return new AppSetting(close); }, button,
                            PopupDirection::below, 280, 10, 250);
}

// The steps run strictly in turn, and an exception from one leaves the later ones undone.
QCoro::Task<void> AppSetting::signOut() {
    // The open page's last learning record belongs to the user who is leaving.
    co_await FinalSaves::run();
    // Without installed actions only this step is skipped; the sign-out itself goes on.
    if (SettingActions* actions = SettingActions::installed()) actions->clearCurrentFolder();
    co_await PrefsManager::clearAutoLogin();
    co_await PrefsManager::clearUserInfo();
    // Comes last, so the login page opens only after the auto-login flag and the user record are
    // cleared.
    if (Router* router = Router::instance()) router->replaceAll(routes::login);
}

QCoro::Task<void> AppSetting::cancelAccount() {
    SettingActions* actions = SettingActions::installed();
    if (!actions) {
        Log::warn(QString::fromUtf8("注销帐号尚未接入服务器"));
        co_return;
    }
    // The request is only sent: the user stays signed in and on the page; the server closes the
    // account on its side. A failed call has shown the request pipeline's own message (and goes
    // to the error scope); a refusal in the answer is said here.
    const bool accepted = co_await actions->cancelAccount();
    if (accepted)
        MessageSink::instance().success(QString::fromUtf8("注销申请已提交"));
    else
        MessageSink::instance().error(QString::fromUtf8("注销帐号失败，请稍后重试"));
}

} // namespace orvan
