/*
 * Settles where an import goes, as a learn status plus a folder, and draws the dialog that asks
 * for it. SaveLocationFlow owns the choice; SaveFileLocation shows a copy of it and reports clicks
 * through callbacks, which change the flow and come back through update(). initSaveLocationData
 * has to run before showSaveLocationDialog: a preset folder saves at once, otherwise the user
 * picks a status and then, unless the import brings a folder name, a folder. working is the choice
 * the import reads, shown is the one the dialog displays, and the two tags tell which dialogs are
 * open.
 */
#include "save_file_location.h"

#include "core/base/snowflake_id_generator.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/ov_input_field.h"
#include "library_paint.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {

// The ids are numbers kept as text, because toInt() turns them into the status used in queries.
// The order counts too: initSaveLocationData takes the first for learned and the second for the
// rest.
QList<ResourceBaseOptionItem> ResourceSaveLocationData::statusOptions() {
    return {{QStringLiteral("10001"), QString::fromUtf8("已学"), {}, {}, {}},
            {QStringLiteral("10002"), QString::fromUtf8("未学"), {}, {}, {}}};
}

// A marker rather than a folder: loadStatusList puts it first in both lists, and chooseFolder
// answers its id by asking for a name.
ResourceBaseOptionItem ResourceSaveLocationData::newFolderOption() {
    return {QStringLiteral("newFolder"), QString::fromUtf8("新建文件夹"), {}, {}, {}};
}

namespace {

class ClickRow : public QWidget {
public:
    ClickRow(std::function<void()> onClick, QWidget* parent = nullptr)
        : QWidget(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground, true);
    }

protected:
    // Acts on a release inside the row, so dragging off before letting go cancels the click.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) {
            // Copied because the action may delete this row, and the stored function with it,
            // while that function is still running.
            auto action = onClick_;
            action();
        }
    }

private:
    std::function<void()> onClick_;
};

} // namespace

SaveFileLocation::SaveFileLocation(QList<ResourceBaseOptionItem> locations,
                                   QList<ResourceBaseOptionItem> folders,
                                   std::optional<ResourceSaveLocationData> data, Select onLocation,
                                   Select onFileName, QStringList names, bool showFileName, QWidget* parent)
    : QWidget(parent), locations_(std::move(locations)), folders_(std::move(folders)),
      currentData_(data.value_or(ResourceSaveLocationData{})), onLocation_(std::move(onLocation)),
      onFileName_(std::move(onFileName)), names_(std::move(names)), showFileName_(showFileName) {
    setObjectName(QStringLiteral("saveFileLocation"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // The card of the entries being imported.
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("saveLocationCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#saveLocationCard { background:#262626; border-radius:8px; }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new LibraryPicture(LibraryPicture::mediaCard, QSize(36, 36), card));
    auto* name = libraryLabel({}, QStringLiteral("#FFFFFF"), 14, 700, card);
    name->setObjectName(QStringLiteral("entryName"));
    const QString first = names_.isEmpty() ? QString() : names_.first();
    name->setText(QFontMetrics(name->font()).elidedText(first, Qt::ElideRight, 230));
    name->setToolTip(first);
    row->addWidget(name, 1);
    auto* count = libraryLabel(QStringLiteral("(%1个资源)").arg(names_.size()), QStringLiteral("#9A9A9A"), 13,
                               400, card);
    count->setObjectName(QStringLiteral("entryCount"));
    row->addWidget(count);
    col->addWidget(card);
    auto* sections = new QWidget(this);
    sections_ = new QVBoxLayout(sections);
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(10);
    col->addWidget(sections);
    col->addStretch(1);
    // Room for both headers and one open list, so the dialog keeps its size while they open.
    setMinimumHeight(56 + 12 + 44 + 10 + 44 + 120 + 4);
    rebuild();
}

// Replaces the body's own copy outright, so a choice the flow did not take over is dropped here.
void SaveFileLocation::update(QList<ResourceBaseOptionItem> folders,
                              std::optional<ResourceSaveLocationData> data, bool showFileName) {
    folders_ = std::move(folders);
    currentData_ = data.value_or(ResourceSaveLocationData{});
    showFileName_ = showFileName;
    rebuild();
}

// Opening one section closes the other; the minimum height set in the constructor counts on a
// single open list.
void SaveFileLocation::toggleLocation() {
    locationOpen_ = !locationOpen_;
    fileNameOpen_ = false;
    rebuild();
}

void SaveFileLocation::toggleFileName() {
    fileNameOpen_ = !fileNameOpen_;
    locationOpen_ = false;
    rebuild();
}

void SaveFileLocation::selectLocation(const ResourceBaseOptionItem& item) {
    QPointer<SaveFileLocation> self(this);
    // The callback runs first and may end in update() or in the deletion of this widget, hence the
    // check through self.
    if (onLocation_) onLocation_(item);
    if (!self) return;
    currentData_ = currentData_.copyWith(item);
    locationOpen_ = false;
    rebuild();
}

void SaveFileLocation::selectFileName(const ResourceBaseOptionItem& item) {
    QPointer<SaveFileLocation> self(this);
    if (onFileName_) onFileName_(item);
    if (!self) return;
    // For the new-folder marker this shows the marker as chosen until the next update() brings
    // back the flow's own choice.
    currentData_ = currentData_.copyWith(std::nullopt, item);
    fileNameOpen_ = false;
    rebuild();
}

void SaveFileLocation::rebuild() {
    while (QLayoutItem* item = sections_->takeAt(0)) {
        // deleteLater, since a rebuild can start from a click on a row inside this very section.
        // Deleting the layout item below does not delete its widget.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    sections_->addWidget(buildSection(QString::fromUtf8("选择保存的位置"), locations_,
                                      currentData_.locationItem, locationOpen_, true));
    // The folder section waits for a status, and stays hidden while the flow has handChoice off
    // because the import itself supplied the folder name.
    if (currentData_.locationItem && showFileName_)
        sections_->addWidget(buildSection(QString::fromUtf8("选择保存的文件名称"), folders_,
                                          currentData_.fileNameItem, fileNameOpen_, false));
}

QWidget* SaveFileLocation::buildSection(const QString& title, const QList<ResourceBaseOptionItem>& options,
                                        const std::optional<ResourceBaseOptionItem>& chosen, bool open,
                                        bool isLocation) {
    auto* box = new QWidget;
    box->setObjectName(isLocation ? QStringLiteral("locationSection") : QStringLiteral("fileNameSection"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(
        QStringLiteral("#%1 { background:#232323; border:1px solid #3A3A3A; border-radius:8px; }")
            .arg(box->objectName()));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QPointer<SaveFileLocation> self(this);
    auto* header = new ClickRow([self, isLocation] {
        if (!self) return;
        if (isLocation)
            self->toggleLocation();
        else
            self->toggleFileName();
    });
    header->setObjectName(QStringLiteral("sectionHeader"));
    header->setFixedHeight(44);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 12, 0);
    row->addWidget(libraryLabel(title, QStringLiteral("#FFFFFF"), 14, 600));
    row->addStretch(1);
    auto* value = libraryLabel(chosen ? chosen->name : QString::fromUtf8("请选择"),
                               chosen ? QStringLiteral("#0082F9") : QStringLiteral("#9A9A9A"), 13);
    value->setObjectName(QStringLiteral("sectionValue"));
    row->addWidget(value);
    auto* arrow = new LibraryPicture(LibraryPicture::chevronDown, QSize(14, 14));
    arrow->setRotation(open ? 180 : 0);
    row->addWidget(arrow);
    col->addWidget(header);
    if (open) {
        auto* list = new QWidget;
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(6, 0, 6, 6);
        lines->setSpacing(0);
        for (const ResourceBaseOptionItem& option : options) {
            const bool isChosen = chosen && *chosen == option;
            // option is captured by value, as update() can replace the list it comes from while
            // the row still exists.
            auto* line = new ClickRow([self, option, isLocation] {
                if (!self) return;
                if (isLocation)
                    self->selectLocation(option);
                else
                    self->selectFileName(option);
            });
            line->setObjectName(QStringLiteral("option_") + option.id);
            line->setFixedHeight(34);
            auto* l = new QHBoxLayout(line);
            l->setContentsMargins(10, 0, 10, 0);
            l->addWidget(libraryLabel(option.name,
                                      isChosen ? QStringLiteral("#0082F9") : QStringLiteral("#FFFFFF"), 13));
            lines->addWidget(line);
        }
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("optionList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; } QScrollArea > QWidget "
                                             "> QWidget { background:transparent; }"));
        scroll->setWidget(list);
        // Rows are 34 high and the bottom margin is 6: 3 options give 108, while 4 would need 142
        // and scroll within 120.
        scroll->setFixedHeight(std::min(120, int(options.size()) * 34 + 6));
        col->addWidget(scroll);
    }
    return box;
}

// ---- the target choice of one list ----

void SaveLocationFlow::reset() {
    // With shown empty, the next showSaveLocationDialog opens the dialog. The loaded options and
    // both flags stay as they are.
    shown.reset();
    working = {};
}

void SaveLocationFlow::initSaveLocationData(const std::optional<ResourceBaseOptionItem>& currentFolder) {
    if (!currentFolder || currentFolder->id.isEmpty()) {
        reset();
    } else {
        const auto options = ResourceSaveLocationData::statusOptions();
        // Any status other than kLearned is taken as unlearned.
        const ResourceBaseOptionItem status =
            currentFolder->status == ResourceDatabaseHelper::kLearned ? options[0] : options[1];
        working = {status, *currentFolder};
        // With a status in shown, showSaveLocationDialog saves without asking.
        shown = working;
    }
    spawn(loadStatusList(), QStringLiteral("读取保存位置"));
}

QCoro::Task<void> SaveLocationFlow::loadStatusList() {
    QPointer<SaveLocationFlow> self(this);
    // Calls may overlap and the newest wins: if a second call raises the counter to 2 while the
    // first, holding 1, still waits, the first finds 1 != 2 and drops its lists.
    const int generation = ++loadGeneration_;
    QList<ResourceBaseOptionItem> learned = co_await ResourceDatabaseHelper::getLearnedFolders();
    if (!self) co_return;
    QList<ResourceBaseOptionItem> unlearned = co_await ResourceDatabaseHelper::getUnlearnedFolders();
    if (!self || generation != loadGeneration_) co_return;
    learned.prepend(ResourceSaveLocationData::newFolderOption());
    unlearned.prepend(ResourceSaveLocationData::newFolderOption());
    learnedOptions = learned;
    unlearnedOptions = unlearned;
    // A status may have been picked before the lists arrived; shownOptions is a copy, so it has to
    // be taken again.
    if (shown && shown->locationItem) shownOptions = optionsFor(shown->locationItem->id);
    if (body_) rebuildBody();
}

bool SaveLocationFlow::saveEnabled() const {
    // With handChoice set, a status alone enables the button and saveSelectedFiles reports a
    // missing folder; with it unset, the folder is required here.
    return shown && shown->locationItem && (shown->fileNameItem || handChoice);
}

void SaveLocationFlow::rebuildBody() {
    if (body_) body_->update(shownOptions, shown, handChoice);
    // The rule of "保存", applied after every rebuild of the body.
    if (dialogTag_ && !newFolderTag_)
        DialogHelper::withTag(dialogTag_, [enabled = saveEnabled()](DialogConfirmStateController* c) {
            c->setConfirmEnabled(enabled);
        });
}

void SaveLocationFlow::showSaveLocationDialog(QStringList names, std::optional<QString> defaultFolderName,
                                              Save save) {
    if (shown && shown->locationItem) {
        save();
        return;
    }
    defaultFolderName_ = defaultFolderName;
    QPointer<SaveLocationFlow> self(this);
    auto* body = new SaveFileLocation(
        ResourceSaveLocationData::statusOptions(), shownOptions, shown,
        [self](const ResourceBaseOptionItem& option) {
            if (self) spawn(self->chooseLocation(option), QStringLiteral("选择保存位置"));
        },
        [self](const ResourceBaseOptionItem& option) {
            if (self) self->chooseFolder(option);
        },
        names, handChoice);
    body_ = body;
    ConfirmDialogOptions options;
    options.confirmText = QString::fromUtf8("保存");
    options.isConfirmEnabled = false;
    options.enterConfirms = true;
    // Cancelling leaves working and shown alone but turns handChoice back on, so the folder
    // section is offered again next time.
    options.onCancel = [self] {
        if (!self) return;
        self->dialogTag_.reset();
        self->mayCreate = false;
        self->handChoice = true;
    };
    dialogTag_ = DialogHelper::showConfirmDialog(
        QString::fromUtf8("选择保存位置"), body, [save] { save(); }, 418, options);
    // Needs dialogTag_ from the call above, because the button is reached through the tag.
    rebuildBody();
}

void SaveLocationFlow::closeDialog() {
    // The name dialog goes first, then the one it was opened from. Cleared tags make a repeated
    // call do nothing.
    if (newFolderTag_) DialogHelper::dismissConfirmDialog(newFolderTag_);
    newFolderTag_.reset();
    if (dialogTag_) DialogHelper::dismissConfirmDialog(dialogTag_);
    dialogTag_.reset();
}

QCoro::Task<void> SaveLocationFlow::chooseLocation(ResourceBaseOptionItem option) {
    QPointer<SaveLocationFlow> self(this);
    // Drops the folder as well, since the one chosen before may belong to the other status.
    working = ResourceSaveLocationData::copyFullWith(option);
    shown = working;
    shownOptions = optionsFor(option.id);
    rebuildBody();
    // Without a folder name from the import, the user picks the target by hand. The second rebuild
    // is needed for the changed handChoice to show.
    if (!defaultFolderName_) {
        handChoice = true;
        rebuildBody();
        co_return;
    }
    const int status = option.id.toInt();
    const QString name = *defaultFolderName_;
    const QList<ResourceFile> found = co_await ResourceDatabaseHelper::queryFolderNameExists(name, status);
    if (!self) co_return;
    // A later status choice wins over this one.
    if (!working.locationItem || working.locationItem->id != option.id) co_return;
    // A folder of that name under the chosen status is reused by its id. Importing "math" into
    // 10002 takes the id of the first "math" found there, or a newly generated one if there is
    // none.
    const QString id =
        !found.isEmpty() && found.first().id ? *found.first().id : SnowflakeIdGenerator::generateIdString();
    const ResourceBaseOptionItem item{id, name, status, std::nullopt, {}};
    // Goes into the displayed copy only, so choosing another status, which refills shownOptions,
    // leaves it out.
    shownOptions.append(item);
    working = working.copyWith(std::nullopt, item);
    shown = working;
    handChoice = false;
    mayCreate = true;
    rebuildBody();
}

void SaveLocationFlow::chooseFolder(const ResourceBaseOptionItem& option) {
    if (option.id != ResourceSaveLocationData::newFolderOption().id) {
        working = working.copyWith(std::nullopt, option);
        mayCreate = false;
        shown = working;
        rebuildBody();
        return;
    }
    // rebuildBody skips this button while newFolderTag_ is set, so it stays disabled until the
    // name is confirmed or cancelled.
    DialogHelper::withTag(dialogTag_, [](DialogConfirmStateController* c) { c->setConfirmEnabled(false); });
    QPointer<SaveLocationFlow> self(this);
    typedFolderName.clear();
    auto* input = new OvInputField(
        QString::fromUtf8("请输入文件夹名称"),
        [self](const QString& text) {
            if (self) self->setTypedFolderName(text);
        },
        [self](const QString&) {
            if (self && !self->typedFolderName.trimmed().isEmpty()) self->confirmNewFolder();
        });
    input->setObjectName(QStringLiteral("newFolderInput"));
    ConfirmDialogOptions options;
    options.confirmText = QString::fromUtf8("新建");
    options.isConfirmEnabled = false;
    options.onCancel = [self] {
        if (!self) return;
        // Cleared first: cancelNewFolder ends in rebuildBody, which would leave "保存" disabled if
        // the tag were still set.
        self->newFolderTag_.reset();
        self->cancelNewFolder();
    };
    newFolderTag_ = DialogHelper::showConfirmDialog(
        QString::fromUtf8("新建文件夹"), input,
        [self] {
            if (self) self->confirmNewFolder();
        },
        418, options);
    // Focus waits for the next turn of the event loop, after the dialog call has returned. With
    // input as the context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, input, [input] { input->lineEdit()->setFocus(); });
}

void SaveLocationFlow::setTypedFolderName(const QString& text) {
    typedFolderName = text;
    DialogHelper::withTag(newFolderTag_,
                          [enabled = !text.trimmed().isEmpty()](DialogConfirmStateController* c) {
                              c->setConfirmEnabled(enabled);
                          });
}

void SaveLocationFlow::confirmNewFolder() {
    // Reached from the button and from the field's own callback, so the name is tested again here;
    // the status is needed for the new item below.
    if (typedFolderName.trimmed().isEmpty() || !working.locationItem) return;
    const int status = working.locationItem->id.toInt();
    // The name is kept as typed, blanks included.
    const ResourceBaseOptionItem item{
        SnowflakeIdGenerator::generateIdString(), typedFolderName, status, std::nullopt, {}};
    shownOptions.append(item);
    working = working.copyWith(std::nullopt, item);
    shown = working;
    mayCreate = true;
    // The member is cleared before the dismissal and before rebuildBody, which can then enable
    // "保存" again with the new folder chosen.
    const auto tag = newFolderTag_;
    newFolderTag_.reset();
    if (tag) DialogHelper::dismissConfirmDialog(tag);
    rebuildBody();
}

void SaveLocationFlow::cancelNewFolder() {
    typedFolderName.clear();
    // Picking the marker left shown untouched, so handing it to the body brings back the earlier
    // folder, or none, and sets the button to match.
    rebuildBody();
}

} // namespace orvan
