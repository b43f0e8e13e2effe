#pragma once
// A player whose test decides when each operation completes, which positions arrive and which
// failures happen.
#include "player/player.h"

#include <QFutureInterface>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <optional>

namespace orvan::test {

class FakePlayer : public Player {
    Q_OBJECT
public:
    explicit FakePlayer(QObject* parent = nullptr) : Player(parent) {}
    ~FakePlayer() override;

    QCoro::Task<void> open(QString source, bool autoplay = true) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(qint64 positionMs) override;
    QCoro::Task<void> setRate(double rate) override;
    QCoro::Task<void> setVolume(double volume) override;

    // Every call in order: "open <source> autoplay|paused", "play", "pause", "stop", "seek <ms>",
    // "rate <r>", "volume <v>".
    QStringList calls;
    // When true (the default) every operation completes at once; otherwise it waits for complete().
    bool autoComplete = true;
    // The duration a successful open reports.
    qint64 mediaDurationMs = 60000;
    // The next open fails with this text (as an engine error before loading).
    std::optional<QString> failNextOpen;
    // Every open of these sources fails with "无法打开媒体" (a file the engine cannot read).
    QSet<QString> failingSources;

    // Completes the oldest waiting operation of that name ("open", "play", ...) with its effect,
    // or fails it with the text. False when none waits.
    bool complete(const QString& operation);
    bool fail(const QString& operation, const QString& text);
    int waiting(const QString& operation) const;

    // What the engine would report on its own.
    void emitPosition(qint64 ms) { setPosition(ms, true); }
    void reachEnd();                         // played to the end
    void failAfterLoad(const QString& text); // an error end after loading
    void setBufferingState(bool buffering, qint64 bufferMs);

private:
    struct Waiting {
        QString operation;
        QVariant argument;
        QFutureInterface<QString> promise;
    };
    QCoro::Task<void> run(QString operation, QVariant argument);
    void apply(const QString& operation, const QVariant& argument);
    std::deque<Waiting> waiting_;
};

} // namespace orvan::test
