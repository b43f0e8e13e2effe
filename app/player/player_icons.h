#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace orvan {

enum class PlayerIcon { previous, next, play, pause, singlePause, loopOne, slowToFast, volume };

// The players' button icons, drawn in code so that they take any colour and size.
class PlayerIcons {
public:
    static QPixmap pixmap(PlayerIcon icon, int size, const QColor& color);
    static QIcon icon(PlayerIcon icon, int size, const QColor& color) {
        return QIcon(pixmap(icon, size, color));
    }
};

} // namespace orvan
