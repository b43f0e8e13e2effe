#pragma once
// The players opened from the personal pages: above the whole window on the application's own
// stack, under the window's strip (drag, window buttons), the personal page alive beneath.
#include "player/player_page_factory.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace orvan {

class PersonalPlayer {
public:
    // Pushes the page (taken over) in a frame with the window strip above it; completes once the
    // page has gone (its own back action pops it). Without a router the page is dropped at once.
    static QCoro::Task<void> push(QWidget* player);
    // The installed factory's pages, pushed; they complete at once when no factory is installed.
    static QCoro::Task<void> openVideo(VideoPlayPageArgs args);
    static QCoro::Task<void> openReading(AudioPlayPageArgs args);
};

} // namespace orvan
