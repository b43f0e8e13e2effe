#pragma once
// The catalogue's card grids (videos, reading items, courses, folders of a level): one list view
// in icon mode over a model of cards, painted by one delegate. Only the cards that are painted,
// those in or next to the viewport, ask for their cover. A card is drawn once into a picture
// kept by the grid (within a bound) and copied from there: a scroll repaints the whole view, and
// drawing each card anew (cover scaled and clipped, name laid out, rounded frame) made each
// wheel notch cost several milliseconds.
#include "catalogue_picture.h"

#include <QAbstractListModel>
#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QPropertyAnimation;

namespace orvan {

struct CardItem {
    QString id;
    QString title;
    QString coverUrl;                            // "" or unusable: the fallback picture
    std::optional<double> progress;              // filled fraction 0..1 of the progress element
    bool highlighted = false;                    // blue border
    std::optional<CataloguePicture::Kind> badge; // at the top right corner
    QColor badgeColor = Qt::white;
};

// How the cards of one grid look.
struct CardLook {
    QSize size{230, 187};
    qreal coverHeight = 129.4; // 0: the cover takes the height the other parts leave
    int radius = 12;
    QColor background{0x2E, 0x2E, 0x2F};
    enum class Progress { none, line, bar } progress = Progress::none;
    int titleLines = 2;
    int titlePixelSize = 14;
    int titleTop = 0; // space between the cover (or progress) and the name
    int badgeSize = 25;
    int badgeTop = 2;
    int badgeRight = 5;
    CataloguePicture::Kind fallback = CataloguePicture::videoCover;
    int spacing = 8;                 // between cards and between rows
    QMargins margins{10, 15, 10, 0}; // around the grid (left, above the first row, right)
    // The screen's ground under the cards. The grid paints it itself, so that a scroll moves the
    // pixels already drawn and paints only the strip that came into view.
    QColor ground{0x19, 0x19, 0x19};
};

class CardModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setItems(std::vector<CardItem> items);
    const std::vector<CardItem>& items() const { return items_; }
    const CardItem* item(int row) const;
    int rowOf(const QString& id) const;
    // Gives the blue border to the card of this id alone (none: to no card).
    void setHighlighted(const QString& id);

private:
    std::vector<CardItem> items_;
};

class CardGrid : public QListView {
    Q_OBJECT
public:
    explicit CardGrid(const CardLook& look, QWidget* parent = nullptr);

    CardModel* cards() const { return model_; }
    const CardLook& look() const { return look_; }
    // Cover addresses asked for so far by this grid (each once).
    int coverRequests() const { return requested_.size(); }
    // Animates the vertical scroll position to the value (clamped) over the time.
    void animateScrollTo(int value, int durationMs);
    // Cards whose size follows the grid's width (the folder popup's square cells).
    void setCellSizer(std::function<QSize(int width)> sizer);
    // The cards share the row out between them: as many columns as cards of the look's size fit
    // best, each card as much wider or narrower (never below 200) as fills the width, its cover
    // growing with it. A grid at 1280 by 720 left a quarter of its width empty.
    void fillRows();
    // The size of a card for a view this wide (the room a vertical scroll bar takes excluded).
    static QSize filledCell(const CardLook& base, int width, qreal* coverHeight = nullptr);
    QPropertyAnimation* scrollAnimation() const { return animation_; }
    // A stop of the page's keyboard walk (PageKeys): the white frame round the current card,
    // the arrows move it, Enter or Space opens it. (A grid in a popup is walked by the popup.)
    void addToPageKeys();
    // Cards drawn so far into a picture and still kept (tests).
    int keptFaces() const { return faces_.count(); }

Q_SIGNALS:
    // A card was tapped (a click that was no drag) or chosen with Enter.
    void cardTapped(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CardDelegate;
    void requestCover(const QString& url);
    void followHighlight();

    void applyCellSize();

    CardLook look_;
    std::function<QSize(int)> cellSizer_;
    std::optional<CardLook> fillBase_;
    CardModel* model_;
    QSet<QString> requested_;
    QPropertyAnimation* animation_ = nullptr;
    // Drawn cards by what they show, cost in KiB: about seventy cards of the video grid, three
    // screens' worth, so scrolling back and forth draws little again. (The lists beneath the
    // current one keep theirs: a bound per grid.)
    static constexpr int kFacesKiB = 12 * 1024;
    QCache<QString, QPixmap> faces_{kFacesKiB};
};

// Paints one card of a grid.
class CardDelegate : public QStyledItemDelegate {
public:
    explicit CardDelegate(CardGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Paints a picture scaled to fill the rectangle and cropped to it.
    static void paintCover(QPainter& p, const QPixmap& picture, const QRectF& r);

private:
    // Draws the card (all but the keyboard focus frame) with its top left corner at 0, 0.
    void paintFace(QPainter* p, const CardItem& item, const QFont& font, const QSize& size,
                   const std::optional<QPixmap>& cover) const;
    CardGrid* grid_;
};

} // namespace orvan
