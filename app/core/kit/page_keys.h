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
// Pages nest: a page inside another page's roots (the library inside the home page, a player
// inside the library) adds its stops where it sits, so Tab walks the whole window in reading
// order (title bar, top tabs, side panel, page) and the outermost page's walk governs. Each root
// of a page, and each root of a page nested in it, is a region: F6 and Ctrl+Tab move to the
// first stop of the next region, Shift+F6 and Ctrl+Shift+Tab to that of the one before.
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

    // The order of a page's own stops: as they sit in the page's widgets, or as they are placed on
    // screen (line by line from the top, each line from the left: a player page whose bar holds
    // buttons of the bar's and of the page's).
    enum class Order { tree, place };

    // Installs the conventions on the page (owned by it); without roots the page is the root.
    static PageKeys* install(QWidget* page, Roots roots = {}, Order order = Order::tree);
    // A button: Enter and Space run act (a QAbstractButton without act is clicked).
    static void addButton(QWidget* button, std::function<void()> act = {}, int frameRadius = 6,
                          Area area = {});
    // A text field; the frame goes round frameOn (the field's box) when given. With submit, Enter
    // in the field runs it (a form's sign-in).
    static void addField(QLineEdit* field, QWidget* frameOn = nullptr, int frameRadius = 8,
                         std::function<void()> submit = {});
    // A widget with a keyboard walk of its own, Tab included (an embedded web view): Tab arrives
    // on it like on any stop (at its start, or its end going back) and the widget hands the
    // keyboard on through leave() when its own walk runs out. It draws its own focus.
    static void addEmbedded(QWidget* widget);
    // The keyboard leaves the stop that holds from for the next (or previous) stop of the walk.
    static void leave(QWidget* from, bool forward);
    // Puts the keyboard on a stop as Tab does, with its frame (a stop that was hidden while its
    // page loaded and comes back where the keyboard was).
    static void arrive(QWidget* stop);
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
    // F6 or Ctrl+Tab: the keyboard goes to the first stop of the next (or previous) region of the
    // walk the receiver is in. False when no shown page has a stop to go to.
    static bool switchRegion(QObject* receiver, bool forward);

    // The stops Tab walks now, in order (also for tests).
    QList<QWidget*> stops() const;
    // The same stops by region, in order; regions without a stop are left out.
    QList<QList<QWidget*>> regions() const;
    // Moves the keyboard to the next or previous stop after from. When from is none of them but
    // lies in a region (a page that holds the keyboard), to that region's first (or last) stop;
    // else to the first (or the one before the first) of the stops inside from, else the first
    // or last of all.
    void move(QObject* from, bool forward);

private:
    struct Region;
    PageKeys(QWidget* page, Roots roots, Order order);
    QList<Region> walk() const;
    void collect(QWidget* widget, QWidget* root, QList<Region>& out) const;
    // The outermost shown walk that holds the widget, else the outermost shown one of its window.
    static PageKeys* walkFor(QObject* receiver);

    QWidget* page_;
    Roots roots_;
    Order order_;
};

} // namespace orvan
