/*
 * Shows named tabs in a list view, as one scrolling row or wrapped over several lines, and reports
 * a tapped tab by its id. setTabs() stores name, id and a current flag in the model, and
 * TabDelegate sizes and paints from these. A tap only emits tabTapped; the mark moves when
 * setCurrent() is called. The delegate and shownName() both cut names through shownText(), so
 * their calculations of the available room have to stay in step.
 */
#include "tab_strip.h"

#include "core/kit/app_style.h"
#include "core/kit/drag_scroll.h"
#include "core/kit/page_keys.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <cmath>

namespace orvan {
namespace {
// The constant exists so that the rule is registered during static initialisation; its selector
// matches the object name set in the constructor.
const bool tabStripStyled = AppStyle::addRules(
    QStringLiteral("tabStrip"), QStringLiteral("#tabStrip { background:transparent; border:none; }"));

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kCurrentRole = Qt::UserRole + 2;
const QColor kTabAccent(0x42, 0x85, 0xFE);

// An underlined chip's text room: the name's width rounded up (a name a fraction of a pixel wider
// than its rounded width was cut to "Come…"), at most 220.
constexpr int kMaxTextWidth = 220;
int chipTextWidth(const QFont& font, const QString& name) {
    // A name 63.2 wide gets 64 + 2 = 66. The limit applies after the addition, so the result never
    // exceeds 220.
    return std::min(int(std::ceil(QFontMetricsF(font).horizontalAdvance(name))) + 2, kMaxTextWidth);
}

class TabDelegate : public QStyledItemDelegate {
public:
    TabDelegate(TabStrip::Look look, QObject* parent) : QStyledItemDelegate(parent), look_(look) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (look_ == TabStrip::Look::framed) return QSize(160, 52);
        // The extra 20 is the 10 on each side that paint() takes off for the text, and the extra
        // 10 is the 5 it leaves free above and below. A text width of 66 gives a cell of 86 by 54.
        return QSize(chipTextWidth(option.font, index.data().toString()) + 20, 44 + 10);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The painter is shared by the items of the view, so pen, font and render hints must be
        // put back before the next one.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool current = index.data(kCurrentRole).toBool();
        if (look_ == TabStrip::Look::framed) {
            const QRectF r = QRectF(option.rect).adjusted(4, 4, -4, -4);
            QFont f = option.font;
            f.setPixelSize(18);
            p->setFont(f);
            if (current) {
                p->setPen(QPen(kTabAccent, 2));
                p->drawRoundedRect(r, 8, 8);
            }
            p->setPen(current ? kTabAccent : Qt::white);
            // A cell 160 wide loses 8 to the frame's inset and 16 to the text's margin, which
            // leaves 136 for the name.
            const QString text = TabStrip::shownText(f, index.data().toString(), int(r.width()) - 16);
            p->drawText(r, Qt::AlignCenter, text);
        } else {
            const QRect r = option.rect.adjusted(0, 5, 0, -5);
            p->setPen(Qt::white);
            const QString text = TabStrip::shownText(option.font, index.data().toString(), r.width() - 20);
            p->drawText(r.adjusted(10, 0, -10, -2), Qt::AlignCenter, text);
            // QRect::bottom() is the last row inside the rectangle, so starting one above it fills
            // the last two rows: with top 5 and height 44 these are rows 47 and 48.
            p->fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2),
                        current ? kTabAccent : QColor(0x2E, 0x2E, 0x2F));
        }
        if ((option.state & QStyle::State_HasFocus) && !PageKeys::isStop(option.widget)) {
            p->setPen(QPen(QColor(255, 255, 255, 200), 1, Qt::DashLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(option.rect.adjusted(2, 4, -3, -6));
        }
        p->restore();
    }

private:
    TabStrip::Look look_;
};
} // namespace

TabStrip::TabStrip(Look look, bool wrapping, QWidget* parent) : QListView(parent), look_(look) {
    setObjectName(QStringLiteral("tabStrip"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(wrapping);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // The chosen tab lives in kCurrentRole, not in the view's selection, so that a click or an
    // arrow key does not change the mark by itself.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::TabFocus);
    setSpacing(0);
    viewport()->setCursor(Qt::PointingHandCursor);
    model_ = new QStandardItemModel(this);
    setModel(model_);
    setItemDelegate(new TabDelegate(look, this));
    // Dragging follows the axis on which the strip can overflow: down when it wraps, sideways when
    // it is a single row. scrollToMiddle() picks its scroll bar by the same rule.
    DragScroll::install(this, wrapping ? Qt::Vertical : Qt::Horizontal);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Letting go after a drag can also count as a click on the tab under the pointer; that one
        // is dropped.
        if (DragScroll* drag = DragScroll::of(this); drag && drag->dragging()) return;
        Q_EMIT tabTapped(index.data(kIdRole).toString());
    });
    // Some styles activate an item on a single click, so the same click could arrive through both
    // signals; the pointer test keeps it from being reported twice.
    connect(this, &QListView::activated, this, [this](const QModelIndex& index) {
        // Enter on the keyboard's current tab; a click arrives as clicked above.
        if (hasFocus() && !viewport()->underMouse()) Q_EMIT tabTapped(index.data(kIdRole).toString());
    });
}

// The id is looked up when the key is used, not when the list is registered, so tabs replaced
// later by setTabs() are reported correctly.
void TabStrip::addToPageKeys() {
    PageKeys::addList(this, [this](int row) {
        if (row >= 0 && row < count()) Q_EMIT tabTapped(idAt(row));
    });
}

void TabStrip::setTabs(const std::vector<Tab>& tabs) {
    // Clearing deletes the old items, but current_ survives. An id set before its tab exists is
    // therefore marked as soon as the tab is added.
    model_->clear();
    for (const Tab& t : tabs) {
        auto* item = new QStandardItem(t.name);
        item->setData(t.id, kIdRole);
        item->setData(t.id == current_, kCurrentRole);
        item->setToolTip(t.name);
        model_->appendRow(item);
    }
    followCurrent();
}

void TabStrip::followCurrent() {
    // The keyboard's row is the chosen tab until the arrows move it.
    if (const int row = rowOf(current_); row >= 0 && !hasFocus()) setCurrentIndex(model_->index(row, 0));
}

// An id that no tab has clears every mark, but is still remembered for the next setTabs().
void TabStrip::setCurrent(const QString& id) {
    current_ = id;
    for (int r = 0; r < model_->rowCount(); ++r) {
        QStandardItem* item = model_->item(r);
        item->setData(item->data(kIdRole).toString() == id, kCurrentRole);
    }
    followCurrent();
}

QString TabStrip::shownText(const QFont& font, const QString& name, int room) {
    // Cut only what does not fit: the name's own width, not its rounded one, is compared.
    if (QFontMetricsF(font).horizontalAdvance(name) <= room + 0.99) return name;
    return QFontMetrics(font).elidedText(name, Qt::ElideRight, room);
}

// Repeats the calculation in paint() for one row, including the framed look's font of 18 pixels.
// The 8 is the frame's inset and the 16 the text's margin; the underlined look takes off 20.
QString TabStrip::shownName(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    const QString name = model_->item(row)->text();
    const QRect r = visualRect(model_->index(row, 0));
    if (look_ == Look::framed) {
        QFont f = font();
        f.setPixelSize(18);
        return shownText(f, name, r.width() - 8 - 16);
    }
    return shownText(font(), name, r.width() - 20);
}

int TabStrip::count() const {
    return model_->rowCount();
}

QString TabStrip::idAt(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return model_->item(row)->data(kIdRole).toString();
}

// Gives the first match if an id occurs twice, and -1 if it does not occur.
int TabStrip::rowOf(const QString& id) const {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->item(r)->data(kIdRole).toString() == id) return r;
    return -1;
}

void TabStrip::scrollToMiddle(int row, int durationMs) {
    if (row < 0 || row >= model_->rowCount()) return;
    const QRect tab = visualRect(model_->index(row, 0));
    if (!tab.isValid()) return;
    const bool vertical = isWrapping();
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    // The tab's rectangle is relative to the visible area, so this is a distance to scroll and not
    // a position. In a view 400 wide a tab centred at 350 gives 150; a bar at 100 then heads for
    // 250.
    const int middle =
        vertical ? tab.center().y() - viewport()->height() / 2 : tab.center().x() - viewport()->width() / 2;
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(bar->value());
    // Tabs near either end cannot reach the middle, so the target stops at the limits of the bar.
    animation->setEndValue(std::clamp(bar->value() + middle, 0, bar->maximum()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orvan
