#pragma once
#include "store/resource_base_option_item.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace orvan {

// The library's registered controller: the folder the file list shows and the folder an import
// is writing into. Setters always store and always notify (a folder renamed or moved keeps its
// id, and its readers must still hear of it).
class ResourceController : public QObject {
    Q_OBJECT
public:
    explicit ResourceController(QObject* parent = nullptr) : QObject(parent) {}

    // The registered controller, or nullptr before the root screen made it.
    static ResourceController* find();

    const std::optional<ResourceBaseOptionItem>& currentFolder() const { return currentFolder_; }
    const std::optional<ResourceBaseOptionItem>& currentImportFolder() const { return currentImportFolder_; }
    void setCurrentFolder(std::optional<ResourceBaseOptionItem> folder);
    void setCurrentImportFolder(std::optional<ResourceBaseOptionItem> folder);
    void clearCurrentFolder() { setCurrentFolder(std::nullopt); }
    void clearCurrentImportFolder() { setCurrentImportFolder(std::nullopt); }

Q_SIGNALS:
    void currentFolderChanged();
    void currentImportFolderChanged();

private:
    std::optional<ResourceBaseOptionItem> currentFolder_;
    std::optional<ResourceBaseOptionItem> currentImportFolder_;
};

} // namespace orvan
