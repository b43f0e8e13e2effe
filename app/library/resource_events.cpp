/*
 * Sends the library's events over the application's bus and routes them to a screen's handlers.
 * The emit functions wrap their arguments in the payload type of the matching key;
 * setupResourceEventListeners() subscribes one forwarding lambda per key, which calls the virtual
 * handler with that payload. The subscriptions are kept in the mixin until they are cleared, and
 * clearing is also what its destructor does.
 */
#include "resource_events.h"

namespace orvan {

// The list is written by hand: a new event has to be added here and at the same place in
// setupResourceEventListeners(), or the two orders drift apart.
QStringList resource_events::all() {
    QStringList names;
    for (const QString& n :
         {folderUpdated.name, folderLocation.name, folderListRefreshed.name, folderUpdateStatus.name,
          folderDelete.name, foldersDelete.name, fileListRefreshed.name, fileNavigateToDetail.name,
          fileAddResource.name, fileStatisticsWordRefreshed.name, fileStatisticsVideoDurationRefreshed.name})
        names << n;
    return names;
}

using namespace resource_events;

void ResourceEventBus::emitFolderUpdated(const ResourceBaseOptionItem& folder) {
    eventBus().emit(folderUpdated, FolderOperationEvent{folder});
}
// An empty folder is passed on as it is, so a handler must test the optional before reading it.
void ResourceEventBus::emitFolderLocation(const std::optional<ResourceBaseOptionItem>& folder) {
    eventBus().emit(folderLocation, FolderLocationEvent{folder});
}
void ResourceEventBus::emitFolderRefreshed() {
    eventBus().emit(folderListRefreshed, FolderRefreshedEvent{});
}
void ResourceEventBus::emitFolderUpdateStatus(const ResourceBaseOptionItem& folder) {
    eventBus().emit(folderUpdateStatus, FolderOperationEvent{folder});
}
void ResourceEventBus::emitFolderDelete(const ResourceBaseOptionItem& folder) {
    eventBus().emit(folderDelete, FolderOperationEvent{folder});
}
void ResourceEventBus::emitFoldersDelete(int status) {
    eventBus().emit(foldersDelete, FileStatusDeleteEvent{status});
}
// Called without arguments, it sends both fields unset; folder and status are independent, so a
// handler has to allow for either one missing.
void ResourceEventBus::emitFileListRefreshed(std::optional<QString> folderId, std::optional<int> status) {
    eventBus().emit(fileListRefreshed, FileListRefreshedEvent{std::move(folderId), status});
}
void ResourceEventBus::emitFileNavigateToDetail(int page) {
    eventBus().emit(fileNavigateToDetail, FileNavigateEvent{page});
}
void ResourceEventBus::emitFileAddResource(const ResourceBaseOptionItem& folder) {
    eventBus().emit(fileAddResource, FolderOperationEvent{folder});
}
void ResourceEventBus::emitFileStatisticsWordRefreshed() {
    eventBus().emit(fileStatisticsWordRefreshed, FileEmptyEvent{});
}
void ResourceEventBus::emitFileStatisticsVideoDurationRefreshed() {
    eventBus().emit(fileStatisticsVideoDurationRefreshed, FileEmptyEvent{});
}

// Call once per start: subscriptions are appended without a check for earlier ones, so a second
// call without clearing first would add a second set. The lambdas hold a bare this, which is why
// the subscriptions must not outlive the mixin.
void ResourceEventListenerMixin::setupResourceEventListeners() {
    addResourceEventListener(folderUpdated, [this](const auto& e) { onFolderUpdated(e); });
    addResourceEventListener(folderLocation, [this](const auto& e) { onFolderLocation(e); });
    addResourceEventListener(folderListRefreshed, [this](const auto& e) { onFolderRefreshed(e); });
    addResourceEventListener(folderUpdateStatus, [this](const auto& e) { onFolderUpdateStatus(e); });
    addResourceEventListener(folderDelete, [this](const auto& e) { onFolderDelete(e); });
    addResourceEventListener(foldersDelete, [this](const auto& e) { onFoldersDelete(e); });
    addResourceEventListener(fileListRefreshed, [this](const auto& e) { onFileListRefreshed(e); });
    addResourceEventListener(fileNavigateToDetail, [this](const auto& e) { onFileNavigate(e); });
    addResourceEventListener(fileAddResource, [this](const auto& e) { onFileAddResource(e); });
    addResourceEventListener(fileStatisticsWordRefreshed,
                             [this](const auto& e) { onFileStatisticsWordRefreshed(e); });
    addResourceEventListener(fileStatisticsVideoDurationRefreshed,
                             [this](const auto& e) { onFileStatisticsVideoDurationRefreshed(e); });
}

void ResourceEventListenerMixin::clearResourceEventListeners() {
    for (auto& s : resourceSubscriptions_)
        s.cancel();
    // Dropping the cancelled entries leaves the list empty, so setup can be run again and a
    // repeated clear does nothing.
    resourceSubscriptions_.clear();
}

} // namespace orvan
