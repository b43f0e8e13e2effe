#pragma once
// What every player page is framed by: the title row (返回, the title centred), the full-screen
// switch, where the bar, the picture and the reload panel lie in and out of full screen, how the
// bar comes back over the picture, and the keyboard road. The page owns one frame as a member
// and keeps its own content inside it.
#include "player_page_keys.h"
#include "right_button_model.h"

#include <QList>
#include <QMargins>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace orvan {

class EventBus;
class Player;
class ReloadPanel;
class SubtitleWidget;
class VideoControlBarController;
class VideoControlBarWidget;

class PlayerPageFrame {
public:
    static constexpr int kTitleRowHeight = 60;
    // How the page's full screen is told to the window: with the menu hidden while it lasts and
    // shown again after (the catalogue's pages), or the window alone (the library's page).
    enum class Notice { windowAndMenu, windowOnly };
    explicit PlayerPageFrame(Notice notice = Notice::windowAndMenu) : notice_(notice) {}

    struct TitleRow {
        QString backName;  // object name of 返回
        QString titleName; // object name of the title label
        int sideWidth = 0; // 返回's width, and the spacer's on the right that keeps the title centred
        std::function<void()> onBack;
        // A page's own 返回 and title label instead of the dark player ones (the page styles
        // them); the spacer then takes 返回's natural width.
        QPushButton* back = nullptr;
        QLabel* title = nullptr;
        QMargins margins{10, 0, 10, 0};
        int height = kTitleRowHeight; // 0: as tall as its content
        Qt::Alignment backAlignment = {};
    };
    // Adds the title row at the top of the page's column; 返回 joins the page's Tab walk.
    void buildTitleRow(QVBoxLayout* column, const TitleRow& row);

    QWidget* header() const { return header_; }
    QLabel* title() const { return title_; }
    QPushButton* backButton() const { return back_; }

    bool fullScreen() const { return fullScreen_; }
    // The full-screen button or a double tap: switches and tells the window.
    void toggleFullScreen(EventBus& bus);
    // The window left full screen (value false) on its own: the page leaves it too (laid out
    // again by `relayout` when it was full screen) and the menu comes back.
    void windowFullScreenChanged(EventBus& bus, bool value, const std::function<void()>& relayout);
    // The title row shows outside full screen only.
    void showTitleRow() const;

    // The picture's rectangle in the area: a margin of 10 around it outside full screen.
    QRect pictureRect(const QRect& area) const;
    // The bar's rectangle at the bottom of the area, `height` high: inset by 10 at the sides and 9
    // at the bottom outside full screen, the whole width in it.
    QRect barRect(const QRect& area, int height) const;
    // The gap below the bar (9 outside full screen).
    int barBottom() const { return fullScreen_ ? 0 : 9; }
    // The reload panel centred a little above the middle of the area, at most 420 wide.
    static void placeReloadPanel(ReloadPanel* panel, const QRect& area);

    // The right side of a video page's bar: 选集, the key help and 全屏 after the bar's own
    // buttons, then the page's own at their places.
    static QList<RightButtonModel> barButtons(QWidget* episodes, QWidget* help, QWidget* fullScreen,
                                              std::initializer_list<RightButtonModel> own);

    // The bar over the picture: moving the pointer over the picture or the subtitles brings the
    // hidden bar back; dragging over the subtitles to pick words pauses the player, and the bar
    // stops fading while the drag lasts.
    static void joinBar(VideoControlBarWidget* bar, VideoControlBarController* controller, QWidget* picture,
                        SubtitleWidget* subtitle, Player* player);

    // Installs the page's keyboard road, its full screen read from this frame (a page without
    // full screen leaves the road's switch empty).
    PlayerPageKeys* installKeys(QWidget* page, PlayerPageKeys::Road road);

private:
    Notice notice_;
    bool fullScreen_ = false;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* back_ = nullptr;
};

} // namespace orvan
