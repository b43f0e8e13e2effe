#pragma once
// The table of one library folder's videos: columns, selection, reordering, learn status and
// deletes, and the start of every import (button, folder menu, drop).
#include "core/kit/page_keys.h"
#include "library_paint.h"
#include "resource_events.h"
#include "resource_import.h"
#include "save_file_location.h"
#include "store/entity_records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVariantAnimation;

namespace orvan {

// Column geometry of the table, shared by the header, the rows and the hit tests.
enum class FileColumn { check, index, cover, name, duration, subtitle, status, sort, action };
struct FileColumns {
    static QList<std::pair<FileColumn, QRect>> layout(int width, int height, bool deleteMode);
    static std::optional<FileColumn> at(int x, int width, bool deleteMode);
    static QRect rectOf(FileColumn column, int width, int height, bool deleteMode);
    // What a row's "时长" and "字幕" cells read. A video that cannot be read says so in its
    // length; its subtitles are then not what failed, and without lines they read "未知".
    static QString durationText(const ResourceFile& file);
    static QString subtitleText(const ResourceFile& file);
    static inline const QString kUnreadableTip = QStringLiteral("视频文件无法读取，可能已损坏，无法播放");
};

class ResourceFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(files_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    void setFiles(QList<ResourceFile> files);
    QList<ResourceFile>& files() { return files_; }
    const QList<ResourceFile>& files() const { return files_; }
    void changed() {
        if (!files_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(files_.size()) - 1));
    }
    // The cover scaled for its cell; loaded off the user-interface thread the first time.
    QPixmap cover(const QString& path, const QSize& size) const;

private:
    QList<ResourceFile> files_;
    mutable QHash<QString, QPixmap> covers_;
    mutable QSet<QString> loading_;
};

class ResourceFileView;

class ResourceFileDelegate : public QStyledItemDelegate {
public:
    ResourceFileDelegate(ResourceFileView* view);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {400, 60}; }

private:
    ResourceFileView* view_;
};

// The table's rows. Clicks are told apart by column; a row is dragged only by its handle; the
// hover background of each row fades in and out over 100 ms.
class ResourceFileView : public QListView {
    Q_OBJECT
public:
    explicit ResourceFileView(QWidget* parent = nullptr);
    bool deleteMode = false;
    qreal hoverLevel(int row) const { return hover_.value(row, 0.0); }
    int dragRow() const { return reorder_.from(); }
    int dropRow() const { return reorder_.to(); }

Q_SIGNALS:
    void rowClicked(int row, FileColumn column, QPoint globalPos);
    // After the release that ends the double click: the player page it opens brings the first
    // video view into the window, which makes the native window anew, and a release still to
    // come would go to the window that is gone, leaving this hidden list holding the pointer.
    void rowDoubleClicked(int row);
    void reorderRequested(int from, int to);

protected:
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setHovered(int row);
    void animateHover(int row, qreal to);
    int hoveredRow_ = -1;
    QHash<int, qreal> hover_;
    QHash<int, QPointer<QVariantAnimation>> animations_;
    RowReorder reorder_;
    int pressRow_ = -1;
    int doubleClickRow_ = -1;
};

class ResourceList : public QWidget, public ResourceEventListenerMixin {
    Q_OBJECT
public:
    explicit ResourceList(std::optional<ResourceBaseOptionItem> folder, QWidget* parent = nullptr);
    ~ResourceList() override;

    // State, as the screen shows it.
    const std::optional<ResourceBaseOptionItem>& currentFolder() const { return currentFolder_; }
    const QList<ResourceFile>& files() const { return model_->files(); }
    bool loading() const { return loading_; }
    bool deleteMode() const { return deleteMode_; }
    bool allSelected() const { return allSelected_; }
    QList<ResourceFile> selectedFiles() const;
    bool pickerBusy() const { return pickerBusy_; }
    bool dragOver() const { return dragOver_; }
    SaveLocationFlow* saveLocation() const { return flow_; }
    ResourceFileView* view() const { return view_; }

    // The screen's operations (buttons, menus and tests).
    QCoro::Task<void> loadResourceData(std::optional<QString> folderId, std::optional<int> status);
    void toggleSelect();
    void listTap(int row);
    void toggleSelectedAll();
    void handleReorder(int oldIndex, int newIndex);
    QCoro::Task<void> updateRowStatus(int row, int status);
    void deleteFileAsk(int row);
    void deleteSelectedAsk();
    QCoro::Task<void> deleteFiles(QStringList ids);
    QCoro::Task<void> listDoubleTap(int row);
    QCoro::Task<void> addResourceFiles();
    // The import's file-open dialog: it opens where files were chosen last (kept in the
    // preferences; the home folder at first) and remembers the folder of a new choice.
    static QCoro::Task<QStringList> pickImportFiles();
    // Drops and the picker end here: filter, walk folders, settle the target.
    QCoro::Task<void> handleSelectedFiles(QList<ResourceFileInfo> entries);
    void saveSelectedFiles(QList<ResourceFileInfo> entries);
    // The steps of the first frame: page 1, then the pending-folder check.
    void checkPendingEvents();
    // Says that the list shows its files now (no load under way), with how many.
    void reportShown();

protected:
    void onFolderUpdated(const FolderOperationEvent& e) override;
    void onFolderLocation(const FolderLocationEvent& e) override;
    void onFolderDelete(const FolderOperationEvent& e) override;
    void onFoldersDelete(const FileStatusDeleteEvent& e) override;
    void onFileListRefreshed(const FileListRefreshedEvent& e) override;
    void onFileAddResource(const FolderOperationEvent& e) override;

    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void rebuild();
    void clearSelectedFiles();
    void calculateIsAllSelected(bool forceClear = false);
    void openStatusMenu(int row, QPoint globalPos);
    void selectionChanged();
    void afterDelete();
    QWidget* buildAddButton(QWidget* parent);
    void folderGone();

    std::optional<ResourceBaseOptionItem> currentFolder_;
    bool loading_ = false;
    // The folder ("id:status") whose files the list shows, and whether the load under way reads
    // that folder again: a reload keeps the shown files (and the keyboard focus in them) in place
    // of the spinner until its files are in.
    QString shownFolder_;
    bool reloadingShown_ = false;
    bool deleteMode_ = false;
    bool allSelected_ = false;
    bool pickerBusy_ = false;
    bool dragOver_ = false;
    int loadGeneration_ = 0;
    int appliedLook_ = -1;
    ResourceFileModel* model_;
    ResourceFileView* view_;
    SaveLocationFlow* flow_;
    QStackedLayout* stack_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* tablePage_ = nullptr;
    QWidget* headerStrip_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* tableHeader_ = nullptr;
    QPushButton* deleteToggle_ = nullptr;
    QLabel* selectedCount_ = nullptr;
    QWidget* footerDelete_ = nullptr;
    QAbstractButton* footerCheck_ = nullptr;
    QList<QPointer<QWidget>> addButtons_;
};

} // namespace orvan
