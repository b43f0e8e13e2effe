// Sentence step through the control bar against raw libmpv seeking to the same target.
//
// On a 60 s clip (keyframe every 2 s), paused, with every learning mode and auto-play-after off:
// - bar: the controller's next-sentence request until the player's first position event at the
//   sentence start + 50 ms (within one frame);
// - raw: libmpv's client API, an exact absolute seek to the same target until
//   MPV_EVENT_PLAYBACK_RESTART.
// The two run interleaved on the same targets with the same (null) outputs; the first rounds are
// warm-up and dropped. Prints the medians and one GOAL line.
#include "core/base/window_size_manager.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_widget.h"
#include "test_media.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>

using namespace orvan;

namespace {

constexpr int kSentences = 22;
constexpr int kWarmUp = 2;

qint64 sentenceStart(int i) {
    return 1300 + 2600 * qint64(i);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Raw libmpv: one paused player with null outputs.
struct RawMpv {
    const MpvApi& api = MpvLibrary::api();
    mpv_handle* handle = nullptr;

    explicit RawMpv(const QString& file) {
        handle = api.create();
        for (auto [k, v] : {std::pair{"vo", "null"},
                            {"ao", "null"},
                            {"hwdec", "no"},
                            {"keep-open", "yes"},
                            {"pause", "yes"},
                            {"terminal", "no"},
                            {"ytdl", "no"},
                            {"load-scripts", "no"}})
            api.setOptionString(handle, k, v);
        api.initialize(handle);
        const QByteArray path = file.toUtf8();
        const char* load[] = {"loadfile", path.constData(), nullptr};
        api.command(handle, load);
        waitFor(MPV_EVENT_FILE_LOADED);
    }
    ~RawMpv() { api.terminateDestroy(handle); }

    bool waitFor(mpv_event_id id) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            const mpv_event* e = api.waitEvent(handle, 1.0);
            if (e->event_id == id) return true;
        }
        return false;
    }

    double seekMs(qint64 targetMs) {
        const QByteArray target = QByteArray::number(double(targetMs) / 1000.0, 'f', 3);
        const char* seek[] = {"seek", target.constData(), "absolute+exact", nullptr};
        QElapsedTimer t;
        t.start();
        api.command(handle, seek);
        waitFor(MPV_EVENT_PLAYBACK_RESTART);
        return t.nsecsElapsed() / 1e6;
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    SysSetting::setAutoPlayAfter(false);

    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("step.mp4"));
    test::ClipSpec spec;
    spec.seconds = 60;
    spec.keyframeSeconds = 2;
    test::makeClip(clip, spec);

    QList<ParsedSubtitleSegment> sentences;
    for (int i = 0; i < kSentences; ++i)
        sentences << ParsedSubtitleSegment(std::chrono::milliseconds(sentenceStart(i)),
                                           std::chrono::milliseconds(sentenceStart(i) + 2000),
                                           QStringLiteral("line %1").arg(i), QString(), i);

    PlayerOptions options;
    options.videoOutput = QStringLiteral("null");
    options.audioOutputs = QStringLiteral("null");
    MpvPlayer player(options);
    VideoControlBarController controller;
    VideoControlBarArgs args;
    args.controller = &controller;
    args.segments = sentences;
    args.player = &player;
    VideoControlBarSettings settings;
    settings.read = [](Module, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    settings.save = [](Module, QString, QString) -> QCoro::Task<bool> { co_return true; };
    QWidget window;
    new VideoControlBarWidget(std::move(args), &window, {}, settings);

    bool opened = false;
    [&]() -> QCoro::Task<void> {
        co_await player.open(clip, false);
        opened = true;
    }();
    QElapsedTimer wait;
    wait.start();
    while (!opened && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!opened) {
        std::fprintf(stderr, "the clip did not open\n");
        return 1;
    }

    RawMpv raw(clip);
    std::vector<double> barTimes, rawTimes;
    qint64 target = -1;
    QElapsedTimer stepTimer;
    double lastStep = -1;
    QObject::connect(&player, &Player::positionChanged, &player, [&](qint64 ms) {
        if (target >= 0 && std::abs(ms - target) <= 40) {
            lastStep = stepTimer.nsecsElapsed() / 1e6;
            target = -1;
        }
    });
    for (int i = 0; i < kSentences; ++i) {
        // Bar.
        target = sentenceStart(i) + 50;
        lastStep = -1;
        stepTimer.start();
        controller.nextSentence();
        while (lastStep < 0 && stepTimer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Raw, the same target.
        const double rawMs = raw.seekMs(sentenceStart(i) + 50);
        if (i < kWarmUp) continue;
        if (lastStep >= 0) barTimes.push_back(lastStep);
        rawTimes.push_back(rawMs);
    }
    const double barMedian = median(barTimes);
    const double rawMedian = median(rawTimes);
    std::printf("steps measured: bar %zu, raw %zu\n", barTimes.size(), rawTimes.size());
    std::printf("median step through the bar: %.2f ms; raw exact seek: %.2f ms\n", barMedian, rawMedian);
    const double ratio = rawMedian > 0 && barTimes.size() == rawTimes.size() ? barMedian / rawMedian : 99;
    std::printf("GOAL step_vs_raw %.3f <= 1.3\n", ratio);
    return 0;
}
