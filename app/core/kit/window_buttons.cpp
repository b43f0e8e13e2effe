/*
 * Builds a row of three window buttons, sends their clicks to WindowManager as spawned coroutines
 * and keeps the middle button's icon and tooltip in step with the window. The window's state
 * arrives by two roads that both end in setMaximized(): a listener for later changes and one
 * readState() at construction. A click does not touch the mark itself; it changes once the window
 * reports its new state. The destructor takes the listener off again.
 */
#include "core/kit/window_buttons.h"

#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/app_style.h"
#include "core/kit/kit_icons.h"
#include "core/kit/page_keys.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace orvan {

namespace {
// Alpha 153 of 255 is white at 60 percent, the same colour WindowStrip gives the application's
// name.
const QColor kDimWhite(255, 255, 255, 153);

// The variable exists so that addRules() runs during static initialisation. The close button's
// hover rule names two ids, so it outranks the general hover rule with one.
[[maybe_unused]] const bool windowButtonsStyled = AppStyle::addRules(
    QStringLiteral("windowButtons"),
    QStringLiteral("#windowButtons QToolButton { background:transparent; border:none; border-radius:0; }"
                   "#windowButtons QToolButton:hover { background:#212121; }"
                   "#windowButtons #windowCloseButton:hover { background:#C42B1C; }"));

QIcon icon(KitIcon which) {
    return QIcon(KitIcons::pixmap(which, 16, kDimWhite));
}
} // namespace

WindowButtons::WindowButtons(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("windowButtons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    minimize_ = button(QString::fromUtf8("最小化"));
    minimize_->setIcon(icon(KitIcon::minimize));
    maximize_ = button(QString::fromUtf8("最大化"));
    maximize_->setIcon(icon(KitIcon::maximize));
    close_ = button(QString::fromUtf8("关闭"));
    close_->setIcon(icon(KitIcon::windowClose));
    close_->setObjectName(QStringLiteral("windowCloseButton"));
    for (QToolButton* b : {minimize_, maximize_, close_}) {
        row->addWidget(b);
        // Tab reaches them as the page's last stops of the top strip; a click gives no keyboard.
        PageKeys::addButton(b, {}, 2);
    }
    // Three buttons of 40 by 30 without margins or spacing fill exactly 120 by 30.
    setFixedSize(3 * 40, 30);

    // The three click handlers capture nothing and call static functions, so a request under way
    // does not depend on this widget staying alive.
    connect(minimize_, &QToolButton::clicked, this,
            [] { spawn(WindowManager::minimize(), QString::fromUtf8("最小化窗口")); });
    connect(maximize_, &QToolButton::clicked, this,
            [] { spawn(toggleMaximized(), QString::fromUtf8("最大化窗口")); });
    connect(close_, &QToolButton::clicked, this,
            [] { spawn(WindowManager::close(), QString::fromUtf8("关闭窗口")); });

    // The middle button follows the window, however its state changed (this button, a title-bar
    // double-click, the desktop's own shortcuts).
    QPointer<WindowButtons> self(this);
    listener_ = WindowManager::addListener([self](const QString& event) {
        if (!self) return;
        if (event == QLatin1String("maximize")) self->setMaximized(true);
        if (event == QLatin1String("unmaximize")) self->setMaximized(false);
    });
    // The listener hears of changes, so a window that is already maximised has to be found by
    // asking once.
    spawn(readState(), QString::fromUtf8("读取窗口状态"));
}

WindowButtons::~WindowButtons() {
    // -1 means that no listener was registered.
    if (listener_ >= 0) WindowManager::removeListener(listener_);
}

QToolButton* WindowButtons::button(const QString& tooltip) {
    auto* b = new QToolButton(this);
    b->setIconSize(QSize(16, 16));
    b->setToolTip(tooltip);
    b->setFixedSize(40, 30);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void WindowButtons::setMaximized(bool maximized) {
    maximized_ = maximized;
    maximize_->setIcon(icon(maximized ? KitIcon::restore : KitIcon::maximize));
    maximize_->setToolTip(maximized ? QString::fromUtf8("还原") : QString::fromUtf8("最大化"));
}

// The widget may be destroyed while the answer is awaited, so the guarded pointer is taken before
// the first suspension and checked after it; no member is touched in between.
QCoro::Task<void> WindowButtons::readState() {
    QPointer<WindowButtons> self(this);
    bool maximized = false;
    try {
        maximized = co_await WindowManager::isMaximized();
    } catch (...) {
        co_return; // no window manager (previews): the button keeps its maximise mark
    }
    if (self) self->setMaximized(maximized);
}

// Static, so it works without a button row at hand; WindowStrip calls it for a double click too.
QCoro::Task<void> WindowButtons::toggleMaximized() {
    const bool maximized = co_await WindowManager::isMaximized(); // never inside the condition
    if (maximized)
        co_await WindowManager::unmaximize();
    else
        co_await WindowManager::maximize();
}

} // namespace orvan
