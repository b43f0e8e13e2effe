/*
 * Draws groups of square cards as one hand-painted grid in a scroll area, and builds the mode
 * buttons used beside it. The scroll area forwards its calls to a single sheet widget, which holds
 * the groups, the column count and the keyboard position. Painting, hit testing and keyboard
 * scrolling take card positions from the same cardRect, so they agree with each other. A change of
 * groups, columns or viewport size has to end in relayout, which resizes the sheet and drops the
 * scaled covers. A cover missing at paint time starts a fetch, and the end of that fetch asks for
 * another paint.
 */
#include "record_cards.h"

#include "personal_icons.h"

#include "core/base/clock.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/kit_icons.h"
#include "core/kit/network_image.h"
#include "core/kit/page_keys.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvan {

namespace {
constexpr int kMargin = 20;      // left and right of the grid
constexpr int kSpacing = 10;     // between cards, both ways
constexpr int kTitleHeight = 44; // a group's day title
constexpr int kGroupGap = 16;    // below a group's last row
constexpr int kNameLine = 18;
constexpr int kInfoHeight = 22;
constexpr int kRadius = 8;
constexpr qint64 kTapIntervalMs = 200;
const QColor kCardGround(0x2E, 0x2E, 0x2F);
const QColor kCardGrey(0x87, 0x87, 0x87);

// Initialised for its side effect of adding the rules. The second rule matches the dynamic
// property that setModeSelected writes, so the property name and the object name must stay the
// same in both places.
const bool recordCardsStyled = AppStyle::addRules(QStringLiteral("personalModeButton"), QStringLiteral(R"(
#personalModeButton { background:#2A2A2A; border-radius:8px; }
#personalModeButton[selected="true"] { background:#4C85FE; }
)"));

// Paints a picture scaled to fill the rectangle and cropped to it.
void paintFilled(QPainter& p, const QPixmap& picture, const QRectF& r) {
    // A null picture has a zero size, which would make the scale below a division by zero.
    if (picture.isNull() || r.isEmpty()) return;
    const QSizeF source = picture.deviceIndependentSize();
    // The larger ratio fills both sides and lets the other side overflow. A 400 by 200 picture in
    // a 100 by 100 rectangle has ratios 0.25 and 0.5; with 0.5 the part shown is 200 by 200, cut
    // from x 100 to 300.
    const qreal scale = std::max(r.width() / source.width(), r.height() / source.height());
    const QSizeF shown(r.width() / scale, r.height() / scale);
    const QRectF from((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2,
                      shown.width(), shown.height());
    // The source rectangle of drawPixmap counts the pixmap's own pixels, while the sizes above are
    // logical, hence the conversion.
    const qreal dpr = picture.devicePixelRatio();
    p.drawPixmap(r, picture, QRectF(from.x() * dpr, from.y() * dpr, from.width() * dpr, from.height() * dpr));
}
} // namespace

// The painted grid. The view writes the public fields directly, so whoever changes groups or
// columns must call relayout afterwards. Cards are addressed by a pair of group and index, which
// is valid for the present groups and nothing else.
class RecordCardSheet : public QWidget {
public:
    explicit RecordCardSheet(RecordCardView* view) : QWidget(view), view_(view) {
        setFocusPolicy(Qt::StrongFocus);
        // Qt does not clear the background before painting, so paintEvent has to fill the whole
        // exposed rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    }

    std::vector<RecordGroup> groups;
    // A divisor in the layout code, so it must be at least 1; setColumns clamps it.
    int columns = 1;
    // Set by the arrow keys, not by clicks. setGroups clears it when the new groups have no such
    // card.
    std::optional<std::pair<int, int>> current;
    // Addresses are added and not removed, so this sheet asks for each cover once, whatever the
    // outcome.
    QSet<QString> requested;
    std::function<void(int, int)> onTap;

    int cellSize() const {
        // With a width of 960 and 4 columns, 960 - 40 - 30 leaves 890, so a cell is 222 and the 2
        // pixels over stay at the right. The floor of 40 keeps the size positive in a very narrow
        // view.
        const int inner = width() - 2 * kMargin - (columns - 1) * kSpacing;
        return std::max(40, inner / std::max(1, columns));
    }
    int groupHeight(const RecordGroup& g) const {
        // Rounds up, so 9 cards in 4 columns take (9 + 3) / 4 = 3 rows. With a title and cells of
        // 222 the group is 44 + 666 + 20 + 16 = 746 high. An empty group has no rows but keeps its
        // title space and gap.
        const int rows = (int(g.cards.size()) + columns - 1) / columns;
        const int title = g.title.isEmpty() ? 10 : kTitleHeight;
        return title + rows * cellSize() + std::max(0, rows - 1) * kSpacing + kGroupGap;
    }
    int contentHeight() const {
        int h = 0;
        for (const RecordGroup& g : groups)
            h += groupHeight(g);
        return h;
    }
    QRect cardRect(int group, int index) const {
        // A pair outside the groups gives an empty rectangle, which contains no point and meets no
        // exposed area.
        if (group < 0 || group >= int(groups.size())) return {};
        if (index < 0 || index >= int(groups[size_t(group)].cards.size())) return {};
        int top = 0;
        for (int i = 0; i < group; ++i)
            top += groupHeight(groups[size_t(i)]);
        top += groups[size_t(group)].title.isEmpty() ? 10 : kTitleHeight;
        const int cell = cellSize();
        // Index 5 in 4 columns is row 1, column 1. With cells of 222 its left edge is 20 + 232 =
        // 252.
        const int row = index / columns, col = index % columns;
        return QRect(kMargin + col * (cell + kSpacing), top + row * (cell + kSpacing), cell, cell);
    }
    std::optional<std::pair<int, int>> cardAt(const QPoint& at) const {
        // Tests the rectangles one by one, so a point in a margin, a gap or a title finds no card.
        for (int g = 0; g < int(groups.size()); ++g)
            for (int i = 0; i < int(groups[size_t(g)].cards.size()); ++i)
                if (cardRect(g, i).contains(at)) return std::pair{g, i};
        return std::nullopt;
    }

    void relayout() {
        // The sheet sizes itself because the scroll area does not resize it. It is at least as
        // high as the viewport, so its dark ground also fills the space below a few cards.
        setFixedSize(std::max(1, view_->viewport()->width()),
                     std::max(view_->viewport()->height(), contentHeight()));
        // The cell size may have changed, which makes the stored pixmaps useless; the next paint
        // scales the covers again.
        scaled_.clear();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.fillRect(event->rect(), QColor(0x19, 0x19, 0x19));
        p.setRenderHint(QPainter::Antialiasing);
        int top = 0;
        for (int g = 0; g < int(groups.size()); ++g) {
            const RecordGroup& group = groups[size_t(g)];
            const int h = groupHeight(group);
            if (QRect(0, top, width(), h).intersects(event->rect()) && !group.title.isEmpty()) {
                QFont f = font();
                f.setPixelSize(16);
                f.setBold(true);
                p.setFont(f);
                p.setPen(Qt::white);
                p.drawText(QRect(kMargin, top, width() - 2 * kMargin, kTitleHeight),
                           Qt::AlignLeft | Qt::AlignVCenter, group.title);
            }
            if (QRect(0, top, width(), h).intersects(event->rect()))
                for (int i = 0; i < int(group.cards.size()); ++i) {
                    const QRect r = cardRect(g, i);
                    if (r.intersects(event->rect()))
                        paintCard(p, group.cards[size_t(i)], r, current == std::pair{g, i});
                }
            // Advances for groups outside the exposed area too, since the following titles must
            // stay in step with the sums in cardRect.
            top += h;
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A press with another button empties pressed_, so the release that follows cannot count
        // as a tap.
        pressed_ = event->button() == Qt::LeftButton ? cardAt(event->position().toPoint()) : std::nullopt;
        pressAt_ = event->position().toPoint();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const auto at = cardAt(event->position().toPoint());
        // The distance is the sum of both axes: a move of 5 and 2 is 7 and still a tap, a move of
        // 4 and 4 is 8 and a drag.
        const bool still = (event->position().toPoint() - pressAt_).manhattanLength() < 8;
        if (event->button() == Qt::LeftButton && pressed_ && at == pressed_ && still) tap(*at);
        pressed_.reset();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (groups.empty()) return QWidget::keyPressEvent(event);
        // With no card chosen yet the walk starts just before the first one, so Right leads to
        // index 0.
        auto [g, i] = current.value_or(std::pair{0, -1});
        const int count = int(groups[size_t(g)].cards.size());
        switch (event->key()) {
        case Qt::Key_Right:
            ++i;
            break;
        case Qt::Key_Left:
            --i;
            break;
        case Qt::Key_Down:
            i = i < 0 ? 0 : i + columns;
            break;
        case Qt::Key_Up:
            i -= columns;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Goes through the same throttle as a click. Without a current card the key is
            // consumed and nothing happens.
            if (current) tap(*current);
            return;
        default:
            return QWidget::keyPressEvent(event);
        }
        // Past a group's end the keyboard goes on into the next group, before its start into the last.
        if (i >= count && g + 1 < int(groups.size())) {
            ++g;
            // Lands in the next group's first row. With 4 columns, Down from index 5 of 6 cards
            // gives 9, and 9 - 6 = 3 is the new index; if that group has 2 cards it becomes 1.
            i = std::min(i - count, int(groups[size_t(g)].cards.size()) - 1) % std::max(1, columns);
        } else if (i < 0 && g > 0 && current) {
            --g;
            i = int(groups[size_t(g)].cards.size()) - 1;
        }
        // Reached past the very first or very last card, where the position stays at that end.
        i = std::clamp(i, 0, int(groups[size_t(g)].cards.size()) - 1);
        current = std::pair{g, i};
        // The vertical margin of half a card plus the spacing, taken around the centre, scrolls
        // the whole card into view and not just its middle.
        view_->ensureVisible(cardRect(g, i).center().x(), cardRect(g, i).center().y(), 0,
                             cardRect(g, i).height() / 2 + kSpacing);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        // The keyboard ring is drawn only with focus. The position itself is kept, so the arrow
        // keys go on from it later.
        update();
    }

private:
    void tap(std::pair<int, int> card) {
        const qint64 now = Clock::instance().nowMs();
        // A refused tap does not move lastTap_. Taps at 0, 150 and 250 ms give two calls, as the
        // third is measured from the first.
        if (lastTap_ && now - *lastTap_ < kTapIntervalMs) return;
        lastTap_ = now;
        if (onTap) onTap(card.first, card.second);
    }

    // The cover scaled to its place, drawn once per size.
    std::optional<QPixmap> cover(const QString& url, const QSize& size) {
        // No pixmap is returned for an empty or failed address or while a cover is loading;
        // paintCard then draws the logo.
        if (url.isEmpty() || NetworkImage::failed(url)) return std::nullopt;
        // The size belongs to the key because cards with another number of name lines or an info
        // row have covers of another height.
        const QString key = url + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                            QString::number(size.height());
        if (auto it = scaled_.constFind(key); it != scaled_.constEnd()) return *it;
        const std::optional<QPixmap> whole = NetworkImage::cached(url);
        if (!whole) {
            if (!requested.contains(url)) {
                // Marked before the fetch starts, since every repaint during the download comes
                // through here again.
                requested.insert(url);
                spawn(fetch(url), QStringLiteral("卡片封面"));
            }
            return std::nullopt;
        }
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels: a cover of 222 by 149 on a screen with ratio 2 gets 444 by 298
        // pixels and is still drawn at its logical size.
        QPixmap pm(size * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintFilled(p, *whole, QRectF(QPointF(0, 0), QSizeF(size)));
        p.end();
        scaled_.insert(key, pm);
        return pm;
    }
    QCoro::Task<void> fetch(QString url) {
        // The sheet may be deleted while the download runs. The result is not used here; the
        // repaint makes cover look it up in the cache.
        QPointer<RecordCardSheet> self(this);
        co_await NetworkImage::fetch(url);
        if (self) self->update();
    }

    void paintCard(QPainter& p, const RecordCard& card, const QRect& r, bool keyboard) {
        const bool info = card.browseNum.has_value();
        QFont f = font();
        f.setPixelSize(14);
        const int lineHeight = std::max(kNameLine, QFontMetrics(f).lineSpacing());
        const int nameHeight = card.nameLines * lineHeight + 8;
        // The cover takes what the other parts leave. For a card of 222 with two name lines of 18,
        // that is 222 - 3 - 44 - 4 = 171, or 149 with the info row.
        const int coverHeight = std::max(20, r.height() - 3 - nameHeight - (info ? kInfoHeight : 0) - 4);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(r), kRadius, kRadius);
        p.save();
        // The clip gives the cover, the bar and the ground their rounded corners.
        p.setClipPath(shape);
        p.fillRect(r, kCardGround);
        const QRect coverRect(r.left(), r.top(), r.width(), coverHeight);
        if (const auto pm = cover(card.coverUrl, coverRect.size())) {
            p.drawPixmap(coverRect.topLeft(), *pm);
        } else {
            p.fillRect(coverRect, QColor(0x23, 0x23, 0x25));
            const int logo = std::min(coverRect.width(), coverRect.height()) / 2;
            p.drawPixmap(
                QRect(coverRect.center().x() - logo / 2, coverRect.center().y() - logo / 2, logo, logo),
                KitIcons::pixmap(KitIcon::logo, logo, QColor(0x5A, 0x5F, 0x6A)));
        }
        // Progress: blue over grey at 40 %.
        const QRectF bar(r.left(), coverRect.bottom() + 1, r.width(), 3);
        p.fillRect(bar, QColor(0xAA, 0xAA, 0xAA, 102));
        p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(card.progress, 0.0, 1.0), 3),
                   QColor(0x42, 0x85, 0xFE));
        // The name.
        p.setFont(f);
        p.setPen(Qt::white);
        const QRect nameRect(r.left() + 8, int(bar.bottom()) + 5, r.width() - 16,
                             card.nameLines * lineHeight);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignTop,
                   elided(card.name, f, nameRect.width(), card.nameLines));
        if (info) {
            QFont small = font();
            small.setPixelSize(12);
            p.setFont(small);
            p.setPen(kCardGrey);
            const int y = nameRect.bottom() + 3;
            int x = r.left() + 8;
            p.drawPixmap(x, y + 3, PersonalIcons::pixmap(PersonalIcon::eye, 14, kCardGrey));
            x += 18;
            const QString views = QString::number(*card.browseNum);
            p.drawText(QRect(x, y, 60, kInfoHeight - 2), Qt::AlignLeft | Qt::AlignVCenter, views);
            // Moves on by the measured width of the number, so the clock icon follows it closely
            // however many digits it has.
            x += QFontMetrics(small).horizontalAdvance(views) + 12;
            p.drawPixmap(x, y + 3, PersonalIcons::pixmap(PersonalIcon::history, 14, kCardGrey));
            x += 18;
            p.drawText(QRect(x, y, r.right() - x, kInfoHeight - 2), Qt::AlignLeft | Qt::AlignVCenter,
                       card.timeText);
        }
        // Badges over the cover.
        QFont badgeFont = font();
        badgeFont.setPixelSize(11);
        p.setFont(badgeFont);
        const QFontMetrics bm(badgeFont);
        // Shared by both badges: each one drawn moves it to 4 pixels past its own right edge.
        // Without a type badge the review badge takes the first place.
        int bx = r.left() + 6;
        const auto badge = [&](const QString& text, const QColor& ground) {
            const QRect b(bx, r.top() + 6, bm.horizontalAdvance(text) + 12, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(ground);
            p.drawRoundedRect(b, 4, 4);
            p.setPen(Qt::white);
            p.drawText(b, Qt::AlignCenter, text);
            bx = b.right() + 5;
        };
        if (!card.typeBadge.isEmpty()) badge(card.typeBadge, card.typeColor);
        if (!card.reviewBadge.isEmpty()) badge(card.reviewBadge, QColor(0, 0, 0, 150));
        if (card.classMark != RecordCard::ClassMark::none)
            p.drawPixmap(r.right() - 27, r.top() + 5,
                         PersonalIcons::classMark(card.classMark == RecordCard::ClassMark::music, 22));
        // Removes the clip before the ring is drawn. The ring is inset by 1, so its pen of 2 stays
        // inside the card.
        p.restore();
        if (keyboard && hasFocus()) {
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), kRadius, kRadius);
        }
    }

    // At most `lines` lines of the text wrapped at word boundaries (anywhere inside a word too
    // long for a line), the last one cut with an ellipsis.
    static QString elided(const QString& text, const QFont& font, int width, int lines) {
        const QFontMetrics fm(font);
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList out;
        for (int n = 0; n < lines; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width decides where the line breaks, so it must be set before the line's start
            // and length are read.
            line.setLineWidth(width);
            if (n == lines - 1) {
                // The last permitted line gets all the remaining text, and elidedText cuts it only
                // if it is too wide.
                out << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            out << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out.join(QLatin1Char('\n'));
    }

    RecordCardView* view_;
    QHash<QString, QPixmap> scaled_;
    std::optional<std::pair<int, int>> pressed_;
    QPoint pressAt_;
    std::optional<qint64> lastTap_;
};

// A mode button of the personal pages: icon and label, blue while selected.
QWidget* personalModeButton(int icon, const QString& label, std::function<void()> onTap, TapArea** tapOut) {
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("personalModeButton"));
    face->setAttribute(Qt::WA_StyledBackground, true);
    face->setFixedSize(118, 44);
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    auto* mark = new QLabel;
    // The number is cast unchecked, so callers must pass a PersonalIcon value.
    mark->setPixmap(PersonalIcons::pixmap(PersonalIcon(icon), 20, Qt::white));
    row->addWidget(mark);
    row->addWidget(makeLabel(label, QStringLiteral("#FFFFFF"), 15));
    row->addStretch(1);
    auto* tap = new TapArea(face, std::move(onTap));
    tap->setAccessibleName(label);
    PageKeys::addButton(
        tap, [tap] { tap->tap(); }, 8);
    // The same object as the returned widget, given with its own type; tapOut may be null.
    if (tapOut) *tapOut = tap;
    return tap;
}

void setModeSelected(QWidget* tap, bool selected) {
    QWidget* face = tap->findChild<QWidget*>(QStringLiteral("personalModeButton"));
    // A property not set yet reads as false, so a first call with false ends here.
    if (!face || face->property("selected").toBool() == selected) return;
    face->setProperty("selected", selected);
    // Qt does not apply a rule on a dynamic property again by itself when the property changes;
    // the style has to be unpolished and polished.
    face->style()->unpolish(face);
    face->style()->polish(face);
}

RecordCardView::RecordCardView(QWidget* parent) : QScrollArea(parent), sheet_(new RecordCardSheet(this)) {
    Q_UNUSED(recordCardsStyled);
    setObjectName(QStringLiteral("recordCardView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setWidget(sheet_);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setStyleSheet(QStringLiteral("background:#191919;"));
    sheet_->onTap = [this](int g, int i) { Q_EMIT cardTapped(g, i); };
    // The sheet is not resized with the viewport, so the view watches for the viewport's resize
    // and lays the sheet out again.
    viewport()->installEventFilter(this);
    sheet_->relayout();
}

void RecordCardView::setGroups(std::vector<RecordGroup> groups) {
    sheet_->groups = std::move(groups);
    if (sheet_->current) {
        const auto [g, i] = *sheet_->current;
        // The group is checked first, as its card list may be read only if it exists. The position
        // is kept by number, so it may now stand on a different card.
        if (g >= int(sheet_->groups.size()) || i >= int(sheet_->groups[size_t(g)].cards.size()))
            sheet_->current.reset();
    }
    sheet_->relayout();
}

const std::vector<RecordGroup>& RecordCardView::groups() const {
    return sheet_->groups;
}

int RecordCardView::columnsFor(const QWidget* page) {
    const QWidget* w = page->window();
    return std::max(1, (w ? w->width() : page->width()) / 230);
}

void RecordCardView::setColumns(int columns) {
    columns = std::max(1, columns);
    // Leaving early also keeps the scaled covers, which relayout would drop.
    if (columns == sheet_->columns) return;
    sheet_->columns = columns;
    sheet_->relayout();
}

int RecordCardView::columns() const {
    return sheet_->columns;
}

QRect RecordCardView::cardRect(int group, int index) const {
    const QRect r = sheet_->cardRect(group, index);
    // The sheet's position carries the scroll offset: scrolled down by 300, a card at y 44 is
    // reported at -256.
    return r.isEmpty() ? r : r.translated(sheet_->pos());
}

std::optional<std::pair<int, int>> RecordCardView::current() const {
    return sheet_->current;
}

int RecordCardView::coverRequests() const {
    return int(sheet_->requested.size());
}

bool RecordCardView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) sheet_->relayout();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace orvan
