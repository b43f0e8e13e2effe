/*
 * A help card of fixed size that adds a tap handler to KeyHelpPicture: the constructor passes the
 * keys, hints and look to the base, and darkLook builds a look a caller can hand in.
 */
#include "player_key_help_card.h"

#include <utility>

namespace orvan {

PlayerKeyHelpCard::PlayerKeyHelpCard(Keys keys, QStringList hints, KeyHelpLook look,
                                     std::function<void()> onTap)
    : KeyHelpPicture(std::move(keys), std::move(hints), std::move(look)), onTap_(std::move(onTap)) {
    setFixedSize(kDesignWidth, kDesignHeight);
}

KeyHelpLook PlayerKeyHelpCard::darkLook() {
    KeyHelpLook l;
    l.cardBorder = QColor(0x44, 0x44, 0x4A);
    l.cardFill = QColor(0x1E, 0x1E, 0x22);
    l.capBorder = QColor(0x66, 0x66, 0x70);
    l.capFill = QColor(0x2E, 0x2E, 0x34);
    l.meaningColor = QColor(0xD0, 0xD0, 0xD0);
    l.hintColor = QColor(0x90, 0x90, 0x90);
    return l;
}

void PlayerKeyHelpCard::mouseReleaseEvent(QMouseEvent*) {
    // The event is not looked at, so a release of any mouse button counts; an empty callback makes
    // the tap do nothing.
    if (onTap_) onTap_();
}

} // namespace orvan
