#pragma once
#include "store/resource_base_option_item.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace orvan {

// The library's registered controller: the current folder and the folder being imported into.
class ResourceController : public QObject {
    Q_OBJECT
public:
    explicit ResourceController(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<ResourceBaseOptionItem>& currentFolder() const { return currentFolder_; }
    const std::optional<ResourceBaseOptionItem>& currentImportFolder() const { return currentImportFolder_; }
    void setCurrentFolder(std::optional<ResourceBaseOptionItem> folder);
    void setCurrentImportFolder(std::optional<ResourceBaseOptionItem> folder);
    void clearCurrentFolder() { setCurrentFolder(std::nullopt); }

Q_SIGNALS:
    void currentFolderChanged();
    void currentImportFolderChanged();

private:
    std::optional<ResourceBaseOptionItem> currentFolder_;
    std::optional<ResourceBaseOptionItem> currentImportFolder_;
};

} // namespace orvan
