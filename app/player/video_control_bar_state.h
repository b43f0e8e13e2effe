#pragma once
// The player control bar's state and behaviour: the page's player and sentences, the three
// learning modes, speed and volume, the position handling, the sentence steps, the clip-list
// start and the key bindings. The bar's screen (VideoControlBarWidget) shows it and forwards the
// user's input; the page drives it through VideoControlBarController.
#include "core/base/event_bus.h"
#include "language/parsed_subtitle_segment.h"
#include "player/player.h"
#include "right_button_model.h"
#include "shortcut_manager.h"
#include "store/sys_setting_api.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvan {

class VideoControlBarController;

// The bar's current sentence with copies of the bar's mode flags at the moment it became current
// (the mode switches update them).
struct ThisSubtitleModel {
    ParsedSubtitleSegment segment;
    bool isCircle = false;
    bool isAutPause = false;
    bool isFromSlowToFast = false;
    qint64 key = 0;
};

// What keys can be bound to.
enum class VideoAction {
    prevSentence,
    nextSentence,
    playPause,
    circle,
    autPause,
    fromSlowToFast,
    resetSpeed,
    increaseSpeed,
    decreaseSpeed,
    exitFullScreen,
};

using SubtitleChange = std::function<void(const std::optional<ParsedSubtitleSegment>&)>;

// Stops the page's read-aloud button; the flag tells whether the button reports the end to its
// page (false for the sentence steps, so that the page does not resume its own playback).
using ReadAloudStop = std::function<void(bool isOnPlaybackCompleted)>;

// The bar's arguments, given by the page.
struct VideoControlBarArgs {
    VideoControlBarController* controller = nullptr;
    QList<ParsedSubtitleSegment> segments;
    QPointer<Player> player;
    SubtitleChange onSubtitleChange;
    std::function<void(bool)> onPlayingChanged;
    std::function<void(bool)> onShowControls;
    QList<ShortcutConfig> extraShortcuts;
    QList<RightButtonModel> rightButtons;
    // Clip-list mode: every segment is a clip of its own media file, opened by the bar.
    bool isWordNetwork = false;
    Module module = Module::resource;
    std::function<void(int)> onIndexChange;
    std::function<void(bool)> onStartPrepare;
    ReadAloudStop playerKey;
    // Esc first closes a layer of the page itself (a side panel) before it leaves full screen;
    // true when there was one to close.
    std::function<bool()> onEscape;
};

// The bar's delays, product values by default.
struct VideoControlBarTimings {
    int autoHideMs = 3000;
    // A clip start reports ready this long after playback began.
    int clipReadyMs = 300;
    // A clip that reports no duration within this time is given up.
    int clipLoadTimeoutMs = 15000;
};

// Where the bar keeps its two settings; the settings table by default.
struct VideoControlBarSettings {
    std::function<QCoro::Task<std::optional<QString>>(Module, QString)> read;
    std::function<QCoro::Task<bool>(Module, QString, QString)> save;
    static VideoControlBarSettings store();
};

class VideoControlBarWidgetState : public QObject {
    Q_OBJECT
public:
    static inline const QString kAutPauseSetting = QStringLiteral("Video_Bar_IS_AutPause");
    static inline const QString kVolumeSetting = QStringLiteral("Video_Volume");
    static const QList<double>& speeds();

    VideoControlBarWidgetState(VideoControlBarArgs args, VideoControlBarTimings timings = {},
                               VideoControlBarSettings settings = VideoControlBarSettings::store(),
                               QObject* parent = nullptr);
    // Cancels the bar's own subscriptions, stops read-aloud and clears the key bindings. The
    // player, the controller and the segments belong to the page.
    ~VideoControlBarWidgetState() override;

    const VideoControlBarArgs& args() const { return args_; }
    const VideoControlBarTimings& timings() const { return timings_; }

    // State.
    bool isPlaying() const { return isPlaying_; }
    bool isBuffering() const { return isBuffering_; }
    qint64 position() const { return position_; }
    qint64 duration() const { return duration_; }
    // How far the media is buffered, measured from its start.
    qint64 buffered() const;
    bool isDragging() const { return isDragging_; }
    std::optional<qint64> dragValue() const { return dragValue_; }
    const std::optional<ThisSubtitleModel>& current() const { return current_; }
    bool isCircle() const { return isCircle_; }
    bool isAutPause() const { return isAutPause_; }
    bool isFromSlowToFast() const { return isFromSlowToFast_; }
    bool firstPauseDone() const { return firstPauseDone_; }
    double playbackSpeed() const { return playbackSpeed_; }
    int clipIndex() const { return clipIndex_; }
    bool actionLock() const { return actionLock_; }
    double volume() const { return volume_; }
    bool keyBlocked() const { return keyBlocked_; }
    const QList<ParsedSubtitleSegment>& segments() const { return segments_; }
    const CommonShortcutManager& shortcuts() const { return shortcuts_; }

    // Every sentence step, clip start and slider release counts one; a position task that sees
    // it change while it waits gives up.
    quint64 stepCount() const { return stepCount_; }

    // The page replaced the sentences. Always a replacement, even with equal contents.
    void setSegments(QList<ParsedSubtitleSegment> segments);

    // Steps; callers do not await them.
    void onNext();
    void onPrev();
    QCoro::Task<void> next();
    QCoro::Task<void> prev();

    void togglePlayPause();
    void onCircle();
    void onAutPause();
    void onFromSlowToFast();
    void pickSpeed(double speed);
    void resetSpeed();
    void increaseSpeed();
    void decreaseSpeed();
    // Esc: closes an open overlay (as a tap outside it would) or else leaves full screen.
    void exitFullScreen();
    void runAction(VideoAction action);

    // Controller operations.
    void clearCurrentSubtitle();
    // The page opens a file and moves it to where the learner left it: until then position
    // events only move the position, so the opening position (the file's start) is not taken
    // for the sentence being played. The next position event after the hold maps the playhead.
    void holdPositionsForOpen(bool hold);
    void stratPaly(QList<ParsedSubtitleSegment> list);
    void stratPalyByIndex(int index);
    void replaceFromSlowToFast();

    // Slider.
    void sliderDragStart(qint64 value);
    void sliderChange(qint64 value);
    void sliderDragEnd(qint64 value);

    // Volume popup: every change, and the end of a drag (stored).
    void changeVolume(double volume);
    void endVolumeChange(double volume);

    QCoro::Task<void> setPlaybackSpeed(double speed);
    // The position handling of one position event.
    QCoro::Task<void> handlePosition(qint64 positionMs);
    // The clip start; the index defaults to 0.
    QCoro::Task<void> startClip(QList<ParsedSubtitleSegment> list, int index = 0);

    // The bar's key handling of one key event (the bus delivers them here).
    void handleKeyEvent(const KeyEventData& event);

Q_SIGNALS:
    // Anything shown changed ("rebuild").
    void changed();

private:
    void start();
    void buildShortcuts();
    std::function<void()> actionCallback(VideoAction action);
    void stopReadAloud(bool isOnPlaybackCompleted = true);
    void report(const std::optional<ParsedSubtitleSegment>& segment);
    ThisSubtitleModel recordOf(const ParsedSubtitleSegment& segment) const;
    qint64 currentKey() const { return current_ ? current_->key : -1; }
    // What both sentence steps do first: stop read-aloud, refuse while buffering and playing,
    // close the translation panel, pause in single-sentence-pause mode. False ends the step.
    QCoro::Task<bool> beginStep(QString bufferingRefusal);
    QCoro::Task<void> onSeek(qint64 target);
    QCoro::Task<void> playerPause();
    QCoro::Task<void> playerPlay();
    void spawnSpeed(double speed);
    QCoro::Task<void> autPauseSwitch();
    QCoro::Task<void> fromSlowToFastSwitch();
    QCoro::Task<void> readSettings();
    void onPlayerLoaded(bool loaded);

    VideoControlBarArgs args_;
    VideoControlBarTimings timings_;
    VideoControlBarSettings settings_;
    QList<ParsedSubtitleSegment> segments_;

    bool isPlaying_ = false;
    bool isBuffering_ = false;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    qint64 bufferAhead_ = 0;
    bool isDragging_ = false;
    std::optional<qint64> dragValue_;
    std::optional<ThisSubtitleModel> current_;
    bool isCircle_ = false;
    bool isAutPause_ = false;
    bool isFromSlowToFast_ = false;
    bool firstPauseDone_ = false;
    double playbackSpeed_ = 1.0;
    int clipIndex_ = 0;
    bool actionLock_ = false;
    double volume_ = 100;
    bool keyBlocked_ = false;

    quint64 stepCount_ = 0;
    quint64 seekGeneration_ = 0;
    quint64 clipGeneration_ = 0;
    // A mode rewind (loop, single-sentence pause, slow-to-fast) or a clip start is under way:
    // position events only move the position until it is done.
    int positionHold_ = 0;
    bool openHold_ = false; // holdPositionsForOpen's share of positionHold_

    CommonShortcutManager shortcuts_;
    std::vector<EventSubscription> subscriptions_;
    std::vector<QMetaObject::Connection> playerConnections_;
};

} // namespace orvan
