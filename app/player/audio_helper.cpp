#include "audio_helper.h"

#include "player.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace orvan {

namespace {

// Waits `wait`, or less when `player` is destroyed first; its result says whether the player
// went. The destruction resumes the waiting coroutine at once (not through the event loop): a
// panel closed as the program ends must not leave the sound's coroutines suspended for good.
class WaitWhilePlayerLives {
public:
    WaitWhilePlayerLives(Player* player, std::chrono::milliseconds wait) : player_(player), wait_(wait) {}

    bool await_ready() const noexcept { return !player_; }
    void await_suspend(std::coroutine_handle<> waiting) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(),
                         [this, waiting] { finish(waiting, false); });
        released_ = QObject::connect(player_, &QObject::destroyed, timer_.get(),
                                     [this, waiting] { finish(waiting, true); });
        timer_->start(wait_);
    }
    bool await_resume() const noexcept { return playerWent_ || !player_; }

private:
    void finish(std::coroutine_handle<> waiting, bool playerWent) {
        timer_->stop();
        QObject::disconnect(released_);
        playerWent_ = playerWent;
        waiting.resume();
    }

    QPointer<Player> player_;
    std::chrono::milliseconds wait_;
    std::unique_ptr<QTimer> timer_; // made when waiting starts: the waiter itself may be moved before
    QMetaObject::Connection released_;
    bool playerWent_ = false;
};

} // namespace

QString AudioHelper::withoutQuery(const QString& address) {
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    return query < 0 ? address : address.left(query);
}

QCoro::Task<void> AudioHelper::playAudio(Player* player, QString address,
                                         std::chrono::milliseconds networkWait) {
    Log::info(QStringLiteral("playAudio: ") + withoutQuery(address));
    QPointer<Player> guard(player);
    try {
        if (!guard) throw PlayerError(QStringLiteral("没有播放器"));
        co_await guard->stop();
        if (!guard) co_return;
        co_await guard->open(address, false);
        if (!guard) co_return;
        if (address.contains(QLatin1String("http"))) {
            if (co_await WaitWhilePlayerLives(guard.data(), networkWait)) co_return; // the player went
        }
        co_await guard->seek(0);
        if (!guard) co_return;
        co_await guard->play();
    } catch (...) {
        Log::warn(QStringLiteral("播放失败: ") + GuardedScope::describe(std::current_exception()));
    }
}

void AudioHelper::setupCompletionListener(Player* player, std::function<void()> callback) {
    if (!player || !callback) return;
    QObject::connect(player, &Player::completedChanged, player,
                     [callback = std::move(callback)](bool completed) {
                         if (completed) callback();
                     });
}

} // namespace orvan
