#include "core/shell/key_handler.h"

#include "core/base/event_bus.h"

#include <QKeyEvent>

namespace orvan {

bool KeyHandler::hardwareKeyEventHandler(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // A key event reaches the window object first and then the focused widget; only the
    // widget delivery counts, so each key is seen once.
    if (!receiver || !receiver->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return true;
    KeyEventData data;
    data.key = key->key();
    data.modifiers = int(key->modifiers());
    data.pressed = event->type() == QEvent::KeyPress;
    data.autoRepeat = key->isAutoRepeat();
    data.text = key->text();
    eventBus().emit(events::keyMappingListening, data);
    return false;
}

} // namespace orvan
