#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvan {

// Keyboard use of a dialog, popup or sheet on the overlay host. Tab and Shift+Tab move round its
// fields and buttons in the order they sit in it (wrapping round); the button the keyboard is on
// shows the focus frame, and Enter (or Space) presses it. The keyboard starts in the popup itself
// or its first field (the overlay host puts it there), never on a button, so until Tab is pressed
// Enter keeps whatever meaning the popup gives it. The global key handler lets Tab through to
// what this marks.
//
// A stop is a text field, a list, a read-only text view or a button that the keyboard may reach
// (its focus policy includes Tab): push buttons, and tap areas made reachable with
// TapArea::setKeyboardReachable. Stops are gathered once, when this is installed; a stop hidden or
// disabled at the time of a Tab is skipped.
class PopupKeys : public QObject {
    Q_OBJECT
public:
    // Installs the conventions on the overlay (owned by it).
    static PopupKeys* install(QWidget* overlay);
    // The style rule of a push button's focus frame, to append to the button's own style sheet
    // (a button's style sheet replaced later must append it again).
    static QString focusFrameRule();
    // Whether the widget is a button (a push or tool button, a tap area): the keyboard goes to
    // one only by Tab.
    static bool isButton(const QWidget* w);
    // Whether the receiver is a button of a popup that Tab can reach: the global key handler hands
    // Space, Enter and Return on it to the button alone.
    static bool isPopupButton(const QObject* receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PopupKeys(QWidget* overlay);
    void move(QObject* from, bool forward);

    QWidget* overlay_;
    QList<QPointer<QWidget>> stops_;
};

} // namespace orvan
