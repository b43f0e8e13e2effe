// The video item list's card grid with a folder of 5,000 videos from the stand-in catalogue.
//
// First paint: the video-list answer of the folder is held at the stand-in until the screen has
// asked for it; the clock starts when it is released and stops when the grid has painted its
// first cards. The stand-in has made (and compressed, at zlib's fastest level, as it does for every
// client that takes gzip) the answer before it holds it, so the clock runs over the transfer, the
// decompression and the screen's own work, never over the stand-in's. The baseline, in the same
// run: the same answer fetched and decoded through the same call, put into the same card model
// and shown by a plain QListView (default delegate, rows of one size), the least a screen can do
// with the answer:
// the ratio is the grid's own cost over a list view's, and the grid's first paint is also a goal
// of its own.
//
// Wheel: 300 notches over the grid, p99 of what one notch costs: the wheel event is delivered
// and the event loop runs until it has painted that frame (the scroll, the cards that came into
// view, the cover requests they start). Between notches the loop runs idle for a moment, as
// between a user's notches, so the covers that answered meanwhile are decoded and drawn there
// and never pile up into the next notch's time.
//
// Covers: the cover requests the grid sent before the first scroll, over the cards visible.
//
// ORVAN_BENCH_ROUNDS sets the first-paint rounds (default 5).
#include "stand_in_catalogue.h"
#include "stand_in_defaults.h"
#include "test_async.h"

#include "catalogue/card_grid.h"
#include "catalogue/catalogue_requests.h"
#include "catalogue/learning_navigator_state.h"
#include "catalogue/video_list.h"
#include "core/kit/network_image.h"
#include "core/kit/overlay_host.h"
#include "core/shell/nested_navigator.h"
#include "server/api_client.h"
#include "server/learning_list_api.h"

#include "bench_session.h"
#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orvan;

namespace {

constexpr int kVideos = 5000;
constexpr int kNotches = 300;
// Idle time between notches: a quick wheel turn gives a notch every few tens of milliseconds.
constexpr int kNotchGapMs = 20;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_catalogue_grid: %s\n", what);
    std::exit(1);
}

// Stops the clock when the view has painted rows for the first time.
class FirstPaint : public QObject {
public:
    FirstPaint(QAbstractItemView* view, QElapsedTimer* clock) : view_(view), clock_(clock) {
        view->viewport()->installEventFilter(this);
    }
    double ms = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || ms >= 0 || !view_->model() || view_->model()->rowCount() == 0)
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        ms = clock_->nsecsElapsed() / 1e6;
        return true;
    }

private:
    QAbstractItemView* view_;
    QElapsedTimer* clock_;
};

// Processor time this thread has used, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

void waitFor(const std::function<bool()>& done, const char* what, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

bool isBig(const test::RecordedRequest& r) {
    return r.queryValue("fileId") == "big";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 5);

    bench::BenchSession session;
    test::StandInServer server;
    test::installDefaultRoutes(server);
    auto catalogue = test::StandInCatalogue::install(server);
    const std::string bigList = test::StandInCatalogue::videoListJson("big", kVideos);
    server.route("GET", "/apic/resource/resourcelist", [&bigList](const test::RecordedRequest& r) {
        test::ScriptedResponse out;
        out.body =
            isBig(r)
                ? bigList
                : std::string(
                      R"([{"id":"big","pId":"L","name":"五千个视频","cover":"catalogue/cover/big.jpg"}])");
        return out;
    });
    ApiClientConfig config;
    config.baseUrl = QString::fromStdString(server.baseUrl());
    ApiClient::setInstance(std::make_unique<ApiClient>(config));
    qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(server.baseUrl() + "/oss/"));

    QWidget window;
    window.resize(1280, 720);
    window.show();
    OverlayHost::setWindow(&window);
    auto* navigator = new NestedNavigator(new QLabel(QStringLiteral("first")), &window);
    navigator->setGeometry(window.rect());
    navigator->show();
    LearningNavigatorState::setNavigator(navigator);
    NewFileResourceDto level;
    level.id = QStringLiteral("L");
    level.name = QStringLiteral("Bench");

    std::vector<double> gridMs, plainMs, ratios;
    double notchP99 = 0;
    double coverRatio = 0;
    for (int round = 0; round < rounds; ++round) {
        NetworkImage::clearCache();
        // ---- the grid of the video list
        auto gate = server.hold("GET", "/apic/resource/resourcelist", isBig);
        auto* list = new VideoList(6, QStringLiteral("L"), QString(), level);
        LearningNavigatorState::push(list);
        // The list asks after its earlier steps (level progress, the stored class, the folders),
        // which need this thread's event loop: it runs while waiting.
        waitFor([&] { return gate->held() >= 1; }, "the list never asked for the folder");
        QElapsedTimer clock;
        FirstPaint gridPaint(list->grid(), &clock);
        clock.start();
        gate->release();
        waitFor([&] { return gridPaint.ms >= 0; }, "the grid never painted its cards");
        if (list->visibleVideos().size() != size_t(kVideos)) fail("the grid does not hold every video");
        gridMs.push_back(gridPaint.ms);

        if (round == rounds - 1) {
            // Covers asked for before any scroll, over the cards in view.
            bench::idleFor(300);
            CardGrid* grid = list->grid();
            int visible = 0;
            for (int row = 0; row < grid->cards()->rowCount(); ++row)
                visible +=
                    grid->visualRect(grid->cards()->index(row)).intersects(grid->viewport()->rect()) ? 1 : 0;
            coverRatio = visible ? double(grid->coverRequests()) / visible : 99;
            std::printf("  covers before the first scroll: %d requests for %d visible cards\n",
                        grid->coverRequests(), visible);
            // ---- wheel notches
            QWidget* viewport = grid->viewport();
            QScrollBar* bar = grid->verticalScrollBar();
            std::vector<double> notches, notchCpu;
            int direction = -1;
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            PaintCount painted(viewport);
            for (int i = 0; i < kNotches; ++i) {
                if (bar->value() >= bar->maximum()) direction = 1;
                if (bar->value() <= bar->minimum()) direction = -1;
                // The previous notch's follow-up (covers answering, their repaint) is done first.
                bench::idleFor(kNotchGapMs);
                QCoreApplication::processEvents();
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * direction),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                const int valueBefore = bar->value();
                const int paintsBefore = painted.count;
                const double cpuBefore = threadCpuMs();
                QElapsedTimer notch;
                notch.start();
                QCoreApplication::sendEvent(viewport, &wheel);
                if (bar->value() == valueBefore) fail("a wheel notch did not scroll the grid");
                while (painted.count == paintsBefore) {
                    if (notch.elapsed() > 10000) fail("a wheel notch was never painted");
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                }
                notches.push_back(notch.nsecsElapsed() / 1e6);
                notchCpu.push_back(threadCpuMs() - cpuBefore);
            }
            notchP99 = bench::percentile(notches, 0.99);
            std::vector<double> slowest = notches;
            std::sort(slowest.rbegin(), slowest.rend());
            std::printf("  slowest notches:");
            for (size_t k = 0; k < 6 && k < slowest.size(); ++k)
                std::printf(" %.1f", slowest[k]);
            std::printf(" ms\n");
            std::printf("  wheel notch: median %.2f ms, p99 %.2f ms over %d notches\n",
                        bench::median(notches), notchP99, kNotches);
            // The same notches in this thread's processor time: what the grid itself costs, apart
            // from the time other processes of a busy machine held the processor.
            std::printf("  wheel notch processor time: median %.2f ms, p99 %.2f ms\n",
                        bench::median(notchCpu), bench::percentile(notchCpu, 0.99));
        }
        LearningNavigatorState::pushAndRemoveAll(new QLabel(QStringLiteral("first")));
        QCoreApplication::processEvents();

        // ---- the baseline: the same answer in a plain list view
        auto plainGate = server.hold("GET", "/apic/resource/resourcelist", isBig);
        std::vector<NewFileResourceDto> videos;
        bool arrived = false;
        QElapsedTimer plainClock;
        auto* view = new QListView(&window);
        // Its rows are one line each: the view need not ask each of the 5,000 for its size.
        view->setUniformItemSizes(true);
        auto* model = new CardModel(view);
        view->setGeometry(window.rect());
        view->show();
        FirstPaint plainPaint(view, &plainClock);
        const auto fill = [&]() -> QCoro::Task<void> {
            videos = co_await LearningListApi::getLumoralian3(
                CatalogueRequests::videoList(6, QStringLiteral("big")));
            std::vector<CardItem> items;
            items.reserve(videos.size());
            for (const NewFileResourceDto& v : videos)
                items.push_back(
                    {v.id, v.name, CatalogueRequests::coverUrl(v.cover.value_or(QString())), {}, false, {}});
            model->setItems(std::move(items));
            view->setModel(model);
            arrived = true;
        };
        auto task = fill();
        waitFor([&] { return plainGate->held() >= 1; }, "the baseline never asked");
        plainClock.start();
        plainGate->release();
        waitFor([&] { return arrived && plainPaint.ms >= 0; }, "the plain list never painted");
        plainMs.push_back(plainPaint.ms);
        ratios.push_back(gridMs.back() / plainMs.back());
        std::printf("  round %d: grid %.1f ms, plain list view %.1f ms, ratio %.2f\n", round + 1,
                    gridMs.back(), plainMs.back(), ratios.back());
        std::fflush(stdout);
        delete view;
    }
    std::printf("catalogue grid, %d videos, %d rounds: first paint %.1f ms (plain %.1f ms)\n", kVideos,
                rounds, bench::median(gridMs), bench::median(plainMs));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("machine: %d processors, load average %s\n", QThread::idealThreadCount(),
                    load.readAll().split(' ').mid(0, 3).join(' ').constData());
    std::printf("GOAL grid_first_paint_vs_plain %.2f <= 1.5\n", bench::median(ratios));
    std::printf("GOAL grid_first_paint_ms %.1f <= 300\n", bench::median(gridMs));
    std::printf("GOAL grid_wheel_notch_p99_ms %.2f <= 16\n", notchP99);
    std::printf("GOAL cover_requests_vs_visible_cards %.2f <= 2\n", coverRatio);
    LearningNavigatorState::setNavigator(nullptr);
    delete navigator;
    ApiClient::setInstance(nullptr);
    return 0;
}
