#include "core/shell/key_handler.h"

#include "core/base/event_bus.h"
#include "core/kit/form_keys.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "core/kit/popup_keys.h"

#include <QKeyEvent>
#include <QPointer>

namespace orvan {

namespace {
// Set while the press of an Esc that closed (or was held back by) an overlay is down, so its
// release goes nowhere either.
bool& escapeTaken() {
    static bool taken = false;
    return taken;
}

// Esc while a dialog, popup or sheet covers the page: it belongs to the topmost one.
bool takeEscape(QKeyEvent* key) {
    switch (key->type()) {
    case QEvent::ShortcutOverride:
        if (!OverlayHost::coversPage()) return false;
        key->accept(); // no window shortcut fires; the press itself comes next
        return true;
    case QEvent::KeyPress:
        if (!OverlayHost::coversPage()) return false;
        if (!key->isAutoRepeat()) OverlayHost::handleEscape();
        escapeTaken() = true;
        return true;
    case QEvent::KeyRelease:
        if (!escapeTaken()) return false;
        if (!key->isAutoRepeat()) escapeTaken() = false;
        return true;
    default:
        return false;
    }
}

// The delivery of a key event that this handler saw last.
struct Delivery {
    const QEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    int key = 0;
    quint64 timestamp = 0;
    QPointer<QWidget> receiver;
};

// Whether this is the key event seen last, passed on to the parent of the widget that ignored
// it. Qt hands a key that a widget leaves (a release, mostly) to each parent in turn, and a
// handler installed as an application-wide filter sees every step; the key is still one press
// or one release, so the listeners hear it once.
bool passedToParent(QWidget* receiver, const QKeyEvent* key) {
    static Delivery last;
    const bool again = last.event == key && last.type == key->type() && last.key == key->key() &&
                       last.timestamp == key->timestamp() && last.receiver &&
                       last.receiver->parentWidget() == receiver;
    last = {key, key->type(), key->key(), key->timestamp(), receiver};
    return again;
}
} // namespace

// Every key event of the application passes here, also those the web engine's Qt Quick scene
// delivers to its own objects; the engine builds those without run-time type information, so
// the undefined-behaviour checker cannot read their type and would report any call on them. The
// function only asks them isWidgetType() and leaves every object that is not a widget alone.
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
bool KeyHandler::hardwareKeyEventHandler(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // A key event reaches the window object first and then the focused widget; only the
    // widget delivery counts, so each key is seen once.
    if (!receiver || !receiver->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool again = passedToParent(static_cast<QWidget*>(receiver), key);
    if (key->key() == Qt::Key_Escape && takeEscape(key)) return true;
    // An open dialog, popup or sheet holds the keyboard: keys meant for a widget of the page
    // beneath it go nowhere. (Keys inside it still reach the key mappings: the translation panel
    // lets the player's sentence keys through.)
    const QWidget* top = OverlayHost::topCovering();
    if (top) {
        const auto* target = static_cast<QWidget*>(receiver);
        if (target != top && !top->isAncestorOf(target)) return true;
    }
    if (type == QEvent::ShortcutOverride) return false;
    // F6 and Ctrl+Tab move between the window's regions (title bar, top tabs, side panel, page),
    // Shift+F6 and Ctrl+Shift+Tab back; neither is a key of the page's listeners.
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (key->key() == Qt::Key_F6 || (tab && (key->modifiers() & Qt::ControlModifier))) {
        if (type == QEvent::KeyPress) {
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            PageKeys::switchRegion(receiver, !back);
        }
        return true;
    }
    // Tab moves the focus between the fields of a form (sign-in and the like) and the stops of a
    // page (the library, word association); from anywhere else it enters the shown page's stops
    // and never wanders through the window's other widgets.
    if (tab) {
        if (FormKeys::isFormField(receiver)) return false;
        if (type == QEvent::KeyPress) {
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            PageKeys::enter(receiver, !back);
        }
        return true;
    }
    // Space, Enter and Return on a popup's button that Tab moved to press that button only (the
    // player beneath a popup would take Space as pause).
    if (PopupKeys::isPopupButton(receiver) &&
        (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
        return false;
    // A page's button or list that Tab moved to takes Enter and Space (a list its arrows too)
    // alone; the page's key listeners (a player's Space) do not hear them.
    if (PageKeys::ownsKey(receiver, key->key())) return false;
    // A page's button that a click gave the keyboard is not pressed by Enter or Space: they stay
    // the page's keys (the word-association player's Space plays and pauses).
    const bool actKey =
        key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool keepFromButton = actKey && PageKeys::isUnframedButton(receiver);
    if (again) return keepFromButton;
    KeyEventData data;
    data.key = key->key();
    data.modifiers = int(key->modifiers());
    data.pressed = type == QEvent::KeyPress;
    data.autoRepeat = key->isAutoRepeat();
    data.text = key->text();
    eventBus().emit(events::keyMappingListening, data);
    return keepFromButton;
}

} // namespace orvan
