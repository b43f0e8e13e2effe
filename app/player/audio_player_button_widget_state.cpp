/*
 * Runs each tap as a coroutine that fetches an address, opens it in a new player, reports the
 * start, rewinds and then listens for completion. The shared generation number settles which run
 * is live: tap, pauseAudio and dispose raise it, and a run that resumes with an older number
 * quits. player_ owns the current player, and takePlayer cuts its completion signal before handing
 * it over. A live run ends through finished or fail, which both tell the owner.
 */
#include "audio_player_button_widget_state.h"

#include "audio_helper.h"
#include "mpv_player.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

#include <QPointer>

namespace orvan {

void AudioPlayerButtonWidgetState::LaterDeleter::operator()(Player* player) const {
    // Later, not now: the player may be in the middle of emitting the signal that led here.
    if (player) player->deleteLater();
}

AudioPlayerButtonWidgetState::AudioPlayerButtonWidgetState(Callbacks callbacks, PlayerFactory factory,
                                                           QObject* parent)
    : QObject(parent), callbacks_(std::move(callbacks)), factory_(std::move(factory)) {
    if (!factory_) {
        factory_ = [] {
            PlayerOptions options;
            options.video = false;
            return std::unique_ptr<Player>(std::make_unique<MpvPlayer>(options));
        };
    }
}

AudioPlayerButtonWidgetState::~AudioPlayerButtonWidgetState() {
    dispose();
}

void AudioPlayerButtonWidgetState::tap() {
    // Raised before the run starts: after two quick taps the runs hold 1 and 2, and the first
    // finds 2 on resuming and quits.
    spawn(readAloud(++generation_), QStringLiteral("朗读"));
}

QCoro::Task<void> AudioPlayerButtonWidgetState::readAloud(quint64 generation) {
    QPointer self(this);
    try {
        QString address;
        if (callbacks_.getAudioUrl) address = co_await callbacks_.getAudioUrl();
        // self is tested first because current() reads a member, which must not happen once the
        // state is destroyed.
        if (!self || !current(generation)) co_return;

        // The previous tap's player goes first, without an end report.
        takePlayer();
        std::unique_ptr<Player> made = factory_();
        // Moves the player from the default deleter to LaterDeleter, so its release goes through
        // deleteLater.
        player_ = PlayerPtr(made.release());
        QPointer<Player> player(player_.get());

        co_await player->open(address, true);
        if (!self || !current(generation) || !player) co_return;
        co_await player->play();
        if (!self || !current(generation) || !player) co_return;
        setActive(true);
        // The owner's callback may tap, pause or destroy this object, so the checks are repeated
        // after it although nothing is awaited here.
        if (callbacks_.onPlayStarted) callbacks_.onPlayStarted();
        if (!self || !current(generation) || !player) co_return;
        // Heard from its beginning now that the owner has paused its own media.
        co_await player->seek(0);
        if (!self || !current(generation) || !player) co_return;
        co_await player->play();
        if (!self || !current(generation) || !player) co_return;

        // Subscribed only after the second play, so a completion reported during the rewind does
        // not end the run early.
        AudioHelper::setupCompletionListener(player, [self, generation] {
            if (self) self->finished(generation);
        });
        // A very short sound may have ended already.
        if (player->isCompleted()) finished(generation);
    } catch (...) {
        const QString error = GuardedScope::describe(std::current_exception());
        if (self) self->fail(generation, error);
    }
}

void AudioPlayerButtonWidgetState::finished(quint64 generation) {
    if (!current(generation)) return;
    // The player and the generation stay as they are, so a later completion of the same player is
    // reported again.
    setActive(false);
    if (callbacks_.onPlaybackCompleted) callbacks_.onPlaybackCompleted();
}

void AudioPlayerButtonWidgetState::fail(quint64 generation, const QString& error) {
    // A failure of an overtaken sequence comes from its player being released: nobody hears of it.
    if (!current(generation)) return;
    Log::warn(QStringLiteral("播放失败: ") + error);
    // The returned pointer is dropped at once, which schedules the player's deletion. This and
    // setActive come before the callback, so the owner finds the state already idle.
    takePlayer();
    setActive(false);
    if (callbacks_.onPlaybackCompleted) callbacks_.onPlaybackCompleted();
}

QCoro::Task<void> AudioPlayerButtonWidgetState::pauseAudio(bool isOnPlaybackCompleted) {
    // Comes first, so a readAloud still waiting on a step becomes stale and its later failure is
    // not reported.
    ++generation_;
    setActive(false);
    if (isOnPlaybackCompleted && !disposed_ && callbacks_.onPlaybackCompleted)
        callbacks_.onPlaybackCompleted();
    // The coroutine now owns the player and reads no member after the await, so the state may be
    // destroyed while the pause is pending.
    PlayerPtr player = takePlayer();
    if (!player) co_return;
    try {
        co_await player->pause();
    } catch (...) {
        // The player goes in any case.
    }
}

void AudioPlayerButtonWidgetState::dispose() {
    disposed_ = true;
    ++generation_;
    takePlayer();
    // Set directly and not through setActive, so that no activeChanged is emitted during teardown.
    active_ = false;
}

AudioPlayerButtonWidgetState::PlayerPtr AudioPlayerButtonWidgetState::takePlayer() {
    PlayerPtr player = std::move(player_);
    // The null receiver and slot act as wildcards and cut every connection to this signal. The
    // player lives on until its deferred deletion and could otherwise still report.
    if (player) QObject::disconnect(player.get(), &Player::completedChanged, nullptr, nullptr);
    return player;
}

void AudioPlayerButtonWidgetState::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    Q_EMIT activeChanged(active);
}

} // namespace orvan
