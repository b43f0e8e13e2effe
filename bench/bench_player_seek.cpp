// Exact seeks through MpvPlayer against raw libmpv on the same clips and video output, paused and
// playing, and the positions an audio-only player reports while playing against the audio its
// output has played. Ends with one GOAL line per goal.
//
// Positions: for 3 s of playing, each position the player reports is set against the engine's
// audio-pts read at that moment from the same engine (the time of the sample the audio output is
// playing, its buffer accounted for); the 99th percentile of the differences is the goal, their
// median and the rate of reports (for video too) are printed.
//
// A seek through the player is timed from the request to its first position event, where the seek
// landed (the player reports no position between a seek's request and its end); raw libmpv from
// the same exact seek's request to MPV_EVENT_PLAYBACK_RESTART. Paused, every seek lands within one
// frame of its target; playing, the engine restarts a frame or two later at times, on both sides,
// and the figures say how often. Both sides take the same targets in alternating order, each seek
// after the same idle settle time; the first pairs are warm-up and dropped.
#include "player/mpv_player.h"
#include "seek_bench.h"
#include "test_async.h"
#include "test_media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

using namespace orvan;
using namespace orvan::test;

namespace {

constexpr int kWarmUp = 5;
// Pairs measured for each clip and state. A seek while playing waits for a random part of the
// engine's frame and audio periods, so a median of fewer pairs moves by a tenth between runs.
constexpr int kRuns = 100;

double seekRatio(const QString& clip, bool playing, const char* name) {
    PlayerOptions options;
    options.audioOutputs = QStringLiteral("null");
    options.videoOutput = QStringLiteral("null");
    MpvPlayer player(options);
    await(player.open(clip, false));
    bench::RawMpv raw(clip);
    if (playing) {
        await(player.play());
        raw.setPause(false);
    }
    bench::SeekPairs pairs;
    // The same targets in every run and for every clip and state.
    QRandomGenerator targets(20261215);
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
        const qint64 target = 1000 + qint64(targets.bounded(56000));
        pairs.take(
            i, target, i >= kWarmUp,
            [&] { return bench::firstPosition(player, [&] { auto seek = player.seek(target); }); },
            [&] { return raw.seek(target); });
    }
    const QByteArray what = QByteArray(name) + (playing ? ", playing" : ", paused");
    pairs.print(what.constData(), "MpvPlayer");
    return pairs.ratio();
}

struct PositionFigures {
    double rate = 0;          // reports per second
    double errorMedianMs = 0; // reported position minus the played audio's, signed
    double errorP99Ms = 0;    // the same, absolute
};

PositionFigures positionFigures(const QString& media, bool video) {
    PlayerOptions options;
    options.video = video;
    options.audioOutputs = QStringLiteral("null");
    options.videoOutput = QStringLiteral("null");
    MpvPlayer player(options);
    await(player.open(media, true));
    int events = 0;
    bool measuring = false;
    std::vector<double> errors, absolute;
    QObject::connect(&player, &Player::positionChanged, &player, [&] {
        ++events;
        double played = 0;
        if (!measuring || video ||
            mpv_get_property(player.handle(), "audio-pts", MPV_FORMAT_DOUBLE, &played) < 0)
            return;
        errors.push_back(double(player.positionMs()) - played * 1000.0);
        absolute.push_back(std::abs(errors.back()));
    });
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit); // settle
    loop.exec();
    events = 0;
    measuring = true;
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    PositionFigures figures;
    figures.rate = events * 1000.0 / double(timer.elapsed());
    figures.errorMedianMs = bench::median(errors);
    figures.errorP99Ms = bench::percentile(absolute, 0.99);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    ClipParams params;
    params.seconds = 60;
    params.keyframeSeconds = 2;
    const QString clip2 = dir.filePath(QStringLiteral("k2.mp4"));
    makeClip(clip2, params);
    params.keyframeSeconds = 10;
    const QString clip10 = dir.filePath(QStringLiteral("k10.mp4"));
    makeClip(clip10, params);
    const QString audio = dir.filePath(QStringLiteral("voice.mp3"));
    makeClip(audio, params);

    double worstPaused = 0, worstPlaying = 0;
    for (const auto& [name, clip] : {std::pair{"keyframe 2 s", clip2}, std::pair{"keyframe 10 s", clip10}}) {
        for (bool playing : {false, true}) {
            const double ratio = seekRatio(clip, playing, name);
            (playing ? worstPlaying : worstPaused) = std::max(playing ? worstPlaying : worstPaused, ratio);
        }
    }
    const PositionFigures audioPositions = positionFigures(audio, false);
    const PositionFigures videoPositions = positionFigures(clip2, true);
    std::printf("position events per second: audio-only %.1f, video %.1f\n", audioPositions.rate,
                videoPositions.rate);
    std::printf(
        "audio-only reported position minus the played audio's: median %.1f ms, p99 (absolute) %.1f ms\n",
        audioPositions.errorMedianMs, audioPositions.errorP99Ms);
    {
        PlayerOptions options;
        options.audioOutputs = QStringLiteral("null");
        options.videoOutput = QStringLiteral("null");
        MpvPlayer player(options);
        QElapsedTimer timer;
        timer.start();
        await(player.open(clip2, true));
        std::printf(
            "information: open to loaded %lld ms (no GL view here; the first rendered frame is measured "
            "by the video view's smoke test)\n",
            timer.elapsed());
    }
    std::printf("GOAL seek_vs_raw_paused %.3f <= 1.2\n", worstPaused);
    std::printf("GOAL seek_vs_raw_playing %.3f <= 1.2\n", worstPlaying);
    std::printf("GOAL position_vs_played_audio_p99_ms %.1f <= 40\n", audioPositions.errorP99Ms);
    MpvPlayer::waitForPendingDestroys(std::chrono::seconds(5));
    return 0;
}
