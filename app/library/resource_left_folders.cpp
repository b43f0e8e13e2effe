// The folder panel's operations on folders: new, rename, move, delete and reorder, each written to
// the database and told to the screens that show the folder.
#include "resource_left.h"

#include "core/base/event_bus.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/kit_icons.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "library_paint.h"
#include "library_router.h"
#include "resource_controller.h"
#include "store/resource_database_helper.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace orvan {

namespace {

// The in-place rename field of a folder row.
class RenameField : public QWidget {
public:
    // Builds the field from the edit state stored in the folder item. The saving state is fixed
    // for the life of the widget: applyEditors replaces the whole field when a save starts or
    // fails, rather than switching this one over.
    RenameField(const ResourceBaseOptionItem& folder, ResourceLeft* panel, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("renameField"));
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(QStringLiteral("#renameField { background:#191919; }"));
        const ResourceEditState state = ResourceEditState::of(folder);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(36, 3, 8, 3);
        row->setSpacing(6);
        edit = new QLineEdit(state.editValue.value_or(folder.name), this);
        edit->setObjectName(QStringLiteral("renameInput"));
        edit->setPlaceholderText(QString::fromUtf8("请输入名称"));
        // The layout adds 3 px above and 3 px below, so 44 px of input fills a row of 50 px.
        edit->setFixedHeight(50 - 6);
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { color:white; background:#232323; border:1px solid #4A4A4A;"
                           " border-radius:4px; padding:0 6px; font-size:14px; }"));
        row->addWidget(edit, 1);
        // The callbacks hold a weak panel pointer and their own copy of the folder, because they
        // can run from the event loop after the panel or the model item has gone.
        QPointer<ResourceLeft> weak(panel);
        const ResourceBaseOptionItem item = folder;
        // Cancel and confirm icons exist only while nothing is being saved. During a save both
        // pointers stay null, so the event filter has nothing to match against a click.
        if (!state.isSaving) {
            auto* close = new QLabel(this);
            close->setObjectName(QStringLiteral("renameCancel"));
            close->setPixmap(KitIcons::pixmap(KitIcon::close, 14, QColor(0xE1, 0x2A, 0x5B)));
            close->setCursor(Qt::PointingHandCursor);
            close->installEventFilter(this);
            cancelIcon = close;
            row->addWidget(close);
            auto* check = new QLabel(this);
            check->setObjectName(QStringLiteral("renameConfirm"));
            check->setPixmap(KitIcons::pixmap(KitIcon::check, 14, Qt::white));
            check->setCursor(Qt::PointingHandCursor);
            check->installEventFilter(this);
            confirmIcon = check;
            row->addWidget(check);
        } else {
            row->addWidget(new ArcSpinner(12, 2, Qt::white, 0, this));
            edit->setReadOnly(true);
        }
        onCancel = [weak, item] {
            if (weak) weak->cancelEdit(item);
        };
        onConfirm = [weak, item](const QString& text) {
            if (weak) spawn(weak->confirmEdit(item, text), QStringLiteral("修改文件夹名称"));
        };
        // Enter stores the name just as the check icon does; the saving test keeps a second Enter
        // from starting another write.
        QObject::connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (onConfirm && !saving()) onConfirm(edit->text());
        });
        edit->installEventFilter(this);
        saving_ = state.isSaving;
        // Focus is requested on the next turn of the event loop, because at this point the field
        // has not yet been handed to the view by setIndexWidget. With edit as context, the call is
        // dropped if the input is destroyed first.
        QTimer::singleShot(0, edit, [e = edit] { e->setFocus(); });
    }
    bool saving() const { return saving_; }
    QLineEdit* edit;
    QLabel* cancelIcon = nullptr;
    QLabel* confirmIcon = nullptr;
    std::function<void()> onCancel;
    std::function<void(const QString&)> onConfirm;

protected:
    // Watches the input and both icons. Escape and loss of focus cancel the rename, and a press on
    // an icon confirms or cancels it; Escape and icon presses are consumed, everything else goes
    // on to its widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !saving_) {
            // Cancelling takes this field out of its row, so it is queued instead of running
            // inside the field's own event handler. The timer's context drops the call if the
            // field dies first.
            if (onCancel) QTimer::singleShot(0, this, onCancel);
            return true;
        }
        if (watched == edit && event->type() == QEvent::FocusOut && !saving_) {
            // A click on the check icon takes the focus first; it must still store the name.
            const QPoint cursor = mapFromGlobal(QCursor::pos());
            // The icon's geometry is in this widget's coordinates, which is why the cursor was
            // mapped into them. Without this exception the queued cancel would compete with the
            // press on the check icon.
            if (confirmIcon && confirmIcon->geometry().contains(cursor)) return false;
            if (onCancel) QTimer::singleShot(0, this, onCancel);
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress && (watched == confirmIcon || watched == cancelIcon)) {
            if (watched == confirmIcon && onConfirm) onConfirm(edit->text());
            if (watched == cancelIcon && onCancel) QTimer::singleShot(0, this, onCancel);
            return true;
        }
        return false;
    }

private:
    bool saving_ = false;
};

} // namespace

// ---- folder operations ----

std::optional<ResourceBaseOptionItem> ResourceLeft::findItem(const QString& id) const {
    // The learned list is searched first, so an id present in both would answer the learned entry.
    for (const auto* model : {learnedModel_, unlearnedModel_})
        for (const auto& f : model->items)
            if (f.id == id) return f;
    return std::nullopt;
}

// Used to block rename, move and delete while an import fills the folder. It answers false when
// there is no controller or no import folder.
bool ResourceLeft::importingInto(const QString& id) const {
    auto* c = ResourceController::find();
    return c && c->currentImportFolder() && c->currentImportFolder()->id == id;
}

// Shows the menu without blocking and returns it. The menu deletes itself on close, so a caller
// must not keep the pointer beyond that. A folder with an empty id gets no menu and a null answer.
QMenu* ResourceLeft::openFolderMenu(const ResourceBaseOptionItem& folder) {
    if (folder.id.isEmpty()) return nullptr;
    Log::debug(QStringLiteral("文件夹项右键事件: %1 (%2)").arg(folder.name, folder.id));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMaximumWidth(150);
    menu->setStyleSheet(QStringLiteral("QMenu { background:#2A2A2C; border:1px solid #3A3A3A; padding:4px; }"
                                       "QMenu::item { color:white; padding:8px 16px 8px 8px; }"
                                       "QMenu::item:selected { background:#3A3A3C; }"));
    auto icon = [](LibraryPicture::Kind kind, QColor color = QColor(0xE0, 0xE0, 0xE0)) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        LibraryPicture::paint(p, kind, QRectF(0, 0, 16, 16), color);
        return QIcon(pm);
    };
    QPointer<ResourceLeft> self(this);
    const ResourceBaseOptionItem item = folder;
    menu->addAction(icon(LibraryPicture::addCircle), QString::fromUtf8("添加资源"), this, [self, item] {
        if (self) self->onItemAddResource(item);
    });
    // An empty status differs from both constants, so a folder without one is offered both moves;
    // a learned folder is offered only the move to unlearned.
    if (folder.status != ResourceDatabaseHelper::kLearned)
        menu->addAction(icon(LibraryPicture::upDown), QString::fromUtf8("移动到已学列表"), this,
                        [self, item] {
                            if (self)
                                spawn(self->moveFolder(item, ResourceDatabaseHelper::kLearned),
                                      QStringLiteral("移动文件夹"));
                        });
    if (folder.status != ResourceDatabaseHelper::kUnlearned)
        menu->addAction(icon(LibraryPicture::upDown), QString::fromUtf8("移动到未学列表"), this,
                        [self, item] {
                            if (self)
                                spawn(self->moveFolder(item, ResourceDatabaseHelper::kUnlearned),
                                      QStringLiteral("移动文件夹"));
                        });
    menu->addAction(icon(LibraryPicture::pencil), QString::fromUtf8("修改"), this, [self, item] {
        if (self) self->onItemEditTap(item);
    });
    menu->addAction(icon(LibraryPicture::bin), QString::fromUtf8("删除"), this, [self, item] {
        if (self) self->onItemDelete(item);
    });
    auto* view = listView(folder.status.value_or(0));
    // The cursor position is the fallback; when the folder's row is found, the menu opens at the
    // row's lower left corner instead.
    QPoint at = QCursor::pos();
    if (view) {
        const auto& items = modelOf(*folder.status)->items;
        for (int i = 0; i < items.size(); ++i)
            if (items[i].id == folder.id) {
                // visualRect answers in viewport coordinates, so the viewport, not the view, has
                // to do the mapping to the screen.
                const QRect r = view->visualRect(view->model()->index(i, 0));
                at = view->viewport()->mapToGlobal(r.bottomLeft());
            }
    }
    menu->popup(at);
    return menu;
}

void ResourceLeft::onItemAddResource(const ResourceBaseOptionItem& folder) {
    Log::debug(QStringLiteral("文件夹项添加资源事件: %1 (%2)").arg(folder.name, folder.id));
    ResourceBaseOptionItem item = folder;
    // Drops the rename state, which belongs to this panel's row and has no meaning for the
    // receivers of the event.
    item.data = QVariant();
    if (listShowing_) {
        ResourceEventBus::emitFileAddResource(item);
        return;
    }
    LibraryRouter::navigateToList(item);
    // The event waits one turn of the event loop after navigation, giving the list page a chance
    // to exist and listen. Sent directly, it could reach nobody.
    QTimer::singleShot(0, this, [item] { ResourceEventBus::emitFileAddResource(item); });
}

// Writes the new status, then tells other screens, clears the search and reloads the lists. The
// database answers with the id the folder has after the move, and an empty id means the move
// failed, in which case nothing is announced.
QCoro::Task<void> ResourceLeft::moveFolder(ResourceBaseOptionItem folder, int target) {
    QPointer<ResourceLeft> self(this);
    if (importingInto(folder.id)) {
        MessageSink::instance().error(QString::fromUtf8("当前正在导入文件夹，请先完成导入再移动"));
        co_return;
    }
    const QString id =
        co_await ResourceDatabaseHelper::updateFolderStatus(folder.id, QString::number(target));
    // The panel may have been destroyed during the wait, so self must be tested before any member
    // is touched.
    if (id.isEmpty() || !self) co_return;
    const ResourceBaseOptionItem item{id, folder.name, target, std::nullopt, {}};
    ResourceEventBus::emitFolderUpdated(item);
    // The id can change with a move. If folder "a" comes back as "a", its location and file list
    // are refreshed in place; if it comes back as "b", the controller's current folder becomes "b"
    // and that folder is opened as if tapped.
    if (id == folder.id) {
        onFolderLocation(FolderLocationEvent{item});
        ResourceEventBus::emitFileListRefreshed(id, target);
    } else {
        if (auto* c = ResourceController::find()) c->setCurrentFolder(item);
        onItemTap(item);
    }
    ResourceEventBus::emitFolderUpdateStatus(item);
    MessageSink::instance().success(QString::fromUtf8("移动成功"));
    // Signals are blocked so that clearing the box does not start a search of its own; the reload
    // below already fetches the lists.
    search_->lineEdit()->blockSignals(true);
    search_->lineEdit()->clear();
    search_->lineEdit()->blockSignals(false);
    // The panel and item are parameters, not captures. A coroutine's parameters are kept in its
    // frame, while captures stay in the lambda object, which ends with moveFolder even if the
    // reload is still waiting.
    auto reload = [](QPointer<ResourceLeft> self, ResourceBaseOptionItem item) -> QCoro::Task<void> {
        if (!self) co_return;
        co_await self->initData(QString());
        // Once the lists hold the moved folder, bring it into view.
        if (self) self->scrollToItemById(*item.status, item.id);
    };
    spawn(reload(self, item), QStringLiteral("读取文件夹"));
}

void ResourceLeft::onItemEditTap(const ResourceBaseOptionItem& folder) {
    if (importingInto(folder.id)) {
        MessageSink::instance().error(QString::fromUtf8("当前正在导入文件夹，请先完成导入再编辑"));
        return;
    }
    // Opens the editor by state alone: editing on, saving off, current name as start text. The
    // widget itself comes from applyEditors.
    updateItemEditState(folder, {true, false, folder.name});
}

// The one place that changes a row's rename state. It stores the state in the model item first,
// then redraws and lets applyEditors read it back, so the order matters. If the folder is no
// longer in the list nothing happens, which covers late answers for rows that have gone.
void ResourceLeft::updateItemEditState(const ResourceBaseOptionItem& folder, const ResourceEditState& state) {
    auto* model = modelOf(folder.status.value_or(0));
    if (!model) return;
    for (int i = 0; i < model->items.size(); ++i)
        if (model->items[i].id == folder.id) {
            model->items[i].data = QVariant::fromValue(state);
            model->changed();
            applyEditors(*folder.status);
            return;
        }
}

// Brings the editor widgets of one list in line with the states in its items: removes fields from
// rows not being edited, keeps those that match and builds the rest. Running it again without a
// state change alters nothing.
void ResourceLeft::applyEditors(int status) {
    auto* model = modelOf(status);
    auto* view = listView(status);
    for (int i = 0; i < model->items.size(); ++i) {
        const QModelIndex index = model->index(i, 0);
        const ResourceEditState state = ResourceEditState::of(model->items[i]);
        // Null when the row has no widget or one of another class; both are treated as having no
        // rename field.
        auto* current = dynamic_cast<RenameField*>(view->indexWidget(index));
        if (!state.isEditing) {
            if (current) view->setIndexWidget(index, nullptr);
            continue;
        }
        // Keeping a matching field preserves the text typed so far when the pass was caused by
        // another row.
        if (current && current->saving() == state.isSaving) continue;
        // The view takes ownership and disposes of the field it replaces, so no pointer to an old
        // field may be kept.
        view->setIndexWidget(index, new RenameField(model->items[i], this, view->viewport()));
    }
}

// Clearing the edit state is enough to close the field, and nothing is written to the database.
void ResourceLeft::cancelEdit(const ResourceBaseOptionItem& folder) {
    updateItemEditState(folder, {false, false, {}});
}

// Checks the name, switches the row to saving, writes it and then either closes the editor or
// reopens it for another try. The text is taken by value because the field that supplied it is
// replaced as soon as saving starts.
QCoro::Task<void> ResourceLeft::confirmEdit(ResourceBaseOptionItem folder, QString text) {
    QPointer<ResourceLeft> self(this);
    const QString name = text.trimmed();
    const auto entry = findItem(folder.id);
    // Remembered before the row switches to saving, so a failed write can put the editor back as
    // it was.
    const ResourceEditState before = entry ? ResourceEditState::of(*entry) : ResourceEditState{};
    // Finds the input by object name rather than by pointer, since a failed save has just put a
    // new field in the row.
    auto refocus = [self, folder] {
        if (!self) return;
        auto* view = self->listView(folder.status.value_or(0));
        if (!view) return;
        for (auto* edit : view->viewport()->findChildren<QLineEdit*>(QStringLiteral("renameInput")))
            edit->setFocus();
    };
    // Tested after trimming, so a name of only spaces is refused too; the editor stays open.
    if (name.isEmpty()) {
        MessageSink::instance().error(QString::fromUtf8("文件夹名称不能为空"));
        refocus();
        co_return;
    }
    // An unchanged name closes the editor without a write. For a folder "Unit 1", typing "Unit 1 "
    // ends here because the trailing space has been trimmed.
    if (name == folder.name) {
        cancelEdit(folder);
        co_return;
    }
    updateItemEditState(folder, before.copyWith(true));
    const bool stored = co_await ResourceDatabaseHelper::updateFolderName(folder.id, name, folder.name);
    if (!self) co_return;
    if (!stored) {
        ResourceEditState back = before;
        back.isSaving = false;
        // Covers a row that was not found or not being edited when the save began: the editor
        // opens anyway with the old name, so the failure can be retried.
        if (!back.isEditing) back = {true, false, folder.name};
        updateItemEditState(folder, back);
        refocus();
        co_return;
    }
    auto* model = modelOf(folder.status.value_or(0));
    // The name is changed in the model before the editor closes, so the row shows the new name at
    // once instead of the old one until the reload finishes.
    for (auto& f : model->items)
        if (f.id == folder.id) f.name = name;
    updateItemEditState(folder, {false, false, {}});
    // Only the selected folder is announced. The copy sent carries the new name and no rename
    // state.
    if (selectedId_ && *selectedId_ == folder.id) {
        ResourceBaseOptionItem renamed = folder;
        renamed.name = name;
        renamed.data = QVariant();
        ResourceEventBus::emitFolderUpdated(renamed);
    }
    MessageSink::instance().success(QString::fromUtf8("修改成功"));
    // Started without waiting, since the row is already correct; the reload brings the lists back
    // in line with the database.
    spawn(initData(), QStringLiteral("读取文件夹"));
}

// Only asks; the deletion starts from the dialog's confirmation. The callback keeps its own copy
// of the folder, because the model may be reloaded while the dialog is open.
void ResourceLeft::onItemDelete(const ResourceBaseOptionItem& folder) {
    if (folder.id.isEmpty()) return;
    if (importingInto(folder.id)) {
        MessageSink::instance().error(QString::fromUtf8("当前正在导入文件夹，请先完成导入再删除"));
        return;
    }
    QPointer<ResourceLeft> self(this);
    ResourceBaseOptionItem item = folder;
    item.data = QVariant();
    DialogHelper::showPromptlDialog(QString::fromUtf8("您确定要删除文件夹以及文件夹下所有资源吗？"),
                                    [self, item] {
                                        if (self)
                                            spawn(self->deleteFolder(item), QStringLiteral("删除文件夹"));
                                    });
}

// Removes the folder in the database, reloads the lists, and only then sends the events, so a
// listener that reads this panel meets the reloaded lists. A failed delete returns early and
// announces nothing.
QCoro::Task<void> ResourceLeft::deleteFolder(ResourceBaseOptionItem folder) {
    QPointer<ResourceLeft> self(this);
    // Lives in the coroutine frame, so it spans both waits and is released on whichever co_return
    // is taken.
    WaitFormGuard wait(QString::fromUtf8("文件夹删除中..."));
    const bool done = co_await ResourceDatabaseHelper::deleteFolder(folder.id);
    if (!done || !self) co_return;
    co_await initData();
    // Each wait is another chance for the panel to be destroyed, so the earlier test does not
    // cover this one.
    if (!self) co_return;
    ResourceEventBus::emitFileListRefreshed();
    ResourceEventBus::emitFolderDelete(folder);
    // Deleting a folder can change both figures. They are recounted in the background, so the
    // success message does not wait for them.
    spawn(statisticsWordCountData(wordThreshold_), QStringLiteral("统计单词"));
    spawn(statisticsVideoHours(), QStringLiteral("统计视频时长"));
    Log::info(QStringLiteral("删除已学资源: %1 (%2)").arg(folder.name, folder.id));
    // When the selected folder was the one deleted, the controller forgets it before the empty
    // location goes out, so listeners do not find the deleted folder still current.
    if (selectedId_ && *selectedId_ == folder.id) {
        if (auto* c = ResourceController::find()) c->clearCurrentFolder();
        ResourceEventBus::emitFolderLocation(std::nullopt);
    }
    MessageSink::instance().success(QString::fromUtf8("删除成功"));
}

// Status 0 means the card of all resources, the learned constant its own card, and any other value
// falls to the unlearned card.
QMenu* ResourceLeft::openCardMenu(int status) {
    QWidget* card = status == 0                                  ? allCard_
                    : status == ResourceDatabaseHelper::kLearned ? learnedCard_
                                                                 : unlearnedCard_;
    QWidget* bar = card->findChild<QWidget*>(QStringLiteral("titleBar"));
    // No menu without a visible title bar, since the menu is placed by it.
    if (!bar || !bar->isVisible()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMaximumWidth(130);
    menu->setStyleSheet(QStringLiteral("QMenu { background:#2A2A2C; border:1px solid #3A3A3A; padding:4px; }"
                                       "QMenu::item { color:#E12A5B; padding:8px 16px 8px 8px; }"
                                       "QMenu::item:selected { background:#3A3A3C; }"));
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is turned into an icon.
        QPainter p(&pm);
        LibraryPicture::paint(p, LibraryPicture::bin, QRectF(0, 0, 16, 16), QColor(0xE1, 0x2A, 0x5B));
    }
    QPointer<ResourceLeft> self(this);
    menu->addAction(QIcon(pm), QString::fromUtf8("删除"), this, [self, status] {
        if (self) self->onTitleBarRightTap(status);
    });
    // Opens 5 px below the bar, at its left edge: for a bar 40 px high the point is (0, 45) in the
    // bar's coordinates.
    menu->popup(bar->mapToGlobal(QPoint(0, bar->height() + 5)));
    return menu;
}

void ResourceLeft::onTitleBarRightTap(int status) {
    const QString name = status == ResourceDatabaseHelper::kLearned     ? QString::fromUtf8("已学资源")
                         : status == ResourceDatabaseHelper::kUnlearned ? QString::fromUtf8("未学资源")
                                                                        : QString::fromUtf8("全部资源");
    // Deleting everything is refused during any import, deleting one list only when the import
    // folder belongs to it. While a learned folder is importing, status 0 and the learned list are
    // blocked but the unlearned list can still be deleted.
    if (auto* c = ResourceController::find();
        c && c->currentImportFolder() && (status == 0 || c->currentImportFolder()->status == status)) {
        MessageSink::instance().error(QString::fromUtf8("当前正在导入文件夹，请先完成导入再删除"));
        return;
    }
    QPointer<ResourceLeft> self(this);
    DialogHelper::showPromptlDialog(QString::fromUtf8("您确定要删除") + name +
                                        QString::fromUtf8("以及资源下所有文件吗？"),
                                    [self, status] {
                                        if (self)
                                            spawn(self->deleteFolders(status), QStringLiteral("删除文件夹"));
                                    });
}

// Follows the same order as deleteFolder for a whole list, or for both when status is 0. The
// answer pairs a success flag with an optional collection of ids, and a false flag stops
// everything after it.
QCoro::Task<void> ResourceLeft::deleteFolders(int status) {
    QPointer<ResourceLeft> self(this);
    WaitFormGuard wait(QString::fromUtf8("文件夹删除中..."));
    const auto answer = co_await ResourceDatabaseHelper::deleteFolders(status);
    if (!answer.first || !self) co_return;
    co_await initData();
    if (!self) co_return;
    ResourceEventBus::emitFileListRefreshed();
    ResourceEventBus::emitFoldersDelete(status);
    spawn(statisticsWordCountData(wordThreshold_), QStringLiteral("统计单词"));
    spawn(statisticsVideoHours(), QStringLiteral("统计视频时长"));
    MessageSink::instance().success(QString::fromUtf8("删除成功"));
    // The selection is cleared only if its id is among those returned, so deleting the unlearned
    // list leaves a selected learned folder open. If no ids come back, the selection stays as it
    // is.
    if (selectedId_ && answer.second && answer.second->contains(*selectedId_)) {
        if (auto* c = ResourceController::find()) c->clearCurrentFolder();
        ResourceEventBus::emitFolderLocation(std::nullopt);
    }
}

} // namespace orvan
