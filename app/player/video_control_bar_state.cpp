/*
 * Runs the control bar: keys, buttons, the slider and the player's signals become player commands,
 * and the current sentence is reported to the page. Position events drive handlePosition, which
 * applies slow-to-fast, the loop or the single-sentence pause, and otherwise finds the sentence at
 * the playhead or moves on in the clip list. A wait may outlast the bar or be overtaken by the
 * user, so coroutines that use the bar afterwards check a QPointer and often a counter too.
 * positionHold_ keeps position events from acting during automatic seeks and clip starts;
 * actionLock_ marks a sentence step under way.
 */
#include "video_control_bar_state.h"

#include "video_control_bar_keymap.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/base/wait_while_alive.h"
#include "core/base/window_size_manager.h"
#include "core/kit/overlay_host.h"
#include "player_text.h"
#include "translation_overlay_hook.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureInterface>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <cmath>
#include <memory>

namespace orvan {
namespace {

// A failing player operation that nobody waits for is written to the console, not to the crash log:
// the player itself reports what went wrong with the media.
QCoro::Task<void> logged(QCoro::Task<void> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        Log::warn(what + QStringLiteral(" 失败: ") + QString::fromUtf8(error.what()));
    }
}

// The source a clip is opened with: http(s) addresses as they are, local files by absolute path
// (a "file://" address built from a raw path breaks on names that hold "%").
QString clipSource(const QString& filePath) {
    if (filePath.startsWith(QLatin1String("http://")) || filePath.startsWith(QLatin1String("https://")))
        return filePath;
    return QFileInfo(filePath).absoluteFilePath();
}

// Completes with true at the player's first positive duration, with false after the timeout or
// when the player goes away.
QCoro::Task<bool> firstPositiveDuration(QPointer<Player> player, int timeoutMs) {
    if (!player) co_return false;
    if (player->durationMs() > 0) co_return true;
    auto promise = std::make_shared<QFutureInterface<bool>>();
    promise->reportStarted();
    auto finish = [promise](bool ok) {
        // The duration, the player's end and the timeout can each call this; only the first result
        // counts, as the future is finished by it.
        if (promise->isFinished()) return;
        promise->reportResult(ok);
        promise->reportFinished();
    };
    auto context = std::make_unique<QObject>(); // its end removes the connections below
    QObject::connect(player.data(), &Player::durationChanged, context.get(), [finish](qint64 ms) {
        if (ms > 0) finish(true);
    });
    QObject::connect(player.data(), &QObject::destroyed, context.get(), [finish] { finish(false); });
    auto* timer = new QTimer(context.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context.get(), [finish] { finish(false); });
    timer->start(timeoutMs);
    QFuture<bool> future = promise->future();
    const bool ok = co_await future;
    co_return ok;
}

// Position events only move the position while one of these lives.
class PositionHold {
public:
    explicit PositionHold(VideoControlBarWidgetState* owner, int* counter)
        : owner_(owner), counter_(counter) {
        ++*counter_;
    }
    PositionHold(const PositionHold&) = delete;
    PositionHold& operator=(const PositionHold&) = delete;
    ~PositionHold() { release(); }
    void release() {
        // The counter is a member of the owner, so it is touched only while the owner lives.
        // Clearing counter_ makes an early release() and the destructor together count down just
        // once.
        if (owner_ && counter_) --*counter_;
        counter_ = nullptr;
    }

private:
    QPointer<VideoControlBarWidgetState> owner_;
    int* counter_;
};

} // namespace

VideoControlBarSettings VideoControlBarSettings::store() {
    VideoControlBarSettings s;
    s.read = [](Module module, QString name) {
        return SysSettingApi::getSysSetting(module, std::move(name));
    };
    s.save = [](Module module, QString name, QString value) {
        return SysSettingApi::saveSysSetting(module, std::move(name), std::move(value));
    };
    return s;
}

// In rising order, because the faster, slower and slow-to-fast steps move by index. The position
// code relies on 2.0 being the last entry: it takes index + 1 for a speed below 2.0.
const QList<double>& VideoControlBarWidgetState::speeds() {
    static const QList<double> list{0.5, 0.6, 0.7, 0.8, 1.0, 1.25, 1.5, 2.0};
    return list;
}

VideoControlBarWidgetState::VideoControlBarWidgetState(VideoControlBarArgs args,
                                                       VideoControlBarTimings timings,
                                                       VideoControlBarSettings settings, QObject* parent)
    : QObject(parent), args_(std::move(args)), timings_(timings), settings_(std::move(settings)),
      segments_(args_.segments) {
    start();
}

VideoControlBarWidgetState::~VideoControlBarWidgetState() {
    subscriptions_.clear();
    for (const auto& connection : playerConnections_)
        QObject::disconnect(connection);
    stopReadAloud();
    shortcuts_.clear();
}

void VideoControlBarWidgetState::start() {
    buildShortcuts();
    spawn(readSettings(), QStringLiteral("控制栏设置"));
    if (Player* player = args_.player) {
        // The player's streams reach the bar on a later turn of the event loop, so the bar never runs
        // inside one of the player's own calls.
        const auto queued = Qt::QueuedConnection;
        playerConnections_.push_back(connect(
            player, &Player::loadedChanged, this, [this](bool loaded) { onPlayerLoaded(loaded); }, queued));
        playerConnections_.push_back(connect(
            player, &Player::durationChanged, this,
            [this](qint64 ms) {
                duration_ = ms;
                Q_EMIT changed();
            },
            queued));
        playerConnections_.push_back(connect(
            player, &Player::playingChanged, this,
            [this](bool playing) {
                // The page is told before isPlaying_ changes, so while its callback runs the bar
                // still holds the old state.
                if (args_.onPlayingChanged) args_.onPlayingChanged(playing);
                isPlaying_ = playing;
                Q_EMIT changed();
            },
            queued));
        playerConnections_.push_back(connect(
            player, &Player::positionChanged, this,
            [this](qint64 ms) { spawn(handlePosition(ms), QStringLiteral("播放位置")); }, queued));
        playerConnections_.push_back(connect(
            player, &Player::bufferChanged, this,
            [this](qint64 ms) {
                bufferAhead_ = ms;
                Q_EMIT changed();
            },
            queued));
        playerConnections_.push_back(connect(
            player, &Player::bufferingChanged, this,
            [this](bool buffering) {
                isBuffering_ = buffering;
                Log::debug(QStringLiteral("视频缓冲状态: %1")
                               .arg(buffering ? QStringLiteral("true") : QStringLiteral("false")));
                Q_EMIT changed();
            },
            queued));
    }
    subscriptions_.push_back(eventBus().listen(events::keyMappingBlocking, [this](const bool& blocked) {
        keyBlocked_ = blocked;
        Q_EMIT changed();
    }));
    subscriptions_.push_back(eventBus().listen(events::keyMappingListening,
                                               [this](const KeyEventData& event) { handleKeyEvent(event); }));
}

// Reads the pause switch, then the volume, and stops if the bar has gone during either wait. The
// read functions are copied into the coroutine, so they stay alive while it waits even if the bar
// and its settings_ are destroyed.
QCoro::Task<void> VideoControlBarWidgetState::readSettings() {
    QPointer self(this);
    const Module module = args_.module;
    auto readAutPause = settings_.read;
    auto readVolume = settings_.read;
    const std::optional<QString> autPause = co_await readAutPause(module, kAutPauseSetting);
    if (!self) co_return;
    if (autPause && *autPause == QLatin1String("YES")) {
        isAutPause_ = true;
        Q_EMIT changed();
    }
    const std::optional<QString> stored = co_await readVolume(module, kVolumeSetting);
    if (!self) co_return;
    double volume = 100;
    if (stored) {
        bool ok = false;
        const double value = stored->trimmed().toDouble(&ok);
        // A missing, unreadable or non-finite value leaves the volume at 100; a number is limited
        // to 0..100, so "150" gives 100 and "-5" gives 0.
        if (ok && std::isfinite(value)) volume = std::clamp(value, 0.0, 100.0);
    }
    volume_ = volume;
    Q_EMIT changed();
    if (Player* player = args_.player)
        spawn(logged(player->setVolume(volume), QStringLiteral("设置音量")), QStringLiteral("音量"));
}

// ---- Key bindings ----

void VideoControlBarWidgetState::buildShortcuts() {
    QList<ShortcutConfig> bindings;
    // The bar's default keymap in its order; a caller's keymap would replace it, none is passed.
    // Each key of an entry is a binding of its own.
    for (const BarKeyBinding& entry : VideoControlBarKeymap::defaults()) {
        const auto callback = actionCallback(entry.action);
        for (const LogicalKey& key : entry.keys)
            bindings << ShortcutBuilder::singleKey(key, callback);
    }
    shortcuts_.addShortcuts(bindings);
    if (!args_.extraShortcuts.isEmpty()) shortcuts_.addShortcuts(args_.extraShortcuts);
}

std::function<void()> VideoControlBarWidgetState::actionCallback(VideoAction action) {
    QPointer self(this);
    return [self, action] {
        if (self) self->runAction(action);
    };
}

void VideoControlBarWidgetState::runAction(VideoAction action) {
    switch (action) {
    case VideoAction::prevSentence:
        return onPrev();
    case VideoAction::nextSentence:
        return onNext();
    case VideoAction::playPause:
        return togglePlayPause();
    case VideoAction::circle:
        return onCircle();
    case VideoAction::autPause:
        return onAutPause();
    case VideoAction::fromSlowToFast:
        return onFromSlowToFast();
    case VideoAction::resetSpeed:
        return resetSpeed();
    case VideoAction::increaseSpeed:
        return increaseSpeed();
    case VideoAction::decreaseSpeed:
        return decreaseSpeed();
    case VideoAction::exitFullScreen:
        return exitFullScreen();
    }
}

void VideoControlBarWidgetState::handleKeyEvent(const KeyEventData& event) {
    // Keys typed into a text field (a password among them) are never written to the console.
    if (CommonShortcutManager::textInputHasFocus()) return;
    Log::debug(QStringLiteral("控制栏按键: %1, keyBlocked: %2")
                   .arg(event.key)
                   .arg(keyBlocked_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (!keyBlocked_) shortcuts_.handleKeyEvent(event);
}

void VideoControlBarWidgetState::exitFullScreen() {
    // An open dialog or popup takes Esc as a tap outside it: the ones that close on such a tap
    // close, the others stay; then the page's own panel closes; full screen is left only when
    // nothing is open.
    QWidget* top = nullptr;
    for (QWidget* overlay : OverlayHost::overlays())
        if (overlay && overlay->isVisible() && !overlay->testAttribute(Qt::WA_TransparentForMouseEvents))
            top = overlay;
    if (!top) {
        if (args_.onEscape && args_.onEscape()) return;
        AppEventBus::emitToggleFullScreen(eventBus(), false);
        return;
    }
    // The first direct child of the overlay is taken as its panel. Without a child the rectangle
    // is empty and contains no point, so the tap goes to the top-left corner.
    QRect panel;
    if (QWidget* inner = top->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        panel = inner->geometry();
    // The first corner outside the panel gets the press and the release. A panel that covers all
    // four corners leaves no place to tap, and Esc then does nothing.
    for (const QPoint& corner : {top->rect().topLeft(), top->rect().bottomRight(), top->rect().topRight(),
                                 top->rect().bottomLeft()}) {
        if (panel.contains(corner)) continue;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(corner), top->mapToGlobal(QPointF(corner)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(top, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(corner), top->mapToGlobal(QPointF(corner)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // The press alone may close the overlay, so the release goes only to one that the host
        // still lists.
        if (OverlayHost::contains(top)) QCoreApplication::sendEvent(top, &release);
        return;
    }
}

// ---- Helpers ----

void VideoControlBarWidgetState::stopReadAloud(bool isOnPlaybackCompleted) {
    if (args_.playerKey) args_.playerKey(isOnPlaybackCompleted);
}

void VideoControlBarWidgetState::report(const std::optional<ParsedSubtitleSegment>& segment) {
    if (args_.onSubtitleChange) args_.onSubtitleChange(segment);
}

// Copies the bar's three mode switches into the sentence's record, so current_ has flags of its
// own and the mode methods have to change both places. The key also serves as an index into
// segments_: the keys must run 0, 1, 2 in list order for the steps to find the right neighbour.
ThisSubtitleModel VideoControlBarWidgetState::recordOf(const ParsedSubtitleSegment& segment) const {
    return ThisSubtitleModel{segment, isCircle_, isAutPause_, isFromSlowToFast_, segment.key()};
}

// bufferAhead_ counts from the playhead: at 58000 with 5000 ahead in a 60000 ms video this gives
// 60000, not 63000.
qint64 VideoControlBarWidgetState::buffered() const {
    return std::min(duration_, position_ + bufferAhead_);
}

// Seeks the player 50 ms past the target but shows the target itself: for 12000 the player is
// asked for 12050 and position_ becomes 12000. Each call takes a new generation number and writes
// position_ only if it is still the newest after the wait. A failing seek throws to the caller
// before position_ is set.
QCoro::Task<void> VideoControlBarWidgetState::onSeek(qint64 target) {
    QPointer self(this);
    QPointer<Player> player = args_.player;
    if (!player) co_return;
    const quint64 generation = ++seekGeneration_;
    co_await player->seek(target + 50);
    // A seek overtaken by a newer one must not put its target back on the screen.
    if (!self || generation != seekGeneration_) co_return;
    position_ = target;
    Q_EMIT changed();
}

QCoro::Task<void> VideoControlBarWidgetState::playerPause() {
    QPointer<Player> player = args_.player;
    if (player) co_await player->pause();
}

QCoro::Task<void> VideoControlBarWidgetState::playerPlay() {
    QPointer<Player> player = args_.player;
    if (player) co_await player->play();
}

void VideoControlBarWidgetState::spawnSpeed(double speed) {
    spawn(logged(setPlaybackSpeed(speed), QStringLiteral("设置播放速度")), QStringLiteral("播放速度"));
}

// playbackSpeed_ is set here only once the player has taken the rate, so a failure leaves the
// earlier value in place. The slow-to-fast code sets it beforehand.
QCoro::Task<void> VideoControlBarWidgetState::setPlaybackSpeed(double speed) {
    Log::debug(QStringLiteral("设置播放速度: %1").arg(speed));
    QPointer self(this);
    QPointer<Player> player = args_.player;
    if (!player) co_return;
    co_await player->setRate(speed);
    if (!self) co_return;
    playbackSpeed_ = speed;
    Q_EMIT changed();
}

// ---- Page and player events ----

void VideoControlBarWidgetState::onPlayerLoaded(bool loaded) {
    if (!loaded) return;
    // In clip-list mode startClip has already set the record of the clip being opened; clearing it
    // here would leave the position code without a sentence.
    if (!args_.isWordNetwork) {
        current_.reset();
        report(std::nullopt);
    }
    firstPauseDone_ = false;
    Q_EMIT changed();
}

// Takes a new sentence list. Outside clip-list mode current_ is dropped, as its key belongs to the
// old list, and a later position event finds the sentence anew. Clearing firstPauseDone_ lets the
// opening pause happen once for the new list too.
void VideoControlBarWidgetState::setSegments(QList<ParsedSubtitleSegment> segments) {
    segments_ = std::move(segments);
    if (isFromSlowToFast_) spawnSpeed(0.5);
    if (!args_.isWordNetwork) {
        current_.reset();
        report(std::nullopt);
    }
    firstPauseDone_ = false;
    Q_EMIT changed();
}

void VideoControlBarWidgetState::clearCurrentSubtitle() {
    current_.reset();
    Q_EMIT changed();
}

// openHold_ remembers whether this hold is already counted, so repeated calls with the same value
// do not unbalance positionHold_, which clip starts and automatic seeks also count in.
void VideoControlBarWidgetState::holdPositionsForOpen(bool hold) {
    if (hold == openHold_) return;
    openHold_ = hold;
    positionHold_ += hold ? 1 : -1;
}

void VideoControlBarWidgetState::replaceFromSlowToFast() {
    if (isFromSlowToFast_) spawnSpeed(0.5);
}

// ---- Modes and speed ----

void VideoControlBarWidgetState::togglePlayPause() {
    stopReadAloud();
    // In clip-list mode, play after the current clip has run to its end starts the list again at
    // clip 0; a plain play would run on past the clip's end.
    if (isPlaying_) {
        spawn(logged(playerPause(), QStringLiteral("暂停")), QStringLiteral("暂停"));
    } else if (args_.isWordNetwork && current_ && current_->segment.endMs() <= position_) {
        spawn(startClip(segments_, 0), QStringLiteral("片段播放"));
    } else {
        spawn(logged(playerPlay(), QStringLiteral("播放")), QStringLiteral("播放"));
    }
}

// Loop and single-sentence pause exclude each other, so switching one clears the other, in the bar
// and in the record. Slow-to-fast may stay on beside the loop; handlePosition then tries it first.
void VideoControlBarWidgetState::onCircle() {
    if (current_) {
        current_->isCircle = !current_->isCircle;
        current_->isAutPause = false;
    }
    isCircle_ = !isCircle_;
    isAutPause_ = false;
    Q_EMIT changed();
}

void VideoControlBarWidgetState::onAutPause() {
    spawn(autPauseSwitch(), QStringLiteral("单句暂停"));
}

QCoro::Task<void> VideoControlBarWidgetState::autPauseSwitch() {
    QPointer self(this);
    stopReadAloud();
    if (current_) {
        // The user has now set the pause by hand, so the opening pause of the first sentence is no
        // longer made for this list.
        firstPauseDone_ = true;
        current_->isAutPause = !current_->isAutPause;
        current_->isCircle = false;
        if (current_->isFromSlowToFast) {
            auto speed = logged(setPlaybackSpeed(1.0), QStringLiteral("设置播放速度"));
            co_await std::move(speed);
            if (!self) co_return;
            if (current_) current_->isFromSlowToFast = false;
        }
    }
    isAutPause_ = !isAutPause_;
    isCircle_ = false;
    isFromSlowToFast_ = false;
    Q_EMIT changed();
    auto save = settings_.save;
    // The lambda captures nothing and takes its values as parameters, which the coroutine keeps in
    // its own frame. Captures would vanish with the temporary lambda while the save still waits.
    spawn(
        [](auto save, Module module, QString value) -> QCoro::Task<void> {
            co_await save(module, kAutPauseSetting, value);
        }(save, args_.module, isAutPause_ ? QStringLiteral("YES") : QStringLiteral("NO")),
        QStringLiteral("保存单句暂停"));
}

void VideoControlBarWidgetState::onFromSlowToFast() {
    spawn(fromSlowToFastSwitch(), QStringLiteral("从慢到快"));
}

// Switching on starts at 0.5 and plays; switching off returns to 1.0. The single-sentence pause is
// cleared because both act at the end of the sentence: one would stop where the other repeats.
QCoro::Task<void> VideoControlBarWidgetState::fromSlowToFastSwitch() {
    stopReadAloud();
    if (current_) current_->isFromSlowToFast = !current_->isFromSlowToFast;
    isFromSlowToFast_ = !isFromSlowToFast_;
    isAutPause_ = false;
    if (current_) current_->isAutPause = false;
    Q_EMIT changed();
    spawnSpeed(isFromSlowToFast_ ? 0.5 : 1.0);
    if (isFromSlowToFast_) {
        auto play = logged(playerPlay(), QStringLiteral("播放"));
        co_await std::move(play);
    }
}

// A speed chosen by hand ends slow-to-fast, which would otherwise replace it at the end of the
// sentence.
void VideoControlBarWidgetState::pickSpeed(double speed) {
    isFromSlowToFast_ = false;
    if (current_) current_->isFromSlowToFast = false;
    stopReadAloud();
    Q_EMIT changed();
    spawnSpeed(speed);
}

void VideoControlBarWidgetState::resetSpeed() {
    spawnSpeed(1.0);
}

void VideoControlBarWidgetState::increaseSpeed() {
    // The exact comparison of doubles works for speeds that come from the list's own values. From
    // 1.0 the next is 1.25; at 2.0 nothing happens, and a speed not in the list goes to 0.5.
    const qsizetype index = speeds().indexOf(playbackSpeed_);
    if (index < 0)
        spawnSpeed(speeds().first());
    else if (index < speeds().size() - 1)
        spawnSpeed(speeds().at(index + 1));
}

void VideoControlBarWidgetState::decreaseSpeed() {
    const qsizetype index = speeds().indexOf(playbackSpeed_);
    if (index > 0) spawnSpeed(speeds().at(index - 1));
}

// ---- Slider and volume ----

void VideoControlBarWidgetState::sliderDragStart(qint64 value) {
    isDragging_ = true;
    dragValue_ = value;
    Q_EMIT changed();
}

void VideoControlBarWidgetState::sliderChange(qint64 value) {
    if (duration_ <= 0) return;
    dragValue_ = value;
    Q_EMIT changed();
}

void VideoControlBarWidgetState::sliderDragEnd(qint64 value) {
    if (isFromSlowToFast_) spawnSpeed(0.5);
    report(std::nullopt);
    isDragging_ = false;
    dragValue_.reset();
    Q_EMIT changed();
    if (duration_ > 0) {
        // Counts as a step, so an automatic action that is still waiting sees that the user has
        // moved on and gives up.
        ++stepCount_;
        spawn(logged(onSeek(value), QStringLiteral("跳转")), QStringLiteral("跳转"));
    }
}

// Applies the volume at once but does not store it; endVolumeChange does the saving.
void VideoControlBarWidgetState::changeVolume(double volume) {
    volume_ = volume;
    Q_EMIT changed();
    if (Player* player = args_.player)
        spawn(logged(player->setVolume(volume), QStringLiteral("设置音量")), QStringLiteral("音量"));
}

void VideoControlBarWidgetState::endVolumeChange(double volume) {
    auto save = settings_.save;
    spawn(
        [](auto save, Module module, QString value) -> QCoro::Task<void> {
            co_await save(module, kVolumeSetting, value);
        }(save, args_.module, PlayerText::decimal(volume)),
        QStringLiteral("保存音量"));
}

// ---- Position handling ----

QCoro::Task<void> VideoControlBarWidgetState::handlePosition(qint64 p) {
    // The modes are tried in the order slow-to-fast, loop, pause, and an action by one of them
    // ends the handling; otherwise the current sentence is looked up. The holds taken below cover
    // the waits, since further positions may arrive during them and would start the same action
    // again.
    QPointer self(this);
    if (!isDragging_) {
        position_ = p;
        Q_EMIT changed();
    }
    if (positionHold_ > 0) co_return;
    // A step or another sentence while this event waits makes its action stale: it must not
    // rewind, pause or change the rate after the user moved on.
    const qint64 keyAtStart = currentKey();
    const quint64 stepsAtStart = stepCount_;
    auto overtaken = [&] { return !self || currentKey() != keyAtStart || stepCount_ != stepsAtStart; };
    try {
        // Slow-to-fast: every pass of the sentence ends with a rewind and the next speed.
        if (current_ && current_->isFromSlowToFast && isFromSlowToFast_) {
            if (actionLock_) co_return;
            const qint64 start = current_->segment.startMs();
            const qint64 end = current_->segment.endMs();
            // Ends a pass below top speed. A sentence from 1000 to 3000 ms played at 0.8 reaches
            // 3000: the speed becomes 1.0, the playhead returns to 1000 and the player gets the
            // new rate. playbackSpeed_ changes before the waits, so the bar shows the coming speed
            // at once.
            if (p >= end && playbackSpeed_ < 2.0) {
                const qsizetype index = speeds().indexOf(playbackSpeed_);
                playbackSpeed_ = index < 0 ? speeds().first() : speeds().at(index + 1);
                Q_EMIT changed();
                PositionHold hold(this, &positionHold_);
                co_await onSeek(start);
                if (overtaken()) co_return;
                co_await setPlaybackSpeed(playbackSpeed_);
                co_return;
            }
            // The pass at 2.0 was the last: the mode goes off, the speed returns to 1.0 and the
            // sentence is left paused at its start. The record's flag is cleared only if the same
            // sentence is still current after the wait.
            if (p > end && playbackSpeed_ == 2.0) {
                isFromSlowToFast_ = false;
                isAutPause_ = false;
                playbackSpeed_ = 1.0;
                Q_EMIT changed();
                PositionHold hold(this, &positionHold_);
                co_await setPlaybackSpeed(1.0);
                if (overtaken()) co_return;
                current_->isFromSlowToFast = false;
                co_await onSeek(start);
                if (overtaken()) co_return;
                co_await playerPause();
                co_return;
            }
        }
        // Sentence loop, against the shown position (the slider may hold it).
        if (current_ && current_->isCircle) {
            const bool ended = current_->segment.endMs() < position_;
            if (ended) {
                PositionHold hold(this, &positionHold_);
                co_await onSeek(current_->segment.startMs());
                co_return;
            }
            if (args_.isWordNetwork) co_return;
        }
        // Single-sentence pause.
        if (current_ && current_->isAutPause) {
            if (actionLock_) {
                Log::info(QStringLiteral("有手动操作，禁止自动执行"));
                co_return;
            }
            const ParsedSubtitleSegment& segment = current_->segment;
            // The opening pause: with automatic play off, the first sentence (key 0) stops once
            // its start is reached. firstPauseDone_ limits this to once for each load or new list;
            // without it every later position in the sentence would pause again.
            if (!firstPauseDone_ && p >= segment.startMs() && segment.key() == 0 &&
                !SysSetting::autoPlayAfter() && !args_.isWordNetwork) {
                firstPauseDone_ = true;
                PositionHold hold(this, &positionHold_);
                co_await playerPause();
                co_return;
            }
            // Acts up to 100 ms before the end: for a sentence ending at 5000 it fires from 4901
            // on, since 5000 < 4901 + 100. This catches the playhead while it is still inside the
            // sentence, before the lookup below can take the next one. The sentence is then
            // rewound and paused, ready to be heard again.
            if (segment.endMs() < p + 100) {
                const qint64 start = segment.startMs();
                PositionHold hold(this, &positionHold_);
                co_await onSeek(start);
                if (overtaken()) co_return;
                co_await playerPause();
                co_return;
            }
        }
        // The current sentence.
        if (segments_.isEmpty()) co_return;
        std::optional<int> candidate;
        if (!args_.isWordNetwork) {
            for (int i = 0; i < segments_.size(); ++i) {
                // The end is exclusive, so at a shared border of 3000 ms the later sentence is
                // taken; when sentences overlap, the first in the list wins. In a gap the page is
                // told of no sentence, but current_ stays, so a step from there counts on from the
                // last one.
                if (segments_[i].startMs() <= p && p < segments_[i].endMs()) {
                    candidate = i;
                    break;
                }
            }
            if (!candidate) {
                report(std::nullopt);
                co_return;
            }
        } else {
            if (!current_) co_return;
            const qint64 end = current_->segment.endMs();
            const int count = int(segments_.size());
            if (p > end) spawn(logged(playerPause(), QStringLiteral("暂停")), QStringLiteral("暂停"));
            bool laterClipWithFile = false;
            for (const auto& segment : segments_)
                if (segment.filePath() && segment.key() > clipIndex_) laterClipWithFile = true;
            // Goes on only if a later clip has a file. The next index is taken even if that very
            // clip has none, because startClip then skips it through next().
            if (p > end && clipIndex_ < count - 1 && laterClipWithFile) {
                candidate = clipIndex_ + 1;
            } else {
                if (p <= end || clipIndex_ < count - 1) co_return;
                // The last clip has run out.
                spawn(logged(playerPause(), QStringLiteral("暂停")), QStringLiteral("暂停"));
                report(std::nullopt);
                co_return;
            }
        }
        const ParsedSubtitleSegment& next = segments_.at(*candidate);
        if (current_ && next.key() == current_->key) co_return;
        if (!args_.isWordNetwork) {
            current_ = recordOf(next);
            report(next);
            Q_EMIT changed();
        } else {
            if (next.filePath()) current_ = recordOf(next);
            spawn(logged(playerPause(), QStringLiteral("暂停")), QStringLiteral("暂停"));
            spawn(startClip(segments_, *candidate), QStringLiteral("片段播放"));
        }
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("播放位置处理失败: ") + QString::fromUtf8(error.what()));
    }
}

// ---- Sentence steps ----

void VideoControlBarWidgetState::onNext() {
    spawn(next(), QStringLiteral("下一句"));
}

void VideoControlBarWidgetState::onPrev() {
    spawn(prev(), QStringLiteral("上一句"));
}

// The shared opening of both steps. False means that the step must not go on, because the player
// is buffering while it plays or the bar has gone. Raising stepCount_ makes waiting automatic
// actions give up, and with the single-sentence pause on the player is paused before the move.
QCoro::Task<bool> VideoControlBarWidgetState::beginStep(QString bufferingRefusal) {
    QPointer self(this);
    stopReadAloud(false);
    // Refused while the player buffers and plays; the refusal goes only to the console.
    if (isBuffering_ && isPlaying_) {
        Log::info(bufferingRefusal);
        co_return false;
    }
    ++stepCount_;
    TranslationOverlayHook::closeTranslationOverlay();
    if (isAutPause_) {
        co_await playerPause();
        if (!self) co_return false;
    }
    co_return true;
}

// Moves to the next sentence or clip. A call that finds actionLock_ set only clears it, so the
// press after that one acts again. locked records that this call took the lock; a step that ends
// before that point must not release a lock held by another.
QCoro::Task<void> VideoControlBarWidgetState::next() {
    if (actionLock_) {
        Log::info(QStringLiteral("视频播放操作 操作锁 下一句"));
        actionLock_ = false;
        co_return;
    }
    if (segments_.isEmpty()) co_return;
    QPointer self(this);
    bool locked = false;
    try {
        auto begin = beginStep(QStringLiteral("视频播放操作 视频正在缓冲，等待缓冲完成后再切换"));
        const bool go = co_await std::move(begin);
        if (!self || !go) co_return;
        const int count = int(segments_.size());
        if (args_.isWordNetwork) {
            // The clip list wraps: with 3 clips the steps from 0 go 1, 2, 0. startClip does the
            // rest, so the lock is not taken.
            clipIndex_ = clipIndex_ < count - 1 ? clipIndex_ + 1 : 0;
            spawn(startClip(segments_, clipIndex_), QStringLiteral("片段播放"));
            co_return;
        }
        actionLock_ = true;
        locked = true;
        if (isFromSlowToFast_) {
            co_await setPlaybackSpeed(0.5);
            if (!self) co_return;
        }
        if (!current_) {
            current_ = recordOf(segments_.first());
            Q_EMIT changed();
            co_await onSeek(current_->segment.startMs());
        } else {
            const qint64 n = current_->key + 1;
            // At the last sentence nothing moves: with 10 sentences and key 9, n is 10, so the
            // same sentence is reported again and, with automatic play on, the player goes on.
            if (n >= 0 && n < count) {
                current_ = recordOf(segments_.at(int(n)));
                Q_EMIT changed();
                co_await onSeek(current_->segment.startMs());
            }
        }
        if (!self) co_return;
        if (current_) report(current_->segment);
        if (SysSetting::autoPlayAfter()) co_await playerPlay();
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("下一句失败: ") + QString::fromUtf8(error.what()));
    }
    if (self && locked) actionLock_ = false;
}

QCoro::Task<void> VideoControlBarWidgetState::prev() {
    if (actionLock_) {
        actionLock_ = false;
        co_return;
    }
    if (segments_.isEmpty()) co_return;
    QPointer self(this);
    bool locked = false;
    try {
        auto begin = beginStep(QStringLiteral("视频正在缓冲，等待缓冲完成后再切换"));
        const bool go = co_await std::move(begin);
        if (!self || !go) co_return;
        actionLock_ = true;
        locked = true;
        const int count = int(segments_.size());
        if (args_.isWordNetwork) {
            // Goes back to the nearest earlier clip that has a file: from clip 3, with none in
            // clip 2, to clip 1. If there is none, it settles at 0.
            int index = std::min(clipIndex_, count) - 1;
            while (index >= 0 && !segments_.at(index).filePath())
                --index;
            clipIndex_ = std::max(index, 0);
            // Started while this step still holds the lock: a clip 0 without a file meets it in its
            // forward skip, so nothing plays.
            spawn(startClip(segments_, clipIndex_), QStringLiteral("片段播放"));
        } else {
            if (isFromSlowToFast_) spawnSpeed(0.5);
            // Key 5 gives 4. On the first sentence, or with none current, the result is 0, so the
            // step returns to the start of the first sentence.
            qint64 index = current_ && current_->key != 0 ? current_->key - 1 : 0;
            if (index >= 0 && index < count) {
                current_ = recordOf(segments_.at(int(index)));
                Q_EMIT changed();
                co_await onSeek(current_->segment.startMs());
                if (!self) co_return;
                if (current_) report(current_->segment);
                if (SysSetting::autoPlayAfter()) co_await playerPlay();
            }
        }
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("上一句失败: ") + QString::fromUtf8(error.what()));
    }
    if (self && locked) actionLock_ = false;
}

// ---- Clip list ----

void VideoControlBarWidgetState::stratPaly(QList<ParsedSubtitleSegment> list) {
    spawn(startClip(std::move(list), 0), QStringLiteral("片段播放"));
}

void VideoControlBarWidgetState::stratPalyByIndex(int index) {
    if (!args_.isWordNetwork) return;
    if (index < 0 || index > segments_.size() - 1) return;
    clipIndex_ = index;
    spawn(startClip(segments_, index), QStringLiteral("片段播放"));
}

// Opens one clip of the list, waits for its duration, seeks to its start and plays.
// clipGeneration_ lets the newest start win: after a wait an older one returns without its closing
// onStartPrepare(false), as the newer start now speaks for the bar. The hold keeps positions of
// the old media from being judged against the new record, and it ends with any return.
QCoro::Task<void> VideoControlBarWidgetState::startClip(QList<ParsedSubtitleSegment> list, int index) {
    if (list.isEmpty()) co_return;
    QPointer self(this);
    segments_ = list;
    clipIndex_ = index;
    Q_EMIT changed();
    // For a clip without a file this method calls next(), which wraps around the list and comes
    // back here; a list with no file at all would go round without end.
    const bool anyFile =
        std::any_of(list.begin(), list.end(), [](const auto& s) { return s.filePath().has_value(); });
    if (!anyFile) co_return;
    if (index < 0 || index > list.size() - 1) co_return;
    const ParsedSubtitleSegment entry = list.at(index);
    if (!entry.filePath()) {
        co_await next();
        co_return;
    }
    const quint64 generation = ++clipGeneration_;
    ++stepCount_;
    auto overtaken = [&] { return !self || generation != clipGeneration_; };
    PositionHold hold(this, &positionHold_);
    current_ = recordOf(entry);
    report(entry);
    Q_EMIT changed();
    if (args_.onIndexChange) args_.onIndexChange(index);
    if (args_.onStartPrepare) args_.onStartPrepare(true);
    QPointer<Player> player = args_.player;
    if (!player) co_return;
    bool loaded = true;
    try {
        co_await player->open(clipSource(*entry.filePath()), false);
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("片段打开失败: ") + QString::fromUtf8(error.what()));
        loaded = false;
    }
    if (overtaken()) co_return;
    if (loaded) loaded = co_await firstPositiveDuration(player, timings_.clipLoadTimeoutMs);
    if (overtaken()) co_return;
    if (!loaded) {
        // A clip that never loads is given up: the start moves on to the next clip with a file, and
        // when none is left the bar pauses and reports no sentence.
        Log::warn(QStringLiteral("片段加载失败，跳过: 第 %1 个").arg(index));
        if (args_.onStartPrepare) args_.onStartPrepare(false);
        // Released before the following start, which takes a hold of its own and is waited for
        // here. Kept, this one would block positions until that whole start had ended, its ready
        // wait included.
        hold.release();
        int following = index + 1;
        while (following < segments_.size() && !segments_.at(following).filePath())
            ++following;
        if (following < segments_.size()) {
            co_await startClip(segments_, following);
        } else {
            auto pause = logged(playerPause(), QStringLiteral("暂停"));
            co_await std::move(pause);
            if (!self) co_return;
            report(std::nullopt);
        }
        co_return;
    }
    // A failed seek or play is only logged: the hold is still released and the page still gets its
    // onStartPrepare(false).
    try {
        co_await player->seek(entry.startMs());
        if (overtaken()) co_return;
        if (isFromSlowToFast_) spawnSpeed(0.5);
        if (!player) co_return;
        co_await player->play();
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("片段播放失败: ") + QString::fromUtf8(error.what()));
    }
    if (overtaken()) co_return;
    // Positions act again from here on, while the page counts the clip as being prepared for
    // another clipReadyMs.
    hold.release();
    // Ends early when the bar goes (its page closed, or the program ending meanwhile).
    if (co_await WaitWhileAlive(this, std::chrono::milliseconds(timings_.clipReadyMs))) co_return;
    if (overtaken()) co_return;
    if (args_.onStartPrepare) args_.onStartPrepare(false);
}

} // namespace orvan
