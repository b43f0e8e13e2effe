// Sentence step through the control bar against raw libmpv seeking to the same target.
//
// On a 60 s clip (keyframe every 2 s), paused, with every learning mode and auto-play-after off:
// - bar: the controller's next- or previous-sentence request until the player's first position
//   event, where the seek landed: the sentence start + 50 ms (paused, within one frame);
// - raw: libmpv's client API with the player's engine options, an exact absolute seek to the same
//   target until MPV_EVENT_PLAYBACK_RESTART.
// The steps walk forward over every sentence and back, three times; each step and its raw seek run in
// alternating order, each after the same idle settle time, with the same (null) outputs. The first
// pairs are warm-up and dropped. Prints the figures and one GOAL line.
#include "core/base/window_size_manager.h"
#include "player/mpv_player.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_widget.h"
#include "seek_bench.h"
#include "test_async.h"
#include "test_media.h"

#include <QApplication>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>

using namespace orvan;

namespace {

constexpr int kSentences = 22;
constexpr int kPasses = 3; // forward over every sentence and back, this many times
constexpr int kWarmUp = 4;

qint64 sentenceStart(int i) {
    return 1300 + 2600 * qint64(i);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    SysSetting::setAutoPlayAfter(false);

    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("step.mp4"));
    test::ClipParams params;
    params.seconds = 60;
    params.keyframeSeconds = 2;
    test::makeClip(clip, params);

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

    test::await(player.open(clip, false));
    bench::RawMpv raw(clip);

    // The walk: the first step goes to sentence 0, then forward to the last and back to the first.
    std::vector<std::pair<bool, int>> steps; // (forward, sentence reached)
    steps.emplace_back(true, 0);
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int i = 1; i < kSentences; ++i)
            steps.emplace_back(true, i);
        for (int i = kSentences - 2; i >= 0; --i)
            steps.emplace_back(false, i);
    }
    bench::SeekPairs pairs;
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto [forward, sentence] = steps[i];
        const qint64 target = sentenceStart(sentence) + 50;
        pairs.take(
            int(i), target, int(i) >= kWarmUp,
            [&, forward = forward] {
                return bench::firstPosition(player, [&] {
                    if (forward)
                        controller.nextSentence();
                    else
                        controller.prevSentence();
                });
            },
            [&] { return raw.seek(target); });
    }
    pairs.print("sentence steps", "through the bar");
    std::printf("GOAL step_vs_raw %.3f <= 1.3\n", pairs.ratio());
    MpvPlayer::waitForPendingDestroys(std::chrono::seconds(5));
    return 0;
}
