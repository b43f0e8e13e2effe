// The control bar over the real libmpv player: single-sentence pause on a generated clip with a
// three-cue subtitle.
#include "bar_fixture.h"

#include "core/base/window_size_manager.h"
#include "language/subtitles_service.h"
#include "player/mpv_player.h"
#include "test_media.h"

#include <QTemporaryDir>

using namespace orvan;
using namespace orvan::test;

class TestControlBarMpv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Playing through cue 1 with single-sentence pause on (and auto-play-after on, so there is no
    // pause at the first sentence): the bar pauses when the playhead is inside the last 100 ms of
    // cue 1 and puts it back at the cue's start; the next step plays on from cue 2's start + 50 ms.
    void singleSentencePauseOnRealPlayer() {
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("three cues.mp4"));
        ClipParams params;
        params.seconds = 6;
        params.video = false;
        makeClip(clip, params);
        const QList<ParsedSubtitleSegment> cues = SubtitlesService::transitionSrtContainChinese(
            QStringLiteral("1\n00:00:00,500 --> 00:00:02,000\nfirst line\n\n"
                           "2\n00:00:02,500 --> 00:00:04,000\nsecond line\n\n"
                           "3\n00:00:04,500 --> 00:00:05,500\nthird line\n"));
        QCOMPARE(cues.size(), 3);

        SysSetting::setAutoPlayAfter(true);
        PlayerOptions options;
        options.video = false;
        options.audioOutputs = QStringLiteral("null");
        MpvPlayer player(options);
        QList<qint64> positions;
        QList<std::pair<bool, qint64>> playing; // each playing change with the position at that moment
        QObject::connect(&player, &Player::positionChanged, &player, [&](qint64 ms) { positions << ms; });
        QObject::connect(&player, &Player::playingChanged, &player,
                         [&](bool on) { playing << std::make_pair(on, player.positionMs()); });

        VideoControlBarController controller;
        MemorySettings settings;
        settings.values[QStringLiteral("resource/Video_Bar_IS_AutPause")] = QStringLiteral("YES");
        QList<qint64> reported;
        VideoControlBarArgs args;
        args.controller = &controller;
        args.segments = cues;
        args.player = &player;
        args.onSubtitleChange = [&](const std::optional<ParsedSubtitleSegment>& s) {
            reported << (s ? s->key() : -1);
        };
        QWidget window;
        auto* bar = new VideoControlBarWidget(std::move(args), &window, {}, settings.settings());
        window.resize(800, 120);
        window.show();
        QTRY_VERIFY(bar->isAutPause());

        orvan::test::await(player.open(clip, true));
        // Rewound to cue 1 and paused.
        QTRY_VERIFY_WITH_TIMEOUT(!playing.isEmpty() && !playing.last().first && player.positionMs() < 1000,
                                 10000);
        // The rewind is the first step back of more than half a second: on a loaded machine the
        // engine's first reports after the open can step back by a few tens of milliseconds.
        qint64 trigger = -1;
        for (int i = 1; i < positions.size(); ++i)
            if (positions[i] < positions[i - 1] - 500) {
                trigger = positions[i - 1];
                break;
            }
        QVERIFY2(trigger > 1900 && trigger < 2000, qPrintable(QString::number(trigger)));
        // The rewind lands on cue 1's start + 50 ms. The pause follows the seek's answer, so the
        // engine may play on for a frame or two after landing before it takes the pause: the
        // position is reported once the seek has landed, never its bare target.
        const auto nearRewind = [](qint64 ms) { return ms >= 550 && ms < 650; };
        QTRY_VERIFY_WITH_TIMEOUT(nearRewind(player.positionMs()) && !player.isPlaying(), 5000);
        // The bar shows the cue's start, or the engine's position once its event arrived.
        QVERIFY2(bar->state()->position() == 500 || nearRewind(bar->state()->position()),
                 qPrintable(QString::number(bar->state()->position())));

        // The next step: cue 2 from its start + 50 ms, playing.
        positions.clear();
        controller.nextSentence();
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 5000);
        QTRY_VERIFY(!positions.isEmpty());
        // The first position reported is at cue 2's start + 50 ms, never one from before the
        // step; the engine plays on from there, so on a busy machine its first report may
        // already be a few milliseconds past it (2555 seen under load).
        QVERIFY2(positions.first() >= 2550 && positions.first() < 2650,
                 qPrintable(QString::number(positions.first())));
        QCOMPARE(reported.last(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(player.positionMs() > 2600, 5000);
        SysSetting::setAutoPlayAfter(false);
        delete bar;
    }
};

QTEST_MAIN(TestControlBarMpv)
#include "test_control_bar_mpv.moc"
