#include "core/shell/app_home.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/backstage_ticker.h"
#include "core/kit/kit_icons.h"
#include "core/kit/page_keys.h"
#include "core/kit/view_extensions.h"
#include "core/kit/window_buttons.h"
#include "core/shell/app_setting.h"
#include "core/shell/customer_service.h"
#include "core/shell/home_modules.h"
#include "core/shell/top_navigation.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvan {

namespace {
const QColor kDimWhite(255, 255, 255, 153);

void dropKeyboardFocus() {
    if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
}
} // namespace

AppTitleBar::AppTitleBar(BackstageJobCollection* jobs, QWidget* parent) : QWidget(parent), jobs_(jobs) {
    setObjectName(QStringLiteral("appTitleBar"));
    setFixedHeight(30);
    title_ = makeLabel(QStringLiteral("OrvanEng"), QStringLiteral("rgba(255,255,255,153)"), 12, 700, this);
    right_ = new QWidget(this);
    rightLayout_ = new QHBoxLayout(right_);
    rightLayout_->setContentsMargins(0, 0, 0, 0);
    rightLayout_->setSpacing(0);
    // A job that appears or changes its text asks for a new layout of the group: it is placed at
    // once, not at the next resize of the window.
    right_->installEventFilter(this);
    service_ = iconButton(int(KitIcon::service), QString::fromUtf8("客服"));
    setting_ = iconButton(int(KitIcon::settings), QString::fromUtf8("设置"));
    setTickerActive(true);
    rightLayout_->addWidget(service_);
    rightLayout_->addWidget(setting_);
    rightLayout_->addSpacing(20);
    windowButtons_ = new WindowButtons(right_);
    rightLayout_->addWidget(windowButtons_);
    PageKeys::addButton(service_, {}, 2);
    PageKeys::addButton(setting_, {}, 2);
    connect(service_, &QToolButton::clicked, this, [this] {
        dropKeyboardFocus();
        CustomerService::show(service_);
    });
    connect(setting_, &QToolButton::clicked, this, [this] {
        dropKeyboardFocus();
        AppSetting::show(setting_);
    });
}

QToolButton* AppTitleBar::iconButton(int icon, const QString& tooltip) {
    auto* b = new QToolButton(right_);
    b->setIcon(QIcon(KitIcons::pixmap(KitIcon(icon), 16, kDimWhite)));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(tooltip);
    b->setFixedSize(30, 30);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus); // a click gives it no keyboard; Tab does (a page stop)
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { background:transparent; border:none; border-radius:0; }"
                                    "QToolButton:hover { background:#212121; }"));
    return b;
}

void AppTitleBar::setTickerActive(bool active) {
    if (active && !ticker_) {
        ticker_ = new BackstageTicker(jobs_);
        rightLayout_->insertWidget(0, ticker_);
        relayout();
    } else if (!active && ticker_) {
        ticker_->deleteLater();
        ticker_ = nullptr;
    }
}

void AppTitleBar::resizeEvent(QResizeEvent*) {
    relayout();
}

bool AppTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == right_ && event->type() == QEvent::LayoutRequest) relayout();
    return QWidget::eventFilter(watched, event);
}

void AppTitleBar::relayout() {
    title_->adjustSize();
    title_->move((width() - title_->width()) / 2, (height() - title_->height()) / 2);
    if (ticker_) {
        // Everything of the group but the ticker keeps its size; the ticker gets what is left
        // between the title (and a gap after it) and "客服", and elides its text to that.
        constexpr int kGapAfterTitle = 16;
        int others = 0;
        for (int i = 0; i < rightLayout_->count(); ++i) {
            QLayoutItem* item = rightLayout_->itemAt(i);
            if (item->widget() != ticker_) others += item->sizeHint().width();
        }
        const int titleEnd = title_->geometry().right() + 1 + kGapAfterTitle;
        ticker_->setAvailableWidth(std::max(0, width() - others - titleEnd));
    }
    const int groupWidth = right_->sizeHint().width();
    right_->setGeometry(width() - groupWidth, 0, groupWidth, height());
}

void AppTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressAt_ = event->globalPosition().toPoint();
}

void AppTitleBar::mouseMoveEvent(QMouseEvent* event) {
    // A drag that starts on the bar moves the window; a few pixels of movement tell it from a click.
    if (!pressAt_ || (event->globalPosition().toPoint() - *pressAt_).manhattanLength() < 3) return;
    pressAt_.reset();
    spawn(WindowManager::startDragging(), QString::fromUtf8("拖动窗口"));
}

void AppTitleBar::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
}

void AppTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

AppHome::AppHome(int fullScreenDelayMs, QWidget* parent)
    : QWidget(parent), fullScreenDelayMs_(fullScreenDelayMs) {
    setObjectName(QStringLiteral("appHome"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#appHome { background:#121212; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    titleBar_ = new AppTitleBar;
    col->addWidget(titleBar_);
    navBox_ = new QWidget;
    auto* navLayout = new QVBoxLayout(navBox_);
    navLayout->setContentsMargins(10, 5, 10, 10); // the 10-pixel gap below the navigation
    navigation_ = new TopNavigation;
    navLayout->addWidget(navigation_);
    col->addWidget(navBox_);
    contentBox_ = new QWidget;
    contentLayout_ = new QVBoxLayout(contentBox_);
    col->addWidget(contentBox_, 1);
    applyLayout();

    connect(titleBar_, &AppTitleBar::doubleClicked, this,
            [this] { spawn(toggleMaximize(), QString::fromUtf8("切换最大化")); });
    if (auto* app = AppController::app()) {
        connect(app, &AppController::currentTabChanged, this, &AppHome::showModule);
        shownPage_ = app->currentTab();
    }
    module_ = HomeModules::create(shownPage_);
    if (module_) contentLayout_->addWidget(module_);
    // Tab walks the whole window in reading order: the title bar's buttons, the user card and the
    // tabs, then the module (its side panel and its page); F6 moves between those regions.
    PageKeys::install(this, [this]() -> QList<QWidget*> { return {titleBar_, navigation_, contentBox_}; });
    setupAppEventListeners();
    // Every entry into the home page starts on the resource library.
    QPointer<AppHome> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (auto* app = AppController::app()) app->switchTab(AppPage::resource);
    });
}

void AppHome::showModule() {
    const AppController* app = AppController::app();
    if (!app) return;
    if (module_ && app->currentTab() == shownPage_) return; // the shown module keeps its state
    shownPage_ = app->currentTab();
    if (module_) {
        contentLayout_->removeWidget(module_);
        module_->hide();
        module_->deleteLater(); // the old module closes with its players, timers and subscriptions
    }
    module_ = HomeModules::create(shownPage_);
    if (module_) contentLayout_->addWidget(module_);
}

void AppHome::applyLayout() {
    titleBar_->setVisible(!isFullScreen_);
    titleBar_->setTickerActive(!isFullScreen_);
    navBox_->setVisible(!isFullScreen_);
    contentLayout_->setContentsMargins(isFullScreen_ ? QMargins() : QMargins(10, 0, 10, 10));
}

void AppHome::onToggleFullScreen(bool value) {
    if (!value && !isFullScreen_) return;
    spawn(WindowManager::setFullScreen(value), QString::fromUtf8("切换全屏"));
    // The layout follows once the window has begun its transition; the later request wins.
    QPointer<AppHome> self(this);
    QTimer::singleShot(fullScreenDelayMs_, this, [self, value] {
        if (!self) return;
        self->isFullScreen_ = value;
        self->applyLayout();
    });
}

QCoro::Task<void> AppHome::toggleMaximize() {
    // The window is asked for its state rather than a flag of this page, so the first double
    // click after the maximise button (or the desktop's own shortcut) restores the window.
    co_await WindowButtons::toggleMaximized();
}

bool AppHome::isMaximized() const {
    return titleBar_->windowButtons()->showsRestore();
}

} // namespace orvan
