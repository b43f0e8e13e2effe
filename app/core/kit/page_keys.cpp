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

namespace orvan {

namespace {
// The kind of a stop, kept on its widget (the global key handler reads it).
constexpr const char* kStopProperty = "orvanPageStop";
// Set while Tab has put the keyboard on the stop (its frame shows).
constexpr const char* kKeyboardProperty = "orvanPageKeyboard";

enum class Kind { none = 0, button = 1, field = 2, list = 3 };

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

// The ring of the page that holds the widget.
PageKeys* ringOf(const QObject* stop) {
    if (!stop || !stop->isWidgetType()) return nullptr;
    for (auto* w = static_cast<const QWidget*>(stop); w; w = w->parentWidget())
        if (auto* ring = w->findChild<PageKeys*>(QString(), Qt::FindDirectChildrenOnly)) return ring;
    return nullptr;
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
    PageKeys::Area area;

    // Tab has put the keyboard here.
    void arrived() {
        if (!widget_->hasFocus()) return;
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
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (back || key->key() == Qt::Key_Tab) {
            if (PageKeys* ring = ringOf(widget_)) ring->move(widget_, !back);
            return true;
        }
        // A stop the pointer gave the keyboard keeps its usual keys.
        if (kind_ == Kind::field || !hasKeyboard(widget_) || !isActKey(key->key())) return false;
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
} // namespace

PageKeys* PageKeys::install(QWidget* page, Roots roots) {
    auto* ring = new PageKeys(page, std::move(roots));
    rings().append(ring);
    return ring;
}

PageKeys::PageKeys(QWidget* page, Roots roots) : QObject(page), page_(page), roots_(std::move(roots)) {}

void PageKeys::addButton(QWidget* button, std::function<void()> act, int frameRadius, Area area) {
    // A drawn control takes no keyboard of its own; Tab gives it some (a click still does not).
    if (button->focusPolicy() == Qt::NoFocus) button->setFocusPolicy(Qt::TabFocus);
    Stop* stop = addStop(button, Kind::button, nullptr, frameRadius);
    stop->act = std::move(act);
    stop->area = std::move(area);
}

void PageKeys::addField(QLineEdit* field, QWidget* frameOn, int frameRadius) {
    addStop(field, Kind::field, frameOn, frameRadius);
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

bool PageKeys::enter(QObject* receiver, bool forward) {
    // A dialog or popup over the page keeps the keyboard in it.
    if (OverlayHost::coversPage()) return false;
    QWidget* at = receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    PageKeys* chosen = nullptr;
    for (const auto& ring : rings()) {
        if (!ring || !ring->page_->isVisible()) continue;
        // The page the keyboard is in, else a shown page of the same window.
        if (at && (ring->page_ == at || ring->page_->isAncestorOf(at))) {
            chosen = ring;
            break;
        }
        if (!chosen && (!at || ring->page_->window() == at->window())) chosen = ring;
    }
    if (!chosen || chosen->stops().isEmpty()) return false;
    chosen->move(receiver, forward);
    return true;
}

QList<QWidget*> PageKeys::stops() const {
    QList<QWidget*> out;
    const QList<QWidget*> roots = roots_ ? roots_() : QList<QWidget*>{page_};
    for (QWidget* root : roots) {
        if (!root) continue;
        // In the order they sit in the page.
        QList<QWidget*> candidates{root};
        candidates += root->findChildren<QWidget*>();
        for (QWidget* w : candidates) {
            const Kind kind = kindOf(w);
            if (kind == Kind::none || !w->isVisible() || !w->isEnabled() || out.contains(w)) continue;
            if (kind == Kind::list) {
                auto* view = static_cast<QAbstractItemView*>(w);
                if (!view->model() || view->model()->rowCount(view->rootIndex()) == 0) continue;
            }
            out << w;
        }
    }
    return out;
}

void PageKeys::move(QObject* from, bool forward) {
    const QList<QWidget*> usable = stops();
    if (usable.isEmpty()) return;
    // The stop the keyboard is in (a field's box holds its line, a list its viewport).
    qsizetype at = -1;
    for (auto* w = from && from->isWidgetType() ? static_cast<QWidget*>(from) : nullptr; w && at < 0;
         w = w->parentWidget())
        at = usable.indexOf(w);
    const qsizetype n = usable.size();
    // From outside every stop: the walk starts at the first stop inside where the keyboard is
    // (a page just shown holds it: Tab goes into that page, not back to the menu beside it).
    if (at < 0 && from && from->isWidgetType()) {
        const auto* holder = static_cast<QWidget*>(from);
        for (qsizetype i = 0; i < n && at < 0; ++i)
            if (holder->isAncestorOf(usable[i])) at = forward ? (i + n - 1) % n : i;
    }
    const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
    QWidget* target = usable[next];
    // A list reached by Tab stands on a row at once, so Enter and the arrows have something to act on.
    if (kindOf(target) == Kind::list) {
        auto* view = static_cast<QAbstractItemView*>(target);
        if (!view->currentIndex().isValid())
            view->setCurrentIndex(view->model()->index(0, 0, view->rootIndex()));
        view->scrollTo(view->currentIndex());
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (Stop* stop = Stop::of(target)) stop->arrived();
    // A stop that shows more stops inside itself when reached (a level card its entries) is
    // entered from its end going back, as it is from its start going on.
    if (forward || !target->hasFocus()) return;
    QWidget* last = nullptr;
    for (QWidget* w : stops())
        if (target->isAncestorOf(w)) last = w;
    if (!last) return;
    last->setFocus(Qt::BacktabFocusReason);
    if (Stop* stop = Stop::of(last)) stop->arrived();
}

} // namespace orvan
