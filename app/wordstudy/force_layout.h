#pragma once
// A force-directed layout stepped by its owner: springs along the edges, repulsion between every
// pair of nodes, a weak pull towards the middle and damping. Start positions come from a seed, so
// one graph with one seed always gives the same picture. The first node is held in the middle.
#include <QList>
#include <QPointF>

#include <utility>

namespace orvan {

struct ForceLayoutSettings {
    double springLength = 90;     // rest length of an edge from the first node
    double leafSpringLength = 60; // rest length of every other edge
    double springStrength = 0.06;
    double repulsion = 2600;
    double gravity = 0.004;
    double damping = 0.82;
    double maxMove = 30;      // per step
    double settleMove = 0.15; // the layout has settled when no node moves more than this ...
    int maxSteps = 700;       // ... or after this many steps
};

class ForceLayout {
public:
    ForceLayout() = default;
    // nodeCount nodes, edges as index pairs; node 0 is the centre.
    ForceLayout(int nodeCount, QList<std::pair<int, int>> edges, quint32 seed,
                ForceLayoutSettings settings = {});

    // One step; gives the largest movement of a node.
    double step();
    bool settled() const { return settled_; }
    int steps() const { return steps_; }
    const QList<QPointF>& positions() const { return positions_; }
    int nodeCount() const { return int(positions_.size()); }

private:
    ForceLayoutSettings settings_;
    QList<std::pair<int, int>> edges_;
    QList<QPointF> positions_;
    QList<QPointF> velocities_;
    int steps_ = 0;
    bool settled_ = false;
};

} // namespace orvan
