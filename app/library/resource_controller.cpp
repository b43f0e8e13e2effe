#include "resource_controller.h"

namespace orvan {

void ResourceController::setCurrentFolder(std::optional<ResourceBaseOptionItem> folder) {
    if (folder == currentFolder_) return;
    currentFolder_ = std::move(folder);
    Q_EMIT currentFolderChanged();
}

void ResourceController::setCurrentImportFolder(std::optional<ResourceBaseOptionItem> folder) {
    if (folder == currentImportFolder_) return;
    currentImportFolder_ = std::move(folder);
    Q_EMIT currentImportFolderChanged();
}

} // namespace orvan
