// The short-audio helper, the text-to-speech request and the read-aloud button: through the fake
// player where the test decides what completes, and through libmpv against the speech stand-in.
#include "../server/api_test_fixture.h"
#include "fake_player.h"
#include "speech_stand_in.h"
#include "stderr_capture.h"
#include "test_async.h"

#include "player/audio_helper.h"
#include "player/audio_player_button_widget.h"
#include "player/text_to_speech_request.h"

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorofuture.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace orvan;
using namespace orvan::test;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("KEYSECRET42");

ScriptedResponse answered(int status, std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "text/plain";
    return r;
}

void deliverDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The query of an address as (key, decoded value) pairs in their order.
QList<QPair<QString, QString>> queryPairs(const QString& address) {
    QList<QPair<QString, QString>> out;
    const QString query = address.mid(address.indexOf(QLatin1Char('?')) + 1);
    for (const QString& part : query.split(QLatin1Char('&'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        out.append({part.left(eq), QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8())});
    }
    return out;
}

// An owner of a read-aloud button: what it heard, the players the button made, and addresses it
// hands out either at once or when the test says so.
struct Owner {
    QStringList events;
    std::vector<QPointer<FakePlayer>> players;
    bool autoComplete = true;
    std::optional<QString> failOpen;
    bool deferAddresses = false;
    std::vector<QFutureInterface<QString>> addresses;
    int asked = 0;

    AudioPlayerButtonWidgetState::Callbacks callbacks() {
        AudioPlayerButtonWidgetState::Callbacks c;
        c.onPlaybackCompleted = [this] { events << QStringLiteral("completed"); };
        c.onPlayStarted = [this] {
            events << QStringLiteral("started after ") + players.back()->calls.join(QLatin1Char(','));
        };
        c.getAudioUrl = [this]() -> QCoro::Task<QString> { return address(); };
        return c;
    }
    QCoro::Task<QString> address() {
        const int n = ++asked;
        if (!deferAddresses) co_return QStringLiteral("https://tts.test/a%1.mp3").arg(n);
        QFutureInterface<QString> promise;
        promise.reportStarted();
        addresses.push_back(promise);
        co_return co_await qCoro(promise.future()).waitForFinished();
    }
    void answer(int index) {
        addresses[size_t(index)].reportResult(QStringLiteral("https://tts.test/a%1.mp3").arg(index + 1));
        addresses[size_t(index)].reportFinished();
        QCoreApplication::processEvents();
    }
    AudioPlayerButtonWidgetState::PlayerFactory factory() {
        return [this] {
            auto player = std::make_unique<FakePlayer>();
            player->autoComplete = autoComplete;
            player->failNextOpen = failOpen;
            players.emplace_back(player.get());
            return std::unique_ptr<Player>(std::move(player));
        };
    }
    FakePlayer* last() const { return players.empty() ? nullptr : players.back().data(); }
};

// Completes every waiting operation of a fake player, in order, until none waits.
void completeAll(FakePlayer* player) {
    for (bool any = true; any;) {
        QCoreApplication::processEvents();
        any = false;
        for (const char* op : {"open", "play", "seek", "pause", "stop"})
            if (player->complete(QString::fromLatin1(op))) any = true;
    }
    QCoreApplication::processEvents();
}

} // namespace

class ReadAloudTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        qputenv("ORVAN_TTS_ENDPOINT", "https://tts.test/");
        qputenv("ORVAN_TTS_APP_KEY", kKey.toUtf8());
    }

    // ---- Short-audio helper ----

    // Stop, open without starting, the wait for network addresses, seek to the start, play.
    void helperCallOrder_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("waits");
        QTest::newRow("local") << QStringLiteral("/tmp/word.mp3") << false;
        QTest::newRow("local with http in its name") << QStringLiteral("/tmp/http-word.mp3") << true;
        QTest::newRow("https") << QStringLiteral("https://tts.test/stream/v1/tts?token=t") << true;
    }
    void helperCallOrder() {
        QFETCH(QString, address);
        QFETCH(bool, waits);
        FakePlayer player;
        auto task = AudioHelper::playAudio(&player, address, 300ms);
        QCoreApplication::processEvents();
        const QStringList opened{QStringLiteral("stop"), QStringLiteral("open %1 paused").arg(address)};
        const QStringList all = opened + QStringList{QStringLiteral("seek 0"), QStringLiteral("play")};
        QCOMPARE(player.calls, waits ? opened : all);
        await(std::move(task));
        QCOMPARE(player.calls, all);
        QVERIFY(player.isPlaying());
    }

    // A player released during the network wait ends the sound at once: nothing stays suspended
    // on the wait's timer (the program may end before it fires), and the gone player is never
    // asked to seek or play.
    void helperEndsWithItsPlayer() {
        auto player = std::make_unique<FakePlayer>();
        auto task = AudioHelper::playAudio(player.get(), QStringLiteral("https://tts.test/a.mp3"), 1h);
        QCoreApplication::processEvents();
        QCOMPARE(player->calls,
                 (QStringList{QStringLiteral("stop"), QStringLiteral("open https://tts.test/a.mp3 paused")}));
        QVERIFY(!task.isReady());
        player.reset();
        QVERIFY(task.isReady());
    }

    // A player busy with another sound stops it and plays the new one from its start.
    void helperReplacesPlayingSound() {
        FakePlayer player;
        await(player.open(QStringLiteral("/tmp/old.mp3")));
        player.emitPosition(1500);
        player.calls.clear();
        await(AudioHelper::playAudio(&player, QStringLiteral("/tmp/new.mp3"), 0ms));
        QCOMPARE(player.calls,
                 (QStringList{QStringLiteral("stop"), QStringLiteral("open /tmp/new.mp3 paused"),
                              QStringLiteral("seek 0"), QStringLiteral("play")}));
        QCOMPARE(player.source(), QStringLiteral("/tmp/new.mp3"));
        QCOMPARE(player.positionMs(), 0);
        QVERIFY(player.isPlaying());
    }

    // The log line leaves out the query (token and key); a failure is logged and swallowed.
    void helperLogLines() {
        FakePlayer player;
        player.failNextOpen = QStringLiteral("打不开");
        StderrCapture capture;
        await(AudioHelper::playAudio(
            &player,
            QStringLiteral("https://tts.test/stream/v1/tts?appkey=KEYSECRET42&token=TOKSECRET42&text=hi"),
            0ms));
        const QString log = capture.text();
        QVERIFY2(log.contains(QLatin1String("playAudio: https://tts.test/stream/v1/tts\n")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("播放失败: 打不开")), qPrintable(log));
        QVERIFY(!log.contains(QLatin1String("SECRET42")));
        QVERIFY(!player.calls.contains(QStringLiteral("play")));
    }

    // Every completion runs every listener; a completed flag turning false runs none.
    void helperCompletionListener() {
        auto player = std::make_unique<FakePlayer>();
        int first = 0, second = 0;
        AudioHelper::setupCompletionListener(player.get(), [&] { ++first; });
        AudioHelper::setupCompletionListener(player.get(), [&] { ++second; });
        await(player->open(QStringLiteral("/tmp/a.mp3")));
        player->reachEnd();
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        await(player->seek(0)); // completed goes back to false
        QCOMPARE(first, 1);
        player->reachEnd();
        QCOMPARE(first, 2);
        QCOMPARE(second, 2);
        player.reset(); // the subscriptions end with the player
    }

    // ---- The text-to-speech request ----

    void requestForm() {
        QCOMPARE(
            TextToSpeechRequest::address(QStringLiteral("hello"), QStringLiteral("tok"),
                                         SpeechVoice::readAloud()),
            QStringLiteral("https://tts.test/stream/v1/tts?appkey=KEYSECRET42&token=tok&text=hello&format=mp3"
                           "&voice=eva&volume=100"));
        QCOMPARE(TextToSpeechRequest::address(QStringLiteral("hi"), QStringLiteral("t"), SpeechVoice::word()),
                 QStringLiteral("https://tts.test/stream/v1/tts?appkey=KEYSECRET42&token=t&text=hi&format=mp3"
                                "&voice=abby&volume=50"));
        QCOMPARE(SpeechVoice::britishPronunciation().voice, QStringLiteral("luna"));
        QCOMPARE(SpeechVoice::britishPronunciation().volume, 20);
        QCOMPARE(SpeechVoice::americanPronunciation().voice, QStringLiteral("annie"));
        QCOMPARE(SpeechVoice::americanPronunciation().volume, 20);
    }

    // Whatever the line holds, it is one text value and no other key changes.
    void requestTextIsOneValue_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry");
        QTest::newRow("question and hash") << QStringLiteral("Why? #1 reason");
        QTest::newRow("blanks and plus") << QStringLiteral("  a + b  ");
        QTest::newRow("chinese") << QStringLiteral("你好, world");
        QTest::newRow("injected key") << QStringLiteral("x&token=evil&voice=bad");
        QTest::newRow("percent") << QStringLiteral("100%25 sure");
        QTest::newRow("empty") << QString();
    }
    void requestTextIsOneValue() {
        QFETCH(QString, text);
        const QString address =
            TextToSpeechRequest::address(text, QStringLiteral("tok"), SpeechVoice::readAloud());
        QVERIFY(!address.contains(QLatin1Char('#')));
        QVERIFY(!address.contains(QLatin1Char(' ')));
        const auto pairs = queryPairs(address);
        QStringList keys;
        for (const auto& p : pairs)
            keys << p.first;
        QCOMPARE(keys,
                 (QStringList{QStringLiteral("appkey"), QStringLiteral("token"), QStringLiteral("text"),
                              QStringLiteral("format"), QStringLiteral("voice"), QStringLiteral("volume")}));
        QCOMPARE(pairs[1].second, QStringLiteral("tok"));
        QCOMPARE(pairs[2].second, text.isNull() ? QString(QLatin1String("")) : text);
        QCOMPARE(pairs[4].second, QStringLiteral("eva"));
    }

    // Every request fetches a token of its own; a failed token call still gives a request.
    void requestFetchesTokenEachTime() {
        ApiFixture f;
        QCOMPARE(await(TextToSpeechRequest::create(QStringLiteral("one"), SpeechVoice::readAloud())),
                 TextToSpeechRequest::address(QStringLiteral("one"),
                                              QString::fromLatin1(SpeechStandIn::token),
                                              SpeechVoice::readAloud()));
        await(TextToSpeechRequest::create(QStringLiteral("two"), SpeechVoice::word()));
        QCOMPARE(f.server.requestsTo("/apic/sys/speech/synthesis/token").size(), size_t(2));

        f.server.route("GET", "/apic/sys/speech/synthesis/token", answered(500, "{}"));
        const QString address =
            await(TextToSpeechRequest::create(QStringLiteral(""), SpeechVoice::readAloud()));
        QVERIFY2(address.contains(QLatin1String("&token=&text=&format=mp3")), qPrintable(address));
    }

    // No usable speech gateway: no token is asked, no address reaches a player, and read-aloud
    // ends as a failed play does.
    void noSpeechService_data() {
        QTest::addColumn<QByteArray>("endpoint");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("blank") << QByteArray("  ");
        QTest::newRow("no scheme") << QByteArray("tts.example.com");
        QTest::newRow("a path") << QByteArray("/gateway");
        QTest::newRow("not the web") << QByteArray("file:///tmp/tts");
    }
    void noSpeechService() {
        QFETCH(QByteArray, endpoint);
        ApiFixture f;
        qputenv("ORVAN_TTS_ENDPOINT", endpoint);
        const auto restore = qScopeGuard([] { qputenv("ORVAN_TTS_ENDPOINT", "https://tts.test/"); });
        QVERIFY_THROWS_EXCEPTION(
            PlayerError, await(TextToSpeechRequest::create(QStringLiteral("hi"), SpeechVoice::word())));
        Owner owner;
        AudioPlayerButtonWidgetState::Callbacks callbacks = owner.callbacks();
        callbacks.getAudioUrl = [] {
            return TextToSpeechRequest::create(QStringLiteral("hello"), SpeechVoice::readAloud());
        };
        AudioPlayerButtonWidgetState state(callbacks, owner.factory());
        StderrCapture capture;
        state.tap();
        QTRY_COMPARE(owner.events, QStringList{QStringLiteral("completed")});
        QVERIFY(owner.players.empty());
        QVERIFY(!state.player());
        QVERIFY(!state.isActive());
        QVERIFY(f.server.requestsTo("/apic/sys/speech/synthesis/token").empty());
        const QString log = capture.text();
        QVERIFY2(log.contains(QStringLiteral("播放失败: 未配置语音服务地址")), qPrintable(log));
    }

    // ---- The read-aloud button, through the fake player ----

    // Open playing, play, the owner hears of the start, from the beginning again, the end.
    void sequence() {
        Owner owner;
        AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
        QSignalSpy active(&state, &AudioPlayerButtonWidgetState::activeChanged);
        state.tap();
        QCoreApplication::processEvents();
        FakePlayer* player = owner.last();
        QVERIFY(player);
        QCOMPARE(player->calls,
                 (QStringList{QStringLiteral("open https://tts.test/a1.mp3 autoplay"), QStringLiteral("play"),
                              QStringLiteral("seek 0"), QStringLiteral("play")}));
        QCOMPARE(owner.events,
                 QStringList{QStringLiteral("started after open https://tts.test/a1.mp3 autoplay,play")});
        QVERIFY(state.isActive());
        player->reachEnd();
        QCOMPARE(owner.events.size(), 2);
        QCOMPARE(owner.events.last(), QStringLiteral("completed"));
        QCOMPARE(state.player(), player); // kept until the next tap, a stop or the end
        QVERIFY(!state.isActive());
        QCOMPARE(active.size(), 2);
    }

    // pauseAudio with and without the end report, while playing and while idle.
    void pause_data() {
        QTest::addColumn<bool>("report");
        QTest::addColumn<bool>("playing");
        QTest::newRow("report, playing") << true << true;
        QTest::newRow("no report, playing") << false << true;
        QTest::newRow("report, idle") << true << false;
        QTest::newRow("no report, idle") << false << false;
    }
    void pause() {
        QFETCH(bool, report);
        QFETCH(bool, playing);
        Owner owner;
        AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
        if (playing) {
            state.tap();
            QCoreApplication::processEvents();
        }
        owner.events.clear();
        await(state.pauseAudio(report));
        QCOMPARE(owner.events, report ? QStringList{QStringLiteral("completed")} : QStringList{});
        QCOMPARE(state.player(), nullptr);
        QVERIFY(!state.isActive());
        if (playing) {
            QCOMPARE(owner.last()->calls.last(), QStringLiteral("pause"));
            deliverDeletes();
            QVERIFY(!owner.last()); // released
        }
    }

    // A pause while the open is pending reports once, and the overtaken sequence never touches
    // the player again nor calls the owner.
    void pauseDuringOpen() {
        Owner owner;
        owner.autoComplete = false;
        AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
        StderrCapture capture;
        state.tap();
        QCoreApplication::processEvents();
        QPointer<FakePlayer> player = owner.last();
        QCOMPARE(player->waiting(QStringLiteral("open")), 1);
        auto paused = state.pauseAudio(true);
        QCOMPARE(owner.events, QStringList{QStringLiteral("completed")});
        // The engine loads it after all, while the pause still waits: the overtaken sequence
        // does not go on to play.
        QVERIFY(player->complete(QStringLiteral("open")));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(player->calls, (QStringList{QStringLiteral("open https://tts.test/a1.mp3 autoplay"),
                                             QStringLiteral("pause")}));
        QVERIFY(player->complete(QStringLiteral("pause")));
        await(std::move(paused));
        deliverDeletes();
        QVERIFY(!player);
        QCOMPARE(owner.events, QStringList{QStringLiteral("completed")});
        QCOMPARE(owner.players.size(), size_t(1));
        QVERIFY(!capture.text().contains(QStringLiteral("播放失败")));
    }

    // A failing open, an error end after loading and a failing address all end read-aloud.
    void failuresStillEnd() {
        {
            Owner owner;
            owner.failOpen = QStringLiteral("播放失败: 403");
            AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
            StderrCapture capture;
            state.tap();
            QCoreApplication::processEvents();
            QCOMPARE(owner.events, QStringList{QStringLiteral("completed")});
            QCOMPARE(state.player(), nullptr);
            deliverDeletes();
            QVERIFY(!owner.last());
            QVERIFY(capture.text().contains(QStringLiteral("播放失败: 播放失败: 403")));
        }
        {
            Owner owner;
            AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
            state.tap();
            QCoreApplication::processEvents();
            owner.last()->failAfterLoad(QStringLiteral("网络中断"));
            QCOMPARE(owner.events.size(), 2);
            QCOMPARE(owner.events.last(), QStringLiteral("completed"));
        }
        {
            Owner owner;
            AudioPlayerButtonWidgetState::Callbacks callbacks = owner.callbacks();
            callbacks.getAudioUrl = []() -> QCoro::Task<QString> {
                throw std::runtime_error("no address");
                co_return QString();
            };
            AudioPlayerButtonWidgetState state(callbacks, owner.factory());
            state.tap();
            QCoreApplication::processEvents();
            QCOMPARE(owner.events, QStringList{QStringLiteral("completed")});
            QVERIFY(owner.players.empty());
        }
    }

    // A second tap releases the first player without an end report; the first sequence, whose
    // open then fails, stays silent.
    void twoQuickTaps() {
        Owner owner;
        owner.autoComplete = false;
        AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
        StderrCapture capture;
        state.tap();
        QCoreApplication::processEvents();
        QPointer<FakePlayer> first = owner.last();
        state.tap();
        QCoreApplication::processEvents();
        QCOMPARE(owner.players.size(), size_t(2));
        FakePlayer* second = owner.last();
        QCOMPARE(state.player(), second);
        deliverDeletes();
        QVERIFY(!first); // released; its waiting open failed
        completeAll(second);
        QCOMPARE(owner.events,
                 QStringList{QStringLiteral("started after open https://tts.test/a2.mp3 autoplay,play")});
        second->reachEnd();
        QCOMPARE(owner.events.size(), 2);
        QCOMPARE(owner.asked, 2);
        QVERIFY(!capture.text().contains(QStringLiteral("播放失败")));
    }

    // Two taps whose addresses arrive in reverse order: the older answer is dropped.
    void twoTapsAnswersReversed() {
        Owner owner;
        owner.deferAddresses = true;
        AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
        state.tap();
        state.tap();
        QCoreApplication::processEvents();
        QCOMPARE(owner.asked, 2);
        owner.answer(1);
        owner.answer(0);
        QCOMPARE(owner.players.size(), size_t(1));
        QCOMPARE(owner.last()->source(), QStringLiteral("https://tts.test/a2.mp3"));
        QCOMPARE(owner.events.size(), 1);
    }

    // A dispose (or the button's end) during a pending address or open calls nobody.
    void disposeStops() {
        Owner owner;
        owner.autoComplete = false;
        {
            AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
            state.tap();
            QCoreApplication::processEvents();
            state.dispose();
            QCOMPARE(state.player(), nullptr);
        }
        deliverDeletes();
        QVERIFY(!owner.last());
        owner.deferAddresses = true;
        owner.autoComplete = true;
        {
            auto state = std::make_unique<AudioPlayerButtonWidgetState>(owner.callbacks(), owner.factory());
            state->tap();
            QCoreApplication::processEvents();
            state.reset();
        }
        owner.answer(0);
        QCOMPARE(owner.players.size(), size_t(1));
        QVERIFY(owner.events.isEmpty());

        // The control bar stops read-aloud as it goes, after its page has disposed the button:
        // the page, half destroyed by then, must not hear of it.
        owner.deferAddresses = false;
        {
            AudioPlayerButtonWidgetState state(owner.callbacks(), owner.factory());
            state.dispose();
            await(state.pauseAudio(true));
        }
        QVERIFY(owner.events.isEmpty());
    }

    // The whole child taps; Enter taps; the key does nothing once the button is gone.
    void widget() {
        Owner owner;
        auto* label = new QLabel(QStringLiteral("清晰朗读"));
        auto button = std::make_unique<AudioPlayerButtonWidget>(label, owner.callbacks(), owner.factory());
        button->resize(120, 40);
        button->show();
        QVERIFY(QTest::qWaitForWindowExposed(button.get()));
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        QCoreApplication::processEvents();
        QCOMPARE(owner.asked, 1);
        button->setFocus();
        QTest::keyClick(button.get(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(owner.asked, 2);
        auto stop = button->stopper();
        owner.events.clear();
        stop(true);
        QCoreApplication::processEvents();
        QCOMPARE(owner.events, QStringList{QStringLiteral("completed")});
        button.reset();
        stop(true);
        QCoreApplication::processEvents();
        QCOMPARE(owner.events.size(), 1);
    }

    // ---- Real libmpv against the speech stand-in ----

    // A line with awkward characters is fetched as one text value and heard to its end.
    void realReadAloud() {
        ApiFixture f;
        SpeechStandIn::install(f.server, kKey);
        qputenv("ORVAN_TTS_ENDPOINT", f.server.baseUrl().c_str());
        const QString line = QStringLiteral("Tom & Jerry? #1 你好");
        QStringList events;
        AudioPlayerButtonWidgetState::Callbacks callbacks;
        callbacks.onPlayStarted = [&] { events << QStringLiteral("started"); };
        callbacks.onPlaybackCompleted = [&] { events << QStringLiteral("completed"); };
        callbacks.getAudioUrl = [line] {
            return TextToSpeechRequest::create(line, SpeechVoice::readAloud());
        };
        AudioPlayerButtonWidgetState state(callbacks);
        state.tap();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 20000);
        QCOMPARE(events, (QStringList{QStringLiteral("started"), QStringLiteral("completed")}));
        const auto requests = f.server.requestsTo("/stream/v1/tts");
        QVERIFY(!requests.empty());
        QCOMPARE(QString::fromStdString(requests.front().queryValue("text")), line);
        QCOMPARE(requests.front().queryValue("voice"), std::string("eva"));
        const auto pairs = queryPairs(QString::fromStdString(requests.front().target));
        QCOMPARE(pairs.size(), 6);
        QCOMPARE(pairs[0].first, QStringLiteral("appkey"));
    }

    // A refused request ends read-aloud, and no captured line holds the token or the key, not
    // even libmpv's own lines about the failed address.
    void realRefusedLeavesNoSecret_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tokenFails");
        QTest::newRow("403 with a token") << 403 << false;
        QTest::newRow("403, token call failed") << 403 << true;
        QTest::newRow("404") << 404 << false;
    }
    void realRefusedLeavesNoSecret() {
        QFETCH(int, status);
        QFETCH(bool, tokenFails);
        ApiFixture f;
        SpeechStandIn::install(f.server, kKey);
        if (tokenFails)
            f.server.route("GET", "/apic/sys/speech/synthesis/token", answered(500, "{}"));
        else
            f.server.route("GET", "/apic/sys/speech/synthesis/token", answered(200, "TOKSECRET42"));
        if (status == 404) f.server.route("GET", "/stream/v1/tts", answered(404, "not found"));
        qputenv("ORVAN_TTS_ENDPOINT", f.server.baseUrl().c_str());
        QStringList events;
        AudioPlayerButtonWidgetState::Callbacks callbacks;
        callbacks.onPlayStarted = [&] { events << QStringLiteral("started"); };
        callbacks.onPlaybackCompleted = [&] { events << QStringLiteral("completed"); };
        callbacks.getAudioUrl = [] {
            return TextToSpeechRequest::create(QStringLiteral("hello"), SpeechVoice::readAloud());
        };
        StderrCapture capture;
        {
            AudioPlayerButtonWidgetState state(callbacks);
            state.tap();
            QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 20000);
            QTest::qWait(200); // libmpv's last lines about the address
        }
        const QString log = capture.text();
        QCOMPARE(events, QStringList{QStringLiteral("completed")});
        QVERIFY(!f.server.requestsTo("/stream/v1/tts").empty());
        QVERIFY2(!log.contains(QLatin1String("TOKSECRET42")) && !log.contains(kKey), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("播放失败")), qPrintable(log));
        // The lines did name the address, redacted.
        QVERIFY2(log.contains(QLatin1String("/stream/v1/tts")), qPrintable(log));
    }
};

QTEST_MAIN(ReadAloudTest)
#include "test_read_aloud.moc"
