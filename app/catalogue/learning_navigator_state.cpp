/*
 * Holds one process-wide pointer to the learning page's navigator and forwards page operations to
 * it. push() and pushAndRemoveAll() take over the page: with no navigator set they log a warning
 * and delete it, so a caller must not touch it afterwards.
 */
#include "learning_navigator_state.h"

#include "core/base/log.h"
#include "core/shell/nested_navigator.h"

namespace orvan {

QPointer<NestedNavigator>& LearningNavigatorState::key() {
    // A QPointer turns null by itself when the navigator is destroyed.
    static QPointer<NestedNavigator> navigator;
    return navigator;
}

NestedNavigator* LearningNavigatorState::navigator() {
    return key().data();
}

void LearningNavigatorState::setNavigator(NestedNavigator* navigator) {
    key() = navigator;
}

void LearningNavigatorState::push(QWidget* page, OnBack onBack) {
    NestedNavigator* nav = navigator();
    if (!nav) {
        Log::warn(QString::fromUtf8("学习页面未打开，无法打开页面"));
        delete page;
        return;
    }
    nav->push(page, std::move(onBack));
}

bool LearningNavigatorState::back(const QVariantMap& result) {
    NestedNavigator* nav = navigator();
    if (!nav || !nav->canPop()) return false;
    return nav->back(result);
}

void LearningNavigatorState::pushAndRemoveAll(QWidget* page) {
    NestedNavigator* nav = navigator();
    if (!nav) {
        Log::warn(QString::fromUtf8("学习页面未打开，无法打开页面"));
        delete page;
        return;
    }
    nav->pushAndRemoveAll(page);
}

} // namespace orvan
