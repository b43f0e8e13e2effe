/*
 * Builds the left panel of the library: a search box, a total card, two cards with the learned and
 * unlearned folders, and a card with word and video figures. Folder rows flow from the database
 * helper through initData() into two list models, and rebuild() copies the panel's fields into the
 * widgets, so a change of state has to be followed by it. The list views only report row numbers;
 * the panel turns these into folders and passes them on through the controller, the router and the
 * event bus. Folder loads and statistics are coroutines: after waiting they check that the panel
 * still exists and drop a result that a newer request has overtaken.
 */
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
// Row height in pixels, shared by the delegate's sizeHint() and scrollToItemById(), which
// multiplies it by the row index. Both must use the same value or the scroll lands on the wrong
// row.
constexpr int kFolderRow = 56;
constexpr int kLearned = ResourceDatabaseHelper::kLearned;
constexpr int kUnlearned = ResourceDatabaseHelper::kUnlearned;

// May return null; the callers here test the result before using it.
ResourceController* controller() {
    return ResourceController::find();
}

QString countText(const ResourceBaseOptionItem& f) {
    return QString::number(f.count.value_or(0));
}

// A title bar that reports clicks and secondary clicks.
class TitleBar : public QWidget {
public:
    // Either callback may stay empty. The total card sets only onSecondary, so a left click on it
    // does nothing.
    std::function<void()> onClick;
    std::function<void()> onSecondary;
    using QWidget::QWidget;

protected:
    // Acts on release, and only inside the bar, so dragging off the bar before letting go cancels
    // the click.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!rect().contains(e->position().toPoint())) return;
        if (e->button() == Qt::LeftButton && onClick) onClick();
        if (e->button() == Qt::RightButton && onSecondary) onSecondary();
    }
};

// A 20 by 20 icon that turns blue under the pointer. It handles the mouse release itself, so
// clicking the add button inside a title bar does not also reach the bar and toggle the card.
class HoverButton : public QWidget {
public:
    std::function<void()> onClick;
    HoverButton(LibraryPicture::Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    bool hovered = false;

protected:
    void enterEvent(QEnterEvent*) override {
        hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovered = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        LibraryPicture::paint(p, kind_, QRectF(rect()), hovered ? kLibraryBlue : QColor(0xBD, 0xBD, 0xBD));
    }

private:
    LibraryPicture::Kind kind_;
};

// The cards area's blocking layer while the player page shows.
class Blocker : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Accepting the event ends it here; an ignored one would travel on to the parent widget. The
    // message waits for the release, so a press alone stays silent.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        MessageSink::instance().error(QString::fromUtf8("当前正在播放视频，无法操作左侧资源"));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
};

// Paints a whole folder row itself: handle, name, count and bin. The icons are only drawn, not
// widgets, so their places must stay inside the zones of FolderListView::partAt(). In a row 300
// wide the handle covers x 6 to 32 and the bin starts at 275, within the zones below 34 and above
// 268.
class FolderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, kFolderRow};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cast needs the view to sit directly on a FolderListModel; with a proxy model in
        // between, index.model() would be another type.
        auto* model = static_cast<const FolderListModel*>(index.model());
        const ResourceBaseOptionItem& f = model->items.at(index.row());
        const bool selected = f.id == model->selectedId;
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) p->fillRect(r, QColor(0x24, 0x24, 0x25, 128));
        // The last row gets no separator.
        if (index.row() < model->items.size() - 1) {
            p->setPen(QColor(0x2C, 0x2C, 0x2E));
            p->drawLine(r.left() + 10, r.bottom(), r.right() - 10, r.bottom());
        }
        LibraryPicture::paint(*p, LibraryPicture::dragHandle,
                              QRectF(r.left() + 6, r.center().y() - 13, 26, 26), QColor(0x85, 0x8F, 0xA1));
        // Only the name and the count are left out while a row is being edited; the handle and the
        // bin are still painted.
        if (!ResourceEditState::of(f).isEditing) {
            const QColor c = selected ? kLibraryBlue : QColor(Qt::white);
            QFont font = option.font;
            font.setPixelSize(14);
            p->setFont(font);
            p->setPen(c);
            const QString count = QStringLiteral("(") + countText(f) + QStringLiteral(")");
            const int countWidth = p->fontMetrics().horizontalAdvance(count);
            // Reserves room for the count before the name is elided, so that a long name cannot
            // push the count under the bin. With a row 300 wide and a count 20 wide, the name gets
            // 300 - 38 - 30 - 20 - 6 = 206; the count then starts at 248 at the latest and its box
            // ends at 270, before the bin at 275.
            const QRect text(r.left() + 38, r.top(), r.width() - 38 - 30 - countWidth - 6, r.height());
            const QString name = p->fontMetrics().elidedText(f.name, Qt::ElideRight, text.width());
            p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
            const int nameWidth = p->fontMetrics().horizontalAdvance(name);
            p->drawText(QRect(text.left() + nameWidth + 4, r.top(), countWidth + 2, r.height()),
                        Qt::AlignVCenter | Qt::AlignLeft, count);
        }
        LibraryPicture::paint(*p, LibraryPicture::bin, QRectF(r.right() - 24, r.center().y() - 8, 15, 16),
                              selected ? kLibraryBlue : QColor(0xBD, 0xBD, 0xBD));
        p->restore();
    }
};

} // namespace

// ---- edit state ----

QVariantMap ResourceEditState::toMap() const {
    // The editValue key is present even without a value; it then holds an invalid QVariant.
    return {{QStringLiteral("isEditing"), isEditing},
            {QStringLiteral("isSaving"), isSaving},
            {QStringLiteral("editValue"), editValue ? QVariant(*editValue) : QVariant()}};
}

// The three-argument arg() replaces the markers in one pass, so a "%1" typed into editValue stays
// as text.
QString ResourceEditState::toString() const {
    return QStringLiteral("ResourceEditState(isEditing: %1, isSaving: %2, editValue: %3)")
        .arg(isEditing ? QStringLiteral("true") : QStringLiteral("false"),
             isSaving ? QStringLiteral("true") : QStringLiteral("false"),
             editValue.value_or(QStringLiteral("null")));
}

// The edit state travels in the item's generic data field. An item with no data, or data of an
// unrelated type, reads as a default-constructed state, so callers need no separate test.
ResourceEditState ResourceEditState::of(const ResourceBaseOptionItem& item) {
    if (item.data.canConvert<ResourceEditState>()) return item.data.value<ResourceEditState>();
    return {};
}

// ---- folder list ----

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items.size()) return {};
    if (role == Qt::DisplayRole) return items[index.row()].name;
    return {};
}

// Replaces all rows under a model reset, which makes attached views discard what they keep per
// row. The callers here run applyEditors() for the same status right afterwards.
void FolderListModel::setItems(QList<ResourceBaseOptionItem> list) {
    beginResetModel();
    items = std::move(list);
    endResetModel();
}

// Tells the views to repaint all rows after a change that data() does not carry, such as
// selectedId. An empty list is skipped because it has no first or last index to report.
void FolderListModel::changed() {
    if (!items.isEmpty()) Q_EMIT dataChanged(index(0), index(int(items.size()) - 1));
}

FolderListView::FolderListView(QWidget* parent) : QListView(parent) {
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change over the handle.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The highlight comes from the model's selectedId, not from Qt's selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    // Makes the scroll bar count pixels instead of rows; scrollToItemById() relies on this for its
    // target.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new FolderDelegate(this));
    setStyleSheet(QStringLiteral("QListView { background:transparent; border:none; }"
                                 "QScrollBar:vertical { background:transparent; width:6px; }"
                                 "QScrollBar::handle:vertical { background:#4A4A4A; border-radius:3px; }"
                                 "QScrollBar::add-line, QScrollBar::sub-line { height:0; }"));
}

// Splits a row into three zones by x alone. With a width of 300, x 0 to 33 is the handle, 34 to
// 268 the content and 269 to 299 the bin. Clicks, cursor and tooltips all use this, with the
// viewport's width.
FolderListView::Part FolderListView::partAt(int x, int width) {
    if (x < 34) return Part::handle;
    if (x > width - 32) return Part::bin;
    return Part::content;
}

// Builds the tooltip per zone, because the model returns nothing for the tooltip role. The content
// tooltip gives the full name, which the row may show elided.
bool FolderListView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) return true;
        const auto& f = static_cast<FolderListModel*>(model())->items.at(index.row());
        QString tip;
        switch (partAt(help->pos().x(), viewport()->width())) {
        case Part::handle:
            tip = QString::fromUtf8("拖动排序");
            break;
        case Part::bin:
            tip = QString::fromUtf8("删除");
            break;
        case Part::content:
            tip = f.name + QString::fromUtf8("（") + countText(f) + QString::fromUtf8("）");
            break;
        }
        QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QListView::viewportEvent(e);
}

// Remembers the pressed row for the release to compare with, or -1 beside the rows, and starts a
// reorder when the left button goes down on a handle. The base class is not called, so QListView's
// own press handling does not run.
void FolderListView::mousePressEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    pressRow_ = index.isValid() ? index.row() : -1;
    if (index.isValid() && e->button() == Qt::LeftButton &&
        partAt(int(e->position().x()), viewport()->width()) == Part::handle) {
        reorder_.begin(index.row());
    }
    e->accept();
}

void FolderListView::mouseMoveEvent(QMouseEvent* e) {
    QListView::mouseMoveEvent(e);
    const QPoint pos = e->position().toPoint();
    // While a reorder runs, moves belong to it and the cursor shape is left alone.
    if (reorder_.active()) {
        reorder_.move(this, pos);
        return;
    }
    const Part part = partAt(pos.x(), viewport()->width());
    viewport()->setCursor(part == Part::handle ? Qt::SizeAllCursor : Qt::PointingHandCursor);
}

// The order of the checks matters: a running reorder is finished first and never counts as a tap,
// then the release after a double click is dropped, and only then is the release read as a click.
void FolderListView::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (reorder_.active()) {
        const auto move = reorder_.finish();
        viewport()->update();
        // finish() may yield no move, in which case the drag ends without a signal.
        if (move) Q_EMIT reorderRequested(move->first, move->second);
        return;
    }
    if (swallowRelease_) {
        // The second click of a double click is not a second tap.
        swallowRelease_ = false;
        return;
    }
    const QModelIndex index = indexAt(pos);
    // A click counts only when press and release hit the same row; pressing row 2 and letting go
    // over row 3 does nothing.
    if (!index.isValid() || index.row() != pressRow_) return;
    if (e->button() == Qt::RightButton) {
        Q_EMIT secondaryTapped(index.row());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // The zone is taken at the release point. A press on the name that ends on the handle of the
    // same row emits nothing.
    if (partAt(pos.x(), viewport()->width()) == Part::bin)
        Q_EMIT deleteTapped(index.row());
    else if (partAt(pos.x(), viewport()->width()) == Part::content)
        Q_EMIT tapped(index.row());
}

// Qt delivers a double click as press, release, double click, release. Without the flag the last
// release would emit tapped() again, and onItemTap() could close the folder that the first click
// had just opened.
void FolderListView::mouseDoubleClickEvent(QMouseEvent* e) {
    swallowRelease_ = true;
    e->accept();
}

// The rows are painted first so that the reorder drawing lies on top of them. The painter must be
// opened on the viewport, where the rows are drawn.
void FolderListView::paintEvent(QPaintEvent* e) {
    QListView::paintEvent(e);
    if (!reorder_.active()) return;
    QPainter p(viewport());
    reorder_.paint(this, p);
}

// ---- the panel ----

ResourceLeft::ResourceLeft(QWidget* parent)
    : QWidget(parent), learnedModel_(new FolderListModel(this)), unlearnedModel_(new FolderListModel(this)) {
    setObjectName(QStringLiteral("resourceLeft"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps this background off the child widgets, which would otherwise inherit
    // it.
    setStyleSheet(QStringLiteral("#resourceLeft { background:#191919; border-radius:10px; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(0);

    // Search box.
    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(52);
    auto* sr = new QHBoxLayout(searchRow);
    sr->setContentsMargins(0, 4, 0, 4);
    // Callbacks handed to other objects go through this guarded pointer, which becomes null when
    // the panel is destroyed.
    QPointer<ResourceLeft> self(this);
    search_ = new OvInputField(
        QString::fromUtf8("请输入材料名"),
        [self](const QString& t) {
            if (self) self->searchChanged(t);
        },
        [self](const QString& t) {
            if (self) self->searchSubmitted(t);
        },
        searchRow);
    search_->setObjectName(QStringLiteral("folderSearch"));
    search_->lineEdit()->setMaxLength(100);
    search_->lineEdit()->setObjectName(QStringLiteral("folderSearchInput"));
    PageKeys::addField(search_->lineEdit(), search_);
    sr->addWidget(search_, 1);
    auto* icon = new HoverButton(LibraryPicture::search, searchRow);
    icon->setObjectName(QStringLiteral("searchIcon"));
    icon->setToolTip(QString::fromUtf8("搜索"));
    // Searches with the text as it stands. Unlike searchSubmitted() it does not open closed cards.
    icon->onClick = [self] {
        if (self) spawn(self->initData(self->search_->lineEdit()->text()), QStringLiteral("搜索文件夹"));
    };
    PageKeys::addButton(icon, icon->onClick, 4);
    sr->addWidget(icon);
    col->addWidget(searchRow);

    // Cards area with its blocking layer.
    cardsArea_ = new QWidget(this);
    cardsLayout_ = new QVBoxLayout(cardsArea_);
    cardsLayout_->setContentsMargins(0, 22, 0, 10);
    cardsLayout_->setSpacing(10);
    allCard_ = buildCard(0);
    learnedCard_ = buildCard(kLearned);
    unlearnedCard_ = buildCard(kUnlearned);
    cardsLayout_->addWidget(allCard_);
    cardsLayout_->addWidget(learnedCard_);
    cardsLayout_->addWidget(unlearnedCard_);
    // This stretch is item 3 of the layout, and rebuild() addresses it by that number; a widget
    // inserted before it would shift the index.
    cardsLayout_->addStretch(0);
    col->addWidget(cardsArea_, 1);
    // Lies over the cards without being in the layout, so eventFilter() has to size it. The search
    // box and the frequency card are outside cardsArea_ and stay usable while it shows.
    blocker_ = new Blocker(cardsArea_);
    blocker_->setObjectName(QStringLiteral("playerBlocker"));
    blocker_->hide();
    cardsArea_->installEventFilter(this);

    col->addWidget(buildFrequencyCard());

    // Registered only after the widgets exist, since the handlers use them at once. The destructor
    // undoes it.
    setupResourceEventListeners();
    // setText() does not emit textEdited, so thresholdChanged() is not run and the count for 3 is
    // started explicitly below.
    threshold_->setText(QStringLiteral("3"));
    spawn(initData(QString()), QStringLiteral("读取文件夹"));
    spawn(statisticsWordCountData(3), QStringLiteral("统计单词"));
    spawn(statisticsVideoHours(), QStringLiteral("统计视频时长"));
    // Shows the starting values without waiting for the loads; each load calls rebuild() again
    // when its result is accepted.
    rebuild();
}

ResourceLeft::~ResourceLeft() {
    clearResourceEventListeners();
}

// Keeps the blocking layer as large as the cards area. The event is passed on, so the area still
// handles its own resize.
bool ResourceLeft::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cardsArea_ && event->type() == QEvent::Resize) blocker_->setGeometry(cardsArea_->rect());
    return QWidget::eventFilter(watched, event);
}

// Returns null for any status other than learned or unlearned, including the 0 of the total card.
// handleReorder() tests for that; scrollToItemById() and createFolder() need one of the two real
// statuses.
FolderListModel* ResourceLeft::modelOf(int status) const {
    return status == kLearned ? learnedModel_ : status == kUnlearned ? unlearnedModel_ : nullptr;
}

FolderListView* ResourceLeft::listView(int status) const {
    return status == kLearned ? learnedView_ : status == kUnlearned ? unlearnedView_ : nullptr;
}

// Caps the figure to keep the label short: 99 gives "(99)" and 100 gives "(99+)". The tooltip
// carries the exact number.
QString ResourceLeft::totalText() const {
    const int n = learnedCount_ + unlearnedCount_;
    return QStringLiteral("(") + (n >= 100 ? QStringLiteral("99+") : QString::number(n)) +
           QStringLiteral(")");
}

QString ResourceLeft::totalTooltip() const {
    return QString::fromUtf8("全部资源 ") + QString::number(learnedCount_ + unlearnedCount_) +
           QString::fromUtf8(" 个");
}

// Status 0 builds the total card, which is a title bar alone; the other two also get a folder list
// and an add button. It fills the label, arrow, title and view fields as it goes, so all three
// cards must be built before rebuild() touches those fields.
QWidget* ResourceLeft::buildCard(int status) {
    auto* card = new QWidget;
    card->setObjectName(status == 0          ? QStringLiteral("allCard")
                        : status == kLearned ? QStringLiteral("learnedCard")
                                             : QStringLiteral("unlearnedCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(
        QStringLiteral("#%1 { background:#232323; border-radius:8px; }").arg(card->objectName()));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new TitleBar(card);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(48);
    bar->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    QPointer<ResourceLeft> self(this);
    if (status == 0) {
        row->addWidget(new LibraryPicture(LibraryPicture::allResources, QSize(24, 22), bar, kLibraryBlue));
        row->addWidget(libraryLabel(QString::fromUtf8("全部资源"), QStringLiteral("#FFFFFF"), 15, 600), 1);
        totalLabel_ = libraryLabel({}, QStringLiteral("#9A9A9A"), 14);
        totalLabel_->setObjectName(QStringLiteral("totalCount"));
        row->addWidget(totalLabel_);
        // The two counts are sums of the folders' count values, not numbers of folders. A card
        // whose folders all count 0 therefore opens no menu.
        bar->onSecondary = [self] {
            if (self && self->learnedCount_ + self->unlearnedCount_ > 0) self->openCardMenu(0);
        };
        // A click on it does nothing; the keyboard's Enter opens its menu, its one action.
        PageKeys::addButton(bar, bar->onSecondary, 8);
    } else {
        auto* arrow = new LibraryPicture(LibraryPicture::chevronDown, QSize(22, 12), bar);
        (status == kLearned ? learnedArrow_ : unlearnedArrow_) = arrow;
        row->addWidget(arrow);
        auto* title = libraryLabel({}, QStringLiteral("#FFFFFF"), 15, 600);
        (status == kLearned ? learnedTitle_ : unlearnedTitle_) = title;
        row->addWidget(title, 1);
        auto* add = new HoverButton(LibraryPicture::add, bar);
        add->setObjectName(QStringLiteral("newFolder"));
        add->setToolTip(QString::fromUtf8("新建文件夹"));
        add->onClick = [self, status] {
            if (self) self->openNewFolderDialog(status);
        };
        row->addWidget(add);
        bar->onClick = [self, status] {
            if (self) self->toggleCard(status);
        };
        PageKeys::addButton(bar, bar->onClick, 8);
        PageKeys::addButton(add, add->onClick, 4);
        bar->onSecondary = [self, status] {
            if (!self) return;
            if ((status == kLearned ? self->learnedCount_ : self->unlearnedCount_) > 0)
                self->openCardMenu(status);
        };
        auto* view = new FolderListView(card);
        view->setObjectName(QStringLiteral("folderList"));
        view->setModel(modelOf(status));
        (status == kLearned ? learnedView_ : unlearnedView_) = view;
        // value(row) gives a default item when the row no longer exists, and onItemTap() ignores
        // an item with an empty id.
        connect(view, &FolderListView::tapped, this, [self, status](int row) {
            if (self) self->onItemTap(self->modelOf(status)->items.value(row));
        });
        connect(view, &FolderListView::deleteTapped, this, [self, status](int row) {
            if (self) self->onItemDelete(self->modelOf(status)->items.value(row));
        });
        connect(view, &FolderListView::secondaryTapped, this, [self, status](int row) {
            if (self) self->openFolderMenu(self->modelOf(status)->items.value(row));
        });
        connect(view, &FolderListView::reorderRequested, this, [self, status](int from, int to) {
            if (self) self->handleReorder(status, from, to);
        });
        PageKeys::addList(view, [self, status](int row) {
            if (self) self->onItemTap(self->modelOf(status)->items.value(row));
        });
        col->addWidget(bar);
        col->addWidget(view, 1);
        return card;
    }
    col->addWidget(bar);
    return card;
}

QWidget* ResourceLeft::buildFrequencyCard() {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("frequencyCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(
        QStringLiteral("#frequencyCard { background:#232323; border:1px solid #333; border-radius:8px; }"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 10);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    head->addWidget(new LibraryPicture(LibraryPicture::wordBook, QSize(20, 20), card, kLibraryBlue));
    head->addWidget(libraryLabel(QString::fromUtf8("出现"), QStringLiteral("#BDBDBD"), 13));
    threshold_ = new QLineEdit(card);
    threshold_->setObjectName(QStringLiteral("threshold"));
    threshold_->setFixedSize(60, 32);
    threshold_->setAlignment(Qt::AlignCenter);
    threshold_->setInputMethodHints(Qt::ImhDigitsOnly);
    threshold_->setStyleSheet(
        QStringLiteral("QLineEdit { color:white; background:#191919; border:none; border-radius:4px;"
                       " font-weight:700; font-size:14px; }"));
    QPointer<ResourceLeft> self(this);
    // textEdited reports only the user's typing, so the setText("1") in thresholdChanged() does
    // not call it again.
    connect(threshold_, &QLineEdit::textEdited, this, [self](const QString& t) {
        if (self) self->thresholdChanged(t);
    });
    PageKeys::addField(threshold_, nullptr, 4);
    head->addWidget(threshold_);
    head->addWidget(libraryLabel(QString::fromUtf8("次以上的单词"), QStringLiteral("#BDBDBD"), 13));
    head->addStretch();
    col->addLayout(head);
    auto* figures = new QHBoxLayout;
    // Writes the new label through the pointer to the field, so wordLabel_ and hoursLabel_ can be
    // used as soon as the call returns.
    auto figure = [&](QLabel** value, const QString& caption) {
        auto* box = new QVBoxLayout;
        *value = libraryLabel(QStringLiteral("0"), QStringLiteral("#FFFFFF"), 18, 700);
        (*value)->setAlignment(Qt::AlignCenter);
        box->addWidget(*value);
        auto* c = libraryLabel(caption, QStringLiteral("#9A9A9A"), 12);
        c->setAlignment(Qt::AlignCenter);
        box->addWidget(c);
        figures->addLayout(box, 1);
    };
    figure(&wordLabel_, QString::fromUtf8("单词数量（个）"));
    wordLabel_->setObjectName(QStringLiteral("wordCount"));
    auto* divider = new QWidget(card);
    divider->setFixedSize(1, 39);
    divider->setStyleSheet(QStringLiteral("background:#3A3A3A;"));
    figures->addWidget(divider);
    figure(&hoursLabel_, QString::fromUtf8("视频总时长（小时）"));
    hoursLabel_->setObjectName(QStringLiteral("videoHours"));
    col->addLayout(figures);
    return card;
}

// Pushes the whole state into the widgets in one go. It loads nothing and can be called after any
// change; it does need every card to have been built.
void ResourceLeft::rebuild() {
    totalLabel_->setText(totalText());
    totalLabel_->setToolTip(totalTooltip());
    learnedTitle_->setText(QString::fromUtf8("已学资源（%1）").arg(learnedCount_));
    unlearnedTitle_->setText(QString::fromUtf8("未学资源（%1）").arg(unlearnedCount_));
    learnedArrow_->setRotation(learnedOpen_ ? 0 : -90);
    unlearnedArrow_->setRotation(unlearnedOpen_ ? 0 : -90);
    for (int status : {kLearned, kUnlearned}) {
        const bool open = status == kLearned ? learnedOpen_ : unlearnedOpen_;
        auto* model = modelOf(status);
        // No selection becomes an empty string, which matches no folder with an id. Both models
        // get the same value, and the one holding that folder highlights it.
        model->selectedId = selectedId_.value_or(QString());
        model->changed();
        // An open card without folders shows only its bar. Two growing cards share the free height
        // equally, and a single one takes it all.
        const bool grows = open && !model->items.isEmpty();
        listView(status)->setVisible(grows);
        cardsLayout_->setStretchFactor(status == kLearned ? learnedCard_ : unlearnedCard_, grows ? 1 : 0);
    }
    // When no card grows, the stretch at the end keeps the cards at the top.
    const bool anyGrows = (learnedOpen_ && !learnedModel_->items.isEmpty()) ||
                          (unlearnedOpen_ && !unlearnedModel_->items.isEmpty());
    cardsLayout_->setStretch(3, anyGrows ? 0 : 1);
    wordLabel_->setText(QString::number(wordCount_));
    hoursLabel_->setText(QString::number(videoHours_));
    blocker_->setVisible(playerShowing_);
    // Puts the layer above the cards, since a sibling widget stacked higher would receive the
    // clicks.
    blocker_->raise();
}

// Loads both folder lists and replaces the models and counts together. Without a name it uses the
// text in the search box; an empty string asks for no filter even if the box holds text. The name
// is passed by value because the coroutine outlives the call.
QCoro::Task<void> ResourceLeft::initData(std::optional<QString> name) {
    QPointer<ResourceLeft> self(this);
    const QString filter = name ? *name : search_->lineEdit()->text();
    // Numbers the request. If typing "a" starts load 1 and "ab" starts load 2, load 1 finds 1 != 2
    // when it ends later and leaves the newer result in place.
    const int generation = ++loadGeneration_;
    QList<ResourceBaseOptionItem> learned = co_await ResourceDatabaseHelper::getLearnedFolders(filter);
    if (!self) co_return;
    QList<ResourceBaseOptionItem> unlearned = co_await ResourceDatabaseHelper::getUnlearnedFolders(filter);
    // The test of self must come first, because reading loadGeneration_ on a destroyed panel would
    // be invalid. Nothing is written before this point, so an overtaken load leaves no
    // half-updated lists.
    if (!self || generation != loadGeneration_) co_return;
    auto sum = [](const QList<ResourceBaseOptionItem>& l) {
        int n = 0;
        for (const auto& f : l)
            n += f.count.value_or(0);
        return n;
    };
    learnedCount_ = sum(learned);
    unlearnedCount_ = sum(unlearned);
    learnedModel_->setItems(learned);
    unlearnedModel_->setItems(unlearned);
    applyEditors(kLearned);
    applyEditors(kUnlearned);
    rebuild();
}

void ResourceLeft::toggleCard(int status) {
    (status == kLearned ? learnedOpen_ : unlearnedOpen_) =
        !(status == kLearned ? learnedOpen_ : unlearnedOpen_);
    rebuild();
}

void ResourceLeft::searchChanged(const QString& text) {
    // Opens both cards so that matches are not hidden in a closed one.
    learnedOpen_ = unlearnedOpen_ = true;
    rebuild();
    QPointer<ResourceLeft> self(this);
    // Waits until the current input event has been handled, then gives the box its focus back if
    // it was lost and starts the load. Each edit starts its own load, and the generation number in
    // initData() sorts out the late ones.
    QTimer::singleShot(0, this, [self, text] {
        if (!self) return;
        if (!self->search_->lineEdit()->hasFocus() && self->isVisible())
            self->search_->lineEdit()->setFocus();
        spawn(self->initData(text), QStringLiteral("搜索文件夹"));
    });
}

void ResourceLeft::searchSubmitted(const QString& text) {
    learnedOpen_ = unlearnedOpen_ = true;
    rebuild();
    spawn(initData(text), QStringLiteral("搜索文件夹"));
}

void ResourceLeft::onItemTap(const ResourceBaseOptionItem& folder) {
    if (folder.id.isEmpty()) return;
    auto* c = controller();
    // A second click on the folder whose files the list shows deselects it. A folder that is
    // only marked (the last-learned card marks the folder of its file) has no list yet: the
    // click opens it, as a click on any folder does.
    if (selectedId_ && *selectedId_ == folder.id && listShowing_) {
        if (c) c->clearCurrentFolder();
        // The highlight is not changed here; onFolderLocation() clears selectedId_ when it handles
        // the empty event.
        ResourceEventBus::emitFolderLocation(std::nullopt);
        return;
    }
    ResourceBaseOptionItem item = folder;
    // Removes the row's edit state, so the controller and the list page receive the plain folder.
    item.data = QVariant();
    if (c) c->setCurrentFolder(item);
    LibraryRouter::navigateToList(item);
}

// newIndex is a gap between rows, counted before the dragged row is taken out, so it may equal the
// number of rows for a drop after the last one.
void ResourceLeft::handleReorder(int status, int oldIndex, int newIndex) {
    // Numbering only the shown folders would scramble the full order.
    if (!search_->lineEdit()->text().isEmpty()) {
        MessageSink::instance().error(QString::fromUtf8("搜索时不能排序，请先清空搜索"));
        return;
    }
    auto* model = modelOf(status);
    if (!model || oldIndex < 0 || oldIndex >= model->items.size() || newIndex < 0 ||
        newIndex > model->items.size())
        return;
    // Taking the row out moves the later gaps up by one. In A B C D, dragging A (0) to gap 3 gives
    // 2, and the result is B C A D. Dragging D (3) to gap 1 needs no correction and gives A D B C.
    if (oldIndex < newIndex) newIndex -= 1;
    QList<ResourceBaseOptionItem> list = model->items;
    list.insert(newIndex, list.takeAt(oldIndex));
    model->setItems(list);
    applyEditors(status);
    // The rows are a by-value parameter, so the coroutine keeps its own copy after this function
    // returns. A capture would live in the lambda object, which is gone by then.
    auto store = [](QList<ResourceBaseOptionItem> rows) -> QCoro::Task<void> {
        co_await ResourceDatabaseHelper::updateSortOrder(rows);
    };
    spawn(store(list), QStringLiteral("保存文件夹排序"));
    rebuild();
}

void ResourceLeft::onFolderLocation(const FolderLocationEvent& e) {
    if (e.folder)
        Log::debug(QStringLiteral("左侧资源监听定位文件夹事件: %1 (%2):%3")
                       .arg(e.folder->name, e.folder->id, QString::number(e.folder->status.value_or(0))));
    else
        Log::debug(QStringLiteral("左侧资源监听定位文件夹事件: null"));
    // Sets the highlight from the event; an event without a folder clears it.
    selectedId_ = e.folder ? std::optional<QString>(e.folder->id) : std::nullopt;
    if (e.folder && e.folder->status == kLearned) learnedOpen_ = true;
    if (e.folder && e.folder->status == kUnlearned) unlearnedOpen_ = true;
    // Runs before the scroll so that a list that was closed is visible by the time its position is
    // set.
    rebuild();
    auto* c = controller();
    if (!e.folder) {
        if (c) c->clearCurrentFolder();
        return;
    }
    if (c) c->setCurrentFolder(*e.folder);
    // A folder whose status is missing or unknown is looked up among the learned ones; if it is
    // not there, the scroll only leaves a log line.
    scrollToItemById(e.folder->status == kUnlearned ? kUnlearned : kLearned, e.folder->id);
}

// Scrolls to a folder if the loaded list contains it. A folder hidden by the current search has no
// row, so the call logs that and ends.
void ResourceLeft::scrollToItemById(int status, const QString& id) {
    auto* model = modelOf(status);
    int index = -1;
    for (int i = 0; i < model->items.size(); ++i)
        if (model->items[i].id == id) {
            index = i;
            break;
        }
    if (index < 0) {
        Log::debug(QStringLiteral("未找到ID为 ") + id + QStringLiteral(" 的项目"));
        return;
    }
    QPointer<FolderListView> view = listView(status);
    // Deferred so that a preceding rebuild() can take effect in the layout and the scroll range is
    // up to date.
    QTimer::singleShot(0, this, [view, index, id] {
        if (!view) return;
        QScrollBar* bar = view->verticalScrollBar();
        // Aims to put the row at the top: row 10 gives 560. When the bar ends at 300, the target
        // is 300 and the row appears lower in the view.
        const int target = std::clamp(index * kFolderRow, bar->minimum(), bar->maximum());
        Log::debug(QStringLiteral("定位到项目ID: %1, 索引: %2, 目标位置: %3").arg(id).arg(index).arg(target));
        // The bar owns the animation, so it goes with the bar if the view is destroyed in
        // mid-scroll; otherwise it deletes itself when it stops.
        auto* anim = new QPropertyAnimation(bar, "value", bar);
        anim->setDuration(300);
        anim->setEasingCurve(QEasingCurve::InOutCubic);
        anim->setEndValue(target);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ResourceLeft::openNewFolderDialog(int status) {
    QPointer<ResourceLeft> self(this);
    // The name lives in a field shared by successive dialogs, so the previous one must be cleared.
    newFolderName_.clear();
    // The input's callbacks are created before showConfirmDialog() returns the tag. Sharing the
    // string lets them read the value that is filled in afterwards.
    auto tag = std::make_shared<QString>();
    auto* input = new OvInputField(
        QString::fromUtf8("请输入文件夹名称"),
        [self, tag](const QString& text) {
            if (!self) return;
            self->newFolderName_ = text;
            DialogHelper::withTag(*tag,
                                  [enabled = !text.trimmed().isEmpty()](DialogConfirmStateController* c) {
                                      c->setConfirmEnabled(enabled);
                                  });
        },
        [self, status, tag](const QString&) {
            if (!self) return;
            // Submitting from the field obeys the same condition as the save button. The
            // controller can be null, hence the test.
            auto* c = DialogHelper::controller(*tag);
            if (c && c->isConfirmEnabled())
                spawn(self->createFolder(status, *tag), QStringLiteral("新建文件夹"));
        });
    input->setObjectName(QStringLiteral("newFolderInput"));
    ConfirmDialogOptions options;
    options.confirmText = QString::fromUtf8("保存");
    // The name starts empty, so saving is off until the input callback sees text that is more than
    // blanks.
    options.isConfirmEnabled = false;
    *tag = DialogHelper::showConfirmDialog(
        QString::fromUtf8("新建文件夹"), input,
        [self, status, tag] {
            if (self) spawn(self->createFolder(status, *tag), QStringLiteral("新建文件夹"));
        },
        418, options);
    // The input is the timer's context object, so the call is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(0, input, [input] { input->lineEdit()->setFocus(); });
}

// Saves the folder while the dialog shows a busy state, then opens the new folder and adds it to
// its list without a reload. The dialog is reached through its tag, not through the panel.
QCoro::Task<void> ResourceLeft::createFolder(int status, QString tag) {
    QPointer<ResourceLeft> self(this);
    DialogHelper::withTag(
        tag, [](DialogConfirmStateController* c) { c->setHanding(true, QString::fromUtf8("保存中...")); });
    // Copied before waiting: the field could change meanwhile, and the panel may no longer exist
    // afterwards.
    const QString name = newFolderName_;
    const auto created = co_await ResourceDatabaseHelper::createFolder(name, status);
    // Success needs both the flag and an id. Otherwise the button is restored and the dialog stays
    // open, so the user can try again.
    if (!created.first || !created.second) {
        DialogHelper::withTag(
            tag, [](DialogConfirmStateController* c) { c->setHanding(false, QString::fromUtf8("保存")); });
        co_return;
    }
    MessageSink::instance().success(QString::fromUtf8("新建成功"));
    DialogHelper::dismissConfirmDialog(tag);
    // Checked only here because the message and the closing of the dialog do not need the panel
    // and should happen even without it.
    if (!self) co_return;
    (status == kLearned ? learnedOpen_ : unlearnedOpen_) = true;
    const ResourceBaseOptionItem item{*created.second, name, status, 0, {}};
    onItemTap(item);
    auto* model = modelOf(status);
    QList<ResourceBaseOptionItem> list = model->items;
    list.append(item);
    model->setItems(list);
    applyEditors(status);
    rebuild();
    // Has to follow the append, since the lookup by id would not find the new folder before that.
    scrollToItemById(status, item.id);
}

void ResourceLeft::onFolderRefreshed(const FolderRefreshedEvent&) {
    // Keeps clear() from reporting a text change, which could run searchChanged(), open both cards
    // and start a second load besides the one below.
    search_->lineEdit()->blockSignals(true);
    search_->lineEdit()->clear();
    search_->lineEdit()->blockSignals(false);
    search_->lineEdit()->clearFocus();
    spawn(initData(QString()), QStringLiteral("读取文件夹"));
}

void ResourceLeft::onFileNavigate(const FileNavigateEvent& e) {
    // Page 2 raises the blocking layer. Page 1 lets onItemTap() treat a second click on the
    // selected folder as closing it; on other pages both flags are off.
    playerShowing_ = e.page == 2;
    listShowing_ = e.page == 1;
    rebuild();
}

// ---- statistics ----

void ResourceLeft::onFileStatisticsWordRefreshed(const FileEmptyEvent&) {
    spawn(statisticsWordCountData(wordThreshold_), QStringLiteral("统计单词"));
}

void ResourceLeft::onFileStatisticsVideoDurationRefreshed(const FileEmptyEvent&) {
    spawn(statisticsVideoHours(), QStringLiteral("统计视频时长"));
}

QCoro::Task<void> ResourceLeft::statisticsWordCountData(int wordCount) {
    QPointer<ResourceLeft> self(this);
    // Has its own counter, so a new word count does not cancel a folder load or the video figure.
    const int generation = ++wordGeneration_;
    const qint64 count = co_await ResourceDatabaseHelper::getFileWordCountStatistics(wordCount);
    if (!self || generation != wordGeneration_) co_return;
    wordCount_ = count;
    rebuild();
}

QCoro::Task<void> ResourceLeft::statisticsVideoHours() {
    QPointer<ResourceLeft> self(this);
    const int generation = ++hoursGeneration_;
    const qint64 ms = co_await ResourceDatabaseHelper::getFileVideoHoursStatistics();
    if (!self || generation != hoursGeneration_) co_return;
    // Integer division drops the started hour: 7,199,999 ms gives 1 and 7,200,000 ms gives 2.
    videoHours_ = ms / 3600000;
    rebuild();
}

void ResourceLeft::thresholdChanged(const QString& text) {
    // An emptied field is left alone so that a new number can be typed; the last threshold and its
    // figure stay in force.
    if (text.isEmpty()) return;
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    // toInt() fails on letters and also on numbers beyond the int range, such as 3000000000. The
    // field then shows 1, so it agrees with the value being counted.
    if (!ok) {
        value = 1;
        threshold_->setText(QStringLiteral("1"));
    }
    // Kept so that a later word refresh event repeats the count with the same threshold.
    wordThreshold_ = value;
    rebuild();
    spawn(statisticsWordCountData(value), QStringLiteral("统计单词"));
}

} // namespace orvan
