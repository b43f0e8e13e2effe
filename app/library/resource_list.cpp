/*
 * Builds and drives the table of one folder's videos: a spinner page while a new folder loads, and
 * otherwise either the rows or an empty page with an add button. The rows and their ticks live in
 * the model; clicks, menus and bus events change that model or the flags beside it, then call
 * rebuild(), which derives the visible state from them. Loads, deletes and status changes are
 * coroutines, so each keeps a QPointer to the list and tests it after a wait before touching
 * members. Overlapping loads are told apart by a generation number, and the last one started wins.
 */
#include "resource_list.h"

#include "core/base/file_picker.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/kit_icons.h"
#include "core/session/prefs_manager.h"
#include "library_paint.h"
#include "library_router.h"
#include "resource_controller.h"
#include "store/resource_database_helper.h"
#include "store/security_bookmarks.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace orvan {

namespace {
// Has to match the height in ResourceFileDelegate::sizeHint, since the status menu works out its
// cell with this value while the rows are laid out with that one.
constexpr int kRowHeight = 60;

// A 20 px picture that works as a check box: checked it paints checkboxActive, unchecked the
// picture it was built with. Being checkable, it flips itself on a click before clicked() is
// emitted, so the owner has to set the state it really wants afterwards, as rebuild() does.
class PictureButton : public QAbstractButton {
public:
    PictureButton(LibraryPicture::Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setCheckable(true);
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        LibraryPicture::paint(p, isChecked() ? LibraryPicture::checkboxActive : kind_, QRectF(rect()),
                              Qt::white);
    }

private:
    LibraryPicture::Kind kind_;
};

// Looks the controller up afresh on each call. The result can be null, and the callers test it
// before use.
ResourceController* controller() {
    return ResourceController::find();
}

// The header row, painted with the same column geometry as the rows.
class FileTableHeader : public QWidget {
public:
    FileTableHeader(ResourceFileView* view, QWidget* parent) : QWidget(parent), view_(view) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x23, 0x23, 0x23));
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(QColor(0x9A, 0x9A, 0x9A));
        // The width comes from the view's viewport, not from this widget: a visible scroll bar can
        // make the viewport narrower, and the headings would then drift away from the cells below
        // them.
        const int width = view_->viewport()->width();
        for (const auto& [column, r] : FileColumns::layout(width, height(), view_->deleteMode)) {
            QString text;
            switch (column) {
            case FileColumn::check:
                break;
            case FileColumn::index:
                text = QString::fromUtf8("序号");
                break;
            case FileColumn::cover:
                text = QString::fromUtf8("视频");
                break;
            case FileColumn::name:
                text = QString::fromUtf8("文件名称");
                break;
            case FileColumn::duration:
                text = QString::fromUtf8("时长");
                break;
            case FileColumn::subtitle:
                text = QString::fromUtf8("字幕");
                break;
            case FileColumn::status:
                text = QString::fromUtf8("学习状态");
                break;
            case FileColumn::sort:
                text = QString::fromUtf8("排序");
                break;
            case FileColumn::action:
                text = QString::fromUtf8("操作");
                break;
            }
            // The name heading is left-aligned with an 8 px indent; the others are centred in
            // their columns. The check column has an empty text, so nothing is drawn for it.
            p.drawText(column == FileColumn::name ? r.adjusted(8, 0, 0, 0) : r,
                       (column == FileColumn::name ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
                       text);
        }
    }

private:
    ResourceFileView* view_;
};

} // namespace

// ---- the screen ----

ResourceList::ResourceList(std::optional<ResourceBaseOptionItem> folder, QWidget* parent)
    : QWidget(parent), model_(new ResourceFileModel(this)), view_(nullptr),
      flow_(new SaveLocationFlow(this)) {
    // The style sheet below selects by this object name, so the two must change together.
    // WA_StyledBackground is needed because a plain QWidget subclass does not paint a style sheet
    // background by itself.
    setObjectName(QStringLiteral("resourceList"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#resourceList { background:#191919; border-radius:10px; }"));
    // Created before the layouts because the table header built further down takes this pointer
    // and reads its width and delete mode at every paint. The view gets its parent later, from the
    // table page's layout.
    view_ = new ResourceFileView;
    view_->setModel(model_);
    view_->setObjectName(QStringLiteral("resourceFileView"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* stackHost = new QWidget(this);
    stack_ = new QStackedLayout(stackHost);
    outer->addWidget(stackHost);

    loadingPage_ = new QWidget;
    {
        auto* col = new QVBoxLayout(loadingPage_);
        col->addStretch();
        auto* spinner = new ArcSpinner(36, 3, kLibraryBlue, 3, loadingPage_);
        col->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* text = libraryLabel(QString::fromUtf8("正在加载资源..."), QStringLiteral("#9A9A9A"), 14);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        col->addStretch();
    }
    // The order of the pages matters: rebuild() switches by number, 0 for this spinner page and 1
    // for the main page added at the end.
    stack_->addWidget(loadingPage_);

    auto* main = new QWidget;
    auto* mainCol = new QVBoxLayout(main);
    mainCol->setContentsMargins(16, 12, 16, 12);
    mainCol->setSpacing(8);
    headerStrip_ = new QWidget(main);
    {
        auto* row = new QHBoxLayout(headerStrip_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(buildAddButton(headerStrip_));
        row->addStretch();
        deleteToggle_ = new QPushButton(QString::fromUtf8("删除"), headerStrip_);
        deleteToggle_->setObjectName(QStringLiteral("deleteToggle"));
        deleteToggle_->setCursor(Qt::PointingHandCursor);
        deleteToggle_->setStyleSheet(
            QStringLiteral("QPushButton { color:#E12A5B; background:#2A2A2C; border:none;"
                           " border-radius:6px; padding:7px 14px; font-size:13px; }"));
        connect(deleteToggle_, &QPushButton::clicked, this, [this] { toggleSelect(); });
        row->addWidget(deleteToggle_);
    }
    mainCol->addWidget(headerStrip_);

    auto* tableArea = new QWidget(main);
    // rebuild() draws the drag border through the selector "#dropArea", so this name has to stay
    // the same in both places.
    tableArea->setObjectName(QStringLiteral("dropArea"));
    tableArea->setAttribute(Qt::WA_StyledBackground, true);
    // rebuild() reaches this layout through emptyPage_'s parent and casts it without a check, so
    // the table area must keep a QStackedLayout as its own layout.
    auto* areaStack = new QStackedLayout(tableArea);
    emptyPage_ = new QWidget;
    {
        auto* col = new QVBoxLayout(emptyPage_);
        col->addStretch();
        col->addWidget(new LibraryPicture(LibraryPicture::emptyFolder, QSize(140, 110), emptyPage_), 0,
                       Qt::AlignHCenter);
        auto* text = libraryLabel(QString::fromUtf8("点击“添加资源”按钮或拖动上传视频文件"),
                                  QStringLiteral("#9A9A9A"), 14);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        col->addSpacing(8);
        col->addWidget(buildAddButton(emptyPage_), 0, Qt::AlignHCenter);
        col->addStretch();
    }
    areaStack->addWidget(emptyPage_);
    tablePage_ = new QWidget;
    {
        auto* col = new QVBoxLayout(tablePage_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        tableHeader_ = new FileTableHeader(view_, tablePage_);
        tableHeader_->setObjectName(QStringLiteral("tableHeader"));
        tableHeader_->setFixedHeight(50);
        col->addWidget(tableHeader_);
        col->addWidget(view_, 1);
    }
    areaStack->addWidget(tablePage_);
    mainCol->addWidget(tableArea, 1);

    footer_ = new QWidget(main);
    footer_->setObjectName(QStringLiteral("deleteFooter"));
    footer_->setAttribute(Qt::WA_StyledBackground, true);
    footer_->setStyleSheet(QStringLiteral("#deleteFooter { background:#232323; border-radius:8px; }"));
    {
        auto* row = new QHBoxLayout(footer_);
        row->setContentsMargins(14, 8, 14, 8);
        footerCheck_ = new PictureButton(LibraryPicture::checkbox, footer_);
        footerCheck_->setObjectName(QStringLiteral("selectAll"));
        connect(footerCheck_, &QAbstractButton::clicked, this, [this] { toggleSelectedAll(); });
        row->addWidget(footerCheck_);
        row->addWidget(libraryLabel(QString::fromUtf8("全选"), QStringLiteral("#FFFFFF"), 13));
        row->addSpacing(16);
        selectedCount_ = libraryLabel({}, QStringLiteral("#9A9A9A"), 13);
        selectedCount_->setObjectName(QStringLiteral("selectedCount"));
        row->addWidget(selectedCount_);
        row->addStretch();
        auto* del = new QPushButton(QString::fromUtf8("删除"), footer_);
        del->setObjectName(QStringLiteral("deleteSelected"));
        del->setCursor(Qt::PointingHandCursor);
        del->setStyleSheet(
            QStringLiteral("QPushButton { color:white; background:#E12A5B; border:none; border-radius:6px;"
                           " padding:7px 16px; }"));
        connect(del, &QPushButton::clicked, this, [this] { deleteSelectedAsk(); });
        footerDelete_ = del;
        row->addWidget(del);
    }
    mainCol->addWidget(footer_);
    stack_->addWidget(main);

    // Status and action cells act on their own row whether or not delete mode is on. A click in
    // another column goes to listTap(), which ticks the row in delete mode and otherwise does
    // nothing.
    connect(view_, &ResourceFileView::rowClicked, this, [this](int row, FileColumn column, QPoint global) {
        if (column == FileColumn::status)
            openStatusMenu(row, global);
        else if (column == FileColumn::action)
            deleteFileAsk(row);
        else
            listTap(row);
    });
    connect(view_, &ResourceFileView::rowDoubleClicked, this,
            [this](int row) { spawn(listDoubleTap(row), QStringLiteral("打开播放页")); });
    connect(view_, &ResourceFileView::reorderRequested, this,
            [this](int from, int to) { handleReorder(from, to); });
    // From the keyboard a row is ticked in delete mode and opened otherwise (a double click).
    PageKeys::addList(view_, [this](int row) {
        if (deleteMode_)
            listTap(row);
        else
            spawn(listDoubleTap(row), QStringLiteral("打开播放页"));
    });
    // The cast gives both entries one type; a braced list of a QPushButton* and a QWidget* could
    // not be deduced.
    for (QWidget* button : {static_cast<QWidget*>(deleteToggle_), footerDelete_})
        PageKeys::addButton(button);
    PageKeys::addButton(footerCheck_, {}, 4);
    connect(&ResourceImportJobs::instance(), &ResourceImportJobs::busyChanged, this, [this] { rebuild(); });

    // Start: subscriptions, the folder (the controller's wins), its files, then the first frame.
    setupResourceEventListeners();
    // currentFolder_ may end up as the controller's folder while the load below still reads the
    // one passed in. That settles itself: checkPendingEvents() then starts a load of the
    // controller's folder, and the older load is dropped by its generation number.
    currentFolder_ = folder;
    if (auto* c = controller(); c && c->currentFolder()) currentFolder_ = c->currentFolder();
    if (folder) spawn(loadResourceData(folder->id, folder->status), QStringLiteral("读取资源文件"));
    QPointer<ResourceList> self(this);
    // A zero timer fires once control is back in the event loop, so the bus events sent by
    // checkPendingEvents() go out after construction is complete.
    QTimer::singleShot(0, this, [self] {
        if (self) self->checkPendingEvents();
    });
    rebuild();
}

// Unsubscribes while the members still exist, so that no bus event can arrive at a partly
// destroyed list.
ResourceList::~ResourceList() {
    clearResourceEventListeners();
}

// Called twice, for the header strip and for the empty page. Each button is kept in addButtons_ so
// that rebuild() can restyle both; as the strip is hidden when there are no files, only one of
// them shows at a time.
QWidget* ResourceList::buildAddButton(QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8("添加资源"), parent);
    button->setObjectName(QStringLiteral("addResource"));
    button->setToolTip(QString::fromUtf8("添加学习资源文件"));
    button->setCursor(Qt::PointingHandCursor);
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon; a pixmap
        // should not be copied while it is still being painted on.
        QPainter p(&icon);
        LibraryPicture::paint(p, LibraryPicture::add, QRectF(0, 0, 16, 16), Qt::white);
    }
    button->setIcon(QIcon(icon));
    connect(button, &QPushButton::clicked, this,
            [this] { spawn(addResourceFiles(), QStringLiteral("添加资源")); });
    PageKeys::addButton(button);
    addButtons_.append(button);
    return button;
}

void ResourceList::checkPendingEvents() {
    ResourceEventBus::emitFileNavigateToDetail(1);
    try {
        auto* c = controller();
        // Without a folder there is nothing to start here. If the constructor has already begun a
        // load, loading_ is true and that load reports for itself when it ends, so the list is not
        // reported as shown too early.
        if (!c || !c->currentFolder()) {
            // Nothing more to load: what the list shows now is what it settles on.
            if (!loading_) reportShown();
            return;
        }
        // A copy, because the events sent below run other listeners, which may change or clear the
        // controller's folder before the last lines use it.
        const ResourceBaseOptionItem folder = *c->currentFolder();
        Log::debug(QStringLiteral("🟢 ResourceList: 检测到待处理的文件夹事件: %1(%2:%3)")
                       .arg(folder.name, folder.id, QString::number(folder.status.value_or(0))));
        ResourceEventBus::emitFolderRefreshed();
        ResourceEventBus::emitFileStatisticsWordRefreshed();
        ResourceEventBus::emitFileStatisticsVideoDurationRefreshed();
        // The constructor took currentFolder_ from the controller, so this list's own
        // onFolderLocation() normally finds the same folder and skips it. That is why the load is
        // started explicitly on the next line.
        ResourceEventBus::emitFolderLocation(folder);
        spawn(loadResourceData(folder.id, folder.status), QStringLiteral("读取资源文件"));
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("检查待处理事件时出错: ") + QString::fromUtf8(e.what()));
    }
}

// Brings the widgets in line with the flags and the model. It changes no list state except
// appliedLook_, so it can be called after any change, and code that alters a flag must call it for
// the change to show.
void ResourceList::rebuild() {
    // The spinner shows only for a folder that is not on screen yet. Reading the same folder again
    // keeps its rows visible until the new ones arrive.
    stack_->setCurrentIndex(loading_ && !reloadingShown_ ? 0 : 1);
    const bool hasFiles = !model_->files().isEmpty();
    headerStrip_->setVisible(hasFiles);
    static_cast<QStackedLayout*>(emptyPage_->parentWidget()->layout())
        ->setCurrentWidget(hasFiles ? tablePage_ : emptyPage_);
    deleteToggle_->setText(deleteMode_ ? QString::fromUtf8("取消删除") : QString::fromUtf8("删除"));
    footer_->setVisible(deleteMode_);
    const int selected = int(selectedFiles().size());
    selectedCount_->setText(QString::fromUtf8("已选%1个").arg(selected));
    footerDelete_->setVisible(selected > 0);
    // setChecked() does not emit clicked(), so this cannot call toggleSelectedAll() again. It also
    // corrects the flip the button made by itself when it was clicked.
    footerCheck_->setChecked(allSelected_);
    // The header and the rows take their column layout from this copy of the flag, so it is set
    // before the repaints requested at the end.
    view_->deleteMode = deleteMode_;
    // Style sheets are set only when their look changes: re-polishing on every rebuild is costly.
    const int look = (pickerBusy_ ? 1 : 0) | (dragOver_ ? 2 : 0);
    if (look != appliedLook_) {
        appliedLook_ = look;
        for (const auto& b : addButtons_)
            if (b)
                b->setStyleSheet(
                    QStringLiteral("QPushButton { color:white; background:rgba(0,130,249,%1); border:none;"
                                   " border-radius:6px; padding:7px 14px; font-size:13px; }")
                        .arg(pickerBusy_ ? 0.6 : 1.0));
        emptyPage_->parentWidget()->setStyleSheet(
            dragOver_ ? QStringLiteral("#dropArea { border:2px solid #858FA1; border-radius:8px; }")
                      : QStringLiteral("#dropArea { border:2px solid transparent; border-radius:8px; }"));
    }
    tableHeader_->update();
    view_->viewport()->update();
}

QList<ResourceFile> ResourceList::selectedFiles() const {
    QList<ResourceFile> out;
    for (const auto& f : model_->files())
        if (f.selected) out << f;
    return out;
}

// The arguments are taken by value because the coroutine goes on after its caller has returned. A
// failed read is logged and handled as an empty folder, so the spinner still ends.
QCoro::Task<void> ResourceList::loadResourceData(std::optional<QString> folderId, std::optional<int> status) {
    QPointer<ResourceList> self(this);
    // Each load takes the next number. If load 1 is still reading when load 2 starts, load 1 later
    // finds the counter at 2 and leaves without touching the rows or loading_, which by then
    // belong to load 2.
    const int generation = ++loadGeneration_;
    // Without an id or a status the list is emptied at once. The number taken above already makes
    // an earlier load, still reading, drop its result, so it cannot fill the list again.
    if (!folderId || !status) {
        model_->setFiles({});
        shownFolder_.clear();
        loading_ = false;
        reloadingShown_ = false;
        rebuild();
        reportShown();
        co_return;
    }
    // The key joins both parts because the same id under another status counts as another folder:
    // id "12" with status 1 gives "12:1". If it equals shownFolder_, this is a reload and the rows
    // stay visible.
    const QString folderKey = *folderId + QLatin1Char(':') + QString::number(*status);
    loading_ = true;
    reloadingShown_ = folderKey == shownFolder_;
    rebuild();
    QList<ResourceFile> files;
    try {
        files = co_await ResourceDatabaseHelper::getFilesByDirectoryId(*folderId, *status);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("读取资源文件失败: ") + QString::fromUtf8(e.what()));
    }
    // This test must come before the next one, which reads a member: the list may have been
    // destroyed during the wait.
    if (!self) co_return;
    // An older load that ends after a newer one is dropped.
    if (generation != loadGeneration_) co_return;
    model_->setFiles(files);
    shownFolder_ = folderKey;
    loading_ = false;
    reloadingShown_ = false;
    rebuild();
    reportShown();
}

void ResourceList::reportShown() {
    Log::debug(QStringLiteral("资源列表已显示: %1 个文件").arg(model_->files().size()));
}

// Leaves delete mode as well as unticking the rows; callers that want to stay in delete mode
// cannot use it.
void ResourceList::clearSelectedFiles() {
    for (auto& f : model_->files())
        f.selected = false;
    deleteMode_ = false;
    allSelected_ = false;
    model_->changed();
    rebuild();
}

// Derives the "select all" state from the rows. The empty case is excluded explicitly because
// std::all_of is true for an empty range and would show the box ticked with no files.
void ResourceList::calculateIsAllSelected(bool forceClear) {
    if (forceClear) {
        allSelected_ = false;
    } else {
        const auto& files = model_->files();
        allSelected_ = !files.isEmpty() && std::all_of(files.begin(), files.end(),
                                                       [](const ResourceFile& f) { return f.selected; });
    }
    rebuild();
}

// Leaving delete mode drops the ticks, so they do not come back the next time it is entered.
void ResourceList::toggleSelect() {
    deleteMode_ = !deleteMode_;
    if (!deleteMode_)
        clearSelectedFiles();
    else
        rebuild();
}

void ResourceList::listTap(int row) {
    if (!deleteMode_ || row < 0 || row >= model_->files().size()) return;
    model_->files()[row].selected = !model_->files()[row].selected;
    model_->changed();
    calculateIsAllSelected();
}

// The new state is applied to every row, whatever its own tick. With 2 of 5 rows ticked
// allSelected_ is false, so the first click ticks all 5 and the next one clears them.
void ResourceList::toggleSelectedAll() {
    allSelected_ = !allSelected_;
    for (auto& f : model_->files())
        f.selected = allSelected_;
    model_->changed();
    rebuild();
}

// newIndex is a gap between rows, counted before the move, so it may equal the number of files
// (after the last row). The new order shows at once and is stored afterwards; if storing fails, it
// is only logged and the rows stay as moved.
void ResourceList::handleReorder(int oldIndex, int newIndex) {
    auto& files = model_->files();
    if (oldIndex < 0 || oldIndex >= files.size() || newIndex < 0 || newIndex > files.size()) return;
    // Taking the row out shifts the gaps behind it down by one. Moving row 1 to gap 4 inserts at
    // 3, after the row that was at 3; moving row 3 to gap 1 needs no correction.
    if (oldIndex < newIndex) newIndex -= 1;
    QList<ResourceFile> list = files;
    const ResourceFile moved = list.takeAt(oldIndex);
    list.insert(newIndex, moved);
    model_->setFiles(list);
    rebuild();
    // The rows are passed as a parameter, not captured: a coroutine keeps its parameters in its
    // own frame, while captures stay in the lambda object, which is gone once this method returns.
    auto store = [](QList<ResourceFile> rows) -> QCoro::Task<void> {
        try {
            co_await ResourceDatabaseHelper::updateFileSortOrder(rows);
        } catch (const std::exception& e) {
            Log::warn(QStringLiteral("保存排序失败: ") + QString::fromUtf8(e.what()));
        }
    };
    spawn(store(list), QStringLiteral("保存文件排序"));
}

void ResourceList::openStatusMenu(int row, QPoint globalPos) {
    if (row < 0 || row >= model_->files().size()) return;
    const QString current = model_->files()[row].statusText();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFixedWidth(78);
    menu->setStyleSheet(QStringLiteral("QMenu { background:#2A2A2C; border:1px solid #3A3A3A; }"
                                       "QMenu::item { height:40px; padding:0 16px; color:white; }"
                                       "QMenu::item:disabled { color:#0082F9; }"
                                       "QMenu::item:selected { background:#3A3A3C; }"));
    QPointer<ResourceList> self(this);
    // The id is kept instead of the row number, which may point at another file by the time an
    // entry is chosen.
    const QString fileId = model_->files()[row].id.value_or(QString());
    for (const auto& [text, status] :
         {std::pair{QString::fromUtf8("已学"), ResourceDatabaseHelper::kLearned},
          std::pair{QString::fromUtf8("未学"), ResourceDatabaseHelper::kUnlearned}}) {
        QAction* a = menu->addAction(text);
        // The current status cannot be chosen again, and the disabled style above shows it in blue
        // as the present value.
        a->setEnabled(text != current);
        // A plain copy for the lambda below, since structured bindings cannot be captured before
        // C++20.
        const int target = status;
        connect(a, &QAction::triggered, this, [self, fileId, target] {
            if (!self) return;
            // The row is found again by id: the list may have been reloaded meanwhile.
            const auto& files = self->model_->files();
            for (int i = 0; i < files.size(); ++i)
                if (files[i].id.value_or(QString()) == fileId) {
                    spawn(self->updateRowStatus(i, target), QStringLiteral("更新学习状态"));
                    return;
                }
        });
    }
    const QRect cell =
        FileColumns::rectOf(FileColumn::status, view_->viewport()->width(), kRowHeight, deleteMode_);
    const QRect rowRect = view_->visualRect(model_->index(row));
    // Placed from the cell, not from the click: 39 is half the menu's width of 78, which centres
    // it on the status column, and 43 px below the row's top puts it near the lower edge of the 60
    // px row.
    menu->popup(view_->viewport()->mapToGlobal(QPoint(cell.center().x() - 39, rowRect.top() + 43)));
    Q_UNUSED(globalPos);
}

QCoro::Task<void> ResourceList::updateRowStatus(int row, int status) {
    QPointer<ResourceList> self(this);
    if (row < 0 || row >= model_->files().size()) co_return;
    // A copy, because the model's rows can be replaced during the wait, and the folder id and
    // former status are still needed for the reload.
    const ResourceFile file = model_->files()[row];
    const auto answer = co_await ResourceDatabaseHelper::updateFileStatus(file.id.value_or(QString()),
                                                                          QString::number(status));
    if (!answer) {
        MessageSink::instance().error(QString::fromUtf8("更新失败"));
        co_return;
    }
    ResourceEventBus::emitFolderRefreshed();
    // If the change moved the folder, it is announced under its new status and onFolderLocation()
    // switches the list to it. Otherwise the folder is read again under the status the file had
    // before the change, as that is where it still is.
    if (answer->isFolderMoved) {
        ResourceEventBus::emitFolderLocation(
            ResourceBaseOptionItem{answer->directoryId, answer->directoryName, status, std::nullopt, {}});
    } else if (self) {
        std::optional<int> formerStatus;
        if (file.status) formerStatus = int(*file.status);
        co_await loadResourceData(file.directoryId, formerStatus);
    }
    MessageSink::instance().success(QString::fromUtf8("更新成功"));
}

void ResourceList::afterDelete() {
    ResourceEventBus::emitFolderRefreshed();
    ResourceEventBus::emitFileStatisticsWordRefreshed();
    ResourceEventBus::emitFileStatisticsVideoDurationRefreshed();
    MessageSink::instance().success(QString::fromUtf8("删除成功"));
}

// Deletes first, then reloads the current folder, and only then tells the other listeners and
// leaves delete mode. With no current folder the reload gets no id and empties the list.
QCoro::Task<void> ResourceList::deleteFiles(QStringList ids) {
    QPointer<ResourceList> self(this);
    // A local of the coroutine, so it lasts through the waits below, the reload included, until
    // the coroutine ends.
    WaitFormGuard wait(QString::fromUtf8("文件删除中，请稍等..."));
    // Decided before the first wait, since delete mode can be switched while the files are being
    // deleted. One ticked file in delete mode does not count as single.
    const bool single = ids.size() == 1 && !deleteMode_;
    if (ids.size() == 1)
        co_await ResourceDatabaseHelper::deleteFile(ids.first());
    else
        co_await ResourceDatabaseHelper::deleteFiles(ids);
    if (!self) co_return;
    std::optional<QString> folderId;
    std::optional<int> folderStatus;
    if (currentFolder_) {
        folderId = currentFolder_->id;
        folderStatus = currentFolder_->status;
    }
    co_await loadResourceData(folderId, folderStatus);
    if (!self) co_return;
    afterDelete();
    clearSelectedFiles();
    calculateIsAllSelected(single);
}

void ResourceList::deleteFileAsk(int row) {
    if (row < 0 || row >= model_->files().size()) return;
    // The id is read before the dialog opens; the rows may have changed by the time the user
    // confirms.
    const QString id = model_->files()[row].id.value_or(QString());
    QPointer<ResourceList> self(this);
    DialogHelper::showPromptlDialog(QString::fromUtf8("删除文件后将无法再查看   是否确定删除？"), [self, id] {
        if (self) spawn(self->deleteFiles({id}), QStringLiteral("删除文件"));
    });
}

void ResourceList::deleteSelectedAsk() {
    const QList<ResourceFile> selected = selectedFiles();
    if (selected.isEmpty()) {
        MessageSink::instance().error(QString::fromUtf8("请先选择要删除的文件"));
        return;
    }
    // The ids are fixed here, so the confirmed delete covers exactly the files counted in the
    // question, even if ticks change meanwhile.
    QStringList ids;
    for (const auto& f : selected)
        ids << f.id.value_or(QString());
    QPointer<ResourceList> self(this);
    DialogHelper::showPromptlDialog(
        QString::fromUtf8("删除文件后将无法再查看   是否确定删除选中的%1个文件吗？").arg(selected.size()),
        [self, ids] {
            if (self) spawn(self->deleteFiles(ids), QStringLiteral("删除文件"));
        });
}

QCoro::Task<void> ResourceList::listDoubleTap(int row) {
    QPointer<ResourceList> self(this);
    if (row < 0 || row >= model_->files().size()) co_return;
    const ResourceFile file = model_->files()[row];
    // Only a file known to be missing is refused. If fileExists has no value, the file is opened
    // like an existing one.
    if (file.fileExists && !*file.fileExists) {
        MessageSink::instance().error(QString::fromUtf8("资源文件不存在"));
        co_return;
    }
    const auto result = co_await LibraryRouter::navigateToDetail(file.id.value_or(QString()));
    // The list is read again only when the detail page hands back a true "refresh"; an absent
    // result or key leaves the rows as they are.
    if (!self || !result || !result->value(QStringLiteral("refresh")).toBool()) co_return;
    Log::debug(QStringLiteral("从详情返回列表，触发资源文件列表数据刷新"));
    ResourceEventBus::emitFileNavigateToDetail(1);
    auto* c = controller();
    // The controller's folder comes first, then the list's own, where a missing status is taken as
    // kLearned. With neither, the empty arguments clear the list.
    if (c && c->currentFolder())
        co_await loadResourceData(c->currentFolder()->id, c->currentFolder()->status);
    else if (currentFolder_)
        co_await loadResourceData(currentFolder_->id,
                                  currentFolder_->status.value_or(ResourceDatabaseHelper::kLearned));
    else
        co_await loadResourceData(std::nullopt, std::nullopt);
}

// ---- events ----

void ResourceList::onFolderUpdated(const FolderOperationEvent& e) {
    currentFolder_ = e.folder;
    rebuild();
}

void ResourceList::onFolderLocation(const FolderLocationEvent& e) {
    Log::debug(QStringLiteral("🔵 ResourceList onFolderLocation 被调用: ") +
               (e.folder ? e.folder->toString() : QStringLiteral("null")));
    Log::debug(QStringLiteral("🟡 当前选中文件夹: ") +
               (currentFolder_ ? currentFolder_->toString() : QStringLiteral("null")));
    // Both id and status must match to skip, so a folder that moved to another status is still
    // loaded under its new one.
    if (e.folder && currentFolder_ && e.folder->id == currentFolder_->id &&
        e.folder->status == currentFolder_->status) {
        Log::debug(QStringLiteral("🟣 文件夹事件与当前选中文件夹相同，跳过处理"));
        return;
    }
    currentFolder_ = e.folder;
    Log::debug(QStringLiteral("资源列表监听定位文件夹事件: ") +
               (e.folder ? e.folder->toString() : QStringLiteral("null")));
    if (e.folder) {
        spawn(loadResourceData(e.folder->id, e.folder->status), QStringLiteral("读取资源文件"));
    } else {
        flow_->reset();
        // Makes a load still under way drop its result; otherwise it would fill the list just
        // emptied here.
        ++loadGeneration_;
        model_->setFiles({});
        shownFolder_.clear();
        loading_ = false;
        reloadingShown_ = false;
        rebuild();
    }
}

// Clears the folder in the controller too, because listDoubleTap() and a newly built list would
// otherwise go back to the deleted one.
void ResourceList::folderGone() {
    currentFolder_.reset();
    if (auto* c = controller()) c->clearCurrentFolder();
    clearSelectedFiles();
}

void ResourceList::onFolderDelete(const FolderOperationEvent& e) {
    if (currentFolder_ && currentFolder_->id == e.folder.id) folderGone();
    // Runs after folderGone(), so the save location starts from no folder if the deleted one was
    // current, and from the unchanged current folder if it was another.
    flow_->initSaveLocationData(currentFolder_);
}

// Handles the removal of a whole status group: the current folder is gone if its status is the
// deleted one, whatever its id.
void ResourceList::onFoldersDelete(const FileStatusDeleteEvent& e) {
    if (currentFolder_ && currentFolder_->status == e.status) folderGone();
    flow_->initSaveLocationData(currentFolder_);
}

// Loads the folder named by the event and leaves currentFolder_ as it is. An event without an id
// or status empties the list.
void ResourceList::onFileListRefreshed(const FileListRefreshedEvent& e) {
    spawn(loadResourceData(e.folderId, e.status), QStringLiteral("读取资源文件"));
}

void ResourceList::onFileAddResource(const FolderOperationEvent&) {
    // The folder menu opened this list for its folder (or it already showed one): the import
    // settles its target from the folder the list shows, as the button does.
    spawn(addResourceFiles(), QStringLiteral("添加资源"));
}

} // namespace orvan
