#pragma once
// The key help of the dark player pages: the keys on a dark card over the player; a tap anywhere
// on it closes it.
#include "key_help_picture.h"

#include <functional>

namespace orvan {

class PlayerKeyHelpCard : public KeyHelpPicture {
public:
    PlayerKeyHelpCard(Keys keys, QStringList hints, KeyHelpLook look, std::function<void()> onTap);
    // The dark card's colours; sizes and places are the look's defaults.
    static KeyHelpLook darkLook();

protected:
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::function<void()> onTap_;
};

} // namespace orvan
