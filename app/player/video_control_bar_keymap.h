#pragma once
// The control bar's keys: one table that the bar binds and that the key-help pictures show, so
// the picture lists exactly the keys that act and says what they do.
#include "key_help_picture.h"
#include "shortcut_manager.h"
#include "video_control_bar_state.h"

#include <QList>
#include <QString>

namespace orvan {

struct BarKeyBinding {
    VideoAction action;
    QList<LogicalKey> keys; // each one fires the action
    QString meaning;        // what the action does, as the help picture says it
};

class VideoControlBarKeymap {
public:
    // The bar's default keymap, in the order its bindings are made.
    static const QList<BarKeyBinding>& defaults();
    // A key as its cap shows it: "←", "A", "空格", "Esc".
    static QString capText(const LogicalKey& key);
    // The help picture's rows: the bar's keys, then the page's own keys that say what they do.
    // A player page's way back (roadRows: Esc and the keys that go back) takes the place of the
    // bar's Esc row and ends the list.
    static KeyHelpPicture::Keys helpRows(const QList<ShortcutConfig>& pageKeys,
                                         const KeyHelpPicture::Keys& roadRows = {});
};

} // namespace orvan
