/*
 * Keeps one process-wide map from tag to controller and deletes a controller when its tag is
 * removed or reused.
 */
#include "core/base/app_context.h"

namespace orvan {

AppContext& AppContext::instance() {
    static AppContext* c = new AppContext; // controllers live until the process ends
    return *c;
}

// The previous holder of the tag is deleted first, so the controller passed in must be a different
// object.
void AppContext::put(const QString& tag, QObject* controller) {
    remove(tag);
    controllers_[tag] = controller;
}

bool AppContext::isRegistered(const QString& tag) const {
    return controllers_.count(tag) > 0;
}

QObject* AppContext::findObject(const QString& tag) const {
    auto it = controllers_.find(tag);
    return it == controllers_.end() ? nullptr : it->second;
}

void AppContext::remove(const QString& tag) {
    auto it = controllers_.find(tag);
    if (it == controllers_.end()) return;
    delete it->second;
    controllers_.erase(it);
}

} // namespace orvan
