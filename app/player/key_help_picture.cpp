/*
 * Paints a table of keys and their meanings in fixed design coordinates, leaving the painter's
 * scale to fit it to the widget, and can centre such a picture over another widget inside a modal
 * overlay. The look supplies measures and colours; the key and hint lists decide how much is
 * drawn.
 */
#include "player/key_help_picture.h"

#include "core/kit/modal_overlay.h"

#include <QPainter>

namespace orvan {

KeyHelpPicture::KeyHelpPicture(Keys keys, QStringList hints, KeyHelpLook look, QWidget* parent)
    : QWidget(parent), keys_(std::move(keys)), hints_(std::move(hints)), look_(std::move(look)) {}

QWidget* KeyHelpPicture::showOver(QWidget* area, KeyHelpPicture* card, std::function<void()> onClosed) {
    auto* overlay = new ModalOverlay(card, QColor(0, 0, 0, 178), true, ModalOverlay::Placement::free);
    overlay->setOnClosed(std::move(onClosed));
    if (!overlay->open()) return nullptr;
    const QPoint centre = area->mapTo(overlay->parentWidget(), area->rect().center());
    QSize size = card->size();
    // Only shrinks: a 700 x 500 card over a 350 x 400 area becomes 350 x 250.
    if (area->width() < size.width() || area->height() < size.height())
        size.scale(area->size().boundedTo(size), Qt::KeepAspectRatio);
    // The floor of 200 x 150 wins over both the area's size and the card's shape, so over a very
    // small area the card overhangs it.
    card->setFixedSize(std::max(size.width(), 200), std::max(size.height(), 150));
    card->move(centre - QPoint(card->width() / 2, card->height() / 2));
    return overlay;
}

void KeyHelpPicture::paintEvent(QPaintEvent*) {
    const KeyHelpLook& l = look_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in design units; at 1050 x 750 one unit covers 1.5 pixels. The axes
    // scale separately, so the shape holds only while the widget stays 7:5.
    p.scale(width() / qreal(kDesignWidth), height() / qreal(kDesignHeight));
    const QRectF full(0, 0, kDesignWidth, kDesignHeight);
    p.setPen(QPen(l.cardBorder, 1));
    p.setBrush(l.cardFill);
    // A stroke is centred on its outline, so the half-unit inset keeps the whole border inside the
    // widget.
    p.drawRoundedRect(full.adjusted(0.5, 0.5, -0.5, -0.5), l.cardRadius, l.cardRadius);

    QFont title = font();
    title.setPixelSize(l.titlePx);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, l.titleTop, full.width(), l.titleHeight), Qt::AlignCenter,
               QString::fromUtf8("键盘快捷键"));

    QFont keyFont = font();
    keyFont.setPixelSize(l.keyPx);
    keyFont.setBold(true);
    QFont meaningFont = font();
    meaningFont.setPixelSize(l.keyPx);
    for (int i = 0; i < keys_.size(); ++i) {
        // With the default look, index 7 falls in column 1, row 1, and its cap starts at (370,
        // 142). capsPerColumn must not be 0.
        const int column = i / l.capsPerColumn;
        const int row = i % l.capsPerColumn;
        const QPointF at = l.firstCap + QPointF(column * l.columnStep, row * l.rowStep);
        const QRectF cap(at, l.capSize);
        p.setPen(QPen(l.capBorder, l.capBorderWidth));
        p.setBrush(l.capFill);
        p.drawRoundedRect(cap, l.capRadius, l.capRadius);
        p.setFont(keyFont);
        p.setPen(Qt::white);
        p.drawText(cap, Qt::AlignCenter, keys_[i].first);
        p.setFont(meaningFont);
        p.setPen(l.meaningColor);
        p.drawText(QRectF(cap.right() + l.meaningGap, at.y(), l.meaningWidth, l.capSize.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, keys_[i].second);
    }

    QFont hint = font();
    hint.setPixelSize(l.hintPx);
    p.setFont(hint);
    p.setPen(l.hintColor);
    const qreal lastTop = full.height() - l.lastHintFromBottom;
    for (int i = 0; i < hints_.size(); ++i) {
        // Counted back from the last line: three hints with the default look start at 412, 436 and
        // 460.
        const qreal top = lastTop - (hints_.size() - 1 - i) * 24;
        p.drawText(QRectF(0, top, full.width(), 24), Qt::AlignCenter, hints_[i]);
    }
}

} // namespace orvan
