#include "player_page_keys.h"

#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "shortcut_manager.h"
#include "video_control_bar_widget.h"

#include <QTimer>

namespace orvan {

PlayerPageKeys* PlayerPageKeys::install(QWidget* page, Road road) {
    return new PlayerPageKeys(page, std::move(road));
}

PlayerPageKeys::PlayerPageKeys(QWidget* page, Road road)
    : QObject(page), page_(page), road_(std::move(road)) {
    // The page's stops by place: the header's 返回 first, then the bar's row from the left.
    PageKeys::install(page, {}, PageKeys::Order::place);
    if (road_.bar) road_.bar->addToPageKeys();
    QPointer<PlayerPageKeys> self(this);
    keys_ = eventBus().listen(events::keyMappingListening, [self](const KeyEventData& event) {
        if (self) self->onKey(event);
    });
}

PlayerPageKeys* PlayerPageKeys::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* road = w->findChild<PlayerPageKeys*>(QString(), Qt::FindDirectChildrenOnly)) return road;
    return nullptr;
}

void PlayerPageKeys::onKey(const KeyEventData& event) {
    if (!event.pressed || event.autoRepeat || !page_ || !page_->isVisible() || leaving_) return;
    // A dialog over the page has the keyboard (Esc closes it before it reaches anyone), and
    // what is typed into a field is the field's.
    if (OverlayHost::coversPage() || CommonShortcutManager::textInputHasFocus()) return;
    const auto modifiers = Qt::KeyboardModifiers(event.modifiers) & ~Qt::KeypadModifier;
    const bool plain = (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if ((event.key == Qt::Key_Backspace && plain) ||
        (event.key == Qt::Key_Left && modifiers == Qt::AltModifier))
        goBack();
    else if (event.key == Qt::Key_Escape && plain && !road_.bar)
        escape();
}

void PlayerPageKeys::escape() {
    if (road_.closeLayer && road_.closeLayer()) return;
    if (fullScreen()) {
        leaveFullScreen();
        return;
    }
    if (road_.escapeGoesBack) backLater();
}

bool PlayerPageKeys::escapeFromBar() {
    if (road_.closeLayer && road_.closeLayer()) return true;
    if (!fullScreen() && road_.escapeGoesBack) backLater();
    return false;
}

void PlayerPageKeys::goBack() {
    if (leaving_) return;
    leaveFullScreen();
    backLater();
}

void PlayerPageKeys::leaveFullScreen() {
    if (fullScreen() && road_.toggleFullScreen) road_.toggleFullScreen();
}

void PlayerPageKeys::backLater() {
    if (leaving_) return;
    leaving_ = true;
    QPointer<PlayerPageKeys> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // The page may stay (a back that found nowhere to go): the keys are its again.
        self->leaving_ = false;
        if (self->road_.back) self->road_.back();
    });
}

KeyHelpPicture::Keys PlayerPageKeys::helpRows(bool escapeGoesBack) {
    return {{QStringLiteral("Esc"), escapeGoesBack ? QString::fromUtf8("关闭弹窗 / 退出全屏 / 返回")
                                                   : QString::fromUtf8("关闭弹窗 / 退出全屏")},
            {QString::fromUtf8("退格 / Alt+←"), QString::fromUtf8("返回")}};
}

} // namespace orvan
