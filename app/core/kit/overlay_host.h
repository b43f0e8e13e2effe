#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvan {

// What the overlays need of the navigation: the window it shows, and a call whenever the
// root route is replaced. The shell's router installs itself; the kit never includes it.
class OverlayNavigation {
public:
    virtual ~OverlayNavigation() = default;
    virtual QWidget* overlayWindow() const = 0;
    // Runs action on every replacement of the root route while context lives.
    virtual void onRootRouteReplaced(QObject* context, std::function<void()> action) = 0;
};

// Every dialog, popup, sheet, toast and wait overlay of the application lives here: as a child
// of the main window covering its whole area, above the routes. Overlays are closed one by one
// by whoever owns them; the one exception is Esc, which runs the topmost overlay's own escape
// action (what its owner set, the same as a click outside it).
class OverlayHost {
public:
    // The window the overlays cover: the one set for tests, else the window of the navigation.
    static QWidget* window();
    // The live navigation (not owned); clearNavigation forgets it only if it is still the one set.
    static void setNavigation(OverlayNavigation* navigation);
    static void clearNavigation(OverlayNavigation* navigation);
    // Makes overlays go into this window instead of the router's (tests, previews). nullptr undoes it.
    static void setWindow(QWidget* window);

    // Puts the overlay over the whole window, above the overlays shown before it; a change of
    // the root route closes it. With
    // keepOnTop the overlay stays above every later one and outlives navigation (toasts). False when there is
    // no window; the overlay is then deleted.
    static bool insert(QWidget* overlay, bool keepOnTop = false);
    // Closes this overlay (deleted later). Unknown or already closed overlays are ignored.
    static void remove(QWidget* overlay);
    static bool contains(const QWidget* overlay);
    static QList<QWidget*> overlays();
    static bool hasOpen() { return !overlays().isEmpty(); }

    // What Esc does to this overlay: the same as a click outside it (popups, sheets) or its
    // cancel (confirm dialogs). An overlay without an action ignores Esc.
    static void setEscapeAction(QWidget* overlay, std::function<void()> action);
    // Whether a dialog, popup, sheet or wait overlay covers the page (toasts aside).
    static bool coversPage();
    // The topmost of those (nullptr when none). It holds the keyboard: it takes the focus when it
    // opens (its first field, else itself), keys never reach the page beneath it, and the focus
    // goes back to where it was when it closes.
    static QWidget* topCovering();
    // One press of Esc: runs the escape action of the topmost overlay covering the page. True
    // when such an overlay is open: the press is used up even when that overlay ignores Esc, so
    // no binding of the page below (full screen, a rename field) acts on the same press.
    static bool handleEscape();
};

} // namespace orvan
