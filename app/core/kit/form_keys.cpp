#include "core/kit/form_keys.h"

#include <QKeyEvent>

namespace orvan {

bool FormKeys::isFormField(const QObject* receiver) {
    return receiver && receiver->property(kFieldProperty).toBool();
}

FormKeys* FormKeys::install(QWidget* form, QList<QWidget*> fields, std::function<void()> submit) {
    return new FormKeys(form, std::move(fields), std::move(submit));
}

FormKeys::FormKeys(QWidget* form, QList<QWidget*> fields, std::function<void()> submit)
    : QObject(form), submit_(std::move(submit)) {
    for (QWidget* field : fields) {
        field->setProperty(kFieldProperty, true);
        field->installEventFilter(this);
        fields_ << field;
    }
}

void FormKeys::move(QObject* from, bool forward) {
    QList<QWidget*> usable;
    for (const auto& f : fields_)
        if (f && f->isVisible() && f->isEnabled()) usable << f.data();
    if (usable.isEmpty()) return;
    const qsizetype at = usable.indexOf(static_cast<QWidget*>(from));
    const qsizetype n = usable.size();
    const qsizetype next = at < 0 ? 0 : (at + (forward ? 1 : n - 1)) % n;
    usable[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool FormKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && shift)) {
            move(watched, false);
            return true;
        }
        if (key->key() == Qt::Key_Tab) {
            move(watched, true);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            if (submit_) submit_();
            return true;
        }
    }
    // The field never lets Qt's own focus chain act on Tab (it would leave the form).
    if (event->type() == QEvent::KeyRelease) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Tab || k == Qt::Key_Backtab) return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvan
