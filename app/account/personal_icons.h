#pragma once
// The small line icons of the personal pages, drawn in code on the kit's 24 by 24 grid.
#include <QColor>
#include <QPixmap>

namespace orvan {

enum class PersonalIcon {
    edit,
    phone,
    calendar,
    history,
    star,
    modeAll,    // four tiles
    word3000,   // a film strip
    bigRead,    // an open book
    orvanLearn, // a play mark in a circle
    down,       // a down chevron
    eye,
    left, // chevrons of the calendar's month steps
    right
};

class PersonalIcons {
public:
    static QPixmap pixmap(PersonalIcon icon, int size, const QColor& color);
    // The coloured class marks of the history and collection cards: a note ("音乐") on pink, a
    // book (any other class) on green, each on a round ground.
    static QPixmap classMark(bool music, int size);
};

} // namespace orvan
