#pragma once
// The small line icons of the personal pages, drawn in code on the kit's 24 by 24 grid.
#include <QColor>
#include <QPixmap>

namespace orvan {

enum class PersonalIcon { edit, phone, calendar, history, star };

class PersonalIcons {
public:
    static QPixmap pixmap(PersonalIcon icon, int size, const QColor& color);
};

} // namespace orvan
