#include "core/shell/nested_navigator.h"

#include <QPointer>
#include <QTimer>

namespace orvan {

NestedNavigator::NestedNavigator(QWidget* root, QWidget* parent) : QStackedWidget(parent) {
    if (root) push(root);
}

void NestedNavigator::push(QWidget* page, OnBack onBack) {
    addWidget(page);
    onBacks_.push_back(std::move(onBack));
    // Laid out at its full size before it shows, so its first frame is never drawn at another.
    page->setGeometry(contentsRect());
    setCurrentWidget(page);
}

bool NestedNavigator::back(const QVariantMap& result) {
    if (!canPop()) return false;
    QPointer<QWidget> top = widget(count() - 1);
    OnBack onBack = onBacks_.takeLast();
    removeWidget(top);
    top->hide();
    setCurrentIndex(count() - 1);
    // The result is handed over as a step of its own, after the pop: the receiver may push or
    // pop again without re-entering this call. The page goes only after its result is handed
    // over, so a listener on its destruction sees that the result has already arrived.
    QTimer::singleShot(0, this, [top, onBack = std::move(onBack), result] {
        if (onBack) onBack(result);
        if (top) top->deleteLater();
    });
    return true;
}

void NestedNavigator::pushAndRemoveAll(QWidget* page) {
    while (count() > 0) {
        QWidget* w = widget(count() - 1);
        removeWidget(w);
        w->deleteLater();
    }
    onBacks_.clear();
    push(page);
}

NestedNavigator* NestedNavigator::of(QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* nav = qobject_cast<NestedNavigator*>(w)) return nav;
    return nullptr;
}

} // namespace orvan
