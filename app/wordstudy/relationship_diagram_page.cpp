/*
 * Draws a word with four titled circles around it on a graphics scene that the user can drag and
 * zoom. Each resize measures the viewport, moves the centre to its middle and rebuilds the whole
 * scene from lines() and categories(). Nothing is placed before the first resize event, so until
 * then the centre is (0, 0). Zooming changes only the view's transform and leaves the scene as it
 * is. The word lists take no part in the drawing.
 */
#include "relationship_diagram_page.h"

#include "core/base/log.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvan {

void LinePainter::paint(QPainter* painter) const {
    painter->setPen(QPen(QColor(0x24, 0x24, 0x25), 2));
    painter->drawLine(start_, end_);
}

namespace {

// The word in the middle: white text on a blue rounded label, inside a dark ring.
class CentreItem : public QGraphicsItem {
public:
    // The label is sized from the same bold 16-pixel font that paint sets; change both together or
    // the text may no longer fit. The padding is 20 on the left and right and 10 above and below.
    explicit CentreItem(QString word) : word_(std::move(word)) {
        QFont f;
        f.setPixelSize(16);
        f.setBold(true);
        const QFontMetricsF fm(f);
        label_ = QSizeF(fm.horizontalAdvance(word_) + 40, fm.height() + 20);
    }
    // The ring reaches 10 beyond the label, and the extra 1 covers its border. The item is centred
    // on its own origin, so setPos places its middle.
    QRectF boundingRect() const override {
        return QRectF(-label_.width() / 2 - 11, -label_.height() / 2 - 11, label_.width() + 22,
                      label_.height() + 22);
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF inner(-label_.width() / 2, -label_.height() / 2, label_.width(), label_.height());
        const QRectF ring = inner.adjusted(-10, -10, 10, 10);
        p->setPen(QPen(QColor(0x24, 0x24, 0x25), 1));
        p->setBrush(QColor(0x1A, 0x1A, 0x1B));
        p->drawRoundedRect(ring, 18, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0x00, 0x82, 0xF9));
        p->drawRoundedRect(inner, 10, 10);
        QFont f;
        f.setPixelSize(16);
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::white);
        p->drawText(inner, Qt::AlignCenter, word_);
    }

private:
    QString word_;
    QSizeF label_;
};

// A category: its title in a circle of 60 inside a 10-pixel dark ring with a 1-pixel border.
class CategoryItem : public QGraphicsItem {
public:
    explicit CategoryItem(QString title) : title_(std::move(title)) {}
    // The outer radius of 40 plus 1 for the border gives 41 on each side.
    QRectF boundingRect() const override { return QRectF(-41, -41, 82, 82); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(QColor(0x24, 0x24, 0x25), 1));
        p->setBrush(QColor(0x1A, 0x1A, 0x1B));
        p->drawEllipse(QPointF(), 40, 40);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0x27, 0x3A, 0x5C));
        p->drawEllipse(QPointF(), 30, 30);
        QFont f;
        f.setPixelSize(14);
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::white);
        p->drawText(QRectF(-30, -30, 60, 60), Qt::AlignCenter, title_);
    }

private:
    QString title_;
};

// The line runs to the middle of a category circle, so it sits at z -1, where the centre label and
// the circles hide its ends.
class LineItem : public QGraphicsItem {
public:
    explicit LineItem(LinePainter line) : line_(line) { setZValue(-1); }
    // Three of the four lines run up or to the left, which gives a rectangle of negative width or
    // height; normalized() puts that right. The margin of 2 covers the half of the pen that lies
    // outside the line.
    QRectF boundingRect() const override {
        return QRectF(line_.start(), line_.end()).normalized().adjusted(-2, -2, 2, 2);
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        line_.paint(p);
    }

private:
    LinePainter line_;
};

} // namespace

WordAssociationRelationshipDiagram::WordAssociationRelationshipDiagram(QString word, QWidget* parent)
    : QGraphicsView(parent), word_(std::move(word)), scene_(new QGraphicsScene(this)) {
    setScene(scene_);
    setObjectName(QStringLiteral("relationshipDiagram"));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // A zoom keeps the scene point under the pointer in place as far as the scroll range allows.
    // Hiding the scroll bars does not stop hand dragging.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(QColor(0x12, 0x12, 0x12));
    loadData();
}

void WordAssociationRelationshipDiagram::loadData() {
    synonyms_.clear();
    antonyms_.clear();
    phrases_.clear();
    derivatives_.clear();
    Log::info(QStringLiteral("_loadData: 使用预查询数据"));
    Log::info(QStringLiteral("同义词: ") + synonyms_.join(QStringLiteral(", ")));
    Log::info(QStringLiteral("反义词: ") + antonyms_.join(QStringLiteral(", ")));
    Log::info(QStringLiteral("短语: ") + phrases_.join(QStringLiteral(", ")));
    Log::info(QStringLiteral("派生词: ") + derivatives_.join(QStringLiteral(", ")));
}

// The order is upper left, upper right, lower left, lower right, the same as in categories(). With
// the centre at (400, 300), the first line ends at (330, 230) and the last at (470, 370).
QList<LinePainter> WordAssociationRelationshipDiagram::lines() const {
    const QPointF c(centerX_, centerY_);
    QList<LinePainter> out;
    for (const QPointF d : {QPointF(-kOffset, -kOffset), QPointF(kOffset, -kOffset),
                            QPointF(-kOffset, kOffset), QPointF(kOffset, kOffset)})
        out << LinePainter(c, c + d);
    return out;
}

QList<std::pair<QString, QPointF>> WordAssociationRelationshipDiagram::categories() const {
    const QPointF c(centerX_, centerY_);
    return {{QStringLiteral("同义词"), c + QPointF(-kOffset, -kOffset)},
            {QStringLiteral("反义词"), c + QPointF(kOffset, -kOffset)},
            {QStringLiteral("派生词"), c + QPointF(-kOffset, kOffset)},
            {QStringLiteral("词组"), c + QPointF(kOffset, kOffset)}};
}

// The centre must be set before lines() and categories() are called, since both compute from it.
void WordAssociationRelationshipDiagram::layoutScene() {
    const QSizeF area = viewport()->size();
    centerX_ = area.width() / 2;
    centerY_ = area.height() / 2;
    canvasSize_ = area;
    // Clearing deletes the old items, which the scene owns, so no item pointer may be kept across
    // a resize.
    scene_->clear();
    scene_->setSceneRect(QRectF(QPointF(), canvasSize_));
    for (const LinePainter& line : lines())
        scene_->addItem(new LineItem(line));
    auto* centre = new CentreItem(word_);
    centre->setPos(centerX_, centerY_);
    scene_->addItem(centre);
    for (const auto& [title, at] : categories()) {
        auto* item = new CategoryItem(title);
        item->setPos(at);
        // Circles lie above the centre label, which is at z 0, so a long word that widens the
        // label cannot cover a title.
        item->setZValue(1);
        scene_->addItem(item);
    }
}

// The transform is replaced, not multiplied, so zoom_ stays the one record of the scale.
void WordAssociationRelationshipDiagram::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    setTransform(QTransform::fromScale(zoom_, zoom_));
}

void WordAssociationRelationshipDiagram::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    layoutScene();
    setZoom(zoom_);
}

void WordAssociationRelationshipDiagram::wheelEvent(QWheelEvent* event) {
    // The factor is exponential, so equal turns up and down cancel out unless a limit is hit. A
    // usual notch of 120 gives 1.0015^120, about 1.2 times.
    setZoom(zoom_ * std::pow(1.0015, event->angleDelta().y()));
    event->accept();
}

// The base call fills the exposed area with the background brush. The rounded canvas is then drawn
// in scene coordinates, so it pans and zooms with the items.
void WordAssociationRelationshipDiagram::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x11, 0x11, 0x11));
    painter->drawRoundedRect(QRectF(QPointF(), canvasSize_), 10, 10);
}

} // namespace orvan
