#include "core/kit/avatar_picture.h"

#include "core/kit/kit_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace orvan {

QPixmap AvatarPicture::circle(const QPixmap& source, int size) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(0, 0, size, size);
    p.setClipPath(path);
    // Expanding scales the shorter side to size, so no gap is left in the circle: a 200 x 100
    // source at size 50 becomes 100 x 50, and the clip drops the surplus.
    p.drawPixmap(0, 0, source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return out;
}

QPixmap AvatarPicture::avatarPlaceholder(int size) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.25, size / 6.25);
    // Three fifths of the square, centred: for size 50 the icon is 30 with an offset of 10, and
    // the corner radius above is 8.
    const int icon = size * 3 / 5;
    p.drawPixmap((size - icon) / 2, (size - icon) / 2, KitIcons::pixmap(KitIcon::person, icon, Qt::white));
    return out;
}

} // namespace orvan
