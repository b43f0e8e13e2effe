/*
 * Finds the controller by its registered name and sets its two folders. Each signal is sent after
 * the new value is stored, so a directly connected slot already reads the new folder.
 */
#include "resource_controller.h"

#include "core/base/app_context.h"

namespace orvan {

ResourceController* ResourceController::find() {
    return AppContext::instance().find<ResourceController>(QStringLiteral("ResourceController"));
}

void ResourceController::setCurrentFolder(std::optional<ResourceBaseOptionItem> folder) {
    currentFolder_.reset();
    currentFolder_ = std::move(folder);
    Q_EMIT currentFolderChanged();
}

void ResourceController::setCurrentImportFolder(std::optional<ResourceBaseOptionItem> folder) {
    currentImportFolder_.reset();
    currentImportFolder_ = std::move(folder);
    Q_EMIT currentImportFolderChanged();
}

} // namespace orvan
