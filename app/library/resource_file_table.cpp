// The file list's table: its columns, the model of the folder's files, the drawing of a row and
// the view's tool tips.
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
// The full-strength colour; paint() lowers its alpha with the row's hover level.
const QColor kFileRowHover(0x24, 0x24, 0x25);
} // namespace

// ---- columns ----

QString FileColumns::durationText(const ResourceFile& file) {
    // An unreadable file shows this text even if a duration is stored for it.
    return file.unreadable() ? QStringLiteral("无法读取") : file.durationText();
}

QString FileColumns::subtitleText(const ResourceFile& file) {
    // An unset flag means unknown. So does a false flag on an unreadable file, but a true flag
    // still counts there. The unset test comes first so that the dereference is reached only with
    // a value.
    if (!file.hasSubtitle || (file.unreadable() && !*file.hasSubtitle)) return QStringLiteral("未知");
    return *file.hasSubtitle ? QStringLiteral("正常") : QStringLiteral("异常");
}

// Works out the columns from left to right, with y starting at 0, for drawing and hit tests alike.
// The name column takes what the fixed ones leave: at width 1000 they use 640 and the name gets
// 360, or 700 and 300 in delete mode. The name never drops below 80, so at width 700 the columns
// add up to 720 and the last one runs 20 pixels past the edge.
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
    // Height does not matter for a horizontal test, so 1 will do. QRect::right() is the last pixel
    // inside, which is why both ends are inclusive: outside delete mode the index column covers 0
    // to 59 and the cover starts at 60. An x beyond the last column gives nullopt.
    for (const auto& c : layout(width, 1, deleteMode))
        if (x >= c.second.left() && x <= c.second.right()) return c.first;
    return std::nullopt;
}

QRect FileColumns::rectOf(FileColumn column, int width, int height, bool deleteMode) {
    for (const auto& c : layout(width, height, deleteMode))
        if (c.first == column) return c.second;
    // Reached when the check column is asked for outside delete mode, as it is then not laid out.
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
    // The reset makes views drop their old indexes. The cover cache is left alone, so paths that
    // return in the new list need no second decode.
    beginResetModel();
    files_ = std::move(files);
    endResetModel();
}

// Returns at once, since it is called while painting. The first request for a path and size starts
// a background decode and gives a null pixmap; a later request finds the result in covers_. The
// size is part of the key, as in "a.png@81x45", because the stored picture is already cropped to
// it.
QPixmap ResourceFileModel::cover(const QString& path, const QSize& size) const {
    const QString key = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height());
    const auto it = covers_.constFind(key);
    // A failed decode is stored too, as a null pixmap, so a broken cover is not read again at each
    // repaint.
    if (it != covers_.constEnd()) return *it;
    if (loading_.contains(key)) return {};
    // Marked before the work starts, so repaints during the decode do not start another one for
    // the same key.
    loading_.insert(key);
    // The watcher is a child of the model and also the connection's context: if the model goes
    // first, the handler no longer runs. The job itself holds just copies of the path and size, so
    // it can finish without the model.
    auto* watcher = new QFutureWatcher<QImage>(const_cast<ResourceFileModel*>(this));
    QPointer<ResourceFileModel> self(const_cast<ResourceFileModel*>(this));
    // Connected before setFuture() so that a quick finish is not missed. The worker delivers a
    // QImage and the conversion to QPixmap waits until here, because pixmaps belong to the GUI
    // thread.
    connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [self, watcher, key] {
        watcher->deleteLater();
        if (!self) return;
        self->loading_.remove(key);
        const QImage image = watcher->result();
        // Stored before changed() is called, so whatever reacts to it already finds the picture.
        self->covers_.insert(key, QPixmap::fromImage(image));
        self->changed();
    });
    // Scaling covers the whole cell and the copy keeps the top left part: a 400x300 picture for an
    // 81x45 cell becomes 81x60 and loses its bottom 15 rows.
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
    // The cast is unchecked, so the view must be given a ResourceFileModel directly; a proxy model
    // in between would break it.
    auto* model = static_cast<const ResourceFileModel*>(index.model());
    const ResourceFile& f = model->files().at(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    // The level runs from 0 to 1 and is halved for the alpha: 0.4 during a fade gives 0.2, and a
    // fully hovered row gets 0.5.
    const qreal hover = view_->hoverLevel(index.row());
    if (hover > 0) {
        QColor c = kFileRowHover;
        c.setAlphaF(0.5 * hover);
        p->fillRect(row, c);
    }
    p->setPen(QColor(0x2C, 0x2C, 0x2E));
    p->drawLine(row.bottomLeft(), row.bottomRight());
    QFont font = option.font;
    font.setPixelSize(14);
    p->setFont(font);
    // The mouse and tooltip code ask the same layout through FileColumns::at(), so a change to the
    // column widths moves both the drawing and the click areas.
    for (const auto& [column, local] : FileColumns::layout(row.width(), row.height(), view_->deleteMode)) {
        const QRect r = local.translated(row.topLeft());
        // Set again for each column, because several cases below leave a different pen behind.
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
            // 81 pixels wide is 40 on either side of the centre pixel. This size goes into the
            // cover cache key, so changing it leads to new decodes.
            const QRect cell(r.center().x() - 40, r.center().y() - 23, 81, 45);
            const QString path = f.fileCover.value_or(QString());
            if (path.isEmpty()) {
                p->setPen(QColor(0x85, 0x8F, 0xA1));
                QFont small = font;
                small.setPixelSize(11);
                p->setFont(small);
                p->drawText(cell, Qt::AlignCenter, QString::fromUtf8("暂无封面图"));
                // The larger font has to come back, since the columns that follow draw with
                // whatever the painter holds.
                p->setFont(font);
            } else {
                const QPixmap pm = model->cover(path, cell.size());
                QPainterPath clip;
                clip.addRoundedRect(cell, 4, 4);
                // The clip gives the cover its rounded corners, as neither fillRect nor drawPixmap
                // rounds them. It must be switched off afterwards, or the remaining columns would
                // be cut to this cell.
                p->setClipPath(clip);
                // Null while the cover is still being decoded and also after a failed decode; both
                // show the plain dark box.
                if (pm.isNull())
                    p->fillRect(cell, QColor(0x2A, 0x2A, 0x2C));
                else
                    p->drawPixmap(cell, pm);
                p->setClipping(false);
            }
            break;
        }
        case FileColumn::name: {
            // An unset flag means existence is not known and is not drawn as missing; it takes an
            // explicit false to turn the name red.
            const bool missing = f.fileExists && !*f.fileExists;
            p->setPen(missing ? kLibraryRed : QColor(0xFF, 0xFF, 0xFF));
            // The 16 pixels are the two 8-pixel margins of the text below, so a 360-pixel column
            // elides at 344.
            const QString text = p->fontMetrics().elidedText(f.name.value_or(QString::fromUtf8("未知")),
                                                             Qt::ElideRight, r.width() - 16);
            p->drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            break;
        }
        case FileColumn::duration:
            if (f.unreadable()) p->setPen(kLibraryRed);
            p->drawText(r, Qt::AlignCenter, FileColumns::durationText(f));
            break;
        case FileColumn::subtitle: {
            const QString text = FileColumns::subtitleText(f);
            // The colour hangs on the label itself, so a change to that wording in subtitleText()
            // must be made here too.
            if (text == QString::fromUtf8("异常")) p->setPen(kLibraryRed);
            p->drawText(r, Qt::AlignCenter, text);
            break;
        }
        case FileColumn::status: {
            const QString text = f.statusText();
            // Any status text other than this one gets the red pill.
            const QColor c = text == QString::fromUtf8("已学") ? kLibraryBlue : kLibraryRed;
            const QRect pill(r.center().x() - 34, r.center().y() - 13, 68, 26);
            p->setPen(Qt::NoPen);
            p->setBrush(c);
            p->drawRoundedRect(pill, 13, 13);
            p->setPen(Qt::white);
            QFont small = font;
            small.setPixelSize(12);
            p->setFont(small);
            // The wider inset on the right moves the centred text 3 pixels left, towards the side
            // away from the arrow.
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
    // Without tracking, move events would come only while a button is held, and rows could not
    // light up under a passing pointer.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row for all of them, so the rows must keep a common height.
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

// Fades a row from its present level, not from a fixed start: a row left at 0.6 goes from 0.6 to 0
// without a jump. The previous fade is stopped first so that two do not write the same level.
void ResourceFileView::animateHover(int row, qreal to) {
    if (auto old = animations_.value(row)) old->stop();
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(100);
    anim->setStartValue(hover_.value(row, 0.0));
    anim->setEndValue(to);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, row](const QVariant& v) {
        hover_[row] = v.toReal();
        // The list may have become shorter during the fade, so the row is checked before an index
        // is made for it.
        if (row < model()->rowCount()) viewport()->update(visualRect(model()->index(row, 0)));
    });
    connect(anim, &QVariantAnimation::finished, this, [this, row, to] {
        // A fully faded row is forgotten, and value() then reads it as 0. A fade stopped midway
        // does not emit finished, so its level remains as the start of the next one.
        if (to == 0) hover_.remove(row);
    });
    animations_[row] = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ResourceFileView::setHovered(int row) {
    // Moves within one row end here; otherwise each of them would restart the fade. A row of -1
    // stands for none.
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
    // Remembered so that the release can tell a click from a press that ended on another row.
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
    // Done before the drag check, so the hovered row keeps following the pointer during a drag.
    // The return below then leaves the closed-hand cursor as it is.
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
    // Qt delivers press, release, double click, release. The first release has already reported an
    // ordinary click; this branch takes the second one, so a double click gives one rowClicked
    // followed by rowDoubleClicked.
    if (doubleClickRow_ >= 0) {
        const int row = std::exchange(doubleClickRow_, -1);
        pressRow_ = -1;
        // Once this release has been delivered in full.
        QPointer<ResourceFileView> self(this);
        // Deferred to the event loop, so a handler that closes or replaces the view does not do it
        // inside the view's own mouse event.
        QTimer::singleShot(0, this, [self, row] {
            if (self) Q_EMIT self->rowDoubleClicked(row);
        });
        return;
    }
    const QPoint pos = e->position().toPoint();
    if (reorder_.active()) {
        const auto move = reorder_.finish();
        viewport()->unsetCursor();
        // Repaints to remove what the drag had drawn over the rows. A drag that yields no move
        // ends without a signal.
        viewport()->update();
        if (move) Q_EMIT reorderRequested(move->first, move->second);
        return;
    }
    const QModelIndex index = indexAt(pos);
    // Press and release must be on the same row, but the column reported is the one under the
    // release.
    if (e->button() == Qt::LeftButton && index.isValid() && index.row() == pressRow_) {
        const auto column = FileColumns::at(pos.x(), viewport()->width(), deleteMode);
        if (column) Q_EMIT rowClicked(index.row(), *column, e->globalPosition().toPoint());
    }
    pressRow_ = -1;
}

void ResourceFileView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    const auto column = FileColumns::at(int(e->position().x()), viewport()->width(), deleteMode);
    // The excluded columns have their own click or drag action, so a quick second click there must
    // not open the file.
    if (index.isValid() && e->button() == Qt::LeftButton && column != FileColumn::sort &&
        column != FileColumn::action && column != FileColumn::status && column != FileColumn::check)
        doubleClickRow_ = index.row();
    // Qt sends this event in place of the second press. With no pressed row, the release that
    // follows cannot count as another click.
    pressRow_ = -1;
}

void ResourceFileView::paintEvent(QPaintEvent* e) {
    // The rows are drawn first so that the drag's own drawing lies on top of them.
    QListView::paintEvent(e);
    if (!reorder_.active()) return;
    QPainter p(viewport());
    reorder_.paint(this, p);
}

// Tooltips depend on the column, which a model index does not carry here, so they are worked out
// from the pointer's x. Returning true keeps the base class from handling the event as well.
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
                // A missing file's notice takes the place of its name; otherwise the tip gives in
                // full a name the row may have elided.
                tip = f.fileExists && !*f.fileExists ? QString::fromUtf8("文件不存在")
                                                     : f.name.value_or(QString());
                break;
            case FileColumn::duration:
            case FileColumn::subtitle:
                // Readable files leave the tip empty in these two columns.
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
        // Hiding matters when the pointer goes from a cell with a tip to one without, as the old
        // text could otherwise stay up.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QListView::viewportEvent(e);
}

} // namespace orvan
