/*
 * Builds the title row and works out where the picture, the bar and the reload panel lie, with one
 * flag, fullScreen_, deciding between the two layouts. The flag changes in toggleFullScreen, or in
 * windowFullScreenChanged when the window leaves by itself; the geometry methods only read it, so
 * the page has to lay itself out again after a switch. The keyboard road gets the flag's address
 * and so sees every change without being told.
 */
#include "player_page_frame.h"

#include "core/base/event_bus.h"
#include "core/base/spawn.h"
#include "core/kit/page_keys.h"
#include "core/kit/reload_panel.h"
#include "player.h"
#include "player_page_parts.h"
#include "subtitle_widget.h"
#include "video_control_bar_controller.h"
#include "video_control_bar_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvan {

void PlayerPageFrame::buildTitleRow(QVBoxLayout* column, const TitleRow& spec) {
    header_ = new QWidget;
    if (spec.height > 0) header_->setFixedHeight(spec.height);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(spec.margins);
    back_ = spec.back ? spec.back : makePlayerBackButton(spec.backName, spec.sideWidth);
    // The callback is copied into the connection, so the spec may be a temporary; the button is
    // also the context, which ends the connection with it.
    QObject::connect(back_, &QPushButton::clicked, back_, [onBack = spec.onBack] {
        if (onBack) onBack();
    });
    PageKeys::addButton(back_);
    row->addWidget(back_, 0, spec.backAlignment);
    title_ = spec.title;
    if (!title_) {
        title_ = new QLabel;
        title_->setObjectName(spec.titleName);
        // With an ignored width a long title is cut off instead of forcing the page to be wider.
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title_->setStyleSheet(QStringLiteral("color:white; font-size:16px; font-weight:600;"));
    }
    title_->setAlignment(Qt::AlignCenter);
    row->addWidget(title_, 1);
    // An empty widget as wide as the left side, so the stretched title is centred in the whole row
    // and not just in the space 返回 leaves.
    auto* balance = new QWidget;
    balance->setFixedWidth(spec.back ? back_->sizeHint().width() : spec.sideWidth);
    row->addWidget(balance);
    column->addWidget(header_);
}

void PlayerPageFrame::toggleFullScreen(EventBus& bus) {
    // Flipped before the announcement, so a handler that asks fullScreen() already gets the new
    // state.
    fullScreen_ = !fullScreen_;
    if (notice_ == Notice::windowAndMenu)
        announceFullScreen(bus, fullScreen_);
    else
        AppEventBus::emitToggleFullScreen(bus, fullScreen_);
}

void PlayerPageFrame::windowFullScreenChanged(EventBus& bus, bool value,
                                              const std::function<void()>& relayout) {
    if (value) return;
    // After the page's own switch the flag is already false, so relayout runs only when the window
    // left first.
    if (fullScreen_) {
        fullScreen_ = false;
        if (relayout) relayout();
    }
    if (notice_ == Notice::windowAndMenu) AppEventBus::emitToggleAppSidebar(bus, true);
}

void PlayerPageFrame::showTitleRow() const {
    if (header_) header_->setVisible(!fullScreen_);
}

QRect PlayerPageFrame::pictureRect(const QRect& area) const {
    const int m = fullScreen_ ? 0 : 10;
    return area.adjusted(m, m, -m, -m);
}

QRect PlayerPageFrame::barRect(const QRect& area, int height) const {
    const int side = fullScreen_ ? 0 : 10;
    // Only the area's size is used, not its position. For 800 by 600 and a height of 50, outside
    // full screen: x 10, y 600 - 9 - 50 = 541, width 780. An area narrower than the two insets
    // gives width 0, not a negative one.
    return {side, area.height() - barBottom() - height, std::max(0, area.width() - 2 * side), height};
}

void PlayerPageFrame::placeReloadPanel(ReloadPanel* panel, const QRect& area) {
    if (!panel) return;
    // The width is fixed first because adjustSize finds the height for it, and the move needs
    // both. An area 600 wide gives 420, one 300 wide gives 260.
    panel->setFixedWidth(std::min(420, std::max(0, area.width() - 40)));
    panel->adjustSize();
    panel->move((area.width() - panel->width()) / 2, (area.height() - panel->height()) / 2 - 40);
}

QList<RightButtonModel> PlayerPageFrame::barButtons(QWidget* episodes, QWidget* help, QWidget* fullScreen,
                                                    std::initializer_list<RightButtonModel> own) {
    QList<RightButtonModel> buttons{
        {std::nullopt, episodes}, {std::nullopt, help}, {std::nullopt, fullScreen}};
    for (const RightButtonModel& button : own)
        buttons.append(button);
    return buttons;
}

void PlayerPageFrame::joinBar(VideoControlBarWidget* bar, VideoControlBarController* controller,
                              QWidget* picture, SubtitleWidget* subtitle, Player* player) {
    bar->revealOnPointerMovesOver(picture);
    bar->revealOnPointerMovesOver(subtitle);
    // The player may be deleted before the subtitle, so it is watched; the controller is a plain
    // pointer and has to outlive these callbacks.
    const QPointer<Player> playing(player);
    subtitle->setOnPanStart([controller, playing] {
        controller->setUseAnimatedOpacity(false);
        if (playing) spawn(playing->pause(), QStringLiteral("字幕拖选暂停"));
    });
    subtitle->setOnPanEnd([controller, playing] {
        controller->setUseAnimatedOpacity(true);
        if (playing) spawn(playing->pause(), QStringLiteral("字幕拖选暂停"));
    });
}

PlayerPageKeys* PlayerPageFrame::installKeys(QWidget* page, PlayerPageKeys::Road road) {
    // Overwrites whatever the page put there; the frame must live as long as the road, which keeps
    // reading this address.
    road.fullScreen = &fullScreen_;
    return PlayerPageKeys::install(page, std::move(road));
}

} // namespace orvan
