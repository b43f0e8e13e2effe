#pragma once
// The relation graph drawn on a graphics scene: rounded node boxes with painted shadows, the
// edges under them, a force-directed layout stepped on a timer that stops once it settles (an
// idle page uses no CPU), the pointer highlight, taps on the centre and the related words, and
// panning and zooming (1 to 3 times, 100 of margin around the content).
#include "force_layout.h"
#include "relation_graph_model.h"

#include <QGraphicsView>
#include <QHash>
#include <QTimer>

class QGraphicsScene;

namespace orvan {

class RelationNodeItem;
class RelationEdgesItem;

class RelationGraphView : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 3;
    static constexpr double kMargin = 100;

    explicit RelationGraphView(QWidget* parent = nullptr, int stepIntervalMs = 16, quint32 seed = 20);
    ~RelationGraphView() override;

    // A rebuild: the old scene content goes, the layout starts again from the seed.
    void setGraph(RelationGraph graph);
    const RelationGraph& graph() const { return graph_; }
    // Labels drawn with the given border colour (the word and a tapped node: white).
    void setNodeHighlightColors(QHash<QString, QColor> colors);
    const QHash<QString, QColor>& nodeHighlightColors() const { return highlightColors_; }

    const RelationHighlight& highlight() const { return highlight_; }
    // A pointer event on a node; routed to the category or related-word rules by its kind.
    void pointer(PointerEvent event, const QString& id);
    // A tap on a node: the centre and related words report their label; categories take none.
    void tap(const QString& id);

    const ForceLayout& layout() const { return layout_; }
    bool isLayoutRunning() const { return stepTimer_.isActive(); }
    // Runs one layout step and moves the items (the timer calls it; tests and the bench too).
    void stepLayout();
    QPointF nodePosition(const QString& id) const;
    RelationNodeItem* nodeItem(const QString& id) const;

    double zoom() const { return zoom_; }
    void setZoom(double zoom);

    // How a node is drawn now (for tests): background, border and label colours with opacity.
    struct NodeLook {
        QColor background, border, label;
        bool bold = false;
    };
    NodeLook lookOf(const QString& id) const;
    // Edge colour (with its 60 % opacity applied).
    QColor edgeColor(const RelationEdge& edge) const;

Q_SIGNALS:
    void nodeTapped(const QString& label);
    void layoutSettled();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshItems();
    void refreshLooks();
    void applyTransform();
    void updateSceneRect();

    QGraphicsScene* scene_;
    RelationGraph graph_;
    QHash<QString, QColor> highlightColors_;
    RelationHighlight highlight_;
    ForceLayout layout_;
    QList<RelationNodeItem*> items_;
    QHash<QString, int> indexOf_;
    // Kind and parent of every node, decided once per graph.
    QHash<QString, RelationNodeKind> kinds_;
    QHash<QString, QString> parents_;
    QHash<QString, std::optional<QColor>> colors_;
    RelationNodeKind kind(const QString& id) const { return kinds_.value(id, RelationNodeKind::centre); }
    bool lit(const QString& id) const;
    RelationEdgesItem* edgesItem_ = nullptr;
    QTimer stepTimer_;
    quint32 seed_;
    double zoom_ = 1;
    double baseScale_ = 1;
};

} // namespace orvan
