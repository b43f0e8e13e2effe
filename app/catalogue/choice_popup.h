#pragma once
// The small list popup of the course player pages (the loop mode, the reading page's speed and
// sleep timer): one row per choice, the current one marked in the page's accent colour, opened
// above its button and kept inside the window.
#include "player/detail_options.h"
#include "player/player_picture.h"

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace orvan {

class ModalOverlay;

class ChoicePopup {
public:
    struct Look {
        QString objectName; // the panel's, for tests and the page's own style
        QColor accent;      // the current choice's text and picture
        int verticalMargin = 10;
    };
    // The loop mode's picture for its value: "1" the list, "2" one text, "3" in order; any other
    // value shows `otherwise` (the page's default mode).
    static PlayerPicture::Kind loopPicture(const QString& value,
                                           PlayerPicture::Kind otherwise = PlayerPicture::loopList);
    // Opens the popup over the anchor's window. A choice with a picture (the loop modes) shows
    // its loop picture. `chosen` runs for a tapped row, then the popup closes; `closed` runs
    // however it closes. Nothing opens (null) for an anchor not on screen.
    static ModalOverlay* open(QWidget* anchor, const QList<DialogItem>& items, const QString& current,
                              const Look& look, std::function<void(const DialogItem&)> chosen,
                              std::function<void()> closed = {});
};

} // namespace orvan
