#include "core/kit/page_keys.h"

#include "core/kit/focus_frame.h"
#include "core/kit/form_keys.h"
#include "core/kit/overlay_host.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTimer>

#include <algorithm>

namespace orvan {

namespace {
// The kind of a stop, kept on its widget (the global key handler reads it).
constexpr const char* kStopProperty = "orvanPageStop";
// Set while Tab has put the keyboard on the stop (its frame shows).
constexpr const char* kKeyboardProperty = "orvanPageKeyboard";

enum class Kind { none = 0, button = 1, field = 2, list = 3, embedded = 4 };

Kind kindOf(const QObject* o) {
    return o ? Kind(o->property(kStopProperty).toInt()) : Kind::none;
}

bool hasKeyboard(const QObject* o) {
    return o && o->property(kKeyboardProperty).toBool();
}

bool isActKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// A list whose items flow across (a grid of cards, a strip of tabs) moves by Left and Right too;
// in a list that runs down they stay the page's (the word page's player seeks with them).
bool flowsAcross(const QObject* o) {
    auto* view = qobject_cast<const QListView*>(o);
    return view && view->flow() == QListView::LeftToRight;
}

bool isListKey(const QObject* list, int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        return flowsAcross(list);
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

QList<QPointer<PageKeys>>& rings() {
    static QList<QPointer<PageKeys>> list;
    list.removeAll(nullptr);
    return list;
}

PageKeys* ownRing(const QWidget* w) {
    return w->findChild<PageKeys*>(QString(), Qt::FindDirectChildrenOnly);
}

// The walk the stop belongs to: the outermost page around it whose walk holds it (a page nested
// in another adds its stops to that one's walk).
PageKeys* ringOf(const QObject* stop) {
    if (!stop || !stop->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(const_cast<QObject*>(stop));
    QList<PageKeys*> around;
    for (auto* w = widget; w; w = w->parentWidget())
        if (PageKeys* ring = ownRing(w)) around.prepend(ring);
    for (PageKeys* ring : around)
        if (ring->stops().contains(widget)) return ring;
    return around.isEmpty() ? nullptr : around.last();
}

// A pointer press away from a framed button or list ends its keyboard use: a button that kept
// the keyboard after a click on the video would take the player's Space.
class PointerWatch : public QObject {
public:
    static void ensure() {
        static QPointer<PointerWatch> watch;
        if (!watch && qApp) {
            watch = new PointerWatch(qApp);
            qApp->installEventFilter(watch);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
        // Qt has already given the pressed widget the keyboard if it takes it by click.
        QWidget* focus = QApplication::focusWidget();
        if (!hasKeyboard(focus) || kindOf(focus) == Kind::field) return false;
        auto* pressed = static_cast<QWidget*>(watched);
        if (pressed != focus && !focus->isAncestorOf(pressed)) focus->clearFocus();
        return false;
    }

private:
    using QObject::QObject;
};

// One stop: its keys, its frame and its act (a child of the stop's widget).
class Stop : public QObject {
public:
    Stop(QWidget* widget, Kind kind, QWidget* frameOn, int radius)
        : QObject(widget), widget_(widget), kind_(kind), frameOn_(frameOn ? frameOn : widget),
          radius_(radius) {
        widget->setProperty(kStopProperty, int(kind));
        // The global key handler lets Tab through to it.
        widget->setProperty(FormKeys::kFieldProperty, true);
        widget->installEventFilter(this);
        if (frameOn_ != widget_) frameOn_->installEventFilter(this);
        if (auto* view = list()) view->viewport()->installEventFilter(this);
    }
    static Stop* of(const QWidget* w) {
        if (!w) return nullptr;
        for (QObject* child : w->children())
            if (auto* stop = dynamic_cast<Stop*>(child)) return stop;
        return nullptr;
    }

    std::function<void()> act;
    std::function<void(int)> actOnRow;
    std::function<void()> submit;
    PageKeys::Area area;

    // Tab has put the keyboard here.
    void arrived() {
        if (!widget_->hasFocus() || kind_ == Kind::embedded) return;
        widget_->setProperty(kKeyboardProperty, true);
        PointerWatch::ensure();
        showFrame(true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) {
            // The field's box was resized, or the list drew itself (a scroll, a new current row).
            if (event->type() == QEvent::Resize || event->type() == QEvent::Paint) placeFrameLater();
            return false;
        }
        switch (event->type()) {
        case QEvent::FocusIn: {
            // Still marked only when the keyboard left for another window or a menu and comes
            // back (a dialog closed, in whatever order Qt reports it); a click ends keyboard use.
            // Tab's own moves mark it after this; Qt moving the focus on (from a hidden control)
            // does not.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
                widget_->setProperty(kKeyboardProperty, false);
            showFrame(hasKeyboard(widget_));
            return false;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                widget_->setProperty(kKeyboardProperty, false);
            showFrame(false);
            return false;
        }
        case QEvent::Resize:
        case QEvent::Show:
            placeFrameLater();
            return false;
        case QEvent::KeyPress:
            return keyPress(static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (kind_ == Kind::embedded) return false;
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return true;
            return kind_ != Kind::field && hasKeyboard(widget_) && isActKey(key->key());
        }
        default:
            return false;
        }
    }

private:
    QAbstractItemView* list() const {
        return kind_ == Kind::list ? static_cast<QAbstractItemView*>(widget_) : nullptr;
    }

    bool keyPress(QKeyEvent* key) {
        // An embedded widget walks its own Tab and hands the keyboard on itself.
        if (kind_ == Kind::embedded) return false;
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (back || key->key() == Qt::Key_Tab) {
            if (PageKeys* ring = ringOf(widget_)) ring->move(widget_, !back);
            return true;
        }
        if (kind_ == Kind::field) {
            if (!submit || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) return false;
            if (!key->isAutoRepeat()) submit();
            return true;
        }
        // A stop the pointer gave the keyboard keeps its usual keys.
        if (!hasKeyboard(widget_) || !isActKey(key->key())) return false;
        if (key->isAutoRepeat()) return true;
        if (QAbstractItemView* view = list()) {
            if (view->currentIndex().isValid() && actOnRow) actOnRow(view->currentIndex().row());
        } else if (act) {
            act();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
            button->click();
        }
        return true;
    }

    QRect frameRect() const {
        if (QAbstractItemView* view = list()) {
            const QModelIndex current = view->currentIndex();
            if (!current.isValid()) return {};
            return view->visualRect(current).adjusted(2, 1, -2, -1).intersected(view->viewport()->rect());
        }
        if (area) return area();
        return frameOn_->rect();
    }

    void showFrame(bool shown) {
        if (!shown) {
            if (frame_) frame_->hide();
            return;
        }
        if (!frame_) {
            QWidget* host = list() ? list()->viewport() : frameOn_;
            frame_ = new FocusFrame(host, radius_);
        }
        placeFrame();
    }

    void placeFrame() {
        placing_ = false;
        if (!frame_ || !hasKeyboard(widget_) || !widget_->hasFocus()) return;
        const QRect r = frameRect();
        if (r.isEmpty()) {
            frame_->hide();
            return;
        }
        if (frame_->geometry() != r) frame_->setGeometry(r);
        frame_->raise();
        frame_->show();
    }

    void placeFrameLater() {
        if (placing_ || !frame_ || !hasKeyboard(widget_)) return;
        placing_ = true;
        QTimer::singleShot(0, this, [this] { placeFrame(); });
    }

    QWidget* widget_;
    Kind kind_;
    QWidget* frameOn_;
    int radius_;
    QPointer<FocusFrame> frame_;
    bool placing_ = false;
};

Stop* addStop(QWidget* widget, Kind kind, QWidget* frameOn, int radius) {
    if (Stop* old = Stop::of(widget)) delete old;
    return new Stop(widget, kind, frameOn, radius);
}

bool usable(const QWidget* w) {
    if (!w->isVisible() || !w->isEnabled()) return false;
    if (kindOf(w) != Kind::list) return true;
    auto* view = static_cast<const QAbstractItemView*>(w);
    return view->model() && view->model()->rowCount(view->rootIndex()) > 0;
}

// Puts the keyboard on a stop as Tab does.
void arriveAt(QWidget* target, bool forward) {
    // A list reached by Tab stands on a row at once, so Enter and the arrows have something to act on.
    if (kindOf(target) == Kind::list) {
        auto* view = static_cast<QAbstractItemView*>(target);
        if (!view->currentIndex().isValid())
            view->setCurrentIndex(view->model()->index(0, 0, view->rootIndex()));
        view->scrollTo(view->currentIndex());
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (Stop* stop = Stop::of(target)) stop->arrived();
}

// Whether the widget or one of its parents has the keyboard's attention: the stop index in the
// list of the innermost stop around it, or -1.
qsizetype stopAround(const QList<QWidget*>& stops, QObject* from) {
    for (auto* w = from && from->isWidgetType() ? static_cast<QWidget*>(from) : nullptr; w;
         w = w->parentWidget())
        if (const qsizetype at = stops.indexOf(w); at >= 0) return at;
    return -1;
}

// Line by line from the top (a stop whose middle lies within a line's height joins it), each line
// from the left.
void sortByPlace(QList<QWidget*>& stops) {
    if (stops.size() < 2) return;
    struct Placed {
        QWidget* widget;
        QRect rect;
    };
    QList<Placed> placed;
    for (QWidget* w : stops)
        placed.append({w, QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size())});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.rect.top() < b.rect.top(); });
    QList<QList<Placed>> lines;
    int lineBottom = 0;
    for (const Placed& p : placed) {
        if (lines.isEmpty() || p.rect.center().y() > lineBottom) {
            lines.emplaceBack();
            lineBottom = p.rect.bottom();
        }
        lines.last().append(p);
        lineBottom = std::max(lineBottom, p.rect.bottom());
    }
    stops.clear();
    for (QList<Placed>& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
        for (const Placed& p : line)
            stops << p.widget;
    }
}

// The region that holds from: the one with the stop it is in, else the one whose root is its
// nearest parent.
qsizetype regionAround(const QList<QList<QWidget*>>& stops, const QList<QWidget*>& roots, QObject* from) {
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (stopAround(stops[i], from) >= 0) return i;
    for (auto* w = from && from->isWidgetType() ? static_cast<QWidget*>(from) : nullptr; w;
         w = w->parentWidget())
        if (const qsizetype i = roots.indexOf(w); i >= 0) return i;
    return -1;
}
} // namespace

// One region of the walk: the stops found under one root, in order. A page nested in a root
// splits it: its own regions come where it sits, and what follows it is a region of its own.
struct PageKeys::Region {
    QWidget* root = nullptr;
    QList<QWidget*> stops;
    bool own = true; // found by this page's walk (not a nested page's)
};

PageKeys* PageKeys::install(QWidget* page, Roots roots, Order order) {
    auto* ring = new PageKeys(page, std::move(roots), order);
    rings().append(ring);
    return ring;
}

PageKeys::PageKeys(QWidget* page, Roots roots, Order order)
    : QObject(page), page_(page), roots_(std::move(roots)), order_(order) {}

void PageKeys::addButton(QWidget* button, std::function<void()> act, int frameRadius, Area area) {
    // A drawn control takes no keyboard of its own; Tab gives it some (a click still does not).
    if (button->focusPolicy() == Qt::NoFocus) button->setFocusPolicy(Qt::TabFocus);
    Stop* stop = addStop(button, Kind::button, nullptr, frameRadius);
    stop->act = std::move(act);
    stop->area = std::move(area);
}

void PageKeys::addField(QLineEdit* field, QWidget* frameOn, int frameRadius, std::function<void()> submit) {
    addStop(field, Kind::field, frameOn, frameRadius)->submit = std::move(submit);
}

void PageKeys::addEmbedded(QWidget* widget) {
    if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::TabFocus);
    addStop(widget, Kind::embedded, nullptr, 0);
}

void PageKeys::leave(QWidget* from, bool forward) {
    if (PageKeys* ring = ringOf(from)) ring->move(from, forward);
}

void PageKeys::addList(QAbstractItemView* list, std::function<void(int row)> act, int frameRadius) {
    Stop* stop = addStop(list, Kind::list, nullptr, frameRadius);
    stop->actOnRow = std::move(act);
}

bool PageKeys::isStop(const QObject* receiver) {
    return kindOf(receiver) != Kind::none;
}

bool PageKeys::ownsKey(const QObject* receiver, int key) {
    const Kind kind = kindOf(receiver);
    if (kind == Kind::none || kind == Kind::field || !hasKeyboard(receiver)) return false;
    if (!isActKey(key) && !(kind == Kind::list && isListKey(receiver, key))) return false;
    // Only while the page walks it: a page that lends its keys to a player lists no stops.
    PageKeys* ring = ringOf(receiver);
    return ring && ring->stops().contains(static_cast<QWidget*>(const_cast<QObject*>(receiver)));
}

bool PageKeys::isUnframedButton(const QObject* receiver) {
    return kindOf(receiver) == Kind::button && !hasKeyboard(receiver);
}

PageKeys* PageKeys::walkFor(QObject* receiver) {
    QWidget* at = receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    PageKeys* holding = nullptr; // the outermost page the keyboard is in
    PageKeys* shown = nullptr;   // else the outermost shown page of the same window
    for (const auto& ring : rings()) {
        if (!ring || !ring->page_->isVisible()) continue;
        if (at && (ring->page_ == at || ring->page_->isAncestorOf(at))) {
            if (!holding || ring->page_->isAncestorOf(holding->page_)) holding = ring;
        } else if (!at || ring->page_->window() == at->window()) {
            if (!shown || ring->page_->isAncestorOf(shown->page_)) shown = ring;
        }
    }
    return holding ? holding : shown;
}

void PageKeys::arrive(QWidget* stop) {
    if (stop && usable(stop)) arriveAt(stop, true);
}

bool PageKeys::enter(QObject* receiver, bool forward) {
    // A dialog or popup over the page keeps the keyboard in it.
    if (OverlayHost::coversPage()) return false;
    PageKeys* chosen = walkFor(receiver);
    if (!chosen || chosen->stops().isEmpty()) return false;
    chosen->move(receiver, forward);
    return true;
}

bool PageKeys::switchRegion(QObject* receiver, bool forward) {
    if (OverlayHost::coversPage()) return false;
    PageKeys* chosen = walkFor(receiver);
    if (!chosen) return false;
    QList<QList<QWidget*>> regions;
    QList<QWidget*> roots;
    for (const Region& r : chosen->walk()) {
        regions << r.stops;
        roots << r.root;
    }
    if (regions.isEmpty()) return false;
    const qsizetype n = regions.size();
    const qsizetype at = regionAround(regions, roots, receiver);
    const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
    arriveAt(regions[next].first(), true);
    return true;
}

QList<QWidget*> PageKeys::stops() const {
    QList<QWidget*> out;
    for (const Region& region : walk())
        out += region.stops;
    return out;
}

QList<QList<QWidget*>> PageKeys::regions() const {
    QList<QList<QWidget*>> out;
    for (const Region& region : walk())
        out << region.stops;
    return out;
}

QList<PageKeys::Region> PageKeys::walk() const {
    QList<Region> out;
    const QList<QWidget*> roots = roots_ ? roots_() : QList<QWidget*>{page_};
    for (QWidget* root : roots) {
        if (!root) continue;
        out.append({root, {}, true});
        collect(root, root, out);
    }
    QList<Region> kept;
    for (Region& region : out) {
        if (region.stops.isEmpty()) continue;
        if (region.own && order_ == Order::place) sortByPlace(region.stops);
        kept << region;
    }
    return kept;
}

void PageKeys::collect(QWidget* widget, QWidget* root, QList<Region>& out) const {
    if (!widget->isVisible()) return;
    if (widget != page_) {
        if (PageKeys* inner = ownRing(widget)) {
            for (Region region : inner->walk()) {
                region.own = false;
                out << region;
            }
            out.append({root, {}, true});
            return;
        }
    }
    if (kindOf(widget) != Kind::none && usable(widget)) {
        bool known = false;
        for (const Region& region : out)
            known = known || region.stops.contains(widget);
        if (!known) out.last().stops << widget;
    }
    for (QObject* child : widget->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            collect(static_cast<QWidget*>(child), root, out);
}

void PageKeys::move(QObject* from, bool forward) {
    const QList<QWidget*> usable = stops();
    if (usable.isEmpty()) return;
    // The stop the keyboard is in (a field's box holds its line, a list its viewport).
    qsizetype at = stopAround(usable, from);
    const qsizetype n = usable.size();
    // From inside a region but on none of its stops (a player page holds the keyboard, or its
    // bar): the walk starts at that region's first stop, or its last going back.
    if (at < 0) {
        const QList<Region> regions = walk();
        QList<QList<QWidget*>> stopsOf;
        QList<QWidget*> roots;
        for (const Region& r : regions) {
            stopsOf << r.stops;
            roots << r.root;
        }
        if (const qsizetype region = regionAround(stopsOf, roots, from); region >= 0) {
            arriveAt(forward ? stopsOf[region].first() : stopsOf[region].last(), forward);
            return;
        }
    }
    // From outside every stop: the walk starts at the first stop inside where the keyboard is
    // (a page just shown holds it: Tab goes into that page, not back to the menu beside it).
    if (at < 0 && from && from->isWidgetType()) {
        const auto* holder = static_cast<QWidget*>(from);
        for (qsizetype i = 0; i < n && at < 0; ++i)
            if (holder->isAncestorOf(usable[i])) at = forward ? (i + n - 1) % n : i;
    }
    const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
    QWidget* target = usable[next];
    arriveAt(target, forward);
    // A stop that shows more stops inside itself when reached (a level card its entries) is
    // entered from its end going back, as it is from its start going on.
    if (forward || !target->hasFocus()) return;
    QWidget* last = nullptr;
    for (QWidget* w : stops())
        if (target->isAncestorOf(w)) last = w;
    if (!last) return;
    arriveAt(last, false);
}

} // namespace orvan
