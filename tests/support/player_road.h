#pragma once
// A player page's keyboard road driven as a user drives it, through the global key handler: Tab
// walks the page's buttons from its way back, each with the focus frame; while no button has the
// keyboard the player's keys reach the key listeners; Esc, Backspace and Alt+Left go back.
#include "popup_keys_walk.h"

#include "core/base/event_bus.h"
#include "player/key_help_picture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace orvan::test {

// A stop as the learner knows it: its tooltip, else a button's text, else its object name;
// "<name> unframed" when it shows no focus frame.
inline QString roadStopName(const QWidget* w) {
    if (!w) return QStringLiteral("nothing");
    QString name = w->toolTip();
    if (name.isEmpty())
        if (auto* button = qobject_cast<const QAbstractButton*>(w)) name = button->text();
    if (name.isEmpty()) name = w->objectName();
    return showsFocusFrame(w) ? name : name + QStringLiteral(" unframed");
}

// A key pressed and released where the keyboard is (the active window when nowhere).
inline void roadKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : QApplication::activeWindow(), Qt::Key(key), modifiers);
}

// Lets the keys' queued work run (the key listeners hear a key on the next turn).
inline void roadSettle() {
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Tab (or Shift+Tab) count times: the stops reached.
inline QStringList roadWalk(int count, bool back = false) {
    QStringList seen;
    for (int i = 0; i < count; ++i) {
        roadKey(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        seen << roadStopName(QApplication::focusWidget());
    }
    return seen;
}

// The keys the page's key listeners heard (a player's), Shift and Alt left out.
struct HeardKeys {
    QList<int> keys;
    EventSubscription sub = eventBus().listen(events::keyMappingListening, [this](const KeyEventData& k) {
        if (k.pressed && k.key != Qt::Key_Shift && k.key != Qt::Key_Alt && k.key != Qt::Key_Control)
            keys << k.key;
    });
};

// Whether a key-help picture over the window lists the way back.
inline bool keyHelpListsTheWayBack(const QWidget* window) {
    // The picture class has no meta-object of its own: found among the widgets by its type.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        const auto* help = dynamic_cast<const KeyHelpPicture*>(w);
        if (!help || !help->isVisible()) continue;
        const KeyHelpPicture::Keys& keys = help->keys();
        const bool escape =
            keys.contains({QStringLiteral("Esc"), QString::fromUtf8("关闭弹窗 / 退出全屏 / 返回")});
        const bool back = keys.contains({QString::fromUtf8("退格 / Alt+←"), QString::fromUtf8("返回")});
        if (escape && back) return true;
    }
    return false;
}

} // namespace orvan::test
