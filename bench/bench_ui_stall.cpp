// The longest stall of the UI thread while the application's own subtitle imports run, in a
// widget process showing the home page, against an idle control run of the same process.
//
// The window shows the home page with the resource library (the root router, the shell and the
// library module, as the program installs them). While the event loop runs:
// - the batch import of the library (`SubtitleApi::batchInsertSubtitleBySrtFilePath`) of 150,000
//   generated bilingual lines in 300 files;
// - then the built-in pack's single-file import (`SubtitleApi::insertSubtitleBySrtFilePath`) of 20
//   files of 2,000 lines each.
// A precise 2 ms timer on the UI thread records the gaps between its ticks. The control runs the
// same process, window and timer idle for as long as the imports took, right after. Goals, each a
// median over the rounds (ORVAN_BENCH_ROUNDS, default 5): the imports' 99th-percentile gap, and
// the idle control's beside it (what the machine itself does to a timer), both kept; and what the
// imports add to the longest gap, beyond the same round's idle control.
#include "test_platform.h"

#include "core/base/app_context.h"
#include "core/kit/overlay_host.h"
#include "core/shell/app_controller.h"
#include "core/shell/app_home.h"
#include "core/shell/router.h"
#include "core/shell/shell_module.h"
#include "library/library_module.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"

#include "bench_session.h"
#include "bench_srt.h"
#include "bench_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace orvan;

namespace {

constexpr int kBatchFiles = 300;
constexpr int kBatchLinesPerFile = 500;
constexpr int kPackFiles = 20;
constexpr int kPackLinesPerFile = 2000;

void writeSrt(const QString& path, int lines, QRandomGenerator& random) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::exit(1);
    file.write(bench::bilingualSrt(lines, random).toUtf8());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 5);

    bench::BenchSession session;

    // The home page with the resource library, as the program shows it after signing in.
    QWidget window;
    window.resize(1280, 720);
    window.show();
    OverlayHost::setWindow(&window);
    auto* router = new Router(&window);
    router->setGeometry(window.rect());
    router->show();
    if (!AppController::app()) AppContext::instance().put(QStringLiteral("AppController"), new AppController);
    ShellModule::install();
    LibraryModule::install();
    router->replaceAll(routes::home);
    bench::idleFor(1000);
    if (!qobject_cast<AppHome*>(router->currentPage())) {
        std::fprintf(stderr, "the home page did not show\n");
        return 1;
    }

    QTemporaryDir dir;
    QRandomGenerator random(11);
    QList<SubtitleDto> batch;
    for (int f = 0; f < kBatchFiles; ++f) {
        const QString path = dir.filePath(QStringLiteral("batch_%1.srt").arg(f));
        writeSrt(path, kBatchLinesPerFile, random);
        batch.append({QStringLiteral("media%1").arg(f), path});
    }
    QStringList packFiles;
    for (int f = 0; f < kPackFiles; ++f) {
        packFiles << dir.filePath(QStringLiteral("pack_%1.srt").arg(f));
        writeSrt(packFiles.last(), kPackLinesPerFile, random);
    }

    std::vector<double> stalls, controls, seconds, beyondIdle, p99s, controlP99s;
    for (int round = 0; round < rounds; ++round) {
        bench::StallMeter meter;
        QElapsedTimer timer;
        meter.start();
        timer.start();
        const SubtitleImportResult result = test::await(SubtitleApi::batchInsertSubtitleBySrtFilePath(batch));
        for (int f = 0; f < kPackFiles; ++f)
            test::await(SubtitleApi::insertSubtitleBySrtFilePath(
                QStringLiteral("pack%1_%2").arg(round).arg(f), packFiles[f]));
        const double took = timer.nsecsElapsed() / 1e9;
        stalls.push_back(meter.stop());
        p99s.push_back(meter.p99());
        if (!result.success || result.count != kBatchFiles * kBatchLinesPerFile) {
            std::fprintf(stderr, "the import failed\n");
            return 1;
        }
        seconds.push_back(took);
        bench::StallMeter control;
        control.start();
        bench::idleFor(int(took * 1000));
        controls.push_back(control.stop());
        controlP99s.push_back(control.p99());
        beyondIdle.push_back(std::max(0.0, stalls.back() - controls.back()));
        std::printf("  round %d: imports %.1f s, longest stall %.1f ms (p99 %.1f ms); idle control %.1f ms "
                    "(p99 %.1f ms); beyond idle %.1f ms\n",
                    round + 1, took, stalls.back(), p99s.back(), controls.back(), controlP99s.back(),
                    beyondIdle.back());
        std::fflush(stdout);
    }
    std::printf("UI stall with the home page shown, medians of %d rounds\n", rounds);
    std::printf("  during the imports (%d + %d lines): %.1f ms over %.1f s\n",
                kBatchFiles * kBatchLinesPerFile, kPackFiles * kPackLinesPerFile, bench::median(stalls),
                bench::median(seconds));
    std::printf("  idle control                     : %.1f ms\n", bench::median(controls));
    std::printf("  99th-percentile gap: %.1f ms during the imports, %.1f ms idle control\n",
                bench::median(p99s), bench::median(controlP99s));
    std::printf("GOAL home_ui_gap_p99_ms %.1f <= 16\n", bench::median(p99s));
    std::printf("GOAL home_ui_gap_p99_idle_control_ms %.1f <= 16\n", bench::median(controlP99s));
    std::printf("GOAL home_ui_stall_beyond_idle_ms %.1f <= 40\n", bench::median(beyondIdle));
    OverlayHost::setWindow(nullptr);
    return 0;
}
