#pragma once
#include <QEvent>
#include <QObject>

namespace orvan {

// Sees every hardware key event before any widget. Tab (and Shift+Tab) is consumed so that
// focus never moves by keyboard; every other key is forwarded on "key_mapping_listening" and
// then goes on to the focused widget.
class KeyHandler {
public:
    static bool hardwareKeyEventHandler(QObject* receiver, QEvent* event);
};

} // namespace orvan
