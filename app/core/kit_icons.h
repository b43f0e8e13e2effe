#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>

namespace orvan {

// The application's small line icons, drawn in code so that they follow any colour and size.
enum class KitIcon {
    service, settings, checkCircle, error, cancel, close, arrowRight, person, refresh, minimize, maximize,
    restore, windowClose, search, resource, association, courseware, cleanup, exportFile, bug, view, remove,
    imageMissing, emptyBox, check, logo
};

class KitIcons {
public:
    static QPixmap pixmap(KitIcon icon, int size, const QColor& color);
};

} // namespace orvan
