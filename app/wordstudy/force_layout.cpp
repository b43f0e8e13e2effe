/*
 * Integrates node positions one call at a time. The constructor scatters the nodes from the seed;
 * each step() sums the forces of all pairs and edges from unchanged positions and only then moves
 * the nodes. Velocities carry over between steps, and once settled, further calls change nothing.
 */
#include "force_layout.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace orvan {

ForceLayout::ForceLayout(int nodeCount, QList<std::pair<int, int>> edges, quint32 seed,
                         ForceLayoutSettings settings)
    : settings_(settings), edges_(std::move(edges)) {
    QRandomGenerator random(seed);
    for (int i = 0; i < nodeCount; ++i) {
        // Spread on a disc around the middle; the centre itself starts and stays at the origin.
        const double angle = random.generateDouble() * 2 * M_PI;
        const double radius = i == 0 ? 0 : 40 + random.generateDouble() * 160;
        positions_ << QPointF(radius * std::cos(angle), radius * std::sin(angle));
        velocities_ << QPointF();
    }
    // With no node beside the centre nothing can move, so no step is needed.
    settled_ = nodeCount <= 1;
}

double ForceLayout::step() {
    if (settled_) return 0;
    const int n = nodeCount();
    QList<QPointF> force(n);
    // Repulsion between every pair (a few hundred nodes at most).
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            QPointF d = positions_[i] - positions_[j];
            double dist2 = d.x() * d.x() + d.y() * d.y();
            // Nearly coincident nodes would divide by about zero, so a small made-up offset pushes
            // them apart, the same way on every run.
            if (dist2 < 0.01) {
                d = QPointF(0.1 * (i - j), 0.1);
                dist2 = 0.02;
            }
            const double dist = std::sqrt(dist2);
            const QPointF f = d / dist * (settings_.repulsion / dist2);
            force[i] += f;
            force[j] -= f;
        }
    }
    for (const auto& [a, b] : edges_) {
        if (a < 0 || b < 0 || a >= n || b >= n) continue;
        const QPointF d = positions_[b] - positions_[a];
        const double dist = std::max(0.01, std::hypot(d.x(), d.y()));
        const double rest = a == 0 ? settings_.springLength : settings_.leafSpringLength;
        const QPointF f = d / dist * ((dist - rest) * settings_.springStrength);
        force[a] += f;
        force[b] -= f;
    }
    double largest = 0;
    // Starts at 1: the centre exerts forces but is never moved.
    for (int i = 1; i < n; ++i) {
        force[i] -= positions_[i] * settings_.gravity;
        velocities_[i] = (velocities_[i] + force[i]) * settings_.damping;
        QPointF move = velocities_[i];
        const double length = std::hypot(move.x(), move.y());
        // Caps the move, not the stored velocity: at a length of 60 and a maxMove of 30 the move
        // is halved.
        if (length > settings_.maxMove) move *= settings_.maxMove / length;
        positions_[i] += move;
        largest = std::max(largest, std::min(length, settings_.maxMove));
    }
    ++steps_;
    if (largest < settings_.settleMove || steps_ >= settings_.maxSteps) settled_ = true;
    return largest;
}

} // namespace orvan
