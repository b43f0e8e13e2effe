/*
 * Acts out a media player without an engine behind it. Each operation adds a line to `calls` and
 * awaits run(), which either applies the effect at once or parks the call in `waiting_` until the
 * test settles it with complete() or fail(). The outcome travels through the parked promise as a
 * text: empty means success, anything else becomes the message of a PlayerError. The methods that
 * play the engine's own events change the state directly and leave parked calls alone.
 */
#include "fake_player.h"

#include <QPointer>
#include <qcoro/qcorofuture.h>

namespace orvan::test {

// Calls still parked get a non-empty outcome, so their awaiting coroutines can end with a
// PlayerError instead of staying suspended.
FakePlayer::~FakePlayer() {
    for (auto& w : waiting_) {
        w.promise.reportResult(QStringLiteral("播放器已释放"));
        w.promise.reportFinished();
    }
}

QCoro::Task<void> FakePlayer::run(QString operation, QVariant argument) {
    const bool isOpen = operation == QLatin1String("open");
    const QString source = isOpen ? argument.toList().value(0).toString() : QString();
    // Checked before autoComplete, so such a source fails at once even when the test settles
    // operations by hand.
    if (isOpen && failingSources.contains(source)) {
        const QString text = QStringLiteral("无法打开媒体");
        Q_EMIT openFailed(source, text);
        throw PlayerError(text);
    }
    if (isOpen && failNextOpen) {
        const QString text = *failNextOpen;
        failNextOpen.reset();
        if (autoComplete) {
            Q_EMIT openFailed(source, text);
            throw PlayerError(text);
        }
    }
    if (autoComplete) {
        apply(operation, argument);
        co_return;
    }
    Waiting w{operation, argument, {}};
    w.promise.reportStarted();
    // Taken before the move into the queue. It shares its state with the promise, so it sees the
    // outcome reported there later.
    QFuture<QString> outcome = w.promise.future();
    waiting_.push_back(std::move(w));
    // The player may be destroyed while this coroutine waits. After the await only `self` and the
    // coroutine's own copies are used, and the signal is left out when the player is gone.
    QPointer<FakePlayer> self(this);
    const QString failure = co_await qCoro(outcome).waitForFinished();
    if (!failure.isEmpty()) {
        if (self && isOpen) Q_EMIT self->openFailed(source, failure);
        throw PlayerError(failure);
    }
}

void FakePlayer::apply(const QString& operation, const QVariant& argument) {
    if (operation == QLatin1String("open")) {
        const QVariantList a = argument.toList();
        setCompleted(false);
        setLoaded(true);
        setDuration(mediaDurationMs);
        setPlaying(a.value(1).toBool());
    } else if (operation == QLatin1String("play")) {
        // Play after the end starts over from 0. A seek clears the completed flag, so play then
        // goes on from the sought position.
        if (isCompleted()) {
            setCompleted(false);
            setPosition(0, true);
        }
        // Without a loaded medium, play succeeds but nothing plays.
        setPlaying(isLoaded());
    } else if (operation == QLatin1String("pause")) {
        setPlaying(false);
    } else if (operation == QLatin1String("stop")) {
        setPlaying(false);
        setLoaded(false);
        setPosition(0);
    } else if (operation == QLatin1String("seek")) {
        setCompleted(false);
        // With a duration of 60000, a seek to 70000 lands on 60000 and one to -5 on 0. Before an
        // open has taken effect the duration is 0, so every seek lands on 0.
        setPosition(qBound<qint64>(0, argument.toLongLong(), durationMs()), true);
    } else if (operation == QLatin1String("rate")) {
        setRateValue(argument.toDouble());
    } else if (operation == QLatin1String("volume")) {
        setVolumeValue(argument.toDouble());
    }
}

bool FakePlayer::complete(const QString& operation) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->operation != operation) continue;
        // Taken out of the queue before its effect runs, so waiting() no longer counts it and a
        // nested call cannot settle it twice.
        Waiting w = std::move(*it);
        waiting_.erase(it);
        if (operation == QLatin1String("open") && failNextOpen) {
            const QString text = *failNextOpen;
            failNextOpen.reset();
            w.promise.reportResult(text);
        } else {
            // The effect comes before the outcome, so the awaiting code resumes with the new state
            // in place.
            apply(w.operation, w.argument);
            w.promise.reportResult(QString());
        }
        w.promise.reportFinished();
        return true;
    }
    return false;
}

bool FakePlayer::fail(const QString& operation, const QString& text) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->operation != operation) continue;
        Waiting w = std::move(*it);
        waiting_.erase(it);
        // An empty text would read as success in run(), hence the substitute.
        w.promise.reportResult(text.isEmpty() ? QStringLiteral("失败") : text);
        w.promise.reportFinished();
        return true;
    }
    return false;
}

int FakePlayer::waiting(const QString& operation) const {
    int n = 0;
    for (const auto& w : waiting_)
        n += w.operation == operation ? 1 : 0;
    return n;
}

void FakePlayer::reachEnd() {
    setPosition(durationMs());
    setPlaying(false);
    setCompleted(true);
}

// Ends with completed set but nothing loaded, unlike reachEnd(), which keeps the medium loaded.
// The signal goes out last, so its handlers see the final state.
void FakePlayer::failAfterLoad(const QString& text) {
    setPlaying(false);
    setLoaded(false);
    setCompleted(true);
    Q_EMIT errorOccurred(text);
}

void FakePlayer::setBufferingState(bool buffering, qint64 bufferMs) {
    setBuffering(buffering);
    setBuffer(bufferMs);
}

QCoro::Task<void> FakePlayer::open(QString source, bool autoplay) {
    calls << QStringLiteral("open %1 %2")
                 .arg(source, autoplay ? QStringLiteral("autoplay") : QStringLiteral("paused"));
    // Reset before the outcome is known: while an open waits, or after it failed, the player shows
    // the new source as not loaded, with duration and position 0.
    setSource(source);
    setLoaded(false);
    setDuration(0);
    setPosition(0);
    const QVariant argument = QVariantList{source, autoplay};
    co_await run(QStringLiteral("open"), argument);
}

QCoro::Task<void> FakePlayer::play() {
    calls << QStringLiteral("play");
    co_await run(QStringLiteral("play"), QVariant());
}

QCoro::Task<void> FakePlayer::pause() {
    calls << QStringLiteral("pause");
    co_await run(QStringLiteral("pause"), QVariant());
}

QCoro::Task<void> FakePlayer::stop() {
    calls << QStringLiteral("stop");
    co_await run(QStringLiteral("stop"), QVariant());
}

QCoro::Task<void> FakePlayer::seek(qint64 positionMs) {
    // Logs the position asked for, not the clamped one.
    calls << QStringLiteral("seek %1").arg(positionMs);
    co_await run(QStringLiteral("seek"), QVariant(positionMs));
}

QCoro::Task<void> FakePlayer::setRate(double rate) {
    // The number is written in its short form: 1.5 gives "rate 1.5" and 1.0 gives "rate 1".
    calls << QStringLiteral("rate %1").arg(rate);
    co_await run(QStringLiteral("rate"), QVariant(rate));
}

QCoro::Task<void> FakePlayer::setVolume(double volume) {
    calls << QStringLiteral("volume %1").arg(volume);
    co_await run(QStringLiteral("volume"), QVariant(volume));
}

} // namespace orvan::test
