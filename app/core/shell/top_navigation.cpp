#include "core/shell/top_navigation.h"

#include "core/base/app_context.h"
#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/network_image.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QVBoxLayout>

namespace orvan {

MainButtonWidget::MainButtonWidget(const QString& label, KitIcon icon, std::optional<KitIcon> selectedIcon,
                                   std::function<void()> onTap, bool selected, QWidget* parent)
    : QWidget(parent), text_(label), icon_(icon), selectedIcon_(selectedIcon), onTap_(std::move(onTap)),
      selected_(selected) {
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("mainButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 20, 12, 20);
    row->setSpacing(12);
    picture_ = new QLabel(this);
    picture_->setFixedSize(24, 24);
    caption_ = new QLabel(label, this);
    caption_->setTextFormat(Qt::PlainText);
    row->addWidget(picture_);
    row->addWidget(caption_);
    refresh();
}

void MainButtonWidget::setSelected(bool selected) {
    selected_ = selected;
    refresh();
}

void MainButtonWidget::refresh() {
    const QColor blue(0x00, 0x82, 0xF9), normal(0x7E, 0x88, 0x9C);
    if (selected_ && selectedIcon_) {
        pictureState_ = QStringLiteral("selectedPicture");
        picture_->setPixmap(KitIcons::pixmap(*selectedIcon_, 24, blue));
    } else if (selected_) {
        pictureState_ = QStringLiteral("tinted");
        picture_->setPixmap(KitIcons::pixmap(icon_, 24, blue));
    } else {
        pictureState_ = QStringLiteral("normal");
        picture_->setPixmap(KitIcons::pixmap(icon_, 24, normal));
    }
    caption_->setStyleSheet(selected_ ? QStringLiteral("color:#FFFCFE; font-size:14px; font-weight:700;")
                                      : QStringLiteral("color:#7E889C; font-size:14px; font-weight:500;"));
    update();
}

void MainButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void MainButtonWidget::paintEvent(QPaintEvent*) {
    if (!selected_) return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - 2, width(), 2), QColor(0x00, 0x82, 0xF9));
}

namespace {
class UserCardArea : public QWidget {
public:
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onTap) onTap();
    }
};

QPixmap circle(const QPixmap& source, int size) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(0, 0, size, size);
    p.setClipPath(path);
    p.drawPixmap(0, 0, source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return out;
}

QPixmap avatarPlaceholder(int size) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    p.drawRoundedRect(QRectF(0, 0, size, size), 8, 8);
    p.drawPixmap((size - 30) / 2, (size - 30) / 2, KitIcons::pixmap(KitIcon::person, 30, Qt::white));
    return out;
}
} // namespace

TopNavigation::TopNavigation(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topNavigation"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto* userArea = new UserCardArea;
    userArea->setCursor(Qt::PointingHandCursor);
    userArea->onTap = [this] { onUserCardTap(); };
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
        auto* button = new MainButtonWidget(
            QString::fromUtf8(d.label), d.icon, d.selected,
            [page] {
                if (auto* app = AppController::app()) app->switchTab(page);
            },
            false);
        tabsLayout->addWidget(button);
        tabs_.push_back({page, button});
    }
    tabsLayout->addStretch(1);
    row->addWidget(WidgetExtension::addCard(tabsRow, 0, QMargins(55, 0, 55, 0)), 1);

    if (auto* app = AppController::app())
        connect(app, &AppController::currentTabChanged, this, &TopNavigation::refreshTabs);
    refreshTabs();
    refreshUserCard();
    setupAppEventListeners();
    spawn(loadUserData(), QString::fromUtf8("加载用户数据"));
}

MainButtonWidget* TopNavigation::tab(AppPage page) const {
    for (const auto& [p, b] : tabs_)
        if (p == page) return b;
    return nullptr;
}

void TopNavigation::refreshTabs() {
    const AppController* app = AppController::app();
    const AppPage current = app ? app->currentTab() : AppPage::resource;
    for (const auto& [page, button] : tabs_)
        button->setSelected(page == current);
}

QString TopNavigation::shownName() const {
    return TextUtils::truncate(nickname_, 10);
}

void TopNavigation::refreshUserCard() {
    if (userId_.isEmpty()) {
        avatarLabel_->setPixmap(avatarPlaceholder(50));
        avatarLabel_->setFixedSize(50, 50);
        nameLabel_->setText(QString::fromUtf8("点击登录账户"));
        nameLabel_->setStyleSheet(QStringLiteral("color:#FFFFFF; font-size:16px; font-weight:500;"));
        return;
    }
    avatarLabel_->setFixedSize(40, 40);
    avatarLabel_->setPixmap(avatarPlaceholder(40));
    nameLabel_->setText(shownName());
    nameLabel_->setStyleSheet(QStringLiteral("color:#FFFFFF; font-size:14px; font-weight:500;"));
    if (!avatar_.isEmpty()) {
        const QString base = AppConfig::ossBaseUrl();
        if (!base.isEmpty())
            spawn(loadAvatar(base + avatar_, ++avatarGeneration_), QString::fromUtf8("加载头像"));
    }
}

QCoro::Task<void> TopNavigation::loadAvatar(QString url, int generation) {
    QPointer<TopNavigation> self(this);
    const std::optional<QPixmap> pm = co_await NetworkImage::fetch(url);
    if (!self || generation != avatarGeneration_) co_return; // an older request, or the card is gone
    if (pm) avatarLabel_->setPixmap(circle(*pm, 40));
}

QCoro::Task<void> TopNavigation::loadUserData() {
    QPointer<TopNavigation> self(this);
    try {
        const QString id = co_await PrefsManager::getUserId();
        const auto avatar = co_await PrefsManager::getAvatar();
        const auto nickname = co_await PrefsManager::getNickName();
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
    spawn(loadUserData(), QString::fromUtf8("刷新用户数据"));
}

LeftSider::LeftSider(QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("leftSider"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#leftSider { background:#191919; border-radius:10px; }"));
    setFixedWidth(310);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(10);
    if (content)
        col->addWidget(content, 1);
    else
        col->addStretch(1);
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("siderFooter"));
    footer->setAttribute(Qt::WA_StyledBackground, true);
    footer->setStyleSheet(QStringLiteral("#siderFooter { border:1px solid #1C1C1C; border-radius:10px; }"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(10, 10, 10, 10);
    auto* logo = new QWidget;
    auto* logoRow = new QHBoxLayout(logo);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(6);
    auto* mark = new QLabel;
    mark->setPixmap(KitIcons::pixmap(KitIcon::logo, 28, QColor(0x00, 0x82, 0xF9)));
    logoRow->addWidget(mark);
    logoRow->addWidget(makeLabel(QStringLiteral("OrvanEng"), QStringLiteral("#FFFFFF"), 16, 700));
    logo->setFixedSize(140, 32);
    row->addWidget(logo);
    row->addStretch(1);
    version_ = makeLabel(QString(), QStringLiteral("#303030"), 14);
    row->addWidget(version_);
    col->addWidget(footer);
    auto update = [this] {
        const AppController* app = AppController::app();
        version_->setText(QString::fromUtf8("版本：") + (app ? app->version() : QString()));
    };
    update();
    if (auto* app = AppController::app()) connect(app, &AppController::versionChanged, this, update);
}

QString LeftSider::versionText() const {
    return version_->text();
}

OvContainer::OvContainer(QWidget* leftSider, QWidget* content, bool showLeftSider, bool isFullScreen,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ovContainer"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ovContainer { background:#121212; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    sider_ = new LeftSider(leftSider);
    row->addWidget(sider_);
    if (content) row->addWidget(content, 1);
    setLayoutFlags(showLeftSider, isFullScreen);
}

void OvContainer::setLayoutFlags(bool showLeftSider, bool isFullScreen) {
    // Hidden, the side column keeps its state and takes no room.
    sider_->setVisible(showLeftSider && !isFullScreen);
}

} // namespace orvan
