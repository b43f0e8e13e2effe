#pragma once
#include "mpv_library.h"
#include "player.h"

#include <QElapsedTimer>
#include <QFutureInterface>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace orvan {

// The player on libmpv's client API. libmpv itself is loaded by the first open. Every command
// goes as an argument array; replies and events arrive on the UI thread through libmpv's
// wake-up callback. Destroying a player never blocks: the libmpv handle ends on a worker
// thread, and the application waits for those ends (bounded) when it quits.
class MpvPlayer : public Player {
    Q_OBJECT
public:
    explicit MpvPlayer(PlayerOptions options = {}, QObject* parent = nullptr,
                       std::chrono::milliseconds positionPeriod = std::chrono::milliseconds(20));
    ~MpvPlayer() override;

    QCoro::Task<void> open(QString source, bool autoplay = true) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(qint64 positionMs) override;
    QCoro::Task<void> setRate(double rate) override;
    QCoro::Task<void> setVolume(double volume) override;

    const PlayerOptions& options() const { return options_; }

    // For the video view: the libmpv handle (created on demand; throws PlayerError when libmpv
    // cannot be loaded) and a notice that a render context was attached, so that a media that is
    // already open gets its picture.
    mpv_handle* handle();
    void renderContextAttached();
    // The view's render context went (its GL context ended, or the view did).
    void renderContextDetached();
    // A view was made (or lost its GL context) whose render context comes with its next first
    // paint. The engine's video output cannot start without one (it ends the media with an error),
    // so an open waits to load its file until the render context is attached or the view is
    // destroyed (viewWithdrawn). A view that is never shown therefore holds its player's opens.
    void viewAwaitingRenderContext();
    void viewWithdrawn();
    bool awaitingRenderContext() const { return awaitingView_; }

    // Waits until every player handle ended on its worker thread, at most `bound`. True when all
    // ended. Called when the application quits.
    static bool waitForPendingDestroys(std::chrono::milliseconds bound);
    static int pendingDestroys();
    // Ends the engine of every player still alive and waits for the ends under way: run when the
    // application object is destroyed (a player kept by a task that never got its next turn would
    // otherwise leave the engine's threads running into the program's end). A released player
    // refuses every later command; destroying it is harmless.
    static void releaseAtExit();

Q_SIGNALS:
    // Emitted at the start of the destructor: a view must free its render context now.
    void aboutToDestroyHandle();

private:
    Q_INVOKABLE void drainEventsQueued();
    static void wakeup(void* context);
    struct PendingOpen {
        quint64 generation = 0;
        std::optional<qint64> entryId;
        QFutureInterface<QString> promise; // result "" for loaded, else the failure text
    };

    void ensureHandle();
    void releaseEngine();
    // The address libmpv gets for a source; raises PlayerError for one it refuses.
    static QString openTarget(const QString& source);
    void drainEvents();
    void handleEvent(const mpv_event& event);
    void handleProperty(const mpv_event_property& property);
    void handleEndFile(const mpv_event_end_file& end);
    void finishOpen(const QString& failure);
    // Sends the loadfile of the newest open; the reply id carries its generation.
    void sendLoad(quint64 generation, const QByteArray& target);
    void sendDeferredLoad();
    void pollPosition();
    void resetPositionBase(qint64 engineMs);
    void reportRestart();
    // Whether the last observed time-pos can be the landing of the requested seek.
    bool observedNearTarget() const;
    // An exact seek lands on its target; playback moves it on by less than this before the
    // engine's first report.
    static constexpr qint64 kSeekLandingMs = 250;
    void updatePlaying();
    std::optional<double> doubleProperty(const char* name);
    // Sends a command as an argument array; the task completes with libmpv's reply. A seek's
    // reply is awaited in seekReplies_ until it arrives.
    QCoro::Task<void> command(QStringList args, QString failureText, bool isSeek = false);
    QCoro::Task<void> setFlag(const char* name, bool value, QString failureText);
    QCoro::Task<void> setDouble(const char* name, double value, QString failureText);
    QCoro::Task<void> setProperty(const char* name, mpv_format format, void* value, QString failureText);
    QFuture<int> expectReply(quint64 id);
    void failAllPending(const QString& text);

    PlayerOptions options_;
    const MpvApi* api_ = nullptr;
    mpv_handle* handle_ = nullptr;
    QTimer positionTimer_;
    QTimer restartFallback_;
    QElapsedTimer sinceEngineChange_;
    qint64 lastEngineMs_ = -1;
    quint64 nextReplyId_ = 1;
    std::map<quint64, QFutureInterface<int>> replies_;
    std::optional<PendingOpen> pendingOpen_;
    // The file of the pending open, held back until a shown view's render context exists.
    std::optional<QByteArray> deferredLoad_;
    bool awaitingView_ = false;
    bool renderAttached_ = false;
    quint64 openGeneration_ = 0;
    std::optional<qint64> currentEntry_;
    std::map<qint64, QString> endedEarly_; // entry id -> failure text, for ends seen before the reply
    bool paused_ = true;
    bool eof_ = false;
    bool seekPending_ = false;
    bool restartPending_ = false;
    qint64 observedMs_ = -1;
    std::optional<qint64> seekTargetMs_;
    std::set<quint64> seekReplies_; // seek commands whose answer has not arrived
    std::atomic<bool> wakeupQueued_{false};
    bool released_ = false;
};

} // namespace orvan
