#include "core/shell/nested_navigator.h"

namespace orvan {

NestedNavigator::NestedNavigator(QWidget* root, QWidget* parent) : QStackedWidget(parent) {
    if (root) push(root);
}

void NestedNavigator::push(QWidget* page, OnBack onBack) {
    addWidget(page);
    onBacks_.push_back(std::move(onBack));
    setCurrentWidget(page);
}

bool NestedNavigator::back(const QVariantMap& result) {
    if (!canPop()) return false;
    QWidget* top = widget(count() - 1);
    OnBack onBack = onBacks_.takeLast();
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
    if (onBack) onBack(result);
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
