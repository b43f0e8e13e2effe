/*
 * Builds the bar and keeps it in step with two sources: the controller's current tab and the
 * stored user. Tab taps only ask the controller to switch; the highlight follows from its change
 * signal through refreshTabs. User data is read asynchronously into the fields, and
 * refreshUserCard then draws the card from them, starting an avatar download when there is one.
 * The coroutines that touch the bar check after waiting that it still exists.
 */
#include "core/shell/top_navigation.h"

#include "core/base/app_context.h"
#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/avatar_picture.h"
#include "core/kit/network_image.h"
#include "core/kit/page_keys.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace orvan {

namespace {
class UserCardArea : public QWidget {
public:
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onTap) onTap();
    }
};
} // namespace

TopNavigation::TopNavigation(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topNavigation"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto* userArea = new UserCardArea;
    userArea->setCursor(Qt::PointingHandCursor);
    userArea->onTap = [this] { onUserCardTap(); };
    userArea->setObjectName(QStringLiteral("userCard"));
    auto* userRow = new QHBoxLayout(userArea);
    userRow->setContentsMargins(0, 0, 0, 0);
    userRow->setSpacing(10);
    avatarLabel_ = new QLabel;
    avatarLabel_->setObjectName(QStringLiteral("avatar"));
    nameLabel_ = new QLabel;
    nameLabel_->setObjectName(QStringLiteral("userName"));
    nameLabel_->setTextFormat(Qt::PlainText);
    userRow->addWidget(avatarLabel_);
    userRow->addWidget(nameLabel_, 1);
    row->addWidget(WidgetExtension::addCard(userArea, 310));
    // Enter or Space on the card does what a tap does.
    PageKeys::addButton(
        userArea, [this] { onUserCardTap(); }, 8);

    auto* tabsRow = new QWidget;
    auto* tabsLayout = new QHBoxLayout(tabsRow);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->setSpacing(80);
    struct TabDef {
        AppPage page;
        const char* label;
        KitIcon icon;
        std::optional<KitIcon> selected;
    };
    const TabDef defs[] = {{AppPage::resource, "资源", KitIcon::resource, std::nullopt},
                           {AppPage::wordAssociation, "词联", KitIcon::association, KitIcon::logo},
                           {AppPage::courseware, "课件", KitIcon::courseware, std::nullopt}};
    for (const TabDef& d : defs) {
        const AppPage page = d.page;
        // Captures the page by value because the handler outlives this loop iteration. The
        // controller is looked up at each tap, so without one the tap does nothing.
        auto tap = [page] {
            if (auto* app = AppController::app()) app->switchTab(page);
        };
        auto* button = new MainButtonWidget(QString::fromUtf8(d.label), d.icon, d.selected, tap, false);
        PageKeys::addButton(button, tap, 8);
        tabsLayout->addWidget(button);
        tabs_.push_back({page, button});
    }
    tabsLayout->addStretch(1);
    row->addWidget(WidgetExtension::addCard(tabsRow, 0, QMargins(55, 0, 55, 0)), 1);

    if (auto* app = AppController::app())
        connect(app, &AppController::currentTabChanged, this, &TopNavigation::refreshTabs);
    // The signal reports only later changes, so the first highlight is set directly. The card
    // likewise starts in its signed-out look until loadUserData has finished.
    refreshTabs();
    refreshUserCard();
    setupAppEventListeners();
    spawn(loadUserData(), QString::fromUtf8("加载用户数据"));
}

MainButtonWidget* TopNavigation::tab(AppPage page) const {
    for (const auto& [p, b] : tabs_)
        if (p == page) return b;
    // Pages without a button in the bar, such as the setting page, end here, so callers must
    // handle null.
    return nullptr;
}

void TopNavigation::refreshTabs() {
    const AppController* app = AppController::app();
    // Without a controller the resource tab counts as current. A current page that has no button
    // leaves every tab unselected.
    const AppPage current = app ? app->currentTab() : AppPage::resource;
    for (const auto& [page, button] : tabs_)
        button->setSelected(page == current);
}

QString TopNavigation::shownName() const {
    return TextUtils::truncate(nickname_, 10);
}

void TopNavigation::refreshUserCard() {
    // An empty user id is what signed out means here; onUserCardTap uses the same test.
    if (userId_.isEmpty()) {
        avatarLabel_->setPixmap(AvatarPicture::avatarPlaceholder(50));
        avatarLabel_->setFixedSize(50, 50);
        nameLabel_->setText(QString::fromUtf8("点击登录账户"));
        nameLabel_->setStyleSheet(QStringLiteral("color:#FFFFFF; font-size:16px; font-weight:500;"));
        return;
    }
    avatarLabel_->setFixedSize(40, 40);
    // The placeholder stays in view until the download arrives, and remains if there is no avatar,
    // no base address or no picture.
    avatarLabel_->setPixmap(AvatarPicture::avatarPlaceholder(40));
    nameLabel_->setText(shownName());
    nameLabel_->setStyleSheet(QStringLiteral("color:#FFFFFF; font-size:14px; font-weight:500;"));
    if (!avatar_.isEmpty()) {
        const QString base = AppConfig::ossBaseUrl();
        // Each download takes the next number. If download 1 ends after download 2 has started, 1
        // no longer equals avatarGeneration_ and its picture is dropped.
        if (!base.isEmpty())
            spawn(loadAvatar(base + avatar_, ++avatarGeneration_), QString::fromUtf8("加载头像"));
    }
}

// The url is taken by value so that the coroutine keeps its own copy while suspended; the caller
// passes a temporary that is gone by then.
QCoro::Task<void> TopNavigation::loadAvatar(QString url, int generation) {
    QPointer<TopNavigation> self(this);
    const std::optional<QPixmap> pm = co_await NetworkImage::fetch(url);
    if (!self || generation != avatarGeneration_) co_return; // an older request, or the card is gone
    if (pm) avatarLabel_->setPixmap(AvatarPicture::circle(*pm, 40));
}

QCoro::Task<void> TopNavigation::loadUserData() {
    QPointer<TopNavigation> self(this);
    try {
        const QString id = co_await PrefsManager::getUserId();
        const auto avatar = co_await PrefsManager::getAvatar();
        const auto nickname = co_await PrefsManager::getNickName();
        // All three values wait in locals until this check, then are assigned together with no
        // suspension between, so the card never mixes two users. If a read throws, the previous
        // fields and card stay as they were.
        if (!self) co_return;
        userId_ = id;
        avatar_ = avatar.value_or(QString());
        nickname_ = nickname.value_or(QString());
        refreshUserCard();
    } catch (const std::exception& e) {
        Log::error(QString::fromUtf8("加载用户数据失败: ") + QString::fromUtf8(e.what()));
    }
}

namespace {
// Uses nothing of the navigation bar, so it can finish even if the bar is destroyed meanwhile. The
// stored user is cleared before the login route replaces the pages.
QCoro::Task<void> leaveForLogin() {
    co_await PrefsManager::clearUserInfo();
    if (Router* router = Router::instance()) router->replaceAll(routes::login);
}
} // namespace

void TopNavigation::onUserCardTap() {
    if (!userId_.isEmpty()) {
        if (auto* app = AppController::app()) app->switchTab(AppPage::setting);
        return;
    }
    spawn(leaveForLogin(), QString::fromUtf8("前往登录"));
}

void TopNavigation::onAppHeaderLeftRefresh(bool) {
    // Reads the stored user again whatever the flag says; the card is redrawn once the reads are
    // done.
    spawn(loadUserData(), QString::fromUtf8("刷新用户数据"));
}

} // namespace orvan
