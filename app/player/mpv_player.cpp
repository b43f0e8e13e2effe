#include "mpv_player.h"

#include "audio_output.h"

#include "core/base/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace orvan {
namespace {
// A failure of the engine as the user reads it: the engine's own text goes to the log only.
QString engineFailure(int code) {
    Log::warn(QStringLiteral("libmpv 错误 %1: %2").arg(code).arg(MpvLibrary::errorText(code)));
    return MpvLibrary::userText(code);
}

// Handles that end on worker threads; the application waits for them when it quits. Those
// threads are joined, never detached: a wait that sees every handle ended joins them all, so none
// is left running when it returns (a thread that has said it ended has still to return), and each
// new handle to end first joins the threads already done.
struct Reaper {
    struct Ending {
        std::thread thread;
        bool done = false;
    };
    std::mutex mutex;
    std::condition_variable ended;
    int pending = 0;
    std::list<Ending> endings;
    bool quitHookInstalled = false;

    static Reaper& instance() {
        static Reaper* reaper = new Reaper; // outlives every static destructor that might need it
        return *reaper;
    }

    void destroy(const MpvApi* api, mpv_handle* handle) {
        installQuitHook();
        std::list<Ending> finished;
        {
            std::lock_guard lock(mutex);
            takeDone(finished);
            ++pending;
            Ending& ending = endings.emplace_back();
            ending.thread = std::thread([this, api, handle, &ending] {
                api->terminateDestroy(handle);
                std::lock_guard lock(mutex);
                --pending;
                ending.done = true;
                ended.notify_all();
            });
        }
        joinAll(finished);
    }

    bool wait(std::chrono::milliseconds bound) {
        std::list<Ending> finished;
        bool all = false;
        {
            std::unique_lock lock(mutex);
            all = ended.wait_for(lock, bound, [this] { return pending == 0; });
            takeDone(finished);
        }
        joinAll(finished);
        return all;
    }

    // Moves the entries of the threads that have ended out of the list (the mutex is held).
    void takeDone(std::list<Ending>& out) {
        for (auto it = endings.begin(); it != endings.end();) {
            auto next = std::next(it);
            if (it->done) out.splice(out.end(), endings, it);
            it = next;
        }
    }
    static void joinAll(std::list<Ending>& finished) {
        for (Ending& ending : finished)
            ending.thread.join(); // each has only its return left
    }

    void installQuitHook() {
        if (quitHookInstalled || !QCoreApplication::instance()) return;
        quitHookInstalled = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            if (!MpvPlayer::waitForPendingDestroys(std::chrono::milliseconds(3000)))
                Log::warn(QStringLiteral("播放器资源未能在退出前全部释放"));
        });
    }
};

// Every player alive, for the release when the application object goes. Never destroyed: nothing
// of it runs during static destruction.
std::set<MpvPlayer*>& livePlayers() {
    static auto* players = new std::set<MpvPlayer*>;
    return *players;
}
bool releaseHookInstalled = false;

QString caFile() {
    for (const char* path :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"})
        if (QFile::exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
    return {};
}

bool isRemote(const QString& source) {
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

MpvPlayer::MpvPlayer(PlayerOptions options, QObject* parent, std::chrono::milliseconds positionPeriod)
    : Player(parent), options_(std::move(options)) {
    livePlayers().insert(this);
    if (!releaseHookInstalled) {
        // Like the database: run while the application object is destroyed, before the widgets go.
        releaseHookInstalled = true;
        qAddPostRoutine(&MpvPlayer::releaseAtExit);
    }
    positionTimer_.setInterval(positionPeriod);
    positionTimer_.setTimerType(Qt::PreciseTimer);
    connect(&positionTimer_, &QTimer::timeout, this, &MpvPlayer::pollPosition);
    // A seek that lands away from its target (past the end) and then stays there reports no
    // change after its restart: read where it landed.
    restartFallback_.setSingleShot(true);
    restartFallback_.setInterval(std::chrono::milliseconds(150));
    connect(&restartFallback_, &QTimer::timeout, this, [this] {
        if (!restartPending_) return;
        if (const auto p = doubleProperty("time-pos")) observedMs_ = qint64(*p * 1000.0 + 0.5);
        if (observedMs_ >= 0) reportRestart();
    });
}

MpvPlayer::~MpvPlayer() {
    livePlayers().erase(this);
    Q_EMIT aboutToDestroyHandle();
    positionTimer_.stop();
    if (handle_) {
        api_->setWakeupCallback(handle_, nullptr, nullptr);
        Reaper::instance().destroy(api_, handle_);
        handle_ = nullptr;
    }
    failAllPending(QStringLiteral("播放器已释放"));
}

bool MpvPlayer::waitForPendingDestroys(std::chrono::milliseconds bound) {
    return Reaper::instance().wait(bound);
}

void MpvPlayer::releaseAtExit() {
    // A new application object installs the hook again with its first player.
    releaseHookInstalled = false;
    const std::set<MpvPlayer*> players = livePlayers();
    for (MpvPlayer* player : players)
        player->releaseEngine();
    if (!waitForPendingDestroys(std::chrono::milliseconds(5000)))
        Log::warn(QStringLiteral("播放器资源未能在退出前全部释放"));
}

void MpvPlayer::releaseEngine() {
    released_ = true;
    positionTimer_.stop();
    restartFallback_.stop();
    if (!handle_) return;
    // A view still holding a render context frees it while the engine is there.
    Q_EMIT aboutToDestroyHandle();
    api_->setWakeupCallback(handle_, nullptr, nullptr);
    api_->terminateDestroy(handle_); // joins the engine's threads
    handle_ = nullptr;
}

int MpvPlayer::pendingDestroys() {
    std::lock_guard lock(Reaper::instance().mutex);
    return Reaper::instance().pending;
}

mpv_handle* MpvPlayer::handle() {
    ensureHandle();
    return handle_;
}

void MpvPlayer::ensureHandle() {
    if (handle_) return;
    if (released_) throw PlayerError(QStringLiteral("播放器已释放"));
    try {
        api_ = &MpvLibrary::api();
    } catch (const std::exception& e) {
        throw PlayerError(QString::fromUtf8(e.what()));
    }
    mpv_handle* h = api_->create();
    if (!h) throw PlayerError(QStringLiteral("初始化媒体库失败: 无法创建播放器"));
    auto set = [&](const char* name, const QString& value) {
        api_->setOptionString(h, name, value.toUtf8().constData());
    };
    set("hwdec", QStringLiteral("no"));
    set("keep-open", QStringLiteral("yes"));
    set("sub-auto", QStringLiteral("no"));
    // The first subtitle track of the media, whether or not it is flagged as the default one
    // (the engine's "auto" picks only flagged or language-matched tracks).
    set("sid", options_.embeddedSubtitles ? QStringLiteral("1") : QStringLiteral("no"));
    if (options_.embeddedSubtitles && options_.embeddedSubtitleStyle) {
        const EmbeddedSubtitleStyle& style = *options_.embeddedSubtitleStyle;
        set("sub-font-size", QString::number(style.fontSize));
        set("sub-color", style.color);
        set("sub-back-color", style.boxColor);
        set("sub-border-size", QStringLiteral("0"));
        set("sub-shadow-offset", QStringLiteral("0"));
        set("sub-margin-y", QString::number(style.marginBottom));
        set("sub-margin-x", QString::number(style.marginSides));
        set("sub-align-x", QStringLiteral("center"));
        set("sub-align-y", QStringLiteral("bottom"));
        set("sub-justify", QStringLiteral("center"));
        // The tracks' own styles give way; a box (border style 3) in the box colour behind the text.
        set("sub-ass-override", QStringLiteral("force"));
        // "#AARRGGBB" to libass's "&HAABBGGRR", whose alpha is inverted (00 opaque).
        const QString box = style.boxColor.mid(1);
        bool ok = false;
        const int alpha = 255 - box.left(2).toInt(&ok, 16);
        const QString outline = QStringLiteral("&H%1%2%3%4")
                                    .arg(alpha, 2, 16, QLatin1Char('0'))
                                    .arg(box.mid(6, 2), box.mid(4, 2), box.mid(2, 2));
        set("sub-ass-force-style",
            QStringLiteral("BorderStyle=3,Outline=6,Shadow=0,OutlineColour=%1,BackColour=%1")
                .arg(outline.toUpper()));
    }
    set("ytdl", QStringLiteral("no"));
    set("load-scripts", QStringLiteral("no"));
    set("input-default-bindings", QStringLiteral("no"));
    set("input-vo-keyboard", QStringLiteral("no"));
    set("terminal", QStringLiteral("no"));
    set("config", QStringLiteral("no"));
    set("osc", QStringLiteral("no"));
    // The engine's built-in scripts (statistics overlay, console, conditional profiles) are never
    // used here; each would run a script thread of its own, which could still be ending when the
    // player is gone.
    set("load-stats-overlay", QStringLiteral("no"));
    set("load-osd-console", QStringLiteral("no"));
    set("load-auto-profiles", QStringLiteral("no"));
    set("idle", QStringLiteral("yes"));
    set("tls-verify", QStringLiteral("yes"));
    const QString ca = caFile();
    if (!ca.isEmpty()) set("tls-ca-file", ca);
    set("ao", options_.audioOutputs.isEmpty() ? AudioOutput::forThisMachine() : options_.audioOutputs);
    if (options_.video) {
        set("vo", options_.videoOutput);
        // Decoding is in software: no hardware interop is loaded (loading the CUDA one prints
        // "Cannot load libcuda.so.1" on every machine without an NVIDIA driver).
        set("gpu-hwdec-interop", QStringLiteral("no"));
    } else {
        set("vo", QStringLiteral("null"));
        set("vid", QStringLiteral("no"));
        set("audio-display", QStringLiteral("no"));
    }
    const int rc = api_->initialize(h);
    if (rc < 0) {
        api_->terminateDestroy(h);
        throw PlayerError(QStringLiteral("初始化媒体库失败: ") + engineFailure(rc));
    }
    handle_ = h;
    api_->requestLogMessages(h, "warn");
    api_->observeProperty(h, 0, "pause", MPV_FORMAT_FLAG);
    api_->observeProperty(h, 0, "eof-reached", MPV_FORMAT_FLAG);
    api_->observeProperty(h, 0, "duration", MPV_FORMAT_DOUBLE);
    api_->observeProperty(h, 0, "time-pos", MPV_FORMAT_DOUBLE);
    api_->observeProperty(h, 0, "paused-for-cache", MPV_FORMAT_FLAG);
    api_->observeProperty(h, 0, "demuxer-cache-duration", MPV_FORMAT_DOUBLE);
    api_->observeProperty(h, 0, "speed", MPV_FORMAT_DOUBLE);
    api_->observeProperty(h, 0, "volume", MPV_FORMAT_DOUBLE);
    api_->setWakeupCallback(h, &MpvPlayer::wakeup, this);
}

void MpvPlayer::wakeup(void* context) {
    auto* self = static_cast<MpvPlayer*>(context);
    if (!self->wakeupQueued_.exchange(true))
        QMetaObject::invokeMethod(self, "drainEventsQueued", Qt::QueuedConnection);
}

void MpvPlayer::drainEventsQueued() {
    wakeupQueued_ = false;
    drainEvents();
}

void MpvPlayer::drainEvents() {
    QPointer<MpvPlayer> alive(this);
    while (alive && handle_) {
        mpv_event* event = api_->waitEvent(handle_, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        handleEvent(*event);
    }
    // A seek to the same place changes nothing, so no change of time-pos follows its restart:
    // the last observed value is its landing. A value far from the target is the position before
    // the seek; the engine's change then comes in a later batch.
    if (alive && restartPending_ && observedMs_ >= 0 && observedNearTarget()) reportRestart();
}

void MpvPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY: {
        if (event.event_id == MPV_EVENT_COMMAND_REPLY && event.data && pendingOpen_ &&
            pendingOpen_->generation == event.reply_userdata >> 32 && !pendingOpen_->entryId) {
            // The reply of the open's loadfile carries the playlist entry that the open waits for.
            const mpv_node& result = static_cast<mpv_event_command*>(event.data)->result;
            if (result.format == MPV_FORMAT_NODE_MAP)
                for (int i = 0; i < result.u.list->num; ++i)
                    if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                        result.u.list->values[i].format == MPV_FORMAT_INT64)
                        pendingOpen_->entryId = result.u.list->values[i].u.int64;
            if (pendingOpen_->entryId) {
                const auto early = endedEarly_.find(*pendingOpen_->entryId);
                if (early != endedEarly_.end())
                    finishOpen(early->second);
                else if (currentEntry_ == pendingOpen_->entryId && isLoaded())
                    finishOpen({});
            }
        }
        if (seekReplies_.erase(event.reply_userdata) && seekReplies_.empty() && event.error < 0) {
            // A refused seek moves nothing and gets no restart: the position runs on as before.
            seekPending_ = false;
            seekTargetMs_.reset();
        }
        const auto it = replies_.find(event.reply_userdata);
        if (it != replies_.end()) {
            QFutureInterface<int> promise = it->second;
            replies_.erase(it);
            promise.reportResult(event.error);
            promise.reportFinished();
        }
        break;
    }
    case MPV_EVENT_START_FILE:
        currentEntry_ = static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED: {
        eof_ = false;
        setCompleted(false);
        setLoaded(true);
        if (const auto d = doubleProperty("duration")) setDuration(qint64(*d * 1000.0 + 0.5));
        if (pendingOpen_ && pendingOpen_->entryId && pendingOpen_->entryId == currentEntry_) finishOpen({});
        updatePlaying();
        break;
    }
    case MPV_EVENT_END_FILE:
        handleEndFile(*static_cast<mpv_event_end_file*>(event.data));
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // A seek (or the start) completed: the position is reported whether paused or playing.
        // The new position arrives as an observed change (reading it here would wait for the
        // engine's next frame); the end of this batch of events or the next change reports it.
        // The engine performs a seek only after answering its command, so a restart that comes
        // while a seek's answer is still awaited ends an earlier seek (or the start): taking it
        // would report the newer seek's target, which the engine shows as soon as that seek
        // begins, before the seek has landed.
        if (!seekReplies_.empty()) break;
        seekPending_ = false;
        restartPending_ = true;
        restartFallback_.start();
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        handleProperty(*static_cast<mpv_event_property*>(event.data));
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<mpv_event_log_message*>(event.data);
        // The same redaction as every other line: a refused stream address carries its token.
        Log::warn(QStringLiteral("libmpv [%1] %2")
                      .arg(QString::fromUtf8(message->prefix), QString::fromUtf8(message->text).trimmed()));
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::handleProperty(const mpv_event_property& property) {
    const QByteArray name(property.name);
    const bool hasFlag = property.format == MPV_FORMAT_FLAG && property.data;
    const bool flag = hasFlag && *static_cast<int*>(property.data) != 0;
    const bool hasDouble = property.format == MPV_FORMAT_DOUBLE && property.data;
    const double value = hasDouble ? *static_cast<double*>(property.data) : 0.0;
    if (name == "pause") {
        paused_ = hasFlag ? flag : paused_;
        updatePlaying();
    } else if (name == "eof-reached") {
        const bool eof = hasFlag && flag;
        if (eof == eof_) return;
        eof_ = eof;
        if (eof && !paused_) {
            // The end pauses the media, so that a later seek stays paused until play is asked.
            int pause = 1;
            api_->setPropertyAsync(handle_, 0, "pause", MPV_FORMAT_FLAG, &pause);
            paused_ = true;
        }
        updatePlaying();
        if (eof && isLoaded()) {
            if (const auto d = doubleProperty("duration")) setPosition(qint64(*d * 1000.0 + 0.5));
            setCompleted(true);
        } else if (!eof) {
            setCompleted(false);
        }
    } else if (name == "time-pos") {
        if (!hasDouble) return;
        observedMs_ = qint64(value * 1000.0 + 0.5);
        // A change that follows the restart is the landed position.
        if (restartPending_) reportRestart();
    } else if (name == "duration") {
        if (isLoaded()) setDuration(hasDouble ? qint64(value * 1000.0 + 0.5) : 0);
    } else if (name == "paused-for-cache") {
        setBuffering(hasFlag && flag);
    } else if (name == "demuxer-cache-duration") {
        setBuffer(hasDouble ? qint64(value * 1000.0) : 0);
    } else if (name == "speed") {
        if (hasDouble) setRateValue(value);
    } else if (name == "volume") {
        if (hasDouble) setVolumeValue(value);
    }
}

void MpvPlayer::handleEndFile(const mpv_event_end_file& end) {
    const bool failed = end.reason == MPV_END_FILE_REASON_ERROR;
    const QString failure =
        failed ? QStringLiteral("播放失败: ") + engineFailure(end.error) : QStringLiteral("媒体已停止");
    if (pendingOpen_ && (!pendingOpen_->entryId || *pendingOpen_->entryId == end.playlist_entry_id)) {
        if (!pendingOpen_->entryId) {
            // The loadfile reply has not arrived yet; keep the outcome for it.
            endedEarly_[end.playlist_entry_id] = failure;
            return;
        }
        finishOpen(failure);
        return;
    }
    if (currentEntry_ != end.playlist_entry_id) return;
    const bool wasLoaded = isLoaded();
    setLoaded(false);
    updatePlaying();
    if (!wasLoaded) return;
    if (failed || end.reason == MPV_END_FILE_REASON_EOF) {
        // After loading, an error end still completes the media, so that its owner stops waiting.
        setCompleted(true);
        if (failed) Q_EMIT errorOccurred(failure);
    }
}

void MpvPlayer::finishOpen(const QString& failure) {
    if (!pendingOpen_) return;
    QFutureInterface<QString> promise = pendingOpen_->promise;
    pendingOpen_.reset();
    deferredLoad_.reset();
    endedEarly_.clear();
    promise.reportResult(failure);
    promise.reportFinished();
}

void MpvPlayer::failAllPending(const QString& text) {
    finishOpen(text);
    auto replies = std::move(replies_);
    replies_.clear();
    for (auto& [id, promise] : replies) {
        promise.reportResult(MPV_ERROR_UNINITIALIZED);
        promise.reportFinished();
    }
}

std::optional<double> MpvPlayer::doubleProperty(const char* name) {
    if (!handle_) return std::nullopt;
    double value = 0;
    if (api_->getProperty(handle_, name, MPV_FORMAT_DOUBLE, &value) < 0) return std::nullopt;
    return value;
}

void MpvPlayer::pollPosition() {
    // Until a seek completes the engine's position is the old one; the seek's end reports the new.
    if (seekPending_) return;
    const auto p = doubleProperty("time-pos");
    if (!p) return;
    const qint64 engine = qint64(*p * 1000.0 + 0.5);
    if (engine != lastEngineMs_) {
        lastEngineMs_ = engine;
        sinceEngineChange_.restart();
    }
    // Audio-only media advance the engine's clock in chunks of tens of milliseconds; between two
    // chunks the position runs on with the wall clock (at most one chunk ahead) so that the
    // position stream keeps its pace. It never runs backwards except after a seek.
    const qint64 ahead = std::min<qint64>(qint64(double(sinceEngineChange_.elapsed()) * rate()), 100);
    setPosition(std::max(engine + ahead, positionMs()));
}

bool MpvPlayer::observedNearTarget() const {
    return !seekTargetMs_ || qAbs(observedMs_ - *seekTargetMs_) <= kSeekLandingMs;
}

void MpvPlayer::reportRestart() {
    // Seeks are exact, so they land on their target. Right after one the engine's clock can still
    // stand a little below it, counting audio the output held from before the seek (2393 seen for a
    // seek to 2550 on a loaded machine): reported as it is, the bar and the lines would show a moment
    // of the sentence before. Such a clock is taken as the target itself.
    qint64 landed = observedMs_;
    if (seekTargetMs_ && landed < *seekTargetMs_ && *seekTargetMs_ - landed <= kSeekLandingMs)
        landed = *seekTargetMs_;
    restartPending_ = false;
    restartFallback_.stop();
    seekTargetMs_.reset();
    resetPositionBase(landed);
    setPosition(landed, true);
}

void MpvPlayer::resetPositionBase(qint64 engineMs) {
    lastEngineMs_ = engineMs;
    sinceEngineChange_.restart();
}

void MpvPlayer::updatePlaying() {
    const bool playing = isLoaded() && !paused_ && !eof_;
    setPlaying(playing);
    if (playing && !positionTimer_.isActive()) {
        if (const auto p = doubleProperty("time-pos")) resetPositionBase(qint64(*p * 1000.0 + 0.5));
        positionTimer_.start();
    } else if (!playing)
        positionTimer_.stop();
}

QFuture<int> MpvPlayer::expectReply(quint64 id) {
    QFutureInterface<int> promise;
    promise.reportStarted();
    replies_.emplace(id, promise);
    return promise.future();
}

QCoro::Task<void> MpvPlayer::command(QStringList args, QString failureText, bool isSeek) {
    ensureHandle();
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(args.size()));
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes)
        argv.push_back(b.constData());
    argv.push_back(nullptr);
    const quint64 id = nextReplyId_++;
    QFuture<int> reply = expectReply(id);
    const int rc = api_->commandAsync(handle_, id, argv.data());
    if (rc < 0) {
        replies_.erase(id);
        throw PlayerError(failureText + engineFailure(rc));
    }
    if (isSeek) seekReplies_.insert(id);
    QPointer<MpvPlayer> self(this);
    const int result = co_await qCoro(reply).waitForFinished();
    if (result < 0) {
        const QString reason = self ? engineFailure(result) : QStringLiteral("播放器已释放");
        throw PlayerError(failureText + reason);
    }
}

QCoro::Task<void> MpvPlayer::setFlag(const char* name, bool value, QString failureText) {
    int flag = value ? 1 : 0;
    co_await setProperty(name, MPV_FORMAT_FLAG, &flag, failureText);
}

QCoro::Task<void> MpvPlayer::setDouble(const char* name, double value, QString failureText) {
    co_await setProperty(name, MPV_FORMAT_DOUBLE, &value, failureText);
}

QCoro::Task<void> MpvPlayer::setProperty(const char* name, mpv_format format, void* value,
                                         QString failureText) {
    ensureHandle();
    const quint64 id = nextReplyId_++;
    QFuture<int> reply = expectReply(id);
    // libmpv copies the value before this call returns.
    const int rc = api_->setPropertyAsync(handle_, id, name, format, value);
    if (rc < 0) {
        replies_.erase(id);
        throw PlayerError(failureText + engineFailure(rc));
    }
    const int result = co_await qCoro(reply).waitForFinished();
    if (result < 0) throw PlayerError(failureText + engineFailure(result));
}

QCoro::Task<void> MpvPlayer::open(QString source, bool autoplay) {
    QString target;
    try {
        ensureHandle();
        target = openTarget(source);
    } catch (const PlayerError& e) {
        Q_EMIT openFailed(source, e.text());
        throw;
    }
    finishOpen(QStringLiteral("已被新的媒体取代"));
    setSource(source);
    setLoaded(false);
    setCompleted(false);
    eof_ = false;
    setDuration(0);
    setPosition(0);
    seekTargetMs_.reset();
    updatePlaying();

    PendingOpen pending;
    pending.generation = ++openGeneration_;
    pending.promise.reportStarted();
    QFuture<QString> outcome = pending.promise.future();
    pendingOpen_ = std::move(pending);
    const quint64 generation = openGeneration_;

    int pause = autoplay ? 0 : 1;
    api_->setProperty(handle_, "pause", MPV_FORMAT_FLAG, &pause);
    paused_ = !autoplay;
    if (awaitingView_ && options_.video)
        deferredLoad_ = target.toUtf8();
    else
        sendLoad(generation, target.toUtf8());
    QPointer<MpvPlayer> self(this);
    const QString failure = co_await qCoro(outcome).waitForFinished();
    if (!failure.isEmpty()) {
        // Only the open that is still the newest one failed for its media; a replaced one did not.
        if (self && generation == openGeneration_ && failure != QLatin1String("媒体已停止") &&
            failure != QLatin1String("播放器已释放"))
            Q_EMIT self->openFailed(source, failure);
        throw PlayerError(failure);
    }
}

void MpvPlayer::sendLoad(quint64 generation, const QByteArray& target) {
    const QByteArray verb = QByteArrayLiteral("loadfile");
    const QByteArray mode = QByteArrayLiteral("replace");
    const char* argv[] = {verb.constData(), target.constData(), mode.constData(), nullptr};
    // The generation rides in the upper half of the reply id, so the reply finds its open.
    const quint64 id = (generation << 32) | (nextReplyId_++ & 0xffffffffULL);
    const int rc = api_->commandAsync(handle_, id, argv);
    if (rc < 0) finishOpen(QStringLiteral("打开媒体失败: ") + engineFailure(rc));
}

void MpvPlayer::sendDeferredLoad() {
    if (!deferredLoad_ || !pendingOpen_ || !handle_) return;
    const QByteArray target = *deferredLoad_;
    deferredLoad_.reset();
    sendLoad(pendingOpen_->generation, target);
}

void MpvPlayer::viewAwaitingRenderContext() {
    if (!renderAttached_ && options_.video) awaitingView_ = true;
}

void MpvPlayer::viewWithdrawn() {
    if (!awaitingView_) return;
    awaitingView_ = false;
    sendDeferredLoad();
}

void MpvPlayer::renderContextDetached() {
    renderAttached_ = false;
}

QString MpvPlayer::openTarget(const QString& source) {
    if (isRemote(source)) return source;
    QString path = source;
    if (source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(source).toLocalFile();
    else if (source.contains(QLatin1String("://")))
        throw PlayerError(QStringLiteral("不支持的媒体地址"));
    if (path.isEmpty()) throw PlayerError(QStringLiteral("媒体地址为空"));
    // An absolute path: a name that starts with "-" or holds "%20" stays a plain file name.
    return QFileInfo(path).absoluteFilePath();
}

QCoro::Task<void> MpvPlayer::play() {
    if (eof_ && isLoaded()) {
        // Playing again after the end starts from the beginning.
        co_await seek(0);
    }
    co_await setFlag("pause", false, QStringLiteral("播放失败: "));
}

QCoro::Task<void> MpvPlayer::pause() {
    co_await setFlag("pause", true, QStringLiteral("暂停失败: "));
}

QCoro::Task<void> MpvPlayer::stop() {
    finishOpen(QStringLiteral("媒体已停止"));
    if (!handle_) co_return;
    const QStringList args{QStringLiteral("stop")};
    co_await command(args, QStringLiteral("停止失败: "));
    setLoaded(false);
    setPosition(0);
    updatePlaying();
}

QCoro::Task<void> MpvPlayer::seek(qint64 positionMs) {
    if (positionMs < 0) positionMs = 0;
    seekPending_ = true;
    // An earlier seek's landing not yet reported is superseded: this seek's own end reports.
    restartPending_ = false;
    restartFallback_.stop();
    seekTargetMs_ = positionMs;
    const QStringList args{QStringLiteral("seek"), QString::number(double(positionMs) / 1000.0, 'f', 3),
                           QStringLiteral("absolute+exact")};
    co_await command(args, QStringLiteral("跳转失败: "), true);
}

QCoro::Task<void> MpvPlayer::setRate(double rate) {
    co_await setDouble("speed", rate, QStringLiteral("设置播放速度失败: "));
    setRateValue(rate);
}

QCoro::Task<void> MpvPlayer::setVolume(double volume) {
    volume = std::clamp(volume, 0.0, 100.0);
    co_await setDouble("volume", volume, QStringLiteral("设置音量失败: "));
    setVolumeValue(volume);
}

void MpvPlayer::renderContextAttached() {
    renderAttached_ = true;
    awaitingView_ = false;
    if (deferredLoad_) {
        // The open that waited for the picture loads now, straight onto the new output.
        sendDeferredLoad();
        return;
    }
    if (!handle_ || !isLoaded() || !options_.video) return;
    // Freeing a render context deselects the video track, and a media opened before any render
    // context existed has none: select it again for the new output.
    // Setting the same value again does nothing, so the track goes off first.
    const char* off = "no";
    const char* on = "auto";
    api_->setPropertyAsync(handle_, 0, "vid", MPV_FORMAT_STRING, &off);
    api_->setPropertyAsync(handle_, 0, "vid", MPV_FORMAT_STRING, &on);
}

} // namespace orvan
