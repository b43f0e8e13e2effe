#pragma once
// What the seek benches share: raw libmpv with the player's options as the baseline, the wait for
// the first position a seek reports, and the pairing of both sides' samples.
#include "bench_support.h"
#include "player/player.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>
#include <mpv/client.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace orvan::bench {

constexpr double kFrameMs = 40.0; // the generated clips run at 25 frames a second
// Every seek, on either side, starts this long after the previous one ended, plus a random part
// of one frame, with the event loop idle meanwhile. A seek right after another one's restart waits
// for the engine's next audio and video period, and a fixed pause would hit the same phase of the
// playing media's frame clock every time; the user's step comes at any moment of it.
constexpr int kSettleMs = 120;
// An exact seek while playing lands where the engine restarts playback, which can be a frame or
// two past the target; a first position further away than this is not the seek's landing.
constexpr double kLandingMs = 250.0;

// A seek's figures: milliseconds from the request to its end, and where it landed.
struct SeekSample {
    double ms = -1;
    qint64 landedMs = -1;
};

// Raw libmpv with the player's engine options and the same null outputs, opened paused.
class RawMpv {
public:
    explicit RawMpv(const QString& media) {
        handle_ = mpv_create();
        for (auto [name, value] : {std::pair{"vo", "null"},
                                   {"ao", "null"},
                                   {"hwdec", "no"},
                                   {"keep-open", "yes"},
                                   {"sub-auto", "no"},
                                   {"sid", "no"},
                                   {"ytdl", "no"},
                                   {"load-scripts", "no"},
                                   {"input-default-bindings", "no"},
                                   {"input-vo-keyboard", "no"},
                                   {"terminal", "no"},
                                   {"config", "no"},
                                   {"osc", "no"},
                                   {"idle", "yes"},
                                   {"pause", "yes"}})
            mpv_set_option_string(handle_, name, value);
        mpv_initialize(handle_);
        const QByteArray path = media.toUtf8();
        const char* load[] = {"loadfile", path.constData(), nullptr};
        mpv_command(handle_, load);
        // The start's own restart is read here, so that no seek takes it for its own.
        waitFor(MPV_EVENT_FILE_LOADED);
        waitFor(MPV_EVENT_PLAYBACK_RESTART);
    }
    ~RawMpv() { mpv_terminate_destroy(handle_); }
    RawMpv(const RawMpv&) = delete;
    RawMpv& operator=(const RawMpv&) = delete;

    void setPause(bool on) {
        int value = on ? 1 : 0;
        mpv_set_property(handle_, "pause", MPV_FORMAT_FLAG, &value);
    }

    // An exact absolute seek, timed from the request to MPV_EVENT_PLAYBACK_RESTART.
    SeekSample seek(qint64 targetMs) {
        const QByteArray target = QByteArray::number(double(targetMs) / 1000.0, 'f', 3);
        const char* seek[] = {"seek", target.constData(), "absolute+exact", nullptr};
        QElapsedTimer timer;
        timer.start();
        mpv_command_async(handle_, 0, seek);
        SeekSample sample;
        if (!waitFor(MPV_EVENT_PLAYBACK_RESTART)) return sample;
        sample.ms = double(timer.nsecsElapsed()) / 1e6;
        double seconds = 0;
        if (mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0)
            sample.landedMs = qint64(seconds * 1000.0 + 0.5);
        return sample;
    }

private:
    bool waitFor(mpv_event_id id) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            const mpv_event* event = mpv_wait_event(handle_, 1.0);
            if (event->event_id == id) return true;
            if (event->event_id == MPV_EVENT_SHUTDOWN) return false;
        }
        return false;
    }

    mpv_handle* handle_ = nullptr;
};

// Runs `request` and this thread's event loop until the player's first position event after it:
// the time to it and the position.
inline SeekSample firstPosition(Player& player, const std::function<void()>& request) {
    QEventLoop loop;
    QElapsedTimer timer;
    SeekSample sample;
    const auto connection = QObject::connect(&player, &Player::positionChanged, &loop, [&](qint64 ms) {
        if (sample.landedMs >= 0) return;
        sample.landedMs = ms;
        sample.ms = double(timer.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    timer.start();
    request();
    if (sample.landedMs < 0) loop.exec();
    QObject::disconnect(connection);
    return sample;
}

// Both sides' samples of the same targets, taken in alternating order.
class SeekPairs {
public:
    // Takes one pair: `ours` and `raw` each seek to the same target, each after the settle time.
    void take(int index, qint64 targetMs, bool measured, const std::function<SeekSample()>& ours,
              const std::function<SeekSample()>& raw) {
        SeekSample o, r;
        if (index % 2 == 0) {
            settle();
            o = ours();
            settle();
            r = raw();
        } else {
            settle();
            r = raw();
            settle();
            o = ours();
        }
        if (!measured) return;
        const auto offTarget = [targetMs](const SeekSample& s) { return double(s.landedMs - targetMs); };
        const bool landed = o.ms >= 0 && offTarget(o) >= -kFrameMs && offTarget(o) <= kLandingMs;
        if (!landed) ++oursLost_;
        if (r.ms < 0) ++rawLost_;
        if (!landed || r.ms < 0) return;
        if (offTarget(o) > kFrameMs) ++oursBeyondFrame_;
        if (r.landedMs >= 0 && std::abs(offTarget(r)) > kFrameMs) ++rawBeyondFrame_;
        ours_.push_back(o.ms);
        raw_.push_back(r.ms);
    }

    size_t count() const { return ours_.size(); }
    double oursMedian() const { return median(ours_); }
    double rawMedian() const { return median(raw_); }
    // The ratio of the medians; 99 when no pair was measured.
    double ratio() const { return ours_.empty() || rawMedian() <= 0 ? 99 : oursMedian() / rawMedian(); }

    // The figures: medians, their spread (10th and 90th percentile), the pairs left out, and how
    // often each side landed more than a frame past the target.
    void print(const char* what, const char* oursName) const {
        std::printf("%s: %zu pairs; %s median %.2f ms (p10 %.2f, p90 %.2f); raw libmpv median %.2f ms "
                    "(p10 %.2f, p90 %.2f); ratio %.3f\n",
                    what, count(), oursName, oursMedian(), percentile(ours_, 0.1), percentile(ours_, 0.9),
                    rawMedian(), percentile(raw_, 0.1), percentile(raw_, 0.9), ratio());
        std::printf("  left out: %d without the seek's position, %d raw seeks without restart; landed more "
                    "than a frame past the target: %s %d, raw libmpv %d\n",
                    oursLost_, rawLost_, oursName, oursBeyondFrame_, rawBeyondFrame_);
    }

private:
    void settle() { idleFor(kSettleMs + int(QRandomGenerator::global()->bounded(int(kFrameMs)))); }

    std::vector<double> ours_, raw_;
    int oursLost_ = 0;
    int rawLost_ = 0;
    int oursBeyondFrame_ = 0;
    int rawBeyondFrame_ = 0;
};

} // namespace orvan::bench
