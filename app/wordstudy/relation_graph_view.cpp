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
const QColor kNoColour(0x00, 0x82, 0xF9);
const QColor kCategoryFallback(0x27, 0x2E, 0x3B);
const QColor kEdgeBase(0x27, 0x2E, 0x3B);
constexpr qreal kMaxLabelWidth = 130;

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
    RelationNodeItem(RelationGraphView* view, QString id, RelationNodeKind kind)
        : view_(view), id_(std::move(id)), kind_(kind) {
        setAcceptHoverEvents(true);
        setAcceptedMouseButtons(Qt::LeftButton);
        setCursor(kind_ == RelationNodeKind::category ? Qt::ArrowCursor : Qt::PointingHandCursor);
        const RelationNode* node = view_->graph().node(id_);
        label_ = node ? node->label : id_;
        const QFontMetricsF metrics(nodeFont(kind_ == RelationNodeKind::centre, true));
        const qreal textWidth = std::min(kMaxLabelWidth, metrics.horizontalAdvance(label_));
        const bool twoLines = kind_ == RelationNodeKind::centre && view_->graph().prototypeWord &&
                              !view_->graph().prototypeWord->isEmpty();
        size_ = QSizeF(textWidth + 24, twoLines ? 44 : (kind_ == RelationNodeKind::centre ? 32 : 28));
    }
    const QString& id() const { return id_; }
    RelationNodeKind kind() const { return kind_; }
    QRectF boundingRect() const override {
        // The box and its painted shadow.
        return QRectF(-size_.width() / 2 - 6, -size_.height() / 2 - 6, size_.width() + 12, size_.height() + 14);
    }
    QRectF box() const { return QRectF(-size_.width() / 2, -size_.height() / 2, size_.width(), size_.height()); }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        const RelationGraphView::NodeLook look = view_->lookOf(id_);
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = box();
        // A soft shadow in the border colour at 20 %, painted as a few widening rings.
        QColor shadow = look.border;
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
        const QFontMetricsF metrics(font);
        const QString text = metrics.elidedText(label_, Qt::ElideRight, r.width() - 16);
        const std::optional<QString>& proto = view_->graph().prototypeWord;
        if (centre && proto && !proto->isEmpty()) {
            p->drawText(QRectF(r.left(), r.top() + 4, r.width(), 20), Qt::AlignCenter, text);
            QFont small = font;
            small.setPixelSize(10);
            small.setWeight(QFont::Normal);
            p->setFont(small);
            p->drawText(QRectF(r.left(), r.top() + 22, r.width(), 16), Qt::AlignCenter,
                        QFontMetricsF(small).elidedText(QStringLiteral("(") + *proto + QStringLiteral(")"),
                                                        Qt::ElideRight, r.width() - 12));
        } else {
            p->drawText(r, Qt::AlignCenter, text);
        }
    }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override { view_->pointer(PointerEvent::enter, id_); }
    void hoverLeaveEvent(QGraphicsSceneHoverEvent*) override { view_->pointer(PointerEvent::leave, id_); }
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        pressAt_ = event->screenPos();
        view_->pointer(PointerEvent::down, id_);
        event->accept();
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override {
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
    QSizeF size_;
    QPoint pressAt_;
};

class RelationEdgesItem : public QGraphicsItem {
public:
    explicit RelationEdgesItem(RelationGraphView* view) : view_(view) { setZValue(-1); }
    QRectF boundingRect() const override { return bounds_; }
    void setBounds(const QRectF& r) {
        prepareGeometryChange();
        bounds_ = r;
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        for (const RelationEdge& e : view_->graph().edges) {
            p->setPen(QPen(view_->edgeColor(e), 1.5));
            p->drawLine(view_->nodePosition(e.from), view_->nodePosition(e.to));
        }
    }

private:
    RelationGraphView* view_;
    QRectF bounds_;
};

RelationGraphView::RelationGraphView(QWidget* parent, int stepIntervalMs, quint32 seed)
    : QGraphicsView(parent), scene_(new QGraphicsScene(this)), seed_(seed) {
    setScene(scene_);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(QColor(0x11, 0x11, 0x11));
    setDragMode(QGraphicsView::ScrollHandDrag);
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
    items_.clear();
    indexOf_.clear();
    edgesItem_ = nullptr;
    highlight_ = {};
    graph_ = std::move(graph);
    QList<std::pair<int, int>> edges;
    for (int i = 0; i < graph_.nodes.size(); ++i)
        indexOf_.insert(graph_.nodes[i].id, i);
    for (const RelationEdge& e : graph_.edges)
        edges << std::pair{indexOf_.value(e.from, -1), indexOf_.value(e.to, -1)};
    layout_ = ForceLayout(int(graph_.nodes.size()), edges, seed_);
    if (graph_.isEmpty()) return;
    edgesItem_ = new RelationEdgesItem(this);
    scene_->addItem(edgesItem_);
    for (const RelationNode& n : graph_.nodes) {
        auto* item = new RelationNodeItem(this, n.id, graph_.kindOf(n.id));
        item->setZValue(item->kind() == RelationNodeKind::leaf ? 1 : 2);
        scene_->addItem(item);
        items_ << item;
    }
    zoom_ = 1;
    refreshItems();
    updateSceneRect();
    applyTransform();
    if (!layout_.settled()) stepTimer_.start();
}

void RelationGraphView::setNodeHighlightColors(QHash<QString, QColor> colors) {
    highlightColors_ = std::move(colors);
    viewport()->update();
}

void RelationGraphView::pointer(PointerEvent event, const QString& id) {
    if (!isVisible() && event != PointerEvent::cancel) return;
    const RelationHighlight before = highlight_;
    switch (graph_.kindOf(id)) {
    case RelationNodeKind::category:
        highlight_.onCategory(event, id);
        break;
    case RelationNodeKind::leaf:
        highlight_.onLeaf(event, id, graph_.parentOf(id));
        break;
    case RelationNodeKind::centre:
        break;
    }
    if (!(before == highlight_)) scene_->update();
}

void RelationGraphView::tap(const QString& id) {
    if (graph_.kindOf(id) == RelationNodeKind::category) return;
    const RelationNode* node = graph_.node(id);
    if (node) Q_EMIT nodeTapped(node->label);
}

void RelationGraphView::stepLayout() {
    layout_.step();
    refreshItems();
}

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
        items_[i]->setPos(positions[i]);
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
    baseScale_ = r.isEmpty() ? 1 : std::min({1.0, area.width() / r.width(), area.height() / r.height()});
}

void RelationGraphView::applyTransform() {
    setTransform(QTransform::fromScale(baseScale_ * zoom_, baseScale_ * zoom_));
    if (zoom_ <= kMinZoom) centerOn(sceneRect().center());
}

void RelationGraphView::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    applyTransform();
}

void RelationGraphView::wheelEvent(QWheelEvent* event) {
    const double factor = std::pow(1.0015, event->angleDelta().y());
    setZoom(zoom_ * factor);
    event->accept();
}

void RelationGraphView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    updateSceneRect();
    applyTransform();
}

void RelationGraphView::hideEvent(QHideEvent* event) {
    QGraphicsView::hideEvent(event);
    highlight_ = {};
}

RelationGraphView::NodeLook RelationGraphView::lookOf(const QString& id) const {
    NodeLook look;
    const RelationNodeKind kind = graph_.kindOf(id);
    const bool lit = highlight_.isHighlighted(graph_, id);
    switch (kind) {
    case RelationNodeKind::centre:
        look = {kCentreBackground, kPlainBorder, kLabel, true};
        break;
    case RelationNodeKind::category: {
        const std::optional<QColor> own = graph_.colorOf(id);
        look = {own.value_or(kCategoryFallback), lit ? own.value_or(kNoColour) : kPlainBorder, kLabel, lit};
        break;
    }
    case RelationNodeKind::leaf: {
        const std::optional<QColor> parent = graph_.colorOf(graph_.parentOf(id));
        look = {kLeafBackground, lit ? parent.value_or(kNoColour) : kPlainBorder, lit ? Qt::white : kLabel, lit};
        break;
    }
    }
    if (const RelationNode* n = graph_.node(id); n && highlightColors_.contains(n->label))
        look.border = highlightColors_.value(n->label);
    if (highlight_.dimming() && !lit) {
        look.background = withAlpha(look.background, 0.4);
        look.border = withAlpha(look.border, 0.4);
        look.label = withAlpha(look.label, 0.4);
    }
    return look;
}

QColor RelationGraphView::edgeColor(const RelationEdge& edge) const {
    QColor c = kEdgeBase;
    if (graph_.kindOf(edge.from) == RelationNodeKind::category && highlight_.activeCategory == edge.from)
        c = graph_.colorOf(edge.from).value_or(kNoColour);
    return withAlpha(c, 0.6);
}

} // namespace orvan
