#pragma once
// The eleven events by which the library's screens keep each other current. They travel on the
// application's one event bus; a screen that is not open when one is emitted never sees it.
#include "core/base/event_bus.h"
#include "store/resource_base_option_item.h"

#include <optional>
#include <vector>

namespace orvan {

// A folder concerned by an operation: updated, moved, deleted, or the target of "添加资源".
struct FolderOperationEvent {
    ResourceBaseOptionItem folder;
};
// The folder to show and select, or none.
struct FolderLocationEvent {
    std::optional<ResourceBaseOptionItem> folder;
};
struct FolderRefreshedEvent {};
// Every folder of this status was deleted (10001, 10002, or 0 for every folder).
struct FileStatusDeleteEvent {
    int status = 0;
};
struct FileListRefreshedEvent {
    std::optional<QString> folderId;
    std::optional<int> status;
};
// 1: the file list is showing; 2: the player page is showing.
struct FileNavigateEvent {
    int page = 1;
};
struct FileEmptyEvent {};

namespace resource_events {
inline const EventKey<FolderOperationEvent> folderUpdated{QStringLiteral("folder_updated")};
inline const EventKey<FolderLocationEvent> folderLocation{QStringLiteral("folder_location")};
inline const EventKey<FolderRefreshedEvent> folderListRefreshed{QStringLiteral("folder_list_refreshed")};
inline const EventKey<FolderOperationEvent> folderUpdateStatus{QStringLiteral("folder_update_status")};
inline const EventKey<FolderOperationEvent> folderDelete{QStringLiteral("folder_delete")};
inline const EventKey<FileStatusDeleteEvent> foldersDelete{QStringLiteral("folders_delete")};
inline const EventKey<FileListRefreshedEvent> fileListRefreshed{QStringLiteral("file_list_refreshed")};
inline const EventKey<FileNavigateEvent> fileNavigateToDetail{QStringLiteral("file_navigate_to_detail")};
inline const EventKey<FolderOperationEvent> fileAddResource{QStringLiteral("file_add_resource")};
inline const EventKey<FileEmptyEvent> fileStatisticsWordRefreshed{
    QStringLiteral("file_statistics_word_refreshed")};
inline const EventKey<FileEmptyEvent> fileStatisticsVideoDurationRefreshed{
    QStringLiteral("file_statistics_video_duration_refreshed")};
// The names in the order the listener mixin subscribes them.
QStringList all();
} // namespace resource_events

class ResourceEventBus {
public:
    static void emitFolderUpdated(const ResourceBaseOptionItem& folder);
    static void emitFolderLocation(const std::optional<ResourceBaseOptionItem>& folder);
    static void emitFolderRefreshed();
    static void emitFolderUpdateStatus(const ResourceBaseOptionItem& folder);
    static void emitFolderDelete(const ResourceBaseOptionItem& folder);
    static void emitFoldersDelete(int status);
    static void emitFileListRefreshed(std::optional<QString> folderId = std::nullopt,
                                      std::optional<int> status = std::nullopt);
    static void emitFileNavigateToDetail(int page);
    static void emitFileAddResource(const ResourceBaseOptionItem& folder);
    static void emitFileStatisticsWordRefreshed();
    static void emitFileStatisticsVideoDurationRefreshed();
};

// A library screen takes this on, calls setupResourceEventListeners() when it starts and
// overrides the handlers it needs; its subscriptions end with it (or with clear...()).
class ResourceEventListenerMixin {
public:
    virtual ~ResourceEventListenerMixin() { clearResourceEventListeners(); }

    void setupResourceEventListeners();
    // Cancels this screen's subscriptions in the order they were made.
    void clearResourceEventListeners();

protected:
    virtual void onFolderUpdated(const FolderOperationEvent&) {}
    virtual void onFolderLocation(const FolderLocationEvent&) {}
    virtual void onFolderRefreshed(const FolderRefreshedEvent&) {}
    virtual void onFolderUpdateStatus(const FolderOperationEvent&) {}
    virtual void onFolderDelete(const FolderOperationEvent&) {}
    virtual void onFoldersDelete(const FileStatusDeleteEvent&) {}
    virtual void onFileListRefreshed(const FileListRefreshedEvent&) {}
    virtual void onFileNavigate(const FileNavigateEvent&) {}
    virtual void onFileAddResource(const FolderOperationEvent&) {}
    virtual void onFileStatisticsWordRefreshed(const FileEmptyEvent&) {}
    virtual void onFileStatisticsVideoDurationRefreshed(const FileEmptyEvent&) {}

    template <typename T>
    void addResourceEventListener(const EventKey<T>& key,
                                  std::type_identity_t<std::function<void(const T&)>> handler) {
        resourceSubscriptions_.push_back(eventBus().listen(key, std::move(handler)));
    }

private:
    std::vector<EventSubscription> resourceSubscriptions_;
};

} // namespace orvan
