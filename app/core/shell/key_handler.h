#pragma once
#include <QEvent>
#include <QObject>

namespace orvan {

// Sees every hardware key event before any widget. Tab (and Shift+Tab) walks the stops of the
// shown pages (PageKeys) and popups (PopupKeys) and never Qt's own focus chain; F6 and Ctrl+Tab
// move between the window's regions. Esc, while a dialog, popup or sheet covers the page, closes
// the topmost one and goes nowhere else. Every other key is forwarded on "key_mapping_listening"
// and then goes on to the focused widget.
class KeyHandler {
public:
    static bool hardwareKeyEventHandler(QObject* receiver, QEvent* event);
};

} // namespace orvan
