// Exact seeks through MpvPlayer against raw libmpv on the same clips and video output, paused and
// playing, and the pace of position events while playing. Ends with one GOAL line per goal.
#include "player/mpv_player.h"
#include "test_async.h"
#include "test_media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

using namespace orvan;
using namespace orvan::test;

namespace {

constexpr int kWarmUp = 5;
constexpr int kRuns = 50;
constexpr double kFrameMs = 40.0; // 25 fps

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Raw libmpv with the player's options and the same (null) outputs.
struct RawMpv {
    mpv_handle* h = nullptr;
    explicit RawMpv(const QString& clip) {
        h = mpv_create();
        for (auto [k, v] : {std::pair{"vo", "null"},
                            {"ao", "null"},
                            {"hwdec", "no"},
                            {"keep-open", "yes"},
                            {"sub-auto", "no"},
                            {"sid", "no"},
                            {"terminal", "no"},
                            {"config", "no"}})
            mpv_set_option_string(h, k, v);
        mpv_initialize(h);
        const QByteArray path = clip.toUtf8();
        const char* cmd[] = {"loadfile", path.constData(), nullptr};
        int pause = 1;
        mpv_set_property(h, "pause", MPV_FORMAT_FLAG, &pause);
        mpv_command(h, cmd);
        waitFor(MPV_EVENT_FILE_LOADED);
        waitFor(MPV_EVENT_PLAYBACK_RESTART);
    }
    ~RawMpv() { mpv_terminate_destroy(h); }
    void waitFor(mpv_event_id id) {
        while (true) {
            mpv_event* e = mpv_wait_event(h, 10);
            if (e->event_id == id || e->event_id == MPV_EVENT_SHUTDOWN) return;
        }
    }
    void setPause(bool on) {
        int v = on ? 1 : 0;
        mpv_set_property(h, "pause", MPV_FORMAT_FLAG, &v);
    }
    double seek(double seconds) {
        const QByteArray t = QByteArray::number(seconds, 'f', 3);
        const char* cmd[] = {"seek", t.constData(), "absolute+exact", nullptr};
        QElapsedTimer timer;
        timer.start();
        mpv_command_async(h, 0, cmd);
        waitFor(MPV_EVENT_PLAYBACK_RESTART);
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

// Request to the first position event within one frame of the target.
double playerSeek(MpvPlayer& player, qint64 targetMs) {
    QEventLoop loop;
    QElapsedTimer timer;
    double elapsed = -1;
    auto c = QObject::connect(&player, &Player::positionChanged, &loop, [&](qint64 ms) {
        if (elapsed < 0 && std::abs(double(ms - targetMs)) <= kFrameMs) {
            elapsed = double(timer.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    timer.start();
    auto task = player.seek(targetMs);
    loop.exec();
    QObject::disconnect(c);
    return elapsed;
}

double seekRatio(const QString& clip, bool playing, double* rawMedian, double* playerMedian) {
    PlayerOptions options;
    options.audioOutputs = QStringLiteral("null");
    options.videoOutput = QStringLiteral("null");
    MpvPlayer player(options);
    await(player.open(clip, false));
    RawMpv raw(clip);
    if (playing) {
        await(player.play());
        raw.setPause(false);
    }
    std::vector<double> rawTimes, playerTimes;
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
        const qint64 target = 1000 + qint64(rng->bounded(56000));
        // The same target on both sides, the order alternating.
        double r = 0, p = 0;
        if (i % 2 == 0) {
            r = raw.seek(double(target) / 1000.0);
            p = playerSeek(player, target);
        } else {
            p = playerSeek(player, target);
            r = raw.seek(double(target) / 1000.0);
        }
        if (i >= kWarmUp && p >= 0) {
            rawTimes.push_back(r);
            playerTimes.push_back(p);
        }
    }
    *rawMedian = median(rawTimes);
    *playerMedian = median(playerTimes);
    return *rawMedian > 0 ? *playerMedian / *rawMedian : 0;
}

double positionRate(const QString& media, bool video) {
    PlayerOptions options;
    options.video = video;
    options.audioOutputs = QStringLiteral("null");
    options.videoOutput = QStringLiteral("null");
    MpvPlayer player(options);
    await(player.open(media, true));
    int events = 0;
    QObject::connect(&player, &Player::positionChanged, &player, [&] { ++events; });
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit); // settle
    loop.exec();
    events = 0;
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    return events * 1000.0 / double(timer.elapsed());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    ClipSpec spec;
    spec.seconds = 60;
    spec.keyframeSeconds = 2;
    const QString clip2 = dir.filePath(QStringLiteral("k2.mp4"));
    makeClip(clip2, spec);
    spec.keyframeSeconds = 10;
    const QString clip10 = dir.filePath(QStringLiteral("k10.mp4"));
    makeClip(clip10, spec);
    const QString audio = dir.filePath(QStringLiteral("voice.mp3"));
    makeClip(audio, spec);

    double worstPaused = 0, worstPlaying = 0;
    for (const auto& [name, clip] : {std::pair{"keyframe 2 s", clip2}, std::pair{"keyframe 10 s", clip10}}) {
        for (bool playing : {false, true}) {
            double raw = 0, ours = 0;
            const double ratio = seekRatio(clip, playing, &raw, &ours);
            std::printf("%s, %s: raw libmpv median %.2f ms, MpvPlayer median %.2f ms, ratio %.3f\n", name,
                        playing ? "playing" : "paused", raw, ours, ratio);
            (playing ? worstPlaying : worstPaused) = std::max(playing ? worstPlaying : worstPaused, ratio);
        }
    }
    const double audioRate = positionRate(audio, false);
    const double videoRate = positionRate(clip2, true);
    std::printf("position events per second: audio-only %.1f, video %.1f\n", audioRate, videoRate);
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
    std::printf("GOAL position_rate_audio %.1f >= 40\n", audioRate);
    MpvPlayer::waitForPendingDestroys(std::chrono::seconds(5));
    return 0;
}
