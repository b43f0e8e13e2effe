#pragma once
// Plays a short sound (a word, a pronunciation) on a player that the caller owns.
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace orvan {

class Player;

class AudioHelper {
public:
    // Plays a local path or an http(s) address from its start on `player`: stops whatever it
    // plays, opens the address without starting, waits `networkWait` when the address contains
    // "http", seeks to 0 and plays. Logs "playAudio: " with the address cut before its query (a
    // text-to-speech address carries a token and the application key there). Completes when
    // playback has started; never raises: a failure is logged after "播放失败: ". Returns at once
    // when the player is destroyed meanwhile.
    static QCoro::Task<void>
    playAudio(Player* player, QString address,
              std::chrono::milliseconds networkWait = std::chrono::milliseconds(200));

    // Runs `callback` every time `player` reports that playback completed (its completed flag
    // turning true). The subscription lives as long as the player; each call adds one more.
    static void setupCompletionListener(Player* player, std::function<void()> callback);

    // The address as it may be logged: everything from the first "?" removed.
    static QString withoutQuery(const QString& address);
};

} // namespace orvan
