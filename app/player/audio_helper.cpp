/*
 * Plays one sound through a borrowed player as a chain of awaited steps, and hooks a callback to
 * that player's completion signal. The player can be destroyed while a step is pending, so the
 * chain holds it through a QPointer and tests that before touching the player again.
 */
#include "audio_helper.h"

#include "player.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/base/wait_while_alive.h"

#include <QPointer>

#include <memory>

namespace orvan {

QString AudioHelper::withoutQuery(const QString& address) {
    // "a.mp3?x=1" has its "?" at index 5, so left(5) gives "a.mp3"; an address without one comes
    // back whole.
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    return query < 0 ? address : address.left(query);
}

QCoro::Task<void> AudioHelper::playAudio(Player* player, QString address,
                                         std::chrono::milliseconds networkWait) {
    Log::info(QStringLiteral("playAudio: ") + withoutQuery(address));
    QPointer<Player> guard(player);
    try {
        // Thrown inside the try, so a null player ends in the same warning as a failed step.
        if (!guard) throw PlayerError(QStringLiteral("没有播放器"));
        co_await guard->stop();
        if (!guard) co_return;
        co_await guard->open(address, false);
        if (!guard) co_return;
        if (address.contains(QLatin1String("http"))) {
            if (co_await WaitWhileAlive(guard.data(), networkWait)) co_return; // the player went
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
