// The relation graph in its real shape (a centre, five categories, about 300 related words built
// from seeded rows): one layout step plus painting one frame of the scene into an image, timed
// per step until the layout settles; and the number of steps it takes. Runs offscreen.
#include "wordstudy/relation_graph_model.h"
#include "wordstudy/relation_graph_view.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <cstdio>

using namespace orvan;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RelationGraph graph;
    graph.nodes << RelationNode{QStringLiteral("run"), QStringLiteral("run"), std::nullopt};
    graph.prototypeWord = QStringLiteral("run");
    QRandomGenerator random(42);
    const int perCategory[] = {70, 40, 50, 60, 80}; // 300 related words
    int c = 0;
    for (const RelationCategory& category : relationCategories()) {
        graph.nodes << RelationNode{category.name, category.name, category.color};
        graph.edges << RelationEdge{QStringLiteral("run"), category.name};
        for (int i = 0; i < perCategory[c]; ++i) {
            QString word;
            for (int k = 0, n = 3 + int(random.bounded(8)); k < n; ++k)
                word += QChar(u'a' + int(random.bounded(26)));
            if (!category.byAnalysis && i % 3 == 0) word += QStringLiteral(" away");
            const QString id = category.name + QLatin1Char('-') + word;
            graph.nodes << RelationNode{id, word, std::nullopt};
            graph.edges << RelationEdge{category.name, id};
        }
        ++c;
    }
    RelationGraphView view(nullptr, 1000000); // stepped by hand below, never by its timer
    view.resize(560, 640);                    // the panel's size beside the video; the graph is zoomed to fit
    view.show();
    view.setGraph(graph);
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times, stepTimes;
    QElapsedTimer t;
    while (!view.layout().settled()) {
        t.start();
        view.stepLayout();
        stepTimes.push_back(double(t.nsecsElapsed()) / 1e6);
        // The viewport paints itself into the image as it would on screen (node pictures cached).
        view.viewport()->render(&frame);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("layout step alone: median %.2f ms\n", bench::median(stepTimes));
    const double p95 = bench::percentile(times, 0.95);
    std::printf("nodes %lld, edges %lld\n", qlonglong(graph.nodes.size()), qlonglong(graph.edges.size()));
    std::printf("step + frame: median %.2f ms, p95 %.2f ms over %zu steps\n", bench::median(times), p95,
                times.size());
    std::printf("GOAL graph_step_frame_p95_ms %.2f <= 8\n", p95);
    std::printf("GOAL graph_steps_to_settle %d <= 700\n", view.layout().steps());
    return 0;
}
