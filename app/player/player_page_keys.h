#pragma once
// The keyboard road in and out of a player page (local file, server video, course, reading).
#include "core/base/event_bus.h"
#include "key_help_picture.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvan {

class VideoControlBarWidget;

// Tab and Shift+Tab walk the page's buttons line by line as they sit on screen, 返回 first, with
// the focus frame of every page; while no button has the keyboard the player keeps its keys
// (Space, A/D, the arrows, the page's letters). Esc closes what the page has open over the
// player, then leaves full screen, then goes back as 返回 does; Backspace and Alt+Left go back
// (leaving full screen on the way). The page keeps its own buttons and actions; the road only
// calls them.
class PlayerPageKeys : public QObject {
    Q_OBJECT
public:
    struct Road {
        // What 返回 does.
        std::function<void()> back = {};
        // The page's full-screen flag and its own switch (none: the page has no full screen).
        const bool* fullScreen = nullptr;
        std::function<void()> toggleFullScreen = {};
        // Closes what the page has open over the player (a side panel, the key help); true when
        // there was something to close.
        std::function<bool()> closeLayer = {};
        // Esc outside full screen goes back; off where the page's Esc only leaves full screen.
        bool escapeGoesBack = true;
        // The page's control bar binds Esc and asks escapeFromBar(); none: the road hears Esc.
        VideoControlBarWidget* bar = nullptr;
    };

    // Installs the road on the page (owned by it). The page's buttons join the walk with
    // PageKeys::addButton; the bar's own buttons join it here.
    static PlayerPageKeys* install(QWidget* page, Road road);
    // The road of the page that holds the widget (nullptr when none).
    static PlayerPageKeys* of(const QWidget* widget);

    // Esc as the control bar hears it: true when it closed something of the page (the bar does
    // nothing more); otherwise the bar leaves full screen as it always does, and outside full
    // screen the page goes back.
    bool escapeFromBar();
    // Backspace and Alt+Left: out of full screen, then back.
    void goBack();

    // The key help's rows for the way back (Esc, Backspace and Alt+Left).
    static KeyHelpPicture::Keys helpRows(bool escapeGoesBack = true);

private:
    PlayerPageKeys(QWidget* page, Road road);
    void onKey(const KeyEventData& event);
    void escape();
    bool fullScreen() const { return road_.fullScreen && *road_.fullScreen; }
    void leaveFullScreen();
    // Goes back on the next turn: the key's own handling ends before the page closes.
    void backLater();

    QPointer<QWidget> page_;
    Road road_;
    bool leaving_ = false;
    EventSubscription keys_;
};

} // namespace orvan
