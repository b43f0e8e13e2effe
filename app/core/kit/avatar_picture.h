#pragma once
// The user's round avatar and the drawn picture that stands in for it (no picture assets exist).
#include <QPixmap>

namespace orvan {

class AvatarPicture {
public:
    // `source` cut to a circle of `size` pixels, filled edge to edge.
    static QPixmap circle(const QPixmap& source, int size);
    // A grey rounded square with a person drawn in white: the avatar when none is known or loads.
    static QPixmap avatarPlaceholder(int size);
};

} // namespace orvan
