#pragma once
// What the read-aloud button does, apart from its looks: a tap asks the owner for an audio
// address, plays it in an audio-only player of its own and tells the owner when the audio has
// started and when it has ended, so that the owner can pause and resume its own media around it.
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace orvan {

class Player;

class AudioPlayerButtonWidgetState : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        // Read-aloud has ended, failed, or was stopped by pauseAudio(true).
        std::function<void()> onPlaybackCompleted;
        // The audio has started (the owner pauses its own media now).
        std::function<void()> onPlayStarted;
        // The address of the audio, asked at every tap (for example TextToSpeechRequest::create).
        std::function<QCoro::Task<QString>()> getAudioUrl;
    };
    // Makes the player of one tap; by default an audio-only libmpv player.
    using PlayerFactory = std::function<std::unique_ptr<Player>()>;

    explicit AudioPlayerButtonWidgetState(Callbacks callbacks, PlayerFactory factory = {},
                                          QObject* parent = nullptr);
    ~AudioPlayerButtonWidgetState() override; // disposes

    // A tap: asks getAudioUrl, releases the previous player (without calling onPlaybackCompleted),
    // opens the address in a new player, plays, calls onPlayStarted, seeks to 0 and plays again so
    // the text is heard whole, then calls onPlaybackCompleted each time the player completes. A
    // failure is logged after "播放失败: ", releases the player and calls onPlaybackCompleted.
    // Every tap carries a generation: a sequence overtaken by a newer tap, a pause or a dispose
    // stops without touching the player or calling the owner.
    void tap();

    // Stops read-aloud. With isOnPlaybackCompleted the owner's onPlaybackCompleted runs first,
    // whether or not audio plays; then the player (if any) is paused and released. Never raises.
    QCoro::Task<void> pauseAudio(bool isOnPlaybackCompleted = true);

    // The button leaves the screen: the player, if any, is released; from now on the owner is never
    // called (its page may be half destroyed when the control bar stops read-aloud as it goes).
    void dispose();

    // The current player (none before the first tap, after a stop, a failure or a dispose).
    Player* player() const { return player_.get(); }
    // True from onPlayStarted until the end, a stop or a failure (the owner's highlight).
    bool isActive() const { return active_; }

Q_SIGNALS:
    void activeChanged(bool active);

private:
    struct LaterDeleter {
        void operator()(Player* player) const;
    };
    using PlayerPtr = std::unique_ptr<Player, LaterDeleter>;

    QCoro::Task<void> readAloud(quint64 generation);
    void fail(quint64 generation, const QString& error);
    void finished(quint64 generation);
    void setActive(bool active);
    // Takes the player out of the state; it stops reporting to it.
    PlayerPtr takePlayer();
    bool current(quint64 generation) const { return generation == generation_; }

    Callbacks callbacks_;
    PlayerFactory factory_;
    PlayerPtr player_;
    quint64 generation_ = 0;
    bool disposed_ = false;
    bool active_ = false;
};

} // namespace orvan
