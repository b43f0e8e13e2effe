#include "core/kit/overlay_host.h"

#include "core/base/log.h"
#include "core/kit/popup_keys.h"

#include <QApplication>
#include <QEvent>
#include <QTextEdit>

namespace orvan {
namespace {

struct Entry {
    QPointer<QWidget> widget;
    bool keepOnTop = false;
    std::function<void()> escape;
    QPointer<QWidget> focusBefore; // where the keyboard was when it opened
};

// Follows the window's size so that every overlay keeps covering it.
class WindowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct State {
    QPointer<QWidget> forcedWindow;
    OverlayNavigation* navigation = nullptr;
    QList<Entry> entries;
    QPointer<QWidget> watchedWindow;
    WindowWatcher* watcher = nullptr;
};

State& state() {
    static State s;
    return s;
}

void prune() {
    auto& entries = state().entries;
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.widget.isNull(); }),
        entries.end());
}

void restack() {
    prune();
    for (const Entry& e : state().entries)
        if (!e.keepOnTop) e.widget->raise();
    for (const Entry& e : state().entries)
        if (e.keepOnTop) e.widget->raise();
}

// How the console names an overlay: its object name, else its class.
QString nameOf(const QWidget* overlay) {
    return overlay->objectName().isEmpty() ? QString::fromLatin1(overlay->metaObject()->className())
                                           : overlay->objectName();
}

bool holds(const QWidget* overlay, const QWidget* w) {
    return w && (w == overlay || overlay->isAncestorOf(w));
}

// The keyboard goes into a dialog when it opens: its first field (a search box, a name) or,
// without one, the overlay itself, so typing and Enter never reach the page beneath. A button
// is not a field: it gets the keyboard only from Tab, so Enter keeps the dialog's own meaning.
// Nor is a read-only text (an agreement): whether it had the keyboard would depend on whether
// its document had loaded yet.
void takeKeyboard(QWidget* overlay) {
    QWidget* target = overlay;
    for (QWidget* w = overlay->nextInFocusChain(); w && w != overlay; w = w->nextInFocusChain()) {
        if (!overlay->isAncestorOf(w)) break;
        if (PopupKeys::isButton(w)) continue;
        if (auto* text = qobject_cast<QTextEdit*>(w); text && text->isReadOnly()) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(overlay) && w->isEnabled()) {
            target = w;
            break;
        }
    }
    target->setFocus(Qt::PopupFocusReason);
}

void fitAll(QWidget* window) {
    prune();
    for (const Entry& e : state().entries)
        if (e.widget->parentWidget() == window) e.widget->setGeometry(window->rect());
}

bool WindowWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == state().watchedWindow) fitAll(state().watchedWindow);
    return QObject::eventFilter(watched, event);
}

void watch(QWidget* window) {
    auto& s = state();
    if (s.watchedWindow == window) return;
    if (s.watchedWindow && s.watcher) s.watchedWindow->removeEventFilter(s.watcher);
    if (!s.watcher) s.watcher = new WindowWatcher;
    s.watchedWindow = window;
    window->installEventFilter(s.watcher);
}

} // namespace

QWidget* OverlayHost::window() {
    if (state().forcedWindow) return state().forcedWindow;
    if (OverlayNavigation* navigation = state().navigation) return navigation->overlayWindow();
    return nullptr;
}

void OverlayHost::setNavigation(OverlayNavigation* navigation) {
    state().navigation = navigation;
}

void OverlayHost::clearNavigation(OverlayNavigation* navigation) {
    if (state().navigation == navigation) state().navigation = nullptr;
}

void OverlayHost::setWindow(QWidget* window) {
    state().forcedWindow = window;
}

bool OverlayHost::insert(QWidget* overlay, bool keepOnTop) {
    QWidget* host = window();
    if (!host) {
        delete overlay;
        return false;
    }
    watch(host);
    overlay->setParent(host);
    overlay->setGeometry(host->rect());
    state().entries.push_back({overlay, keepOnTop, {}, keepOnTop ? nullptr : QApplication::focusWidget()});
    // Dialogs and popups belong to the page they were opened on: replacing the routes closes
    // them, as it closes every page. Toasts (kept on top) outlive the navigation.
    if (!keepOnTop)
        if (OverlayNavigation* navigation = state().navigation)
            navigation->onRootRouteReplaced(overlay, [overlay] { OverlayHost::remove(overlay); });
    overlay->show();
    restack();
    if (!keepOnTop) {
        takeKeyboard(overlay);
        // What the page shows and takes changes here (the end-to-end tests wait for it).
        Log::debug(QStringLiteral("弹层打开: ") + nameOf(overlay));
    }
    return true;
}

void OverlayHost::remove(QWidget* overlay) {
    prune();
    auto& entries = state().entries;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].widget == overlay) {
            const QPointer<QWidget> focusBefore = entries[i].focusBefore;
            const bool hadKeyboard = holds(overlay, QApplication::focusWidget());
            if (!entries[i].keepOnTop) Log::debug(QStringLiteral("弹层关闭: ") + nameOf(overlay));
            entries.removeAt(i);
            // Hiding the widget that has the keyboard would pass it on along the tab chain, which
            // selects the whole text of the next field: the keyboard is let go first.
            if (hadKeyboard) QApplication::focusWidget()->clearFocus();
            overlay->hide();
            overlay->deleteLater();
            // The keyboard goes back where it was: the field of the page (or of the dialog
            // beneath) that had it before this overlay opened.
            if (hadKeyboard) {
                QWidget* top = topCovering();
                if (focusBefore && focusBefore->isVisible() && (!top || holds(top, focusBefore)))
                    focusBefore->setFocus(Qt::PopupFocusReason);
                else if (top)
                    takeKeyboard(top);
            }
            return;
        }
    }
}

bool OverlayHost::contains(const QWidget* overlay) {
    prune();
    for (const Entry& e : state().entries)
        if (e.widget == overlay) return true;
    return false;
}

QList<QWidget*> OverlayHost::overlays() {
    prune();
    QList<QWidget*> out;
    for (const Entry& e : state().entries)
        out << e.widget.data();
    return out;
}

void OverlayHost::setEscapeAction(QWidget* overlay, std::function<void()> action) {
    prune();
    for (Entry& e : state().entries)
        if (e.widget == overlay) e.escape = std::move(action);
}

bool OverlayHost::coversPage() {
    prune();
    for (const Entry& e : state().entries)
        if (!e.keepOnTop && e.widget->isVisible()) return true;
    return false;
}

QWidget* OverlayHost::topCovering() {
    prune();
    const auto& entries = state().entries;
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        if (!entries[i].keepOnTop && entries[i].widget->isVisible()) return entries[i].widget;
    return nullptr;
}

bool OverlayHost::handleEscape() {
    prune();
    // The topmost overlay over the page: the last one inserted that is not a toast.
    const auto& entries = state().entries;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const Entry& e = entries[i];
        if (e.keepOnTop || !e.widget->isVisible()) continue;
        if (std::function<void()> escape = e.escape) escape(); // a copy: the action may remove the entry
        return true;
    }
    return false;
}

} // namespace orvan
