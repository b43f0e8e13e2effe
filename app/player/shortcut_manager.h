#pragma once
#include "core/base/event_bus.h"

#include <QList>
#include <QString>
#include <Qt>

#include <functional>

namespace orvan {

// A key as the bindings see it: the key's identity, whatever Shift or Caps Lock did to its text.
// The digits and operators of the number pad are keys of their own.
struct LogicalKey {
    int key = 0;
    bool keypad = false;

    LogicalKey() = default;
    LogicalKey(int key, bool keypad = false) : key(key), keypad(keypad && hasKeypadTwin(key)) {}
    static LogicalKey fromEvent(const KeyEventData& event);
    // Keys whose number-pad form is another key (digits, operators, Enter).
    static bool hasKeypadTwin(int key);
    friend bool operator==(const LogicalKey& a, const LogicalKey& b) {
        return a.key == b.key && a.keypad == b.keypad;
    }
};

// One binding: a single key, or the keys of a combination (kept but never fired).
struct ShortcutConfig {
    QList<LogicalKey> keys;
    std::function<void()> callback;
    bool isCombination = false;
    // What the binding does, as the key-help picture says it (a key without one is not listed).
    QString meaning;
};

class ShortcutBuilder {
public:
    static ShortcutConfig singleKey(LogicalKey key, std::function<void()> callback, QString meaning = {});
};

// How a caller's keymap would join a default keymap; callers never pass one, so the default
// keymap is used as it is.
enum class KeymapMergeMode { replace };

// The ordered key bindings of a player screen. The first binding whose key matches a key-down
// event fires; later bindings of the same key never do.
class CommonShortcutManager {
public:
    void addShortcuts(const QList<ShortcutConfig>& shortcuts);
    // True when a binding fired. Key-up and auto-repeat events never fire (holding a key fires
    // once), nor keys held with Ctrl, Alt or the system key, and nothing fires while a text input
    // has the keyboard focus: the letters typed into a search box must not also step the player.
    bool handleKeyEvent(const KeyEventData& event);
    // Empties the pressed-key list of the combinations; the bindings stay.
    void clear() { pressedKeys_.clear(); }

    const QList<ShortcutConfig>& shortcuts() const { return shortcuts_; }

    // Whether the widget that has the keyboard focus takes typed text (line and text edits,
    // spin boxes, editable combo boxes, web views).
    static bool textInputHasFocus();

private:
    QList<ShortcutConfig> shortcuts_;
    QList<LogicalKey> pressedKeys_; // reserved for combinations
};

} // namespace orvan
