/*
 * Shows a relation graph as node boxes above a single item that draws all edges, and turns pointer
 * events into highlights and taps. setGraph() rebuilds the lookups, the layout and the items; a
 * timer then advances the layout and refreshItems() carries the positions over until it settles.
 * Items keep no look of their own beyond a cached picture: they report events to the view and ask
 * it for colours when painting, so a highlight change needs only a repaint. Graph nodes, layout
 * positions and items_ share one index, which indexOf_ gives for an id.
 */
#include "relation_graph_view.h"

#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

namespace orvan {

namespace {
const QColor kCentreBackground(0x42, 0x85, 0xFE);
const QColor kLeafBackground(0x33, 0x35, 0x3A);
const QColor kPlainBorder(0x19, 0x19, 0x19);
const QColor kLabel(0xFF, 0xFC, 0xFE);
// Stands in for a missing category colour on lit borders and edges, while kCategoryFallback fills
// the box of such a category.
const QColor kNoColour(0x00, 0x82, 0xF9);
const QColor kCategoryFallback(0x27, 0x2E, 0x3B);
const QColor kEdgeBase(0x27, 0x2E, 0x3B);
constexpr qreal kMaxLabelWidth = 130;

// Multiplies the alpha the colour already has, so a translucent colour becomes fainter still.
QColor withAlpha(QColor c, qreal factor) {
    c.setAlphaF(c.alphaF() * factor);
    return c;
}

QFont nodeFont(bool centre, bool bold) {
    QFont f;
    f.setPixelSize(centre ? 14 : 12);
    f.setWeight(centre ? QFont::DemiBold : (bold ? QFont::Bold : QFont::Medium));
    return f;
}
} // namespace

class RelationNodeItem : public QGraphicsItem {
public:
    // Measures everything that depends on the label once. The size stays fixed afterwards, so
    // boundingRect() never changes during the item's life.
    RelationNodeItem(RelationGraphView* view, QString id, RelationNodeKind kind)
        : view_(view), id_(std::move(id)), kind_(kind) {
        setAcceptHoverEvents(true);
        setAcceptedMouseButtons(Qt::LeftButton);
        setCursor(kind_ == RelationNodeKind::category ? Qt::ArrowCursor : Qt::PointingHandCursor);
        const RelationNode* node = view_->graph().node(id_);
        label_ = node ? node->label : id_;
        const QFontMetricsF metrics(nodeFont(kind_ == RelationNodeKind::centre, true));
        // A label 200 wide is capped at 130, which gives a box 154 wide and leaves 138 for the
        // elided text.
        const qreal textWidth = std::min(kMaxLabelWidth, metrics.horizontalAdvance(label_));
        const bool twoLines = kind_ == RelationNodeKind::centre && view_->graph().prototypeWord &&
                              !view_->graph().prototypeWord->isEmpty();
        size_ = QSizeF(textWidth + 24, twoLines ? 44 : (kind_ == RelationNodeKind::centre ? 32 : 28));
        // Elided once with the bold metrics, so the text fits in either weight.
        shown_ = metrics.elidedText(label_, Qt::ElideRight, size_.width() - 16);
        if (twoLines) {
            QFont small = nodeFont(true, false);
            small.setPixelSize(10);
            proto_ = QFontMetricsF(small).elidedText(QStringLiteral("(") + *view_->graph().prototypeWord +
                                                         QStringLiteral(")"),
                                                     Qt::ElideRight, size_.width() - 12);
        }
    }
    const QString& id() const { return id_; }
    RelationNodeKind kind() const { return kind_; }
    // Has to cover all that paintNode() draws, or the cached picture is cut off and moving nodes
    // leave traces. The widest shadow ring reaches 4.5 sideways and 6.5 down, within the 6 and 8
    // allowed here.
    QRectF boundingRect() const override {
        // The box and its painted shadow.
        return QRectF(-size_.width() / 2 - 6, -size_.height() / 2 - 6, size_.width() + 12,
                      size_.height() + 14);
    }
    QRectF box() const {
        return QRectF(-size_.width() / 2, -size_.height() / 2, size_.width(), size_.height());
    }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget* widget) override {
        // The node's picture is drawn once per look and then only copied: while the layout moves
        // the nodes every frame, nothing is rasterised again.
        const RelationGraphView::NodeLook look = view_->lookOf(id_);
        // The whole look as one string: a change in any colour, its alpha or the weight gives a
        // new key and so a new picture.
        const QString key = look.background.name(QColor::HexArgb) + look.border.name(QColor::HexArgb) +
                            look.label.name(QColor::HexArgb) + QLatin1Char(look.bold ? 'b' : 'n');
        const qreal ratio = widget ? widget->devicePixelRatioF() : p->device()->devicePixelRatioF();
        // Drawn in device pixels at the view's zoom: copying an unscaled picture costs little,
        // scaling one on every frame costs a lot.
        const QTransform world = p->worldTransform();
        // applyTransform() scales both axes alike and nothing rotates, so one matrix element is
        // the zoom.
        const qreal zoom = world.m11();
        const QRectF bounds = boundingRect();
        if (key != pictureKey_ || pictureRatio_ != ratio || pictureZoom_ != zoom) {
            const QSizeF device = bounds.size() * zoom;
            // toSize() rounds to the nearest pixel and could cut the edge off; the extra pixel
            // prevents that.
            picture_ = QPixmap((device * ratio).toSize() + QSize(1, 1));
            picture_.setDevicePixelRatio(ratio);
            picture_.fill(Qt::transparent);
            QPainter pp(&picture_);
            // With the scale set first, the translation is in item units and puts the top left of
            // the bounds on the picture's corner.
            pp.scale(zoom, zoom);
            pp.translate(-bounds.topLeft());
            paintNode(&pp, look);
            pictureKey_ = key;
            pictureRatio_ = ratio;
            pictureZoom_ = zoom;
        }
        // The corner is mapped while the world transform is still in place. The picture is already
        // drawn at the zoom, so it is copied with an identity transform; otherwise the zoom would
        // apply twice.
        const QPointF at = world.map(bounds.topLeft());
        p->save();
        p->setWorldTransform(QTransform());
        p->drawPixmap(QPointF(std::round(at.x()), std::round(at.y())), picture_);
        p->restore();
    }

    void paintNode(QPainter* p, const RelationGraphView::NodeLook& look) {
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = box();
        // A soft shadow in the border colour at 20 %, painted as a few widening rings.
        QColor shadow = look.border;
        // These are filled shapes that overlap, largest first: the outer rim gets one layer and
        // the area next to the box three, so the shadow fades outwards. The shift by 2 makes it
        // fall downwards.
        for (int i = 3; i >= 1; --i) {
            shadow.setAlphaF(look.border.alphaF() * 0.2 / 3);
            p->setPen(Qt::NoPen);
            p->setBrush(shadow);
            p->drawRoundedRect(r.adjusted(-i * 1.5, -i * 1.5 + 2, i * 1.5, i * 1.5 + 2), 8 + i, 8 + i);
        }
        p->setBrush(look.background);
        p->setPen(QPen(look.border, 2));
        p->drawRoundedRect(r, 8, 8);
        const bool centre = kind_ == RelationNodeKind::centre;
        QFont font = nodeFont(centre, look.bold);
        p->setFont(font);
        p->setPen(look.label);
        // Only a centre with a non-empty prototype has proto_ set, and that same condition made
        // its box 44 high. The two lines take 4 to 24 and 22 to 38 of that height.
        if (!proto_.isEmpty()) {
            p->drawText(QRectF(r.left(), r.top() + 4, r.width(), 20), Qt::AlignCenter, shown_);
            QFont small = font;
            small.setPixelSize(10);
            small.setWeight(QFont::Normal);
            p->setFont(small);
            p->drawText(QRectF(r.left(), r.top() + 22, r.width(), 16), Qt::AlignCenter, proto_);
        } else {
            p->drawText(r, Qt::AlignCenter, shown_);
        }
    }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override { view_->pointer(PointerEvent::enter, id_); }
    void hoverLeaveEvent(QGraphicsSceneHoverEvent*) override { view_->pointer(PointerEvent::leave, id_); }
    // Accepting the press makes this item receive the release and keeps the view from starting its
    // own hand drag.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        pressAt_ = event->screenPos();
        view_->pointer(PointerEvent::down, id_);
        event->accept();
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override {
        // A tap needs a release inside the box and at most 4 pixels from the press, both axes
        // added: 3 across and 1 down counts, 3 and 2 does not. The release is reported to the
        // highlight in either case, so no node stays pressed.
        const bool inside = box().contains(event->pos());
        const bool still = (event->screenPos() - pressAt_).manhattanLength() <= 4;
        view_->pointer(PointerEvent::up, id_);
        if (inside && still) view_->tap(id_);
    }

private:
    RelationGraphView* view_;
    QString id_;
    RelationNodeKind kind_;
    QString label_;
    QPixmap picture_;
    QString pictureKey_;
    qreal pictureRatio_ = 0;
    qreal pictureZoom_ = 0;
    QString shown_;
    QString proto_;
    QSizeF size_;
    QPoint pressAt_;
};

class RelationEdgesItem : public QGraphicsItem {
public:
    // Nodes have z values of 1 and 2, so -1 keeps the edges beneath them.
    explicit RelationEdgesItem(RelationGraphView* view) : view_(view) { setZValue(-1); }
    QRectF boundingRect() const override { return bounds_; }
    void setBounds(const QRectF& r) {
        // Has to come before the new bounds are stored, while the scene can still learn the old
        // area and repaint it.
        prepareGeometryChange();
        bounds_ = r;
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        // The edges lie on the panel's solid ground, under every node: their 60 % colour is
        // blended with the ground once here, and they are drawn opaque and unclipped, which lets
        // the painter write the line's pixels directly instead of blending runs of pixels.
        p->setClipping(false);
        const QColor ground = view_->backgroundBrush().color();
        for (const RelationEdge& e : view_->graph().edges) {
            const QColor c = view_->edgeColor(e);
            const qreal a = c.alphaF();
            // For the red of a plain edge, 0x27 (39) over the ground's 0x11 (17) at 0.6 gives 23.4
            // + 6.8, about 30.
            const QColor opaque = QColor::fromRgbF(c.redF() * a + ground.redF() * (1 - a),
                                                   c.greenF() * a + ground.greenF() * (1 - a),
                                                   c.blueF() * a + ground.blueF() * (1 - a));
            p->setPen(QPen(opaque, 1.5));
            p->drawLine(view_->nodePosition(e.from), view_->nodePosition(e.to));
        }
    }

private:
    RelationGraphView* view_;
    QRectF bounds_;
};

RelationGraphView::RelationGraphView(QWidget* parent, int stepIntervalMs, quint32 seed)
    : QGraphicsView(parent), scene_(new QGraphicsScene(this)), seed_(seed) {
    // Every node moves on each layout step: an index of item positions would be rebuilt each time.
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(scene_);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(QColor(0x11, 0x11, 0x11));
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Keeps the scene point under the pointer in place while the zoom changes.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    stepTimer_.setInterval(stepIntervalMs);
    connect(&stepTimer_, &QTimer::timeout, this, [this] {
        // A few steps per frame, so a graph settles within a second or two.
        for (int i = 0; i < 3 && !layout_.settled(); ++i)
            layout_.step();
        refreshItems();
        // The scene is fitted again only at the end, so the scale doesn't jitter while nodes move.
        // The default limit of 700 steps, at three per tick, ends this after 234 ticks at the
        // latest.
        if (layout_.settled()) {
            stepTimer_.stop();
            updateSceneRect();
            applyTransform();
            Q_EMIT layoutSettled();
        }
    });
}

RelationGraphView::~RelationGraphView() {
    stepTimer_.stop();
}

void RelationGraphView::setGraph(RelationGraph graph) {
    stepTimer_.stop();
    scene_->clear(); // items go with the old graph
    // clear() has deleted the items, so the plain pointers to them must be dropped before anything
    // refreshes.
    items_.clear();
    indexOf_.clear();
    edgesItem_ = nullptr;
    highlight_ = {};
    graph_ = std::move(graph);
    QList<std::pair<int, int>> edges;
    // Kind, parent and colour are worked out once per id, because the graph searches its lists for
    // each answer and painting asks for them again and again.
    kinds_.clear();
    parents_.clear();
    colors_.clear();
    for (int i = 0; i < graph_.nodes.size(); ++i) {
        const QString& id = graph_.nodes[i].id;
        indexOf_.insert(id, i);
        kinds_.insert(id, graph_.kindOf(id));
        parents_.insert(id, graph_.parentOf(id));
        colors_.insert(id, graph_.colorOf(id));
    }
    // An edge with an unknown end gets the index -1, which the layout skips.
    for (const RelationEdge& e : graph_.edges)
        edges << std::pair{indexOf_.value(e.from, -1), indexOf_.value(e.to, -1)};
    // The layout pins index 0, so the graph's centre has to be its first node, as build() makes
    // it.
    layout_ = ForceLayout(int(graph_.nodes.size()), edges, seed_);
    // An empty graph leaves a bare scene and a null edgesItem_, which the refresh methods check
    // for.
    if (graph_.isEmpty()) return;
    edgesItem_ = new RelationEdgesItem(this);
    scene_->addItem(edgesItem_);
    for (const RelationNode& n : graph_.nodes) {
        auto* item = new RelationNodeItem(this, n.id, graph_.kindOf(n.id));
        // Where boxes overlap, the centre and the categories lie above the leaves.
        item->setZValue(item->kind() == RelationNodeKind::leaf ? 1 : 2);
        scene_->addItem(item);
        items_ << item;
    }
    zoom_ = 1;
    // The order matters: the items must be in place before the scene is measured, and the measured
    // scale is needed for the transform.
    refreshItems();
    updateSceneRect();
    applyTransform();
    // A single node is settled from the start, so no timer runs and layoutSettled is not emitted.
    if (!layout_.settled()) stepTimer_.start();
}

// The keys are labels, not ids, so one entry recolours the border of every node with that label.
void RelationGraphView::setNodeHighlightColors(QHash<QString, QColor> colors) {
    highlightColors_ = std::move(colors);
    refreshLooks();
}

void RelationGraphView::refreshLooks() {
    for (RelationNodeItem* item : std::as_const(items_))
        item->update();
    if (edgesItem_) edgesItem_->update();
}

void RelationGraphView::pointer(PointerEvent event, const QString& id) {
    // Once hideEvent() has cleared the highlight, a late enter or press must not bring it back.
    if (!isVisible() && event != PointerEvent::cancel) return;
    // The state is compared with a copy taken before the event, so events that change nothing cost
    // no repaint.
    const RelationHighlight before = highlight_;
    switch (kind(id)) {
    case RelationNodeKind::category:
        highlight_.onCategory(event, id);
        break;
    case RelationNodeKind::leaf:
        highlight_.onLeaf(event, id, parents_.value(id));
        break;
    case RelationNodeKind::centre:
        break;
    }
    if (!(before == highlight_)) refreshLooks();
}

// Categories don't react to taps. The signal carries the label, since a leaf's id has the
// category's name in front.
void RelationGraphView::tap(const QString& id) {
    if (kind(id) == RelationNodeKind::category) return;
    const RelationNode* node = graph_.node(id);
    if (node) Q_EMIT nodeTapped(node->label);
}

// Advances a single step without the timer; it neither refits the scene nor emits layoutSettled.
void RelationGraphView::stepLayout() {
    layout_.step();
    refreshItems();
}

// Gives the unrounded layout position, which can differ from the item's by up to half a unit per
// axis, and the origin for an unknown id.
QPointF RelationGraphView::nodePosition(const QString& id) const {
    const int i = indexOf_.value(id, -1);
    if (i < 0 || i >= layout_.positions().size()) return {};
    return layout_.positions()[i];
}

RelationNodeItem* RelationGraphView::nodeItem(const QString& id) const {
    const int i = indexOf_.value(id, -1);
    return i >= 0 && i < items_.size() ? items_[i] : nullptr;
}

void RelationGraphView::refreshItems() {
    const QList<QPointF>& positions = layout_.positions();
    QRectF bounds;
    for (int i = 0; i < items_.size() && i < positions.size(); ++i) {
        // Whole pixels: a node's cached picture is then only moved, never drawn again.
        items_[i]->setPos(QPointF(std::round(positions[i].x()), std::round(positions[i].y())));
        // Edges run between node centres, so points are enough here. They get a size of 1 because
        // a union ignores a rectangle without width and height.
        bounds |= QRectF(positions[i], QSizeF(1, 1));
    }
    if (edgesItem_) {
        edgesItem_->setBounds(bounds.adjusted(-2, -2, 2, 2));
        edgesItem_->update();
    }
}

void RelationGraphView::updateSceneRect() {
    const QRectF content = scene_->itemsBoundingRect();
    setSceneRect(content.adjusted(-kMargin, -kMargin, kMargin, kMargin));
    // Zoom 1 shows the whole graph when it is larger than the panel, its own size otherwise.
    const QRectF r = sceneRect();
    const QSizeF area = viewport()->size();
    // A scene of 1200 by 600 in a viewport of 600 by 400 gives the smallest of 1, 0.5 and 0.67, so
    // 0.5; one of 300 by 200 keeps 1. The check for an empty rectangle avoids a division by zero.
    baseScale_ = r.isEmpty() ? 1 : std::min({1.0, area.width() / r.width(), area.height() / r.height()});
}

void RelationGraphView::applyTransform() {
    // Replaces the old transform instead of multiplying it, so repeated calls don't add up.
    setTransform(QTransform::fromScale(baseScale_ * zoom_, baseScale_ * zoom_));
    // Only the smallest zoom recentres the graph; doing so at a larger one would undo the user's
    // panning.
    if (zoom_ <= kMinZoom) centerOn(sceneRect().center());
}

void RelationGraphView::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    applyTransform();
}

void RelationGraphView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch reports 120, and 1.0015 to the power of 120 is about 1.2. Turning back
    // gives the inverse factor, so equal turns cancel out unless the zoom was clamped.
    const double factor = std::pow(1.0015, event->angleDelta().y());
    setZoom(zoom_ * factor);
    event->accept();
}

// The fitting scale depends on the viewport's size, so it is worked out again here; zoom_ is kept.
void RelationGraphView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    updateSceneRect();
    applyTransform();
}

void RelationGraphView::hideEvent(QHideEvent* event) {
    QGraphicsView::hideEvent(event);
    // pointer() ignores a leave that arrives while the view is hidden, so without this reset a
    // branch could still be lit when the view is shown again.
    highlight_ = {};
    refreshLooks();
}

// Follows the same rule as RelationHighlight::isHighlighted(), but reads the stored parents
// instead of searching the edges. The two have to be changed together.
bool RelationGraphView::lit(const QString& id) const {
    switch (kind(id)) {
    case RelationNodeKind::centre:
        return false;
    case RelationNodeKind::category:
        return highlight_.activeCategory == id ||
               (highlight_.hoveredLeaf && parents_.value(*highlight_.hoveredLeaf) == id);
    case RelationNodeKind::leaf:
        return highlight_.hoveredLeaf == id ||
               (highlight_.activeCategory && parents_.value(id) == *highlight_.activeCategory);
    }
    return false;
}

RelationGraphView::NodeLook RelationGraphView::lookOf(const QString& id) const {
    NodeLook look;
    const bool isLit = lit(id);
    switch (kind(id)) {
    case RelationNodeKind::centre:
        look = {kCentreBackground, kPlainBorder, kLabel, true};
        break;
    case RelationNodeKind::category: {
        const std::optional<QColor> own = colors_.value(id);
        look = {own.value_or(kCategoryFallback), isLit ? own.value_or(kNoColour) : kPlainBorder, kLabel,
                isLit};
        break;
    }
    case RelationNodeKind::leaf: {
        // A leaf has no colour of its own; when lit, it borrows its category's for the border.
        const std::optional<QColor> parent = colors_.value(parents_.value(id));
        look = {kLeafBackground, isLit ? parent.value_or(kNoColour) : kPlainBorder,
                isLit ? Qt::white : kLabel, isLit};
        break;
    }
    }
    // Comes after the kind's own colours, so it replaces even a lit border, and before the
    // dimming, so these borders fade as well.
    if (!highlightColors_.isEmpty())
        if (const int i = indexOf_.value(id, -1); i >= 0 && highlightColors_.contains(graph_.nodes[i].label))
            look.border = highlightColors_.value(graph_.nodes[i].label);
    // The centre is never lit, so it fades with the other branches as soon as one is highlighted.
    if (highlight_.dimming() && !isLit) {
        look.background = withAlpha(look.background, 0.4);
        look.border = withAlpha(look.border, 0.4);
        look.label = withAlpha(look.label, 0.4);
    }
    return look;
}

QColor RelationGraphView::edgeColor(const RelationEdge& edge) const {
    QColor c = kEdgeBase;
    // Hovering a leaf activates its category, so all edges from that category to its leaves take
    // its colour. The edge from the centre keeps the base colour.
    if (kind(edge.from) == RelationNodeKind::category && highlight_.activeCategory == edge.from)
        c = colors_.value(edge.from).value_or(kNoColour);
    return withAlpha(c, 0.6);
}

} // namespace orvan
