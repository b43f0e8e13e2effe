#pragma once
// Small pieces that the catalogue's player pages share: the episode list's scroll to the current
// entry, the header's back button and the full-screen announcement.
#include <QString>

#include <optional>

class QPushButton;
class QScrollArea;

namespace orvan {

class EventBus;

class EpisodeListScroll {
public:
    // The list offset that brings entry `index` into view, the rows counted 100 high: none when
    // the entry already lies between the offset and the offset plus the visible height less one
    // row; otherwise the entry about in the middle, clamped to 0 .. maximum.
    static std::optional<int> target(int index, int offset, int visibleHeight, int maximum);
    // After the next frame (when the rows are laid out), animates the list there over durationMs
    // with an ease in and out. Nothing when the list is hidden or gone by then.
    static void scrollTo(QScrollArea* list, int index, int durationMs);
};

// The episode lists' look and feel: transparent on the dark panel, a thin light scroll bar, no
// frame, no horizontal scrolling, scrolled by dragging; the rows go into a transparent widget
// that the list resizes.
void styleEpisodeList(QScrollArea* list);

// "返回上一级" with a left chevron, white on the dark header; a click never gives it the keyboard
// (a page that walks its buttons gives it to Tab).
QPushButton* makePlayerBackButton(const QString& objectName, int width);

// A page switched full screen on or off: "full_screen" with the flag and "app_sidebar" with its
// opposite (the home page switches the window, the learning page hides its menu).
void announceFullScreen(EventBus& bus, bool on);

} // namespace orvan
