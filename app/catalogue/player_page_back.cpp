/*
 * Tries the possible ways back in a fixed order, innermost first.
 */
#include "player_page_back.h"

#include "core/shell/nested_navigator.h"
#include "core/shell/router.h"
#include "learning_navigator_state.h"

namespace orvan {

bool leavePlayerPage(QWidget* page) {
    // A navigator with nothing to pop falls through, so the root stack is asked next.
    if (NestedNavigator* navigator = NestedNavigator::of(page); navigator && navigator->canPop()) {
        navigator->back({});
        return true;
    }
    if (Router* router = Router::instance(); router && router->holds(page)) {
        router->pop(page);
        return true;
    }
    return LearningNavigatorState::back();
}

} // namespace orvan
