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
const QColor kBlue(0x00, 0x82, 0xF9);
const QColor kRed(0xE1, 0x2A, 0x5B);
const QColor kHover(0x24, 0x24, 0x25);
constexpr int kRowHeight = 60;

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
            p.drawText(column == FileColumn::name ? r.adjusted(8, 0, 0, 0) : r,
                       (column == FileColumn::name ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
                       text);
        }
    }

private:
    ResourceFileView* view_;
};

// Every supported file below a folder, links followed; loops are cut by canonical path, the
// depth and the number of files are bounded. Runs on a worker.
struct FolderWalk {
    QList<ResourceFileInfo> entries;
    bool cut = false;
};
FolderWalk walkFolder(const QString& root) {
    constexpr int kMaxDepth = 32;
    constexpr int kMaxFiles = 10000;
    FolderWalk out;
    QSet<QString> seen;
    std::function<void(const QString&, int)> walk = [&](const QString& dir, int depth) {
        if (out.cut) return;
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical)) return;
        seen.insert(canonical);
        if (depth > kMaxDepth) {
            out.cut = true;
            return;
        }
        QDir d(dir);
        const QFileInfoList items =
            d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo& info : items) {
            if (info.isDir()) {
                walk(info.filePath(), depth + 1);
                if (out.cut) return;
            } else if (info.isFile() && import_rules::isAccepted(info.fileName())) {
                if (out.entries.size() >= kMaxFiles) {
                    out.cut = true;
                    return;
                }
                out.entries.append(ResourceFileInfo::fromPath(info.filePath()));
            }
        }
    };
    walk(root, 0);
    return out;
}

} // namespace

// ---- columns ----

QString FileColumns::durationText(const ResourceFile& file) {
    return file.unreadable() ? QStringLiteral("无法读取") : file.durationText();
}

QString FileColumns::subtitleText(const ResourceFile& file) {
    if (!file.hasSubtitle || (file.unreadable() && !*file.hasSubtitle)) return QStringLiteral("未知");
    return *file.hasSubtitle ? QStringLiteral("正常") : QStringLiteral("异常");
}

QList<std::pair<FileColumn, QRect>> FileColumns::layout(int width, int height, bool deleteMode) {
    QList<std::pair<FileColumn, int>> fixed;
    if (deleteMode) fixed.append({FileColumn::check, 60});
    fixed.append({FileColumn::index, 60});
    fixed.append({FileColumn::cover, 120});
    fixed.append({FileColumn::name, -1});
    fixed.append({FileColumn::duration, 100});
    fixed.append({FileColumn::subtitle, 80});
    fixed.append({FileColumn::status, 120});
    fixed.append({FileColumn::sort, 80});
    fixed.append({FileColumn::action, 80});
    int used = 0;
    for (const auto& c : fixed)
        used += std::max(0, c.second);
    const int nameWidth = std::max(80, width - used);
    QList<std::pair<FileColumn, QRect>> out;
    int x = 0;
    for (const auto& c : fixed) {
        const int w = c.second < 0 ? nameWidth : c.second;
        out.append({c.first, QRect(x, 0, w, height)});
        x += w;
    }
    return out;
}

std::optional<FileColumn> FileColumns::at(int x, int width, bool deleteMode) {
    for (const auto& c : layout(width, 1, deleteMode))
        if (x >= c.second.left() && x <= c.second.right()) return c.first;
    return std::nullopt;
}

QRect FileColumns::rectOf(FileColumn column, int width, int height, bool deleteMode) {
    for (const auto& c : layout(width, height, deleteMode))
        if (c.first == column) return c.second;
    return {};
}

// ---- model ----

QVariant ResourceFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= files_.size()) return {};
    const ResourceFile& f = files_[index.row()];
    if (role == Qt::DisplayRole) return f.name.value_or(QString::fromUtf8("未知"));
    return {};
}

void ResourceFileModel::setFiles(QList<ResourceFile> files) {
    beginResetModel();
    files_ = std::move(files);
    endResetModel();
}

QPixmap ResourceFileModel::cover(const QString& path, const QSize& size) const {
    const QString key = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height());
    const auto it = covers_.constFind(key);
    if (it != covers_.constEnd()) return *it;
    if (loading_.contains(key)) return {};
    loading_.insert(key);
    auto* watcher = new QFutureWatcher<QImage>(const_cast<ResourceFileModel*>(this));
    QPointer<ResourceFileModel> self(const_cast<ResourceFileModel*>(this));
    connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [self, watcher, key] {
        watcher->deleteLater();
        if (!self) return;
        self->loading_.remove(key);
        const QImage image = watcher->result();
        self->covers_.insert(key, QPixmap::fromImage(image));
        self->changed();
    });
    watcher->setFuture(QtConcurrent::run([path, size] {
        QImageReader reader(path);
        QImage image = reader.read();
        if (image.isNull()) return QImage();
        // Cropped to fill the cell.
        return image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
            .copy(QRect(QPoint(0, 0), size));
    }));
    return {};
}

// ---- rows ----

ResourceFileDelegate::ResourceFileDelegate(ResourceFileView* view) : QStyledItemDelegate(view), view_(view) {}

void ResourceFileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    auto* model = static_cast<const ResourceFileModel*>(index.model());
    const ResourceFile& f = model->files().at(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const qreal hover = view_->hoverLevel(index.row());
    if (hover > 0) {
        QColor c = kHover;
        c.setAlphaF(0.5 * hover);
        p->fillRect(row, c);
    }
    p->setPen(QColor(0x2C, 0x2C, 0x2E));
    p->drawLine(row.bottomLeft(), row.bottomRight());
    QFont font = option.font;
    font.setPixelSize(14);
    p->setFont(font);
    for (const auto& [column, local] : FileColumns::layout(row.width(), row.height(), view_->deleteMode)) {
        const QRect r = local.translated(row.topLeft());
        p->setPen(QColor(0xE0, 0xE0, 0xE0));
        switch (column) {
        case FileColumn::check:
            LibraryPicture::paint(*p, f.selected ? LibraryPicture::checkboxActive : LibraryPicture::checkbox,
                                  QRectF(QPointF(r.center()) - QPointF(10, 10), QSizeF(20, 20)), Qt::white);
            break;
        case FileColumn::index:
            p->drawText(r, Qt::AlignCenter, QString::number(index.row() + 1));
            break;
        case FileColumn::cover: {
            const QRect cell(r.center().x() - 40, r.center().y() - 23, 81, 45);
            const QString path = f.fileCover.value_or(QString());
            if (path.isEmpty()) {
                p->setPen(QColor(0x85, 0x8F, 0xA1));
                QFont small = font;
                small.setPixelSize(11);
                p->setFont(small);
                p->drawText(cell, Qt::AlignCenter, QString::fromUtf8("暂无封面图"));
                p->setFont(font);
            } else {
                const QPixmap pm = model->cover(path, cell.size());
                QPainterPath clip;
                clip.addRoundedRect(cell, 4, 4);
                p->setClipPath(clip);
                if (pm.isNull())
                    p->fillRect(cell, QColor(0x2A, 0x2A, 0x2C));
                else
                    p->drawPixmap(cell, pm);
                p->setClipping(false);
            }
            break;
        }
        case FileColumn::name: {
            const bool missing = f.fileExists && !*f.fileExists;
            p->setPen(missing ? kRed : QColor(0xFF, 0xFF, 0xFF));
            const QString text = p->fontMetrics().elidedText(f.name.value_or(QString::fromUtf8("未知")),
                                                             Qt::ElideRight, r.width() - 16);
            p->drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            break;
        }
        case FileColumn::duration:
            if (f.unreadable()) p->setPen(kRed);
            p->drawText(r, Qt::AlignCenter, FileColumns::durationText(f));
            break;
        case FileColumn::subtitle: {
            const QString text = FileColumns::subtitleText(f);
            if (text == QString::fromUtf8("异常")) p->setPen(kRed);
            p->drawText(r, Qt::AlignCenter, text);
            break;
        }
        case FileColumn::status: {
            const QString text = f.statusText();
            const QColor c = text == QString::fromUtf8("已学") ? kBlue : kRed;
            const QRect pill(r.center().x() - 34, r.center().y() - 13, 68, 26);
            p->setPen(Qt::NoPen);
            p->setBrush(c);
            p->drawRoundedRect(pill, 13, 13);
            p->setPen(Qt::white);
            QFont small = font;
            small.setPixelSize(12);
            p->setFont(small);
            p->drawText(pill.adjusted(8, 0, -14, 0), Qt::AlignCenter, text);
            p->setFont(font);
            LibraryPicture::paint(*p, LibraryPicture::chevronDown,
                                  QRectF(pill.right() - 18, pill.center().y() - 5, 10, 10), Qt::white);
            break;
        }
        case FileColumn::sort:
            LibraryPicture::paint(*p, LibraryPicture::dragHandle,
                                  QRectF(QPointF(r.center()) - QPointF(11, 11), QSizeF(22, 22)),
                                  QColor(0xBD, 0xBD, 0xBD));
            break;
        case FileColumn::action:
            LibraryPicture::paint(*p, LibraryPicture::bin,
                                  QRectF(QPointF(r.center()) - QPointF(10, 10), QSizeF(20, 20)),
                                  QColor(0xBD, 0xBD, 0xBD));
            break;
        }
    }
    p->restore();
}

ResourceFileView::ResourceFileView(QWidget* parent) : QListView(parent) {
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new ResourceFileDelegate(this));
    setStyleSheet(QStringLiteral(
        "QListView { background:transparent; border:none; }"
        "QScrollBar:vertical { background:transparent; width:8px; }"
        "QScrollBar::handle:vertical { background:#4A4A4A; border-radius:4px; min-height:30px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height:0; }"));
    viewport()->installEventFilter(this);
}

void ResourceFileView::animateHover(int row, qreal to) {
    if (auto old = animations_.value(row)) old->stop();
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(100);
    anim->setStartValue(hover_.value(row, 0.0));
    anim->setEndValue(to);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, row](const QVariant& v) {
        hover_[row] = v.toReal();
        if (row < model()->rowCount()) viewport()->update(visualRect(model()->index(row, 0)));
    });
    connect(anim, &QVariantAnimation::finished, this, [this, row, to] {
        if (to == 0) hover_.remove(row);
    });
    animations_[row] = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ResourceFileView::setHovered(int row) {
    if (row == hoveredRow_) return;
    if (hoveredRow_ >= 0) animateHover(hoveredRow_, 0);
    hoveredRow_ = row;
    if (row >= 0) animateHover(row, 1);
}

void ResourceFileView::leaveEvent(QEvent* e) {
    setHovered(-1);
    QListView::leaveEvent(e);
}

void ResourceFileView::mousePressEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    pressRow_ = index.isValid() ? index.row() : -1;
    if (index.isValid() && e->button() == Qt::LeftButton &&
        FileColumns::at(int(e->position().x()), viewport()->width(), deleteMode) == FileColumn::sort) {
        reorder_.begin(index.row());
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    e->accept();
}

void ResourceFileView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const QModelIndex index = indexAt(pos);
    setHovered(index.isValid() ? index.row() : -1);
    if (reorder_.active()) {
        reorder_.move(this, pos);
        return;
    }
    const auto column = FileColumns::at(pos.x(), viewport()->width(), deleteMode);
    viewport()->setCursor(column == FileColumn::sort ? Qt::SizeAllCursor
                          : index.isValid() && (column == FileColumn::status ||
                                                column == FileColumn::action || column == FileColumn::check)
                              ? Qt::PointingHandCursor
                              : Qt::ArrowCursor);
}

void ResourceFileView::mouseReleaseEvent(QMouseEvent* e) {
    if (doubleClickRow_ >= 0) {
        const int row = std::exchange(doubleClickRow_, -1);
        pressRow_ = -1;
        // Once this release has been delivered in full.
        QPointer<ResourceFileView> self(this);
        QTimer::singleShot(0, this, [self, row] {
            if (self) Q_EMIT self->rowDoubleClicked(row);
        });
        return;
    }
    const QPoint pos = e->position().toPoint();
    if (reorder_.active()) {
        const auto move = reorder_.finish();
        viewport()->unsetCursor();
        viewport()->update();
        if (move) Q_EMIT reorderRequested(move->first, move->second);
        return;
    }
    const QModelIndex index = indexAt(pos);
    if (e->button() == Qt::LeftButton && index.isValid() && index.row() == pressRow_) {
        const auto column = FileColumns::at(pos.x(), viewport()->width(), deleteMode);
        if (column) Q_EMIT rowClicked(index.row(), *column, e->globalPosition().toPoint());
    }
    pressRow_ = -1;
}

void ResourceFileView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    const auto column = FileColumns::at(int(e->position().x()), viewport()->width(), deleteMode);
    if (index.isValid() && e->button() == Qt::LeftButton && column != FileColumn::sort &&
        column != FileColumn::action && column != FileColumn::status && column != FileColumn::check)
        doubleClickRow_ = index.row();
    pressRow_ = -1;
}

void ResourceFileView::paintEvent(QPaintEvent* e) {
    QListView::paintEvent(e);
    if (!reorder_.active()) return;
    QPainter p(viewport());
    reorder_.paint(this, p);
}

// ---- the screen ----

ResourceList::ResourceList(std::optional<ResourceBaseOptionItem> folder, QWidget* parent)
    : QWidget(parent), model_(new ResourceFileModel(this)), view_(nullptr),
      flow_(new SaveLocationFlow(this)) {
    setObjectName(QStringLiteral("resourceList"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#resourceList { background:#191919; border-radius:10px; }"));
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
        auto* spinner = new ArcSpinner(36, 3, kBlue, 3, loadingPage_);
        col->addWidget(spinner, 0, Qt::AlignHCenter);
        auto* text = libraryLabel(QString::fromUtf8("正在加载资源..."), QStringLiteral("#9A9A9A"), 14);
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        col->addStretch();
    }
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
    tableArea->setObjectName(QStringLiteral("dropArea"));
    tableArea->setAttribute(Qt::WA_StyledBackground, true);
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
    for (QWidget* button : {static_cast<QWidget*>(deleteToggle_), footerDelete_})
        PageKeys::addButton(button);
    PageKeys::addButton(footerCheck_, {}, 4);
    connect(&ResourceImportJobs::instance(), &ResourceImportJobs::busyChanged, this, [this] { rebuild(); });

    // Start: subscriptions, the folder (the controller's wins), its files, then the first frame.
    setupResourceEventListeners();
    currentFolder_ = folder;
    if (auto* c = controller(); c && c->currentFolder()) currentFolder_ = c->currentFolder();
    if (folder) spawn(loadResourceData(folder->id, folder->status), QStringLiteral("读取资源文件"));
    QPointer<ResourceList> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->checkPendingEvents();
    });
    rebuild();
}

ResourceList::~ResourceList() {
    clearResourceEventListeners();
}

QWidget* ResourceList::buildAddButton(QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8("添加资源"), parent);
    button->setObjectName(QStringLiteral("addResource"));
    button->setToolTip(QString::fromUtf8("添加学习资源文件"));
    button->setCursor(Qt::PointingHandCursor);
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    {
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
        if (!c || !c->currentFolder()) {
            // Nothing more to load: what the list shows now is what it settles on.
            if (!loading_) reportShown();
            return;
        }
        const ResourceBaseOptionItem folder = *c->currentFolder();
        Log::debug(QStringLiteral("🟢 ResourceList: 检测到待处理的文件夹事件: %1(%2:%3)")
                       .arg(folder.name, folder.id, QString::number(folder.status.value_or(0))));
        ResourceEventBus::emitFolderRefreshed();
        ResourceEventBus::emitFileStatisticsWordRefreshed();
        ResourceEventBus::emitFileStatisticsVideoDurationRefreshed();
        ResourceEventBus::emitFolderLocation(folder);
        spawn(loadResourceData(folder.id, folder.status), QStringLiteral("读取资源文件"));
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("检查待处理事件时出错: ") + QString::fromUtf8(e.what()));
    }
}

void ResourceList::rebuild() {
    stack_->setCurrentIndex(loading_ ? 0 : 1);
    const bool hasFiles = !model_->files().isEmpty();
    headerStrip_->setVisible(hasFiles);
    static_cast<QStackedLayout*>(emptyPage_->parentWidget()->layout())
        ->setCurrentWidget(hasFiles ? tablePage_ : emptyPage_);
    deleteToggle_->setText(deleteMode_ ? QString::fromUtf8("取消删除") : QString::fromUtf8("删除"));
    footer_->setVisible(deleteMode_);
    const int selected = int(selectedFiles().size());
    selectedCount_->setText(QString::fromUtf8("已选%1个").arg(selected));
    footerDelete_->setVisible(selected > 0);
    footerCheck_->setChecked(allSelected_);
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

QCoro::Task<void> ResourceList::loadResourceData(std::optional<QString> folderId, std::optional<int> status) {
    QPointer<ResourceList> self(this);
    const int generation = ++loadGeneration_;
    if (!folderId || !status) {
        model_->setFiles({});
        loading_ = false;
        rebuild();
        reportShown();
        co_return;
    }
    loading_ = true;
    rebuild();
    QList<ResourceFile> files;
    try {
        files = co_await ResourceDatabaseHelper::getFilesByDirectoryId(*folderId, *status);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("读取资源文件失败: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // An older load that ends after a newer one is dropped.
    if (generation != loadGeneration_) co_return;
    model_->setFiles(files);
    loading_ = false;
    rebuild();
    reportShown();
}

void ResourceList::reportShown() {
    Log::debug(QStringLiteral("资源列表已显示: %1 个文件").arg(model_->files().size()));
}

void ResourceList::clearSelectedFiles() {
    for (auto& f : model_->files())
        f.selected = false;
    deleteMode_ = false;
    allSelected_ = false;
    model_->changed();
    rebuild();
}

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

void ResourceList::toggleSelectedAll() {
    allSelected_ = !allSelected_;
    for (auto& f : model_->files())
        f.selected = allSelected_;
    model_->changed();
    rebuild();
}

void ResourceList::handleReorder(int oldIndex, int newIndex) {
    auto& files = model_->files();
    if (oldIndex < 0 || oldIndex >= files.size() || newIndex < 0 || newIndex > files.size()) return;
    if (oldIndex < newIndex) newIndex -= 1;
    QList<ResourceFile> list = files;
    const ResourceFile moved = list.takeAt(oldIndex);
    list.insert(newIndex, moved);
    model_->setFiles(list);
    rebuild();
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
    const QString fileId = model_->files()[row].id.value_or(QString());
    for (const auto& [text, status] :
         {std::pair{QString::fromUtf8("已学"), ResourceDatabaseHelper::kLearned},
          std::pair{QString::fromUtf8("未学"), ResourceDatabaseHelper::kUnlearned}}) {
        QAction* a = menu->addAction(text);
        a->setEnabled(text != current);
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
    menu->popup(view_->viewport()->mapToGlobal(QPoint(cell.center().x() - 39, rowRect.top() + 43)));
    Q_UNUSED(globalPos);
}

QCoro::Task<void> ResourceList::updateRowStatus(int row, int status) {
    QPointer<ResourceList> self(this);
    if (row < 0 || row >= model_->files().size()) co_return;
    const ResourceFile file = model_->files()[row];
    const auto answer = co_await ResourceDatabaseHelper::updateFileStatus(file.id.value_or(QString()),
                                                                          QString::number(status));
    if (!answer) {
        MessageSink::instance().error(QString::fromUtf8("更新失败"));
        co_return;
    }
    ResourceEventBus::emitFolderRefreshed();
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

QCoro::Task<void> ResourceList::deleteFiles(QStringList ids) {
    QPointer<ResourceList> self(this);
    WaitFormGuard wait(QString::fromUtf8("文件删除中，请稍等..."));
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
    if (file.fileExists && !*file.fileExists) {
        MessageSink::instance().error(QString::fromUtf8("资源文件不存在"));
        co_return;
    }
    const auto result = co_await LibraryRouter::navigateToDetail(file.id.value_or(QString()));
    if (!self || !result || !result->value(QStringLiteral("refresh")).toBool()) co_return;
    Log::debug(QStringLiteral("从详情返回列表，触发资源文件列表数据刷新"));
    ResourceEventBus::emitFileNavigateToDetail(1);
    auto* c = controller();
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
        ++loadGeneration_;
        model_->setFiles({});
        loading_ = false;
        rebuild();
    }
}

void ResourceList::folderGone() {
    currentFolder_.reset();
    if (auto* c = controller()) c->clearCurrentFolder();
    clearSelectedFiles();
}

void ResourceList::onFolderDelete(const FolderOperationEvent& e) {
    if (currentFolder_ && currentFolder_->id == e.folder.id) folderGone();
    flow_->initSaveLocationData(currentFolder_);
}

void ResourceList::onFoldersDelete(const FileStatusDeleteEvent& e) {
    if (currentFolder_ && currentFolder_->status == e.status) folderGone();
    flow_->initSaveLocationData(currentFolder_);
}

void ResourceList::onFileListRefreshed(const FileListRefreshedEvent& e) {
    spawn(loadResourceData(e.folderId, e.status), QStringLiteral("读取资源文件"));
}

void ResourceList::onFileAddResource(const FolderOperationEvent&) {
    // The folder menu opened this list for its folder (or it already showed one): the import
    // settles its target from the folder the list shows, as the button does.
    spawn(addResourceFiles(), QStringLiteral("添加资源"));
}

// ---- import ----

QCoro::Task<QStringList> ResourceList::pickImportFiles() {
    const std::optional<QString> kept = co_await PrefsManager::getImportFolder();
    const QString start = kept && QFileInfo(*kept).isDir() ? *kept : QString();
    const QStringList chosen = co_await FilePicker::openFiles(QString::fromUtf8("视频和字幕文件"),
                                                              import_rules::acceptedExtensions(), start);
    if (!chosen.isEmpty()) {
        const QString folder = QFileInfo(chosen.first()).absolutePath();
        co_await PrefsManager::setImportFolder(folder);
    }
    co_return chosen;
}

QCoro::Task<void> ResourceList::addResourceFiles() {
    if (pickerBusy_) co_return;
    QPointer<ResourceList> self(this);
    pickerBusy_ = true;
    rebuild();
    QList<ResourceFileInfo> entries;
    QStringList paths;
    try {
        paths = co_await pickImportFiles();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("选择文件失败: ") + QString::fromUtf8(e.what()));
        MessageSink::instance().error(QString::fromUtf8("打开文件选择窗口失败"));
    }
    if (!paths.isEmpty()) {
        WaitFormGuard wait(QString::fromUtf8("正在处理相关视频..."));
        paths.removeAll(QString());
        const int granted = co_await MacOSPermissionHelper::requestMultipleFileAccess(paths);
        Log::debug(QStringLiteral("文件访问检查完成: %1/%2 可读").arg(granted).arg(paths.size()));
        for (const QString& p : paths)
            entries << ResourceFileInfo::fromPath(p);
    }
    if (!self) co_return;
    pickerBusy_ = false;
    rebuild();
    if (!entries.isEmpty()) spawn(handleSelectedFiles(entries), QStringLiteral("处理所选文件"));
}

QCoro::Task<void> ResourceList::handleSelectedFiles(QList<ResourceFileInfo> entries) {
    QPointer<ResourceList> self(this);
    Log::debug(QStringLiteral("选择了 %1 个文件/目录:").arg(entries.size()));
    for (const auto& e : entries)
        Log::debug(QStringLiteral("条目: %1, 路径: %2, 大小: %3 bytes").arg(e.name, e.path).arg(e.size));
    QList<ResourceFileInfo> kept;
    std::optional<QString> defaultFolderName;
    bool cut = false;
    for (const auto& e : entries) {
        if (e.path.isEmpty()) continue;
        if (QFileInfo(e.path).isDir()) {
            if (!defaultFolderName) defaultFolderName = QFileInfo(QDir::cleanPath(e.path)).fileName();
            const QString root = e.path;
            // The walk runs on a worker (the lambda is a named local: see the coroutine rules).
            auto walker = [root] { return walkFolder(root); };
            QFuture<FolderWalk> future = QtConcurrent::run(walker);
            const FolderWalk walk = co_await future;
            kept += walk.entries;
            cut = cut || walk.cut;
            continue;
        }
        if (!import_rules::isAccepted(e.name)) {
            Log::info(QStringLiteral("跳过不支持的文件类型: %1 (扩展名: %2)")
                          .arg(e.name, import_rules::extensionOf(e.name)));
            continue;
        }
        kept << e;
    }
    if (!self) co_return;
    if (kept.isEmpty()) {
        MessageSink::instance().error(
            QString::fromUtf8("未找到支持的视频或字幕文件，请选择包含 "
                              "mp4、avi、mov、mkv、wmv、flv、webm、srt、ass、sub、vtt 格式的文件"));
        co_return;
    }
    if (cut)
        MessageSink::instance().error(
            QString::fromUtf8("文件夹层级或文件过多，只取了前 %1 个文件").arg(kept.size()));
    flow_->initSaveLocationData(currentFolder_);
    QStringList names;
    for (const auto& e : kept)
        names << e.name;
    flow_->showSaveLocationDialog(names, defaultFolderName, [self, kept] {
        if (self) self->saveSelectedFiles(kept);
    });
}

void ResourceList::saveSelectedFiles(QList<ResourceFileInfo> entries) {
    const ResourceSaveLocationData& choice = flow_->working;
    if (!choice.locationItem || !choice.fileNameItem) {
        MessageSink::instance().error(QString::fromUtf8("请选择保存位置或文件夹"));
        return;
    }
    ImportTarget target;
    target.folderId = choice.fileNameItem->id;
    target.folderName = choice.fileNameItem->name;
    target.status = choice.locationItem->id.toInt();
    target.mayCreate = flow_->mayCreate;
    QPointer<ResourceList> self(this);
    auto check = [](QList<ResourceFileInfo> entries, ImportTarget target,
                    QPointer<ResourceList> self) -> QCoro::Task<void> {
        const QStringList names = videoBaseNames(entries);
        if (!names.isEmpty()) {
            const auto existing =
                co_await ResourceDatabaseHelper::queryFileNamesByNames(target.folderId, names, target.status);
            if (existing && existing->size() >= names.size()) {
                MessageSink::instance().error(QString::fromUtf8("文件在\"%1\"中全部已存在，请检查")
                                                  .arg(ResourceDatabaseHelper::statusLabel(target.status)));
                co_return;
            }
        }
        ResourceImportJobs::Options options;
        options.onTarget = [self](const ResourceBaseOptionItem& item) {
            if (self && (!self->currentFolder_ || self->currentFolder_->id != item.id))
                self->currentFolder_ = item;
        };
        ResourceImportJobs::instance().start(entries, target, options);
        MessageSink::instance().success(QString::fromUtf8("创建资源文件添加任务成功"));
        if (self) {
            self->flow_->closeDialog();
            self->flow_->mayCreate = false;
        }
    };
    spawn(check(entries, target, self), QStringLiteral("保存所选文件"));
}

// ---- drops ----

void ResourceList::dragEnterEvent(QDragEnterEvent* e) {
    if (!e->mimeData()->hasUrls()) return;
    e->setDropAction(Qt::CopyAction);
    e->accept();
    dragOver_ = true;
    rebuild();
}

void ResourceList::dragMoveEvent(QDragMoveEvent* e) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void ResourceList::dragLeaveEvent(QDragLeaveEvent* e) {
    dragOver_ = false;
    rebuild();
    e->accept();
}

void ResourceList::dropEvent(QDropEvent* e) {
    dragOver_ = false;
    rebuild();
    QList<ResourceFileInfo> entries;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (!url.isLocalFile()) {
            Log::warn(QStringLiteral("Error reading file URI: 不是本地文件"));
            continue;
        }
        entries << ResourceFileInfo::fromPath(url.toLocalFile());
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (!entries.isEmpty()) spawn(handleSelectedFiles(entries), QStringLiteral("处理拖入文件"));
}

} // namespace orvan

namespace orvan {
bool ResourceFileView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        const auto column = FileColumns::at(help->pos().x(), viewport()->width(), deleteMode);
        QString tip;
        if (index.isValid() && column) {
            const auto& f = static_cast<ResourceFileModel*>(model())->files().at(index.row());
            switch (*column) {
            case FileColumn::name:
                tip = f.fileExists && !*f.fileExists ? QString::fromUtf8("文件不存在")
                                                     : f.name.value_or(QString());
                break;
            case FileColumn::duration:
            case FileColumn::subtitle:
                if (f.unreadable()) tip = FileColumns::kUnreadableTip;
                break;
            case FileColumn::status:
                tip = QString::fromUtf8("切换学习状态");
                break;
            case FileColumn::sort:
                tip = QString::fromUtf8("拖拽排序");
                break;
            case FileColumn::action:
                tip = QString::fromUtf8("删除文件");
                break;
            default:
                break;
            }
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QListView::viewportEvent(e);
}
} // namespace orvan
