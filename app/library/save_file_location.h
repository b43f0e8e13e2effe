#pragma once
// The target of an import: the learn status and the folder, settled by the list's folder or by
// the "选择保存位置" dialog.
#include "store/resource_base_option_item.h"
#include "store/resource_database_helper.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvan {

struct ResourceSaveLocationData {
    std::optional<ResourceBaseOptionItem> locationItem; // {"10001","已学"} or {"10002","未学"}
    std::optional<ResourceBaseOptionItem> fileNameItem; // the target folder
    ResourceSaveLocationData copyWith(std::optional<ResourceBaseOptionItem> location = std::nullopt,
                                      std::optional<ResourceBaseOptionItem> fileName = std::nullopt) const {
        return {location ? location : locationItem, fileName ? fileName : fileNameItem};
    }
    static ResourceSaveLocationData copyFullWith(const ResourceBaseOptionItem& location) {
        return {location, {}};
    }
    static QList<ResourceBaseOptionItem> statusOptions();
    static ResourceBaseOptionItem newFolderOption();
};

// The dialog's body: the first entry's name and count, then the status section and, when asked,
// the folder section; each opens a list of options under its header.
class SaveFileLocation : public QWidget {
    Q_OBJECT
public:
    using Select = std::function<void(const ResourceBaseOptionItem&)>;
    SaveFileLocation(QList<ResourceBaseOptionItem> locations, QList<ResourceBaseOptionItem> folders,
                     std::optional<ResourceSaveLocationData> data, Select onLocation, Select onFileName,
                     QStringList names, bool showFileName, QWidget* parent = nullptr);
    // The parent's rebuild: new inputs, the open flags kept.
    void update(QList<ResourceBaseOptionItem> folders, std::optional<ResourceSaveLocationData> data,
                bool showFileName);

    bool locationOpen() const { return locationOpen_; }
    bool fileNameOpen() const { return fileNameOpen_; }
    void toggleLocation();
    void toggleFileName();
    void selectLocation(const ResourceBaseOptionItem& item);
    void selectFileName(const ResourceBaseOptionItem& item);
    const ResourceSaveLocationData& currentData() const { return currentData_; }
    QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(minimumSize()); }

private:
    void rebuild();
    QWidget* buildSection(const QString& title, const QList<ResourceBaseOptionItem>& options,
                          const std::optional<ResourceBaseOptionItem>& chosen, bool open, bool isLocation);

    QList<ResourceBaseOptionItem> locations_;
    QList<ResourceBaseOptionItem> folders_;
    ResourceSaveLocationData currentData_;
    Select onLocation_;
    Select onFileName_;
    QStringList names_;
    bool showFileName_;
    bool locationOpen_ = false;
    bool fileNameOpen_ = false;
    QVBoxLayout* sections_ = nullptr;
};

// The target choice of one file list: the preset from the list's folder, the folder options of
// both statuses, and the dialog.
class SaveLocationFlow : public QObject {
    Q_OBJECT
public:
    using Save = std::function<void()>;
    explicit SaveLocationFlow(QObject* parent = nullptr) : QObject(parent) {}

    ResourceSaveLocationData working;
    std::optional<ResourceSaveLocationData> shown;
    QList<ResourceBaseOptionItem> learnedOptions;
    QList<ResourceBaseOptionItem> unlearnedOptions;
    QList<ResourceBaseOptionItem> shownOptions;
    QString typedFolderName;
    bool handChoice = true;
    bool mayCreate = true;

    // Presets the choice from the list's folder and reloads the options (not awaited).
    void initSaveLocationData(const std::optional<ResourceBaseOptionItem>& currentFolder);
    QCoro::Task<void> loadStatusList();
    // Saves at once when a folder is preset, else opens the dialog; save runs on "保存".
    void showSaveLocationDialog(QStringList names, std::optional<QString> defaultFolderName, Save save);
    // Resets the choice (the list lost its folder).
    void reset();

    // The dialog's operations (tests drive them directly).
    QCoro::Task<void> chooseLocation(ResourceBaseOptionItem option);
    void chooseFolder(const ResourceBaseOptionItem& option);
    void confirmNewFolder();
    void cancelNewFolder();
    void setTypedFolderName(const QString& text);

    std::optional<QString> dialogTag() const { return dialogTag_; }
    std::optional<QString> newFolderTag() const { return newFolderTag_; }
    SaveFileLocation* body() const { return body_; }
    // Closes the dialog (the import job was created).
    void closeDialog();
    // The rule of the "保存" button after every rebuild.
    bool saveEnabled() const;

private:
    void rebuildBody();
    QList<ResourceBaseOptionItem>& optionsFor(const QString& statusId) {
        return statusId == QLatin1String("10001") ? learnedOptions : unlearnedOptions;
    }

    std::optional<QString> defaultFolderName_;
    std::optional<QString> dialogTag_;
    std::optional<QString> newFolderTag_;
    QPointer<SaveFileLocation> body_;
    int loadGeneration_ = 0;
};

} // namespace orvan
