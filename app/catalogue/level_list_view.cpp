/*
 * Shows levels as a horizontal row of cards, of which the current one has its own size, a coloured
 * cover and a list of entries. The view owns the shared state: the levels, the current level and
 * the highlighted entry. Pointer, keyboard or a setter changes that state, and the cards then
 * refresh() themselves from it. A card knows its level only by index, so setEntries() has to build
 * the row anew. Taps leave through entryTapped. A spinner page and two reload panels stand for
 * loading and failure, and covers may arrive later from a coroutine.
 */
#include "level_list_view.h"

#include "catalogue_picture.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/drag_scroll.h"
#include "core/kit/kit_icons.h"
#include "core/kit/network_image.h"
#include "core/kit/page_keys.h"
#include "core/kit/reload_panel.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvan {
namespace {
// The attribute selectors follow properties set in code: highlighted and accentBorder on the
// entries, accent on the scroll bar. A highlighted entry without accentBorder turns blue inside
// but keeps its grey border.
const bool levelListViewStyled = AppStyle::addRules(QStringLiteral("levelList"), QStringLiteral(R"(
#levelList { background:#191919; border-radius:8px; }
#levelTitle { color:#FFFFFF; font-size:40px; font-weight:900; background:transparent; }
#levelTagline { color:#4285FE; font-size:12px; font-weight:bold; background:transparent; }
#levelRow, #levelRowContent { background:transparent; border:none; }
#levelImport { background:transparent; border:none; border-radius:6px; }
#levelImport:hover { background:#2E2E2F; }
#levelImport:focus { outline:none; }
#levelEntry { color:#FFFFFF; font-size:12px; border:2px solid #2E2E2F; border-radius:10px;
  background:#1B1B1C; padding:0 12px; text-align:center; }
#levelEntry[highlighted="true"] { background:#4285FE; }
#levelEntry[accentBorder="true"][highlighted="true"] { border-color:#4285FE; }
#levelEntry:focus { outline:none; }
#levelBigFirst { color:#232425; font-size:55px; font-weight:bold; background:transparent; }
#levelBigLast { color:#858FA1; font-size:35px; font-weight:bold; background:transparent; }
#levelName { color:#FFFFFF; font-size:32px; font-weight:900; background:transparent; }
#levelBadge { color:#FFFFFF; font-weight:bold; font-size:11px; background:#4285FE; border-radius:15px; }
#levelRow QScrollBar[accent="true"]:horizontal { height:8px; background:transparent; margin:0; }
#levelRow QScrollBar[accent="true"]::handle:horizontal { background:#4285FE; border-radius:4px; min-width:50px; }
#levelRow QScrollBar[accent="true"]::add-line:horizontal, #levelRow QScrollBar[accent="true"]::sub-line:horizontal
  { width:0; }
#levelRow QScrollBar[accent="true"]::add-page:horizontal, #levelRow QScrollBar[accent="true"]::sub-page:horizontal
  { background:transparent; }
)"));

// The cover of a level card: the picture cropped to fill with rounded corners, in colour or
// grey; a picture that cannot be loaded shows a light grey square with an error mark.
class LevelCover : public QWidget {
public:
    explicit LevelCover(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("levelCover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const std::optional<QPixmap>& picture, bool failed, bool colour) {
        picture_ = picture;
        failed_ = failed;
        colour_ = colour;
        // The grey copy belongs to the former picture; paintEvent() makes a new one when it next
        // needs it.
        grey_ = QPixmap();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (failed_) {
            // On a cover of 210 x 103 the square starts at 105 - 30 = 75 and 51.5 - 30 = 21.5.
            const QRectF square(width() / 2.0 - 30, height() / 2.0 - 30, 60, 60);
            p.fillRect(square, QColor(0xD9, 0xD9, 0xD9));
            p.drawPixmap(QRectF(square.center() - QPointF(15, 15), QSizeF(30, 30)),
                         KitIcons::pixmap(KitIcon::imageMissing, 30, QColor(0x80, 0x80, 0x80)), QRectF());
            return;
        }
        // Nothing is drawn while the picture is still on its way or when the level has no folder.
        if (!picture_) return;
        // Made at the first grey paint and kept, so that later paints do not convert the whole
        // picture again.
        if (!colour_ && grey_.isNull())
            grey_ = QPixmap::fromImage(LevelListView::grayscale(picture_->toImage()));
        const QPixmap& shown = colour_ ? *picture_ : grey_;
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        p.setClipPath(clip);
        // The picture is scaled until it covers both sides, and the overhang is shared equally. A
        // picture of 400 x 400 on a cover of 210 x 103 becomes 210 x 210 and starts at (103 - 210)
        // / 2 = -53.5; the clip cuts off what lies outside.
        const QSizeF scaled = QSizeF(shown.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        p.drawPixmap(target, shown, QRectF(shown.rect()));
    }

private:
    std::optional<QPixmap> picture_;
    QPixmap grey_;
    bool failed_ = false;
    bool colour_ = false;
};

// A folder entry or "更多": the pointer entering it highlights it.
class EntryButton : public QPushButton {
public:
    EntryButton(const QString& text, QString entry, LevelListView* list, QWidget* parent)
        : QPushButton(parent), entry_(std::move(entry)), list_(list), full_(text) {
        setObjectName(QStringLiteral("levelEntry"));
        setFixedSize(243, 45);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus); // a click does not take the keyboard
        setAccessibleName(text);
        setToolTip(text);
        // The 28 are the style's padding of 12 and border of 2, at both sides. The tooltip and the
        // accessible name keep the whole text.
        setText(fontMetrics().elidedText(text, Qt::ElideRight, 243 - 28));
    }
    const QString& entry() const { return entry_; }

protected:
    void enterEvent(QEnterEvent* e) override;

private:
    QString entry_;
    LevelListView* list_;
    QString full_;
};

// A name of the card at its style's size, made smaller (down to 18) while it is wider than the
// card leaves it, and wrapped onto more lines when even that does not fit: it never runs over the
// card's edges ("Everyday English" at 32 did).
void fitName(QLabel* label, int room, int styledSize) {
    // Without this, font() could still lack the family and weight of the style sheet, and the name
    // would be measured in the wrong font.
    label->ensurePolished();
    QFont font = label->font();
    int size = styledSize;
    // The search starts from the styled size each time, so a name shrunk for a narrow card grows
    // back on a wider one. If a name took 10 pixels per unit of size, a room of 250 would bring 32
    // down to 25. At 18 the loop ends without measuring, and wrapping does the rest.
    for (; size > 18; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= room) break;
    }
    // An empty sheet gives the size back to the application's style rules.
    const QString sheet = size == styledSize ? QString() : QStringLiteral("font-size:%1px;").arg(size);
    // Setting a style sheet polishes the label again, so an equal one is not set twice.
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
    label->setWordWrap(true);
    // As wide as the name, at most the room: a wrapping label would choose a narrower width of
    // its own, narrower than its longest word.
    font.setPixelSize(size);
    label->setFixedWidth(std::min(room, QFontMetrics(font).horizontalAdvance(label->text()) + 2));
}

// The card's content begins this far below its top edge, and never less than the second figure
// when the row is too low for the card.
constexpr int kContentTop = 60;
constexpr int kContentTopLeast = 12;

// The global pointer position at which a card was last made current by the pointer. It is one
// value for all lists in the process; pointerEnteredCard() reads and writes it.
QPoint& lastLayoutChangeAt() {
    static QPoint at(-1, -1);
    return at;
}
} // namespace

// --- LevelListView ---

std::pair<QString, QString> LevelListView::splitName(const QString& name) {
    // Only the first and last words are kept: "A B C" gives "A" and "C". A name without a space
    // comes back whole with an empty second part.
    const QStringList parts = name.split(QLatin1Char(' '));
    if (parts.size() < 2) return {name, QString()};
    return {parts.first(), parts.last()};
}

QImage LevelListView::grayscale(const QImage& image) {
    // In this format the colour channels are not multiplied by alpha, so the weights below apply
    // to the real colours. The image passed in stays unchanged.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // The weights add up to 1 and the 0.5 rounds to the nearest value: pure red gives
            // 0.2126 * 255 + 0.5 = 54.7, cut to 54. Alpha is carried over as it is.
            const int l =
                std::clamp(int(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c) + 0.5), 0, 255);
            line[x] = qRgba(l, l, l, qAlpha(c));
        }
    }
    return out;
}

// Builds both pages of the stack, the spinner at index 0 and the content at index 1; setLoading()
// relies on that order. The row has no cards until setEntries().
LevelListView::LevelListView(const LevelListLook& look, QWidget* parent) : QWidget(parent), look_(look) {
    setObjectName(QStringLiteral("levelList"));
    setAttribute(Qt::WA_StyledBackground, true);
    stack_ = new QStackedLayout(this);
    auto* spinnerPage = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new ArcSpinner(40, 3, QColor(0x42, 0x85, 0xFE), 3, spinnerPage), 0,
                             Qt::AlignCenter);
    spinnerLayout->addSpacing(24);
    reloadOnSpinner_ = new ReloadPanel(spinnerPage);
    spinnerLayout->addWidget(reloadOnSpinner_, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);
    stack_->addWidget(spinnerPage);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(content_);
    header->setFixedHeight(150);
    auto* block = new QWidget(header);
    block->setFixedSize(300, 100);
    auto* triangle = new CataloguePicture(CataloguePicture::triangle, QSize(46, 25), block);
    triangle->move(0, 30);
    // With a title 120 wide the circles start at 60 + 120 + 4 = 184. The block's width caps this
    // at 300 - 65 = 235, so that they are not cut off at its right edge.
    auto* circles = new CataloguePicture(CataloguePicture::circles, QSize(65, 65), block);
    circles->setObjectName(QStringLiteral("levelCircles"));
    auto* title = new QLabel(look_.title, block);
    title->setObjectName(QStringLiteral("levelTitle"));
    title->move(60, 10);
    title->ensurePolished(); // the style sheet's size 40 before measuring
    title->adjustSize();
    // The circles sit 160 from the block's left, which leaves a title of 100 clear of them; a
    // wider title (三千词 at size 40 is about 120) pushes them to just past its end, so that
    // they never lie over its last letter. They stay behind the texts.
    circles->move(std::min(std::max(160, title->x() + title->width() + 4), block->width() - circles->width()),
                  1);
    circles->lower();
    triangle->lower();
    auto* tagline = new QLabel(look_.tagline, block);
    tagline->setObjectName(QStringLiteral("levelTagline"));
    tagline->move(60, 70);
    tagline->adjustSize();
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(block, 0, Qt::AlignCenter);
    // The button is not part of the header's layout; the event filter at the end of this
    // constructor places it.
    import_ = new QToolButton(header);
    import_->setObjectName(QStringLiteral("levelImport"));
    import_->setIcon(QIcon(CataloguePicture::pixmap(CataloguePicture::download, QSize(24, 24))));
    import_->setIconSize(QSize(24, 24));
    import_->setFixedSize(36, 36);
    import_->setToolTip(QString::fromUtf8("一键导入到本地词联"));
    import_->setAccessibleName(QString::fromUtf8("一键导入到本地词联"));
    import_->setCursor(Qt::PointingHandCursor);
    import_->setFocusPolicy(Qt::TabFocus);
    import_->hide();
    PageKeys::addButton(import_);
    connect(import_, &QToolButton::clicked, this, [this] { Q_EMIT importTapped(); });
    column->addWidget(header);

    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName(QStringLiteral("levelRow"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (look_.accentScrollBar) {
        // A bar that is there at all times keeps the row's height the same whether or not the
        // cards overflow.
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll_->horizontalScrollBar()->setProperty("accent", true);
    }
    // Created without a parent because setWidget() below hands it to the scroll area.
    rowWidget_ = new QWidget;
    rowWidget_->setObjectName(QStringLiteral("levelRowContent"));
    rowLayout_ = new QHBoxLayout(rowWidget_);
    rowLayout_->setContentsMargins(8, 0, 8, 0);
    rowLayout_->setSpacing(16);
    scroll_->setWidget(rowWidget_);
    DragScroll::install(scroll_, Qt::Horizontal);
    // The cards follow the row's height (a window of the smallest size leaves the row less
    // than the current card's full height).
    struct RowHeight : QObject {
        LevelListView* list;
        RowHeight(QObject* parent, LevelListView* l) : QObject(parent), list(l) {}
        bool eventFilter(QObject*, QEvent* e) override {
            // The viewport already has its new size when this event arrives, so rowResized() can
            // read it. Returning false lets the viewport handle the event as well.
            if (e->type() == QEvent::Resize) list->rowResized();
            return false;
        }
    };
    scroll_->viewport()->installEventFilter(new RowHeight(scroll_, this));
    column->addWidget(scroll_, 1);
    // Shares the column with the row; setFailed() hides one when it shows the other, so the panel
    // takes the row's place.
    reloadOnRow_ = new ReloadPanel(content_);
    column->addWidget(reloadOnRow_, 1, Qt::AlignCenter);
    for (ReloadPanel* panel : {reloadOnSpinner_, reloadOnRow_}) {
        panel->hide();
        connect(panel, &ReloadPanel::reloadRequested, this, [this] {
            // The failure is cleared before the signal goes out, so a listener that reports a new
            // failure at once is not overruled.
            setFailed(false);
            Q_EMIT reloadRequested();
        });
    }
    stack_->addWidget(content_);
    stack_->setCurrentIndex(0);
    // The import button keeps to the header's top right corner.
    struct Corner : QObject {
        QToolButton* button;
        Corner(QObject* parent, QToolButton* b) : QObject(parent), button(b) {}
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                auto* w = static_cast<QWidget*>(watched);
                // In a header 800 wide the button goes to x = 800 - 8 - 36 = 756.
                button->move(w->width() - 8 - button->width(), 8);
            }
            return false;
        }
    };
    header->installEventFilter(new Corner(header, import_));
}

LevelListView::~LevelListView() {
    // The cards and their entries reach back into this view's entries and highlight on every
    // enter event, and deleting a widget under the pointer sends such events to its neighbours:
    // they go while the view's members still live, not later with the base class's children.
    for (const auto& c : cards_)
        delete c.data();
    cards_.clear();
}

void LevelListView::setLoading(bool loading) {
    loading_ = loading;
    stack_->setCurrentIndex(loading ? 0 : 1);
    // A failure outlasts the change of page, so its panel has to move to the page that is now in
    // front.
    setFailed(failed_);
}

// While loading, a failure shows its panel below the spinner; afterwards the panel replaces the
// row of cards.
void LevelListView::setFailed(bool failed) {
    failed_ = failed;
    reloadOnSpinner_->setVisible(failed && loading_);
    reloadOnRow_->setVisible(failed && !loading_);
    scroll_->setVisible(!(failed && !loading_));
}

// Gives the panel that belongs to the present state, whether or not it is visible.
ReloadPanel* LevelListView::reloadPanel() const {
    return loading_ ? reloadOnSpinner_ : reloadOnRow_;
}

// The current level and the highlighted entry are kept, so a new card whose level has the current
// id starts out as current.
void LevelListView::setEntries(std::vector<LevelEntry> entries) {
    entries_ = std::move(entries);
    rebuildRow();
}

// An empty value, or an id that no level has, leaves the row without a current card. Every card is
// refreshed because the former current one has to shrink back as well.
void LevelListView::setCurrentLevel(const std::optional<QString>& levelId) {
    if (current_ == levelId) return;
    current_ = levelId;
    for (const auto& card : cards_)
        if (card) card->refresh();
}

// The highlight is a single entry id for the whole list, not one per card: with kMore set, the 更多
// button of each card is marked, though only the current card shows its buttons.
void LevelListView::setHighlighted(const std::optional<QString>& entry) {
    if (highlighted_ == entry) return;
    highlighted_ = entry;
    for (const auto& card : cards_)
        if (card) card->refresh();
}

void LevelListView::setImportVisible(bool visible) {
    import_->setVisible(visible);
    // The button lies over the header's other content without a layout to keep them apart, so it
    // is brought to the front.
    if (visible) import_->raise();
}

LevelCard* LevelListView::card(const QString& levelId) const {
    // A card's index is valid here because the cards are rebuilt whenever the levels are replaced.
    for (const auto& c : cards_)
        if (c && entries_[size_t(c->index())].id == levelId) return c;
    return nullptr;
}

// Has the effect of a click without needing the card. The entry id is passed on unchecked, an
// unknown level emits nothing, and an id held by two levels would emit twice.
void LevelListView::tapEntry(const QString& levelId, const QString& entry) {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == levelId) Q_EMIT entryTapped(int(i), entry);
}

void LevelListView::rebuildRow() {
    // The cards go first, as their indices refer to the levels that have just been replaced.
    for (const auto& c : cards_)
        delete c.data();
    cards_.clear();
    // Deleting the cards has removed their layout items, but the stretch at the end remains. Left
    // in place, it would come before the new cards and push them to the right.
    while (QLayoutItem* item = rowLayout_->takeAt(0))
        delete item;
    for (size_t i = 0; i < entries_.size(); ++i) {
        auto* card = new LevelCard(this, int(i));
        rowLayout_->addWidget(card, 0, Qt::AlignVCenter);
        cards_.emplace_back(card);
    }
    // Takes up the spare width, so that a few cards stay together at the left.
    rowLayout_->addStretch(1);
}

void LevelListView::rowResized() {
    const int height = scroll_->viewport()->height();
    // A change of width alone does not concern the cards.
    if (height == rowHeight_) return;
    rowHeight_ = height;
    for (const auto& card : cards_)
        if (card) card->refresh();
}

// Until the row has been measured its height does not count and the look's own height applies.
// After that a look height of 400 in a row of 350 gives 350.
int LevelListView::cardHeightFor(int lookHeight) const {
    return rowHeight_ > 0 ? std::min(lookHeight, rowHeight_) : lookHeight;
}

// An accepted enter records its position. If a card grows under a pointer resting at (500, 300)
// and a neighbour slides there, the neighbour's enter event carries the same point and is dropped.
// While no card is current the test is skipped, so the first enter counts.
void LevelListView::pointerEnteredCard(const QString& levelId, const QPoint& globalPosition) {
    // A card that comes under a pointer that has not moved (the row's layout changed when another
    // card grew) is not pointed at.
    if (current_ && globalPosition == lastLayoutChangeAt()) return;
    setCurrentLevel(levelId);
    lastLayoutChangeAt() = globalPosition;
}

// Nothing clears the highlight when the pointer leaves: it stays until another entry is entered or
// setHighlighted() is called.
void LevelListView::pointerEnteredEntry(const QString& entry) {
    setHighlighted(entry);
}

void EntryButton::enterEvent(QEnterEvent* e) {
    list_->pointerEnteredEntry(entry_);
    QPushButton::enterEvent(e);
}

// --- LevelCard ---

LevelCard::LevelCard(LevelListView* list, int index) : QWidget(list->rowWidget_), list_(list), index_(index) {
    // Creates the widgets for both states of the card at once; refresh() later decides which of
    // them show. The level is read through entry(), so the view must already hold it.
    setObjectName(QStringLiteral("levelCard"));
    setAccessibleName(entry().name);
    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(0, kContentTop, 0, 8);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    cover_ = nullptr;
    coverBox_ = new LevelCover(this);
    column->addWidget(coverBox_, 0, Qt::AlignHCenter);
    const auto [first, last] = LevelListView::splitName(entry().name);
    // For "CET 4" the card shows a big "CET" above a "4" and, once current, the name "4" with
    // "CET" in the badge. In the other look the big labels and the badge stay null, which the
    // later code has to check.
    if (list_->look_.splitName) {
        bigFirst_ = new QLabel(first, this);
        bigFirst_->setObjectName(QStringLiteral("levelBigFirst"));
        bigLast_ = new QLabel(last, this);
        bigLast_->setObjectName(QStringLiteral("levelBigLast"));
        name_ = new QLabel(last, this);
        badge_ = new QLabel(first, this);
        badge_->setObjectName(QStringLiteral("levelBadge"));
        badge_->setAlignment(Qt::AlignCenter);
        badge_->setFixedSize(30, 30);
        auto* shadow = new QGraphicsDropShadowEffect(badge_);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0x42, 0x85, 0xFE, 140));
        badge_->setGraphicsEffect(shadow);
    } else {
        name_ = new QLabel(entry().name, this);
    }
    name_->setObjectName(QStringLiteral("levelName"));
    name_->setAlignment(Qt::AlignHCenter);
    // Below the cover: 8 above the name, 18 above the big words of a card that is not current.
    nameGap_ = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(nameGap_);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    if (bigFirst_) {
        column->addWidget(bigFirst_, 0, Qt::AlignHCenter);
        column->addWidget(bigLast_, 0, Qt::AlignHCenter);
    }
    entries_ = new QWidget(this);
    auto* entryColumn = new QVBoxLayout(entries_);
    entryColumn->setContentsMargins(0, 0, 0, 0);
    entryColumn->setSpacing(8);
    const auto& folders = entry().folders;
    // At most two folders get a button of their own; the button after them is there even for a
    // level without folders.
    for (size_t i = 0; i < folders.size() && i < 2; ++i)
        entryColumn->addWidget(new EntryButton(folders[i].name, folders[i].id, list_, entries_));
    entryColumn->addWidget(new EntryButton(QString::fromUtf8("更多"), LevelListView::kMore, list_, entries_));
    // EntryButton has no Q_OBJECT of its own, so this search matches any QPushButton. The entries_
    // widget must therefore hold no other kind of push button.
    for (auto* button : entries_->findChildren<EntryButton*>()) {
        button->setProperty("accentBorder", !list_->look_.splitName);
        PageKeys::addButton(button, {}, 10);
        const QString target = button->entry();
        connect(button, &QPushButton::clicked, list_,
                [this, target] { Q_EMIT list_->entryTapped(index_, target); });
    }
    column->addSpacing(8);
    column->addWidget(entries_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The keyboard reaches the card as the pointer does: it grows and shows its entries, which
    // Tab reaches next.
    PageKeys::addButton(
        this, [this] { list_->setCurrentLevel(entry().id); }, 15);
    // Comes after all widgets exist, since it sets nearly every one of them, and before the cover,
    // which may refresh the card again.
    refresh();
    loadCover();
}

const LevelEntry& LevelCard::entry() const {
    // The reference points into the view's vector and holds only until the next setEntries().
    return list_->entries_[size_t(index_)];
}

bool LevelCard::isCurrent() const {
    return list_->current_ && *list_->current_ == entry().id;
}

bool LevelCard::badgeShown() const {
    // Asks whether the badge would show if the card did, so the answer is also right while the
    // window is hidden.
    return badge_ && badge_->isVisibleTo(this);
}

// Finds the button even while the card is not current and its entries are hidden.
QWidget* LevelCard::entryWidget(const QString& entry) const {
    for (auto* button : entries_->findChildren<EntryButton*>())
        if (button->entry() == entry) return button;
    return nullptr;
}

// Sets the whole card from the view's state and may be called as often as needed. The card's size
// comes first, because the badge is placed by it further down.
void LevelCard::refresh() {
    const bool current = isCurrent();
    const bool hasFolder = !entry().folders.empty();
    // A row lower than the card takes the difference from the space above the cover first, so
    // the entries and the badge stay whole inside the row.
    QSize size = current ? list_->look_.currentCardSize : list_->look_.cardSize;
    // With a look height of 400, a row of 370 lacks 30, so the cover starts at 60 - 30 = 30. A row
    // of 340 lacks 60, and the least margin of 12 applies.
    const int fitted = list_->cardHeightFor(size.height());
    const int top = std::max(kContentTopLeast, kContentTop - (size.height() - fitted));
    size.setHeight(fitted);
    setFixedSize(size);
    column_->setContentsMargins(0, top, 0, 8);
    coverBox_->setVisible(hasFolder);
    coverBox_->setFixedSize(current ? QSize(246, 141) : QSize(210, 103));
    const int room = size.width() - 24;
    fitName(name_, room, 32);
    if (bigFirst_) {
        fitName(bigFirst_, room, 55);
        fitName(bigLast_, room, 35);
    }
    coverColour_ = current;
    // The cast holds because the constructor makes coverBox_ a LevelCover.
    static_cast<LevelCover*>(coverBox_)->set(picture_, coverFailed_, current);
    nameGap_->changeSize(0, list_->look_.splitName && !current ? 18 : 8, QSizePolicy::Minimum,
                         QSizePolicy::Fixed);
    // Changing a spacer's size does not tell the layout, which would go on using the old gap.
    column_->invalidate();
    if (list_->look_.splitName) {
        name_->setVisible(current && hasFolder);
        bigFirst_->setVisible(!current);
        bigLast_->setVisible(!current);
        badge_->setVisible(current);
        // The badge is outside the layout: 10 from the right edge and 8 from the bottom. On a card
        // of 300 x 400 it lands at (260, 362).
        badge_->move(width() - 10 - 30, height() - 8 - 30);
        badge_->raise();
    } else {
        name_->setVisible(hasFolder);
    }
    entries_->setVisible(current);
    const std::optional<QString>& highlighted = list_->highlighted_;
    for (auto* button : entries_->findChildren<EntryButton*>()) {
        const bool on = highlighted && *highlighted == button->entry();
        // An unset property also reads as false, so without isValid() an entry that is off would
        // not get its first value.
        if (button->property("highlighted").toBool() == on && button->property("highlighted").isValid())
            continue;
        button->setProperty("highlighted", on);
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    // The frame's colour depends on whether the card is current, so it is painted again even if
    // the size stayed the same.
    update();
}

void LevelCard::loadCover() {
    // A level without folders has no cover, which does not count as a failure.
    if (entry().folders.empty()) return;
    const QString url = entry().folders.front().coverUrl;
    if (auto pm = NetworkImage::cached(url)) {
        picture_ = pm;
        refresh();
        return;
    }
    // The card can be deleted by rebuildRow() while the picture is being fetched.
    QPointer<LevelCard> self(this);
    // The lambda captures nothing and gets its values as parameters, which are copied into the
    // coroutine. Captures would live in the temporary lambda and be gone when the coroutine
    // resumes.
    spawn(
        [](QPointer<LevelCard> self, QString url) -> QCoro::Task<void> {
            const auto pm = co_await NetworkImage::fetch(url);
            if (!self) co_return;
            self->picture_ = pm;
            // No picture after the fetch means failure, and the cover then shows its error mark.
            self->coverFailed_ = !pm;
            self->refresh();
        }(self, url),
        QStringLiteral("加载关卡封面"));
}

void LevelCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Focus gained by a click or from code does not change the current card.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) return;
    // Made current before scrolling, so that the card already has its new size when it is brought
    // into view.
    list_->setCurrentLevel(entry().id);
    list_->scroll_->ensureWidgetVisible(this, 0, 0);
}

void LevelCard::enterEvent(QEnterEvent* event) {
    // The position is global because one relative to the card would change when the row shifts
    // under a resting pointer.
    list_->pointerEnteredCard(entry().id, event->globalPosition().toPoint());
    QWidget::enterEvent(event);
}

void LevelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(isCurrent() ? QColor(0x42, 0x85, 0xFE) : QColor(0x2E, 0x2E, 0x2F), 2));
    p.setBrush(Qt::NoBrush);
    // Half of the 2 pixel pen falls outside the path, so the inset of 1 keeps the whole frame
    // within the card.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 15, 15);
}

} // namespace orvan
