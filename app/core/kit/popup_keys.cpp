#include "core/kit/popup_keys.h"

#include "core/kit/form_keys.h"
#include "core/kit/tap_area.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace orvan {

namespace {
// Marks the buttons among the stops, for the global key handler.
constexpr const char* kButtonProperty = "orvanPopupButton";

bool isStop(const QWidget* w) {
    if (!(w->focusPolicy() & Qt::TabFocus)) return false;
    return PopupKeys::isButton(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}
} // namespace

PopupKeys* PopupKeys::install(QWidget* overlay) {
    return new PopupKeys(overlay);
}

QString PopupKeys::focusFrameRule() {
    return QStringLiteral("QPushButton:focus { border:2px solid #FFFFFF; outline:none; }");
}

bool PopupKeys::isButton(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const TapArea*>(w);
}

bool PopupKeys::isPopupButton(const QObject* receiver) {
    return receiver && receiver->property(kButtonProperty).toBool();
}

PopupKeys::PopupKeys(QWidget* overlay) : QObject(overlay), overlay_(overlay) {
    for (QWidget* w : overlay->findChildren<QWidget*>()) { // in the order they sit in the popup
        if (!isStop(w)) continue;
        stops_ << w;
        if (isButton(w)) {
            // Only Tab gives a button the keyboard (a click does not), so its frame shows only
            // for those who use the keyboard, and Enter keeps the popup's own meaning until then.
            w->setFocusPolicy(Qt::TabFocus);
            w->setProperty(kButtonProperty, true);
        }
    }
    for (QWidget* w : QList<QWidget*>{overlay} + QList<QWidget*>(stops_.begin(), stops_.end())) {
        w->setProperty(FormKeys::kFieldProperty, true);
        w->installEventFilter(this);
    }
}

bool PopupKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        return k == Qt::Key_Tab || k == Qt::Key_Backtab;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool back = key->key() == Qt::Key_Backtab ||
                      (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (back || key->key() == Qt::Key_Tab) {
        move(watched, !back);
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (auto* button = qobject_cast<QAbstractButton*>(watched); button && enter) {
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
    // A push button presses itself on Space; a tap area has no key handling of its own.
    if (auto* area = qobject_cast<TapArea*>(watched); area && (enter || key->key() == Qt::Key_Space)) {
        if (!key->isAutoRepeat()) area->tap();
        return true;
    }
    return false;
}

void PopupKeys::move(QObject* from, bool forward) {
    QList<QWidget*> usable;
    for (const auto& w : stops_)
        if (w && w->isVisibleTo(overlay_) && w->isEnabled()) usable << w.data();
    if (usable.isEmpty()) return;
    const qsizetype n = usable.size();
    const qsizetype at = usable.indexOf(static_cast<QWidget*>(from)); // -1: the popup itself
    const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
    QWidget* target = usable[next];
    // A list reached by Tab stands on a row at once, so Enter and the arrow keys have something to act on.
    if (auto* view = qobject_cast<QAbstractItemView*>(target);
        view && view->model() && !view->currentIndex().isValid())
        view->setCurrentIndex(view->model()->index(0, 0, view->rootIndex()));
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace orvan
