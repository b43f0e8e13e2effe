/*
 * Matches key events against an ordered list of bindings and runs the callback of the first match.
 * An event must first pass the filters for release, repeat, text focus and modifiers; then it
 * becomes a LogicalKey, compared by key and number-pad flag. Shift is not among the filters, so it
 * does not block a binding.
 */
#include "shortcut_manager.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

#include <QApplication>
#include <QWidget>

namespace orvan {

bool LogicalKey::hasKeypadTwin(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return true;
    switch (key) {
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_Period:
    case Qt::Key_Slash:
    case Qt::Key_Comma:
    case Qt::Key_Equal:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

LogicalKey LogicalKey::fromEvent(const KeyEventData& event) {
    // The constructor keeps the keypad flag only for keys with a twin, so an arrow reported with
    // the keypad modifier still equals a plain arrow binding, while keypad 5 differs from 5.
    return LogicalKey(event.key, (event.modifiers & Qt::KeypadModifier) != 0);
}

ShortcutConfig ShortcutBuilder::singleKey(LogicalKey key, std::function<void()> callback, QString meaning) {
    ShortcutConfig config;
    config.keys = {key};
    config.callback = std::move(callback);
    config.isCombination = false;
    config.meaning = std::move(meaning);
    return config;
}

void CommonShortcutManager::addShortcuts(const QList<ShortcutConfig>& shortcuts) {
    shortcuts_ += shortcuts;
}

bool CommonShortcutManager::textInputHasFocus() {
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->testAttribute(Qt::WA_InputMethodEnabled);
}

bool CommonShortcutManager::handleKeyEvent(const KeyEventData& event) {
    if (!event.pressed || event.autoRepeat) return false;
    if (textInputHasFocus()) return false;
    // A key held with Ctrl, Alt or the system key is a command of the window (Alt+← goes back),
    // not the player's key.
    if (event.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const LogicalKey key = LogicalKey::fromEvent(event);
    for (const ShortcutConfig& config : shortcuts_) {
        // Combinations are passed over, so they cannot hide a later single-key binding.
        if (config.isCombination || config.keys.size() != 1) continue;
        if (!(config.keys.first() == key)) continue;
        // A failing binding must not break the key handling of the whole window.
        try {
            if (config.callback) config.callback();
        } catch (...) {
            GuardedScope::reportUncaught(std::current_exception(), QStringLiteral("快捷键"));
        }
        // The key counts as handled even if the callback is empty or threw.
        return true;
    }
    return false;
}

} // namespace orvan
