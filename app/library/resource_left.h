/*
 * Declares the folder column of the library and the model, view and row state behind it. Folders
 * sit in two FolderListModel objects, learned and unlearned, each shown by its own FolderListView.
 * The view reports taps and drags as signals, and ResourceLeft holds the operations that write to
 * the database, change the model items and tell other screens through ResourceEventBus. A rename
 * in progress lives in the row item itself as a ResourceEditState, so the editor widget can be
 * rebuilt from the model. Operations that wait for the database are coroutines.
 */
#pragma once
// The library's left column: the search box, the cards of all, learned and unlearned resources
// with their folder lists, the folder operations, and the statistics card.
#include "library_paint.h"
#include "resource_events.h"
#include "store/resource_base_option_item.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace orvan {

class OvInputField;
class LibraryPicture;

// The rename state of one folder row, kept in the row item's data slot.
struct ResourceEditState {
    bool isEditing = false;
    // While this is set the row shows a read-only field with a spinner in place of the two icons.
    // applyEditors compares it with the field on screen to decide whether to build a new one.
    bool isSaving = false;
    // The text a new rename field starts with; when it is nullopt the field starts with the
    // folder's current name.
    std::optional<QString> editValue;
    // Replaces only the saving flag, so the editing flag and the start text carry over when a save
    // begins.
    ResourceEditState copyWith(bool saving) const { return {isEditing, saving, editValue}; }
    QVariantMap toMap() const;
    QString toString() const;
    static ResourceEditState of(const ResourceBaseOptionItem& item);
};

class FolderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // The list is flat: a valid parent is itself a row and has no children, so it must answer 0.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(items.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    void setItems(QList<ResourceBaseOptionItem> list);
    // Has to be called after items is edited in place, since writing to the public list notifies
    // no view by itself.
    void changed();
    QList<ResourceBaseOptionItem> items;
    QString selectedId;
};

class FolderListView : public QListView {
    Q_OBJECT
public:
    enum class Part { handle, content, bin };
    explicit FolderListView(QWidget* parent = nullptr);
    static Part partAt(int x, int width);
    // Both ends of a drag are read straight from reorder_, so the view keeps no second copy that
    // could drift from it.
    int dragRow() const { return reorder_.from(); }
    int dropRow() const { return reorder_.to(); }

Q_SIGNALS:
    void tapped(int row);
    void deleteTapped(int row);
    void secondaryTapped(int row);
    void reorderRequested(int from, int to);

protected:
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int pressRow_ = -1;
    bool swallowRelease_ = false;
    RowReorder reorder_;
};

class ResourceLeft : public QWidget, public ResourceEventListenerMixin {
    Q_OBJECT
public:
    explicit ResourceLeft(QWidget* parent = nullptr);
    ~ResourceLeft() override;

    // State as the panel shows it (tests read it).
    const QList<ResourceBaseOptionItem>& learned() const { return learnedModel_->items; }
    // A reference into the live model: renames and edit states change it under the caller, so copy
    // it to keep a snapshot.
    const QList<ResourceBaseOptionItem>& unlearned() const { return unlearnedModel_->items; }
    int learnedCount() const { return learnedCount_; }
    int unlearnedCount() const { return unlearnedCount_; }
    bool learnedOpen() const { return learnedOpen_; }
    bool unlearnedOpen() const { return unlearnedOpen_; }
    std::optional<QString> selectedId() const { return selectedId_; }
    bool playerShowing() const { return playerShowing_; }
    bool listShowing() const { return listShowing_; }
    int wordThreshold() const { return wordThreshold_; }
    qint64 wordCount() const { return wordCount_; }
    qint64 videoHours() const { return videoHours_; }
    QString totalText() const;
    QString totalTooltip() const;
    OvInputField* searchField() const { return search_; }
    QLineEdit* thresholdInput() const { return threshold_; }
    FolderListView* listView(int status) const;
    QWidget* blocker() const { return blocker_; }

    // Operations (cards, menus, rows and tests).
    QCoro::Task<void> initData(std::optional<QString> name = std::nullopt);
    void onItemTap(const ResourceBaseOptionItem& folder);
    void handleReorder(int status, int oldIndex, int newIndex);
    void toggleCard(int status);
    void searchChanged(const QString& text);
    void searchSubmitted(const QString& text);
    void openNewFolderDialog(int status);
    QCoro::Task<void> createFolder(int status, QString tag);
    void onItemAddResource(const ResourceBaseOptionItem& folder);
    // Coroutines here take the folder by value because a reference to a model item or a menu's
    // copy could be gone by the time the database answers.
    QCoro::Task<void> moveFolder(ResourceBaseOptionItem folder, int target);
    void onItemEditTap(const ResourceBaseOptionItem& folder);
    void cancelEdit(const ResourceBaseOptionItem& folder);
    QCoro::Task<void> confirmEdit(ResourceBaseOptionItem folder, QString text);
    void onItemDelete(const ResourceBaseOptionItem& folder);
    QCoro::Task<void> deleteFolder(ResourceBaseOptionItem folder);
    void onTitleBarRightTap(int status);
    QCoro::Task<void> deleteFolders(int status);
    QCoro::Task<void> statisticsWordCountData(int wordCount);
    QCoro::Task<void> statisticsVideoHours();
    void thresholdChanged(const QString& text);
    // The folder menu of a row; answers the menu (tests trigger its actions).
    class QMenu* openFolderMenu(const ResourceBaseOptionItem& folder);
    // Answers null when the card has no visible title bar, so test the result before using it.
    QMenu* openCardMenu(int status);
    void onFolderLocation(const FolderLocationEvent& e) override;

protected:
    void onFolderRefreshed(const FolderRefreshedEvent& e) override;
    void onFileNavigate(const FileNavigateEvent& e) override;
    void onFileStatisticsWordRefreshed(const FileEmptyEvent& e) override;
    void onFileStatisticsVideoDurationRefreshed(const FileEmptyEvent& e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildCard(int status);
    QWidget* buildFrequencyCard();
    void rebuild();
    void updateItemEditState(const ResourceBaseOptionItem& folder, const ResourceEditState& state);
    void applyEditors(int status);
    void scrollToItemById(int status, const QString& id);
    FolderListModel* modelOf(int status) const;
    // Returns a copy; changing it does not touch the model.
    std::optional<ResourceBaseOptionItem> findItem(const QString& id) const;
    bool importingInto(const QString& id) const;

    // Neither model pointer has a default, unlike the views below, so the constructor must set
    // both before learned() or unlearned() is called.
    FolderListModel* learnedModel_;
    FolderListModel* unlearnedModel_;
    FolderListView* learnedView_ = nullptr;
    FolderListView* unlearnedView_ = nullptr;
    int learnedCount_ = 0;
    int unlearnedCount_ = 0;
    bool learnedOpen_ = false;
    bool unlearnedOpen_ = false;
    // Holds nullopt when no folder is selected. Rename and delete compare it with the folder's id
    // to decide whether screens showing that folder need telling.
    std::optional<QString> selectedId_;
    bool playerShowing_ = false;
    // Decides in onItemAddResource whether the add event goes out at once or only after navigating
    // to the list.
    bool listShowing_ = false;
    QString newFolderName_;
    // Passed to statisticsWordCountData again after a delete, so the recount uses the threshold in
    // force.
    int wordThreshold_ = 3;
    qint64 wordCount_ = 0;
    qint64 videoHours_ = 0;
    int loadGeneration_ = 0;
    int wordGeneration_ = 0;
    int hoursGeneration_ = 0;
    OvInputField* search_ = nullptr;
    QLineEdit* threshold_ = nullptr;
    QWidget* cardsArea_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QWidget* blocker_ = nullptr;
    // openCardMenu looks inside these cards for a child named titleBar, so that object name must
    // stay in step with the code that builds them.
    QWidget* allCard_ = nullptr;
    QWidget* learnedCard_ = nullptr;
    QWidget* unlearnedCard_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QLabel* learnedTitle_ = nullptr;
    QLabel* unlearnedTitle_ = nullptr;
    LibraryPicture* learnedArrow_ = nullptr;
    LibraryPicture* unlearnedArrow_ = nullptr;
    QLabel* wordLabel_ = nullptr;
    QLabel* hoursLabel_ = nullptr;
};

} // namespace orvan
