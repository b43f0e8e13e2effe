/*
 * Holds the state that a player implementation reports and emits a signal when a value changes;
 * the value is stored first, so a slot that reads the getters sees the new one.
 */
#include "player.h"

namespace orvan {

QCoro::Task<void> Player::playOrPause() {
    // Decides on the last reported state; a play or pause still under way does not count yet.
    if (playing_)
        co_await pause();
    else
        co_await play();
}

void Player::setLoaded(bool value) {
    if (loaded_ == value) return;
    loaded_ = value;
    Q_EMIT loadedChanged(value);
}

void Player::setPlaying(bool value) {
    if (playing_ == value) return;
    playing_ = value;
    Q_EMIT playingChanged(value);
}

void Player::setPosition(qint64 ms, bool always) {
    // Clamped before the comparison: -1 at position 0 emits nothing unless `always` is set.
    if (ms < 0) ms = 0;
    if (ms == positionMs_ && !always) return;
    positionMs_ = ms;
    Q_EMIT positionChanged(ms);
}

void Player::setDuration(qint64 ms) {
    if (ms < 0) ms = 0;
    if (durationMs_ == ms) return;
    durationMs_ = ms;
    Q_EMIT durationChanged(ms);
}

void Player::setBuffering(bool value) {
    if (buffering_ == value) return;
    buffering_ = value;
    Q_EMIT bufferingChanged(value);
}

void Player::setBuffer(qint64 ms) {
    if (ms < 0) ms = 0;
    if (bufferMs_ == ms) return;
    bufferMs_ = ms;
    Q_EMIT bufferChanged(ms);
}

void Player::setCompleted(bool value) {
    if (completed_ == value) return;
    completed_ = value;
    Q_EMIT completedChanged(value);
}

} // namespace orvan
