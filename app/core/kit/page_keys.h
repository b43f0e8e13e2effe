#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QLineEdit;

namespace orvan {

// Keyboard use of a page (the library, word association): Tab and Shift+Tab walk round the
// page's stops in the order they sit in it (wrapping round), and the stop the keyboard is on
// shows the focus frame that dialogs show. Enter or Space acts on it as a click would: a button
// is pressed, a list acts on its current row (the arrow keys move that row); a text field keeps
// its own keys.
//
// Only Tab puts a stop in keyboard use: a control clicked with the pointer shows no frame and
// leaves Enter, Space and the arrows to the page's key listeners (a player's Space stays
// play/pause), and a pointer press elsewhere takes the keyboard off a framed button or list.
// Stops are found at each Tab among the page's roots; a hidden or disabled stop, or an empty
// list, is passed over. The global key handler lets Tab through to stops and hands a framed
// stop its keys alone.
class PageKeys : public QObject {
    Q_OBJECT
public:
    // The widgets whose stops Tab walks, in order; none while the page lends its keys to a player.
    using Roots = std::function<QList<QWidget*>()>;
    // The area of a stop to frame, in the stop's coordinates.
    using Area = std::function<QRect()>;

    // Installs the conventions on the page (owned by it); without roots the page is the root.
    static PageKeys* install(QWidget* page, Roots roots = {});
    // A button: Enter and Space run act (a QAbstractButton without act is clicked).
    static void addButton(QWidget* button, std::function<void()> act = {}, int frameRadius = 6,
                          Area area = {});
    // A text field; the frame goes round frameOn (the field's box) when given.
    static void addField(QLineEdit* field, QWidget* frameOn = nullptr, int frameRadius = 8);
    // A list: the frame goes round the current row; Enter and Space run act on it. The arrows
    // move the row: Up and Down, and Left and Right where the items flow across (a grid).
    static void addList(QAbstractItemView* list, std::function<void(int row)> act, int frameRadius = 6);

    // Whether the receiver is a stop of a page.
    static bool isStop(const QObject* receiver);
    // Whether the key belongs to the receiver alone: a stop that Tab put the keyboard on, and
    // Enter or Space (with the arrow keys and the page keys for a list).
    static bool ownsKey(const QObject* receiver, int key);
    // Whether the receiver is a button of a page that the pointer gave the keyboard: Enter and
    // Space are not a press of it, they stay with the page's key listeners.
    static bool isUnframedButton(const QObject* receiver);
    // Tab where no stop has the keyboard: the shown page's walk starts. False when no shown
    // page has a stop to go to.
    static bool enter(QObject* receiver, bool forward);

    // The stops Tab walks now, in order (also for tests).
    QList<QWidget*> stops() const;
    // Moves the keyboard to the next or previous stop after from; when from is none of them, to
    // the first (or the one before the first) of the stops inside from, else the first or last.
    void move(QObject* from, bool forward);

private:
    PageKeys(QWidget* page, Roots roots);

    QWidget* page_;
    Roots roots_;
};

} // namespace orvan
