/*
 * Builds a real control bar widget inside a hidden-from-tests window and connects it to a fake
 * player, a controller and an in-memory settings store. A test drives the bar through the
 * controller, the widget's state or player positions, then compares the player's call list and the
 * lists filled by the bar's callbacks. Events are handled on the test's own thread, so an action
 * shows its effects only after the event loop has been pumped or awaited.
 */
#pragma once
// A control bar over a FakePlayer with its callbacks recorded and its settings kept in memory.
#include "fake_player.h"
#include "player/video_control_bar_controller.h"
#include "player/video_control_bar_widget.h"
#include "test_async.h"

#include <QCoreApplication>
#include <QMap>
#include <QTest>

#include <memory>

namespace orvan::test {

inline ParsedSubtitleSegment seg(qint64 startMs, qint64 endMs, qint64 key,
                                 std::optional<QString> filePath = std::nullopt) {
    return ParsedSubtitleSegment(std::chrono::milliseconds(startMs), std::chrono::milliseconds(endMs),
                                 QStringLiteral("line %1").arg(key), QString(), key, QString::number(key),
                                 std::move(filePath));
}

// Settings of the bar kept in a map ("module/name" -> value); `failReads` makes every read fail.
struct MemorySettings {
    QMap<QString, QString> values;
    // Each save in order as "module/name=value", repeats included, whereas `values` holds just the
    // latest value per key.
    QStringList saves;
    // The returned callbacks capture `this`, so this object must stay at its address for as long
    // as a bar uses them.
    VideoControlBarSettings settings() {
        VideoControlBarSettings s;
        s.read = [this](Module module, QString name) -> QCoro::Task<std::optional<QString>> {
            const QString key = SysSettingApi::moduleName(module) + QLatin1Char('/') + name;
            // A stored empty string is still returned as a value; nullopt means the key was never
            // set.
            if (values.contains(key)) co_return values.value(key);
            co_return std::nullopt;
        };
        s.save = [this](Module module, QString name, QString value) -> QCoro::Task<bool> {
            const QString key = SysSettingApi::moduleName(module) + QLatin1Char('/') + name;
            values[key] = value;
            saves << key + QLatin1Char('=') + value;
            co_return true;
        };
        return s;
    }
};

// Lets queued player events and started tasks run.
inline void pump(int rounds = 6) {
    // Several rounds, since handling one event may queue another. No round waits for a timer that
    // is not yet due, so delayed effects need QTRY_COMPARE or similar.
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct BarHarness {
    FakePlayer player;
    VideoControlBarController controller;
    MemorySettings settings;
    // Keys reported by onSubtitleChange; -1 for none.
    QList<qint64> reported;
    QList<bool> playingReports;
    QList<bool> showReports;
    QList<int> indexReports;
    QList<bool> prepareReports;
    // The flag of every read-aloud stop.
    QList<bool> readAloudStops;
    std::unique_ptr<QWidget> window;
    VideoControlBarWidget* bar = nullptr;

    struct Options {
        bool clips = false;
        Module module = Module::resource;
        QList<ShortcutConfig> extraShortcuts;
        QList<RightButtonModel> rightButtons;
        VideoControlBarTimings timings{60000, 5, 200};
        bool readAloud = true;
    };

    // Delegates instead of giving `options` a default argument, because the member initializers of
    // a nested struct can't be used there until BarHarness is complete.
    explicit BarHarness(QList<ParsedSubtitleSegment> segments) : BarHarness(std::move(segments), Options{}) {}
    BarHarness(QList<ParsedSubtitleSegment> segments, Options options) {
        window = std::make_unique<QWidget>();
        window->resize(960, 540);
        QPalette dark = window->palette(); // the bar lies over a dark video
        dark.setColor(QPalette::Window, Qt::black);
        window->setPalette(dark);
        window->setAutoFillBackground(true);
        bar = makeBar(std::move(segments), options);
        // The bar fills the bottom 110 pixels of the window, from y = 430 to its lower edge.
        bar->setGeometry(0, 540 - 110, 960, 110);
        window->show();
        pump();
        player.calls.clear(); // the stored volume set at start
    }
    // Deletes the bar, a child of the window, while the player, controller, settings and lists its
    // callbacks point to still exist.
    ~BarHarness() { window.reset(); }

    // The window must exist first, as it becomes the bar's parent and owner. `bar` is set by the
    // constructor, not here.
    VideoControlBarWidget* makeBar(QList<ParsedSubtitleSegment> segments, const Options& options) {
        VideoControlBarArgs args;
        args.controller = &controller;
        args.segments = std::move(segments);
        args.player = &player;
        args.onSubtitleChange = [this](const std::optional<ParsedSubtitleSegment>& s) {
            reported << (s ? s->key() : -1);
        };
        args.onPlayingChanged = [this](bool v) { playingReports << v; };
        args.onShowControls = [this](bool v) { showReports << v; };
        args.extraShortcuts = options.extraShortcuts;
        args.rightButtons = options.rightButtons;
        args.isWordNetwork = options.clips;
        args.module = options.module;
        args.onIndexChange = [this](int i) { indexReports << i; };
        args.onStartPrepare = [this](bool v) { prepareReports << v; };
        // With `readAloud` off the callback stays unset and `readAloudStops` stays empty.
        if (options.readAloud) args.playerKey = [this](bool report) { readAloudStops << report; };
        return new VideoControlBarWidget(std::move(args), window.get(), options.timings, settings.settings());
    }

    VideoControlBarWidgetState& s() { return *bar->state(); }
    void at(qint64 ms) {
        player.emitPosition(ms);
        pump();
    }
    // Opens a media as the page would, playing.
    void openMedia(bool autoplay = true) {
        orvan::test::await(player.open(QStringLiteral("/media/clip.mp4"), autoplay));
        pump();
    }
    // The playing, show, index and prepare reports and the settings' saves are kept, so checks on
    // those count from construction.
    void clearLog() {
        player.calls.clear();
        reported.clear();
        readAloudStops.clear();
    }
};

} // namespace orvan::test
