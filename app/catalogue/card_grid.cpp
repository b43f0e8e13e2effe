/*
 * Shows a catalogue's cards in a scrolling icon grid and keeps each drawn card as a picture, so
 * that a repaint is mostly a copy. The delegate takes a CardItem from the model by row and paints
 * it with the grid's look_. A cover that is not cached yet is requested by the paint that needs
 * it, and the cards showing it are repainted after the fetch. Clicks, keys and the page's key list
 * leave as cardTapped with a row. The width sets look_.size through applyCellSize. Whatever
 * changes a card's appearance must be part of the key into faces_ or empty that cache.
 */
#include "card_grid.h"

#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/drag_scroll.h"
#include "core/kit/network_image.h"
#include "core/kit/page_keys.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace orvan {
namespace {
// The panels' corner radius, kept clear below the view.
constexpr int kCornerRoom = 8;
// The cards lie on the screen's own dark ground, not the view's default white base.
const bool cardGridStyled = AppStyle::addRules(
    QStringLiteral("cardGrid"), QStringLiteral("#cardGrid { background:transparent; border:none; }"));
} // namespace

int CardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

// The roles carry just the title. Cover, progress, badge and highlight reach the delegate through
// item(), so a change to them needs dataChanged to be seen.
QVariant CardModel::data(const QModelIndex& index, int role) const {
    const CardItem* it = item(index.row());
    if (!it) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return it->title;
    return {};
}

// The reset drops the view's current index, and modelReset then lets followHighlight choose it
// again. Pointers obtained from item() do not survive this call.
void CardModel::setItems(std::vector<CardItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

// The pointer leads into items_ and holds until the next setItems. An invalid index has row -1 and
// so gives null, which callers must check.
const CardItem* CardModel::item(int row) const {
    if (row < 0 || row >= int(items_.size())) return nullptr;
    return &items_[size_t(row)];
}

int CardModel::rowOf(const QString& id) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == id) return int(i);
    return -1;
}

// An empty id clears the highlight, and cards sharing an id are lit together.
void CardModel::setHighlighted(const QString& id) {
    for (size_t i = 0; i < items_.size(); ++i) {
        const bool on = !id.isEmpty() && items_[i].id == id;
        // Rows that keep their state send no signal. Moving the highlight from row 5 to row 2
        // signals row 2 and then row 5, and followHighlight finds row 2 both times.
        if (items_[i].highlighted == on) continue;
        items_[i].highlighted = on;
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
}

CardGrid::CardGrid(const CardLook& look, QWidget* parent) : QListView(parent), look_(look) {
    // The style rule registered above selects by this name, so the two must stay the same.
    setObjectName(QStringLiteral("cardGrid"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // The view may measure one card for all of them. This holds because sizeHint gives the same
    // size for each index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // A click never takes the keyboard, so the focus frame shows only for keyboard use.
    setFocusPolicy(Qt::TabFocus);
    // With a left margin of 20 and a spacing of 12, the viewport margin is 8 and the view's own
    // spacing supplies the other 12. A margin smaller than the spacing gives 0, not a negative
    // value.
    setSpacing(look_.spacing);
    // The view puts its spacing around every card: the margins make up the rest. Below, at least
    // the panels' corner radius stays outside the view, which paints square.
    setViewportMargins(
        std::max(0, look_.margins.left() - look_.spacing), std::max(0, look_.margins.top() - look_.spacing),
        std::max(0, look_.margins.right() - look_.spacing), std::max(kCornerRoom, look_.margins.bottom()));
    // Opaque: a scroll moves what is drawn and paints only what came into view (a see-through
    // view has the whole of it and the panel behind painted again at every wheel notch).
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(40);
    model_ = new CardModel(this);
    setModel(model_);
    setItemDelegate(new CardDelegate(this));
    viewport()->setCursor(Qt::PointingHandCursor);
    DragScroll::install(this, Qt::Vertical);
    // A click that arrives while the grid is being dragged belongs to the scroll and opens no
    // card.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (DragScroll* drag = DragScroll::of(this); drag && drag->dragging()) return;
        Q_EMIT cardTapped(index.row());
    });
    // Until the keyboard is in the grid, its row is the highlighted card (the one learned last,
    // which the screens scroll to): Tab arrives there.
    connect(model_, &QAbstractItemModel::modelReset, this, &CardGrid::followHighlight);
    connect(model_, &QAbstractItemModel::dataChanged, this, &CardGrid::followHighlight);
    animation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
}

// An opaque viewport gets no background from Qt, so the exposed area has to be filled here or old
// pixels would stay between the cards. The inner block ends this painter before the base class
// opens its own on the same viewport.
void CardGrid::paintEvent(QPaintEvent* event) {
    {
        QPainter p(viewport());
        p.fillRect(event->rect(), look_.ground);
    }
    QListView::paintEvent(event);
}

void CardGrid::keyPressEvent(QKeyEvent* event) {
    // Enter or Space opens the current card, wherever the pointer rests. (The view's own
    // activation also comes with a double click, which clicked above already answers.)
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        // A key held down opens the card once. The event is accepted even without a current card,
        // so the base view never sees these keys.
        if (!event->isAutoRepeat() && currentIndex().isValid()) Q_EMIT cardTapped(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Once the grid has the focus, the row the user moved to is left alone. With several highlighted
// cards the first one wins, and with none the current index stays as it is.
void CardGrid::followHighlight() {
    if (hasFocus()) return;
    for (size_t i = 0; i < model_->items().size(); ++i)
        if (model_->items()[i].highlighted) {
            setCurrentIndex(model_->index(int(i)));
            return;
        }
}

void CardGrid::addToPageKeys() {
    PageKeys::addList(
        this,
        [this](int row) {
            // The row comes from outside the view, so it is checked against the model as it is
            // now.
            if (row >= 0 && row < model_->rowCount()) Q_EMIT cardTapped(row);
        },
        look_.radius);
}

void CardGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    applyCellSize();
}

void CardGrid::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // The cards' names are drawn in the grid's font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) faces_.clear();
}

// The sizer is applied at once and again at each resize. It has no effect after fillRows, whose
// branch comes first in applyCellSize.
void CardGrid::setCellSizer(std::function<QSize(int width)> sizer) {
    cellSizer_ = std::move(sizer);
    applyCellSize();
}

// Picks the column count whose cells come closest to the base width, then stretches the cells to
// fill the row. With a 300x220 base, cover 160, spacing 20, side margins 20 and width 1000, the
// room is 960 and 980/320 rounds to 3 columns. Each cell is 920/3 - 1 = 305 wide, the cover about
// 162.7 high and the card 223.
QSize CardGrid::filledCell(const CardLook& base, int width, qreal* coverHeight) {
    const int room = width - base.margins.left() - base.margins.right();
    const int step = base.size.width() + base.spacing;
    int columns = std::max(1, int(std::lround(double(room + base.spacing) / step)));
    // A pixel less than the share, against rounding in the view's own flow.
    const auto cellWidth = [&](int n) { return (room - (n - 1) * base.spacing) / n - 1; };
    // Rounding up can make cells too narrow. A base width of 220 with spacing 20 in a room of 580
    // gives 3 columns of 179, so it falls back to 2 of 279. A single column may stay below 200.
    while (columns > 1 && cellWidth(columns) < 200)
        --columns;
    const int w = std::max(1, cellWidth(columns));
    const qreal scale = qreal(w) / base.size.width();
    const qreal cover = base.coverHeight * scale;
    if (coverHeight) *coverHeight = cover;
    // Only the cover scales with the width. The part below it keeps its height, because the text
    // does not grow.
    return QSize(w, int(std::lround(base.size.height() + cover - base.coverHeight)));
}

void CardGrid::fillRows() {
    // The look is copied because applyCellSize overwrites look_.size and look_.coverHeight.
    // Scaling from those changed values would add up errors from one resize to the next.
    fillBase_ = look_;
    applyCellSize();
}

void CardGrid::applyCellSize() {
    if (fillBase_) {
        qreal cover = 0;
        // The scroll bar's width is taken off whether or not the bar is showing, so its appearance
        // cannot change the cell size and start another layout.
        const QSize size = filledCell(*fillBase_, width() - verticalScrollBar()->sizeHint().width(), &cover);
        // The cover height follows from the cell's width and the fixed base, so an equal size
        // means an equal cover as well.
        if (size == look_.size) return;
        look_.size = size;
        look_.coverHeight = cover;
        faces_.clear();
        scheduleDelayedItemsLayout();
        return;
    }
    if (!cellSizer_) return;
    const QSize size = cellSizer_(width() - verticalScrollBar()->sizeHint().width());
    if (size == look_.size) return;
    // The faces need no clearing here, since their key holds the card's size.
    look_.size = size;
    scheduleDelayedItemsLayout();
}

void CardGrid::animateScrollTo(int value, int durationMs) {
    // The cards may not be laid out yet (the model was just filled): the range must be known.
    executeDelayedItemsLayout();
    updateGeometries();
    // The one animation object is reused. A scroll still running is stopped, and the new one
    // starts from wherever the bar stands.
    animation_->stop();
    animation_->setDuration(durationMs);
    animation_->setStartValue(verticalScrollBar()->value());
    animation_->setEndValue(std::clamp(value, 0, verticalScrollBar()->maximum()));
    animation_->start();
}

// The address is recorded before the fetch begins, so the repaints that happen meanwhile do not
// start it again.
void CardGrid::requestCover(const QString& url) {
    if (requested_.contains(url)) return;
    requested_.insert(url);
    QPointer<CardGrid> self(this);
    // The grid and the address are passed as parameters, not captured: parameters live in the
    // coroutine's frame, while captures would be gone with the temporary lambda. The QPointer
    // shows after the wait whether the grid still exists.
    spawn(
        [](QPointer<CardGrid> self, QString url) -> QCoro::Task<void> {
            co_await NetworkImage::fetch(url);
            if (!self) co_return;
            // Only the cards showing this cover are drawn again, not the whole view.
            const QRect view = self->viewport()->rect();
            // The items are read after the wait, so a list replaced during the fetch is matched as
            // it is now. Several cards may share one cover.
            const std::vector<CardItem>& items = self->model_->items();
            for (size_t row = 0; row < items.size(); ++row) {
                if (items[row].coverUrl != url) continue;
                const QRect at = self->visualRect(self->model_->index(int(row)));
                if (at.intersects(view)) self->viewport()->update(at);
            }
        }(self, url),
        QStringLiteral("加载封面"));
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return grid_->look().size;
}

// Fills the target and crops the overhang evenly on both sides. A 400x300 picture for a 200x100
// target scales to 200x150, so the source is the 400x200 band starting at y 50. The early return
// also keeps the divisions from meeting a zero size.
void CardDelegate::paintCover(QPainter& p, const QPixmap& picture, const QRectF& r) {
    if (picture.isNull() || r.isEmpty()) return;
    const QSizeF scaled = QSizeF(picture.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF source((scaled.width() - r.width()) / 2 * picture.width() / scaled.width(),
                        (scaled.height() - r.height()) / 2 * picture.height() / scaled.height(),
                        r.width() * picture.width() / scaled.width(),
                        r.height() * picture.height() / scaled.height());
    p.drawPixmap(r, picture, source);
}

void CardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CardItem* item = grid_->cards()->item(index.row());
    if (!item) return;
    const CardLook& look = grid_->look();
    std::optional<QPixmap> cover;
    if (!item->coverUrl.isEmpty()) {
        cover = NetworkImage::cached(item->coverUrl);
        if (!cover && !NetworkImage::failed(item->coverUrl))
            const_cast<CardGrid*>(grid_)->requestCover(item->coverUrl);
    }
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QSize size = option.rect.size();
    // Everything the drawn card shows; the font is the grid's, whose change empties the cache.
    const QChar bar(u'|');
    // The plus or minus sign tells a face with its cover from one drawn with the fallback, so the
    // arrival of the cover leads to a new face.
    const QString key =
        item->id + bar + item->title + bar + QString::number(size.width()) + u'x' +
        QString::number(size.height()) + u'@' + QString::number(ratio) + bar + item->coverUrl +
        (cover ? u'+' : u'-') + bar +
        (item->progress ? QString::number(*item->progress, 'g', 6) : QString()) + bar +
        (item->highlighted ? u'1' : u'0') + bar +
        (item->badge ? QString::number(int(*item->badge)) + u':' + QString::number(item->badgeColor.rgba())
                     : QString());
    QPixmap* face = grid_->faces_.object(key);
    const QSize pixels = size * ratio;
    // The cost is in KiB at four bytes a pixel, rounded up so that it is never 0. A 300x220 card
    // at ratio 1.5 has 450x330 pixels and costs 581.
    const int kib = int(qint64(pixels.width()) * pixels.height() * 4 / 1024 + 1);
    // QCache deletes an object at once when its cost exceeds the maximum, which would leave the
    // face pointer dangling. Such a card is therefore not inserted.
    if (!face && kib <= grid_->faces_.maxCost()) {
        // Opaque on the grid's ground (its corners too): copying it into the view blends nothing.
        auto* drawn = new QPixmap(pixels);
        drawn->setDevicePixelRatio(ratio);
        drawn->fill(look.ground);
        {
            // The block ends the painter before the pixmap is stored and copied to the view.
            QPainter painter(drawn);
            paintFace(&painter, *item, option.font, size, cover);
        }
        grid_->faces_.insert(key, drawn, kib);
        face = drawn;
    }
    if (!face) { // a card larger than the whole bound is drawn each time
        p->save();
        p->translate(option.rect.topLeft());
        paintFace(p, *item, option.font, size, cover);
        p->restore();
    }
    if (face) p->drawPixmap(option.rect.topLeft(), *face);
    // A page's grid has the page's white frame instead.
    if ((option.state & QStyle::State_HasFocus) && !PageKeys::isStop(grid_)) {
        // The frame goes over the finished face and not into it, so gaining or losing focus needs
        // no new face.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(1, 1, -1, -1);
        p->setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 200), 1, Qt::DashLine));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(card.adjusted(3, 3, -3, -3), look.radius - 2, look.radius - 2);
        p->restore();
    }
}

// Draws the card with its corner at the origin, so the same code serves the cached pixmap and the
// direct drawing, which translates first.
void CardDelegate::paintFace(QPainter* p, const CardItem& item, const QFont& baseFont, const QSize& size,
                             const std::optional<QPixmap>& cover) const {
    const CardLook& look = grid_->look();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // The border pen is 2 wide and centred on this outline. The inset of 1 keeps its outer half
    // inside the card.
    const QRectF card = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(card, look.radius, look.radius);
    p->fillPath(shape, look.background);

    const qreal progressHeight = look.progress == CardLook::Progress::line  ? 2
                                 : look.progress == CardLook::Progress::bar ? 3
                                                                            : 0;
    QFont font = baseFont;
    font.setPixelSize(look.titlePixelSize);
    const QFontMetricsF titleMetrics(font);
    // The 10 is split around the text: 5 above it, added again where the name is placed, and 5
    // left below.
    const qreal titleBlock = look.titleTop + titleMetrics.lineSpacing() * look.titleLines + 10;
    // Without a fixed height the cover takes what the rest leaves. A card of 218 with a bar of 3
    // and a title block of 58 gives a cover of 157.
    const qreal coverHeight = look.coverHeight > 0
                                  ? look.coverHeight
                                  : std::max<qreal>(0, card.height() - progressHeight - titleBlock);
    const QRectF coverRect(card.left(), card.top(), card.width(), coverHeight);

    // The cover, cut to the card's rounded top: the picture at the cover's size fills a path of
    // that shape (a clip path costs a mask of the whole card each time).
    const QSize coverPixels = coverRect.size().toSize();
    if (!coverPixels.isEmpty()) {
        QPixmap picture;
        if (cover) {
            picture = QPixmap(coverPixels);
            picture.fill(look.background);
            QPainter cp(&picture);
            cp.setRenderHint(QPainter::SmoothPixmapTransform);
            paintCover(cp, *cover, QRectF(QPointF(0, 0), QSizeF(coverPixels)));
        } else {
            // QPixmapCache is shared by the whole application, so the prefix keeps these entries
            // apart from other users' keys.
            const QString fallbackKey = QStringLiteral("cardFallback:%1:%2x%3")
                                            .arg(int(look.fallback))
                                            .arg(coverPixels.width())
                                            .arg(coverPixels.height());
            if (!QPixmapCache::find(fallbackKey, &picture)) {
                picture = QPixmap(coverPixels);
                picture.fill(look.background);
                QPainter fp(&picture);
                CataloguePicture::paint(fp, look.fallback, QRectF(QPointF(0, 0), QSizeF(coverPixels)),
                                        Qt::white);
                fp.end();
                QPixmapCache::insert(fallbackKey, picture);
            }
        }
        // The radius is limited to half the shorter side, so the two arcs cannot overlap on a very
        // small cover.
        const qreal r = std::min<qreal>(look.radius, std::min(coverRect.width(), coverRect.height()) / 2);
        const qreal x = coverRect.left(), top = coverRect.top(), w = coverRect.width(),
                    h = coverRect.height();
        QPainterPath cut;
        // The outline runs clockwise from the bottom left. The lower corners stay square because
        // the progress strip or the name joins on there.
        cut.moveTo(x, top + h);
        cut.lineTo(x, top + r);
        cut.arcTo(QRectF(x, top, 2 * r, 2 * r), 180, -90);
        cut.lineTo(x + w - r, top);
        cut.arcTo(QRectF(x + w - 2 * r, top, 2 * r, 2 * r), 90, -90);
        cut.lineTo(x + w, top + h);
        cut.closeSubpath();
        QBrush brush(picture);
        // A texture brush tiles from the painter's origin. Without the shift the picture would be
        // off by the card's inset and wrap round at the edges.
        brush.setTransform(QTransform::fromTranslate(x, top));
        p->fillPath(cut, brush);
    }

    qreal y = coverRect.bottom();
    if (look.progress != CardLook::Progress::none) {
        // A card without progress counts as 0: the bar style then shows an empty track and the
        // line style shows nothing.
        const double fraction = std::clamp(item.progress.value_or(0.0), 0.0, 1.0);
        const QRectF track(card.left(), y, card.width(), progressHeight);
        if (look.progress == CardLook::Progress::bar) {
            QColor trackColour(0xAA, 0xAA, 0xAA);
            trackColour.setAlphaF(0.4);
            p->setPen(Qt::NoPen);
            p->setBrush(trackColour);
            p->drawRoundedRect(track, 1.5, 1.5);
            p->setBrush(QColor(0x42, 0x85, 0xFE));
            if (fraction > 0)
                p->drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, progressHeight)),
                                   1.5, 1.5);
        } else if (fraction > 0) {
            p->fillRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, progressHeight)),
                        QColor(0x42, 0x85, 0xFE));
        }
        y = track.bottom();
    }

    // The name: white, elided on its last line.
    p->setFont(font);
    p->setPen(Qt::white);
    const qreal left = card.left() + 10;
    const qreal width = card.width() - 20;
    y += look.titleTop + 5;
    QTextLayout layout(item.title, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    for (int i = 0; i < look.titleLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        QString text = item.title.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        // If text remains after the last allowed line, that line is built again from its start
        // with the whole rest of the title, so the ellipsis falls at the full width and not at the
        // last word break.
        if (i == look.titleLines - 1 && consumed < item.title.size())
            text = titleMetrics.elidedText(item.title.mid(line.textStart()), Qt::ElideRight, width);
        lines << text.trimmed();
    }
    layout.endLayout();
    for (const QString& line : lines) {
        p->drawText(QRectF(left, y, width, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                    line);
        y += titleMetrics.lineSpacing();
    }

    if (item.badge) {
        const QRectF badge(card.right() - look.badgeRight - look.badgeSize, card.top() + look.badgeTop,
                           look.badgeSize, look.badgeSize);
        CataloguePicture::paint(*p, *item.badge, badge, item.badgeColor);
    }

    // The border: blue for the highlighted card, else the card's own grey.
    p->setBrush(Qt::NoBrush);
    // The border is drawn last, because the cover and the progress strip reach up to the outline
    // and would hide its inner half.
    p->setPen(QPen(item.highlighted ? QColor(0x42, 0x85, 0xFE) : QColor(0x2E, 0x2E, 0x2F), 2));
    p->drawPath(shape);
    p->restore();
}

} // namespace orvan
