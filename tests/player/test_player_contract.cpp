// The Player contract, run against the libmpv player and the fake player where it applies.
#include "fake_player.h"
#include "player/audio_output.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "stand_in_server.h"
#include "stderr_capture.h"
#include "test_async.h"
#include "test_media.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <qcoro/qcorotimer.h>

#include <memory>

using namespace orvan;
using namespace orvan::test;

namespace {

PlayerOptions quietOptions(bool video = false) {
    PlayerOptions o;
    o.video = video;
    o.audioOutputs = QStringLiteral("null");
    o.videoOutput = QStringLiteral("null");
    return o;
}

// Whether an open raised PlayerError, and its text.
std::optional<QString> openFailure(Player& player, const QString& source, bool autoplay = false) {
    try {
        await(player.open(source, autoplay));
        return std::nullopt;
    } catch (const PlayerError& e) {
        return e.text();
    }
}

} // namespace

class PlayerContractTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString clip_;  // 3 s video with sound
    QString audio_; // 3 s mp3
    QString clipB_; // 2 s

    std::unique_ptr<Player> make(const QString& kind) {
        if (kind == QLatin1String("mpv")) return std::make_unique<MpvPlayer>(quietOptions(true));
        auto fake = std::make_unique<FakePlayer>();
        fake->mediaDurationMs = 3000;
        return fake;
    }
    // Lets the media reach its end: the fake is told to, the real one plays the last part.
    void driveToEnd(Player& player) {
        if (auto* fake = qobject_cast<FakePlayer*>(&player)) {
            fake->reachEnd();
            return;
        }
        await(player.seek(player.durationMs() - 300));
        await(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.isCompleted(), 10000);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        clip_ = dir_.filePath(QStringLiteral("clip.mp4"));
        audio_ = dir_.filePath(QStringLiteral("voice.mp3"));
        clipB_ = dir_.filePath(QStringLiteral("short.mp4"));
        makeClip(clip_, {});
        makeClip(audio_, {});
        ClipParams b;
        b.seconds = 2.0;
        makeClip(clipB_, b);
    }

    void contract_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("libmpv") << QStringLiteral("mpv");
        QTest::newRow("fake") << QStringLiteral("fake");
    }

    // Open without autoplay, play, pause, seek while paused and playing, rate and volume.
    void contract() {
        QFETCH(QString, kind);
        auto player = make(kind);
        QSignalSpy durations(player.get(), &Player::durationChanged);
        QSignalSpy positions(player.get(), &Player::positionChanged);
        await(player->open(clip_, false));
        QVERIFY(player->isLoaded());
        QVERIFY(!player->isPlaying());
        QVERIFY(qAbs(player->durationMs() - 3000) < 100);

        positions.clear();
        await(player->seek(1500));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 5000);
        QVERIFY2(qAbs(positions.last().at(0).toLongLong() - 1500) <= 40,
                 qPrintable(positions.last().at(0).toString()));
        // A seek to the same place still reports the position.
        positions.clear();
        await(player->seek(1500));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 5000);

        QSignalSpy playing(player.get(), &Player::playingChanged);
        await(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
        if (kind == QLatin1String("mpv")) {
            // Reports keep coming while it plays: at least 8 in the clip's last 1.5 s, whatever
            // wall-clock time that takes on a loaded machine.
            positions.clear();
            QTRY_VERIFY_WITH_TIMEOUT(positions.size() >= 8 || player->isCompleted(), 10000);
            QVERIFY2(positions.size() >= 8, qPrintable(QString::number(positions.size())));
            // Seeking while playing also reports the position, and the first one after a seek is
            // where it landed, never the position before it (the engine's change of position can
            // come after its restart notice).
            for (qint64 target : {500, 2200, 400, 2300, 600, 2100}) {
                positions.clear();
                await(player->seek(target));
                QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 5000);
                const qint64 first = positions.first().at(0).toLongLong();
                QVERIFY2(first >= target - 40 && first <= target + 300,
                         qPrintable(QStringLiteral("%1 after a seek to %2").arg(first).arg(target)));
            }
        }
        await(player->pause());
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 5000);
        QCOMPARE(playing.first().at(0).toBool(), true);

        await(player->setRate(1.5));
        QCOMPARE(player->rate(), 1.5);
        await(player->setVolume(40));
        QCOMPARE(player->volume(), 40.0);

        // A second open resets the duration to 0 before the new one arrives.
        durations.clear();
        if (auto* fake = qobject_cast<FakePlayer*>(player.get())) fake->mediaDurationMs = 2000;
        await(player->open(clipB_, false));
        QVERIFY(durations.size() >= 2);
        QCOMPARE(durations.first().at(0).toLongLong(), 0);
        QVERIFY(qAbs(player->durationMs() - 2000) < 100);
    }

    void completion_data() { contract_data(); }

    // The end completes the media; a seek after it works and clears the completion; play restarts.
    void completion() {
        QFETCH(QString, kind);
        auto player = make(kind);
        await(player->open(clip_, false));
        QSignalSpy completed(player.get(), &Player::completedChanged);
        driveToEnd(*player);
        QVERIFY(player->isCompleted());
        QVERIFY(!player->isPlaying());
        QCOMPARE(completed.first().at(0).toBool(), true);

        QSignalSpy positions(player.get(), &Player::positionChanged);
        await(player->seek(1000));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), 5000);
        QString seen;
        for (const auto& p : positions)
            seen += p.at(0).toString() + QLatin1Char(' ');
        QVERIFY2(qAbs(positions.first().at(0).toLongLong() - 1000) <= 40,
                 qPrintable(seen + QString::number(player->isPlaying())));
        QTRY_VERIFY_WITH_TIMEOUT(!player->isCompleted(), 5000);
        QTest::qWait(100); // it does not start playing by itself within a while
        QVERIFY(!player->isPlaying());
        await(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 5000);
        await(player->stop());
        QVERIFY(!player->isLoaded());
    }

    // A seek's position is reported only once the engine has finished that seek, even when the end
    // of an earlier seek (or of the start) is still unread: the engine shows a seek's target as its
    // position as soon as the seek begins, long before a far decode from a keyframe is done.
    void positionWaitsForItsOwnSeek_data() {
        QTest::addColumn<bool>("startUnread");
        QTest::newRow("an earlier seek's end unread") << false;
        QTest::newRow("the start's end unread") << true;
    }
    void positionWaitsForItsOwnSeek() {
        QFETCH(bool, startUnread);
        ClipParams params;
        params.seconds = 12;
        params.keyframeSeconds = 10;
        params.width = 640;
        params.height = 480;
        const QString clip = dir_.filePath(QStringLiteral("sparse-keyframes.mp4"));
        if (!QFile::exists(clip)) makeClip(clip, params);
        MpvPlayer player(quietOptions(true));
        await(player.open(clip, false));
        if (!startUnread) {
            QSignalSpy landed(&player, &Player::positionChanged);
            await(player.seek(100));
            QTRY_VERIFY_WITH_TIMEOUT(!landed.isEmpty(), 5000);
            // The next seek near the start ends in the engine while this thread reads nothing.
            auto near = player.seek(200);
            Q_UNUSED(near);
        }
        QThread::msleep(300);
        bool seekingAtReport = false;
        qint64 reported = -1;
        connect(&player, &Player::positionChanged, this, [&](qint64 ms) {
            if (reported >= 0) return;
            reported = ms;
            int seeking = 0;
            MpvLibrary::api().getProperty(player.handle(), "seeking", MPV_FORMAT_FLAG, &seeking);
            seekingAtReport = seeking != 0;
        });
        await(player.seek(9900)); // about 250 frames to decode from the keyframe at 0 s
        QTRY_VERIFY_WITH_TIMEOUT(reported >= 0, 5000);
        QVERIFY2(!seekingAtReport, qPrintable(QString::number(reported)));
        QVERIFY2(qAbs(reported - 9900) <= 40, qPrintable(QString::number(reported)));
    }

    // Audio-only players play audio files and report positions at a steady pace.
    void audioOnlyPositions() {
        MpvPlayer player(quietOptions(false));
        QSignalSpy positions(&player, &Player::positionChanged);
        await(player.open(audio_, true));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 5000);
        // At least 15 reports before the clip ends, whatever wall-clock time that takes on a
        // loaded machine.
        positions.clear();
        QTRY_VERIFY_WITH_TIMEOUT(positions.size() >= 15 || player.isCompleted(), 10000);
        QVERIFY2(positions.size() >= 15, qPrintable(QString::number(positions.size())));
        QTRY_VERIFY_WITH_TIMEOUT(player.isCompleted(), 10000);
    }

    // Names that a shell or a URL would misread open as the files they are.
    void awkwardNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << QStringLiteral("my clip.mp4");
        QTest::newRow("quote") << QStringLiteral("it's \"here\".mp4");
        QTest::newRow("cjk") << QStringLiteral("视频 一.mp4");
        QTest::newRow("dash") << QStringLiteral("-clip.mp4");
        QTest::newRow("percent") << QStringLiteral("a%20b.mp4");
    }
    void awkwardNames() {
        QFETCH(QString, name);
        const QString path = dir_.filePath(name);
        QVERIFY(QFile::copy(clipB_, path) || QFile::exists(path));
        MpvPlayer player(quietOptions(true));
        QCOMPARE(openFailure(player, path), std::nullopt);
        QVERIFY(qAbs(player.durationMs() - 2000) < 100);
    }

    // An open fails when the engine ends the media with an error before loading it.
    void openFailures_data() {
        QTest::addColumn<int>("status"); // 0 a missing file, -1 a truncated video
        QTest::newRow("missing file") << 0;
        QTest::newRow("truncated video") << -1;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
    }
    void openFailures() {
        QFETCH(int, status);
        StandInServer server;
        server.route("GET", "/stream/v1/tts",
                     ScriptedResponse{status, "refused", "text/plain", {}, 0, false});
        MpvPlayer player(quietOptions(false));
        QString source =
            status == 0 ? dir_.filePath(QStringLiteral("nothing.mp3"))
                        : QString::fromStdString(server.baseUrl()) +
                              QStringLiteral("/stream/v1/tts?appkey=KEYSECRET42&token=TOKSECRET42&text=hi");
        if (status == -1) {
            // The first part of an MP4 whose index is at its end: no format is recognised.
            QFile whole(clip_);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            source = dir_.filePath(QStringLiteral("truncated.mp4"));
            QFile part(source);
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(whole.read(whole.size() / 2));
        }
        StderrCapture capture;
        QSignalSpy failed(&player, &Player::openFailed);
        const auto failure = openFailure(player, source, true);
        const QString log = capture.text();
        QVERIFY(failure.has_value());
        QVERIFY(!player.isLoaded());
        // In Chinese, the engine's own words only in the console.
        QVERIFY2(!failure->contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(*failure));
        if (status == -1)
            QVERIFY2(failure->contains(QStringLiteral("无法识别的文件格式")), qPrintable(*failure));
        // The page hears of it by signal too, with the source and the same text.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), source);
        QCOMPARE(failed.at(0).at(1).toString(), *failure);
        // libmpv's own lines pass the redaction: neither the token nor the key is printed.
        QVERIFY2(!log.contains(QLatin1String("TOKSECRET42")) && !log.contains(QLatin1String("KEYSECRET42")),
                 qPrintable(log));
        // The player is usable afterwards.
        QCOMPARE(openFailure(player, audio_), std::nullopt);
        QCOMPARE(failed.count(), 1);
    }

    void errorAfterLoad_data() { contract_data(); }

    // An error end after the media loaded completes it and reports the error once, so that an
    // owner waiting for the end (the read-aloud button) stops waiting. The real engine gets a PCM
    // audio output whose file lies in a folder that does not exist: the output fails when playback
    // starts, after the load, and an audio-only player then has nothing left to play.
    void errorAfterLoad() {
        QFETCH(QString, kind);
        std::unique_ptr<Player> player;
        if (kind == QLatin1String("mpv")) {
            PlayerOptions options = quietOptions(false);
            options.audioOutputs = QStringLiteral("pcm");
            auto mpv = std::make_unique<MpvPlayer>(options);
            const QByteArray target = dir_.filePath(QStringLiteral("missing/out.wav")).toUtf8();
            const char* value = target.constData();
            QCOMPARE(MpvLibrary::api().setProperty(mpv->handle(), "ao-pcm-file", MPV_FORMAT_STRING, &value),
                     0);
            player = std::move(mpv);
        } else {
            player = make(kind);
        }
        QSignalSpy loaded(player.get(), &Player::loadedChanged);
        QSignalSpy completed(player.get(), &Player::completedChanged);
        QSignalSpy errors(player.get(), &Player::errorOccurred);
        // The open succeeds: the failure comes after the load (the end may already have arrived
        // by the time the open's caller runs again).
        await(player->open(audio_, true));
        QCOMPARE(loaded.first().at(0).toBool(), true);
        if (auto* fake = qobject_cast<FakePlayer*>(player.get()))
            fake->failAfterLoad(QStringLiteral("播放失败: 音频输出"));
        QTRY_VERIFY_WITH_TIMEOUT(player->isCompleted(), 10000);
        QCOMPARE(completed.first().at(0).toBool(), true);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().at(0).toString().startsWith(QStringLiteral("播放失败: ")),
                 qPrintable(errors.first().at(0).toString()));
        QVERIFY(!player->isPlaying());
        QVERIFY(!player->isLoaded());
    }

    // A server whose certificate comes from a CA the system does not trust is refused.
    void untrustedCertificateRefused() {
        TlsStandIn tls;
        QVERIFY(tls.isRunning());
        MpvPlayer player(quietOptions(false));
        StderrCapture capture;
        QVERIFY(openFailure(player, tls.url(QStringLiteral("/voice.mp3"))).has_value());
        const QString log = capture.text();
        QVERIFY2(log.contains(QLatin1String("certificate failed verification")), qPrintable(log));
    }

    // Which audio outputs the program asks for on a machine with or without sound.
    void audioOutputChoice_data() {
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("outputs");
        QTest::newRow("sound server") << "" << true << true << "pipewire,pulse,alsa,null";
        QTest::newRow("only a playback device") << "" << false << true << "alsa,null";
        QTest::newRow("no sound at all") << "" << false << false << "null";
        QTest::newRow("set by the environment") << " pulse,null " << false << false << "pulse,null";
    }
    void audioOutputChoice() {
        QFETCH(QString, override);
        QFETCH(bool, server);
        QFETCH(bool, device);
        QFETCH(QString, outputs);
        QCOMPARE(AudioOutput::choose(override, server, device), outputs);
    }
    // Every player made with the default options takes the run's one choice of audio output, as
    // the main player does: the clip and panel players print no failing outputs on a machine
    // without sound.
    void defaultPlayersShareTheRunsAudioOutput() {
        qputenv("ORVAN_AUDIO_OUTPUT", "null"); // decided at the first player of this run
        PlayerOptions defaults;
        defaults.video = false;
        MpvPlayer player(defaults);
        char* ao = nullptr;
        QCOMPARE(MpvLibrary::api().getProperty(player.handle(), "ao", MPV_FORMAT_STRING, &ao), 0);
        const QString outputs = QString::fromUtf8(ao);
        MpvLibrary::api().free(ao);
        QCOMPARE(outputs, AudioOutput::forThisMachine());
        QCOMPARE(outputs, QStringLiteral("null"));
    }

    // What the engine reports in its own English reaches the user in Chinese; its text stays in
    // the console.
    void engineErrorsInChinese() {
        for (int code = MPV_ERROR_GENERIC; code <= MPV_ERROR_EVENT_QUEUE_FULL; ++code) {
            const QString text = MpvLibrary::userText(code);
            QVERIFY2(!text.isEmpty() && !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                     qPrintable(text));
        }
    }

    void playbackDeviceNodes() {
        QTemporaryDir snd;
        QFile capture(snd.filePath(QStringLiteral("pcmC0D0c")));
        QVERIFY(capture.open(QIODevice::WriteOnly));
        capture.close();
        QVERIFY(!AudioOutput::hasPlaybackDevice(snd.path())); // a capture node plays nothing
        QFile playback(snd.filePath(QStringLiteral("pcmC1D3p")));
        QVERIFY(playback.open(QIODevice::WriteOnly));
        playback.close();
        QVERIFY(AudioOutput::hasPlaybackDevice(snd.path()));
    }

    void fakeOpenFailure() {
        FakePlayer player;
        QSignalSpy failed(&player, &Player::openFailed);
        player.failNextOpen = QStringLiteral("播放失败: 403");
        QCOMPARE(openFailure(player, QStringLiteral("https://x/a.mp3")), QStringLiteral("播放失败: 403"));
        QCOMPARE(openFailure(player, QStringLiteral("https://x/a.mp3")), std::nullopt);
        player.failingSources << QStringLiteral("/m/broken.mp4");
        QCOMPARE(openFailure(player, QStringLiteral("/m/broken.mp4")), QStringLiteral("无法打开媒体"));
        // A waiting open failed by the test reports the same way.
        player.autoComplete = false;
        auto waiting = [&]() -> QCoro::Task<void> {
            try {
                co_await player.open(QStringLiteral("/m/late.mp4"));
            } catch (const PlayerError&) {
            }
        };
        auto task = waiting();
        QVERIFY(player.fail(QStringLiteral("open"), QStringLiteral("格式不支持")));
        QTRY_COMPARE(failed.count(), 3);
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("播放失败: 403"));
        QCOMPARE(failed.at(1).at(0).toString(), QStringLiteral("/m/broken.mp4"));
        QCOMPARE(failed.at(2).at(0).toString(), QStringLiteral("/m/late.mp4"));
        QCOMPARE(failed.at(2).at(1).toString(), QStringLiteral("格式不支持"));
    }

    // A newer open replaces a waiting one, which fails instead of hanging.
    void newerOpenReplaces() {
        StandInServer server;
        server.route("GET", "/slow.mp3", ScriptedResponse{200, "", "audio/mpeg", {}, 3000, false});
        MpvPlayer player(quietOptions(false));
        std::optional<QString> first;
        bool firstDone = false;
        auto slow = [&]() -> QCoro::Task<void> {
            try {
                co_await player.open(QString::fromStdString(server.baseUrl()) + QStringLiteral("/slow.mp3"));
            } catch (const PlayerError& e) {
                first = e.text();
            }
            firstDone = true;
        };
        auto task = slow();
        // The first open is under way: the player has asked for the slow file.
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsTo("/slow.mp3").empty(), 5000);
        QSignalSpy failed(&player, &Player::openFailed);
        QCOMPARE(openFailure(player, audio_), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 5000);
        QVERIFY(first.has_value());
        QVERIFY(player.isLoaded());
        // A replaced open is no failure of its media.
        QCOMPARE(failed.count(), 0);
    }

    // Destroying a player while the stand-in holds its HTTP open does not block the event loop,
    // and the handle still ends within the quit bound.
    void destroyDuringHttpOpen() {
        StandInServer server;
        server.route("GET", "/hold.mp3", ScriptedResponse{200, "", "audio/mpeg", {}, 4000, false});
        auto player = std::make_unique<MpvPlayer>(quietOptions(false));
        bool done = false;
        std::optional<QString> failure;
        auto opening = [&]() -> QCoro::Task<void> {
            try {
                co_await player->open(QString::fromStdString(server.baseUrl()) + QStringLiteral("/hold.mp3"));
            } catch (const PlayerError& e) {
                failure = e.text();
            }
            done = true;
        };
        auto task = opening();
        QTRY_VERIFY_WITH_TIMEOUT(!server.requestsTo("/hold.mp3").empty(), 5000);
        QElapsedTimer timer;
        timer.start();
        player.reset();
        QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QVERIFY(failure.has_value());
        QVERIFY(MpvPlayer::waitForPendingDestroys(std::chrono::milliseconds(8000)));
    }
};

QTEST_MAIN(PlayerContractTest)
#include "test_player_contract.moc"
