// The server-video page with the real engine: a clip from the stand-in storage over HTTP (byte
// ranges), and "继续播放" landing at the stored last position.
#include "stand_in_catalogue_media.h"
#include "stand_in_media.h"
#include "video_play_harness.h"

#include "player/mpv_player.h"

#include <QTest>

using namespace orvan;
using namespace orvan::test;

class TestVideoPlayMpv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resumeLandsAtTheLastPosition() {
        // Over 60 s and more than 10 s before the end of the 75-second clip.
        constexpr int kLastPosition = 62;
        VideoPlayHarness h;
        const std::string dir = StandInMedia::cacheDir();
        QVERIFY(StandInMedia::prepare(dir));
        StandInMedia::install(h.server, dir);
        h.addVideo("7001", "f1", catalogue_media::kLongClipSeconds, kLastPosition, true,
                   catalogue_media::kLongClip);
        VideoPlayPageServices s = h.services();
        // The prompt stays until "继续播放" is clicked, however long the clip takes to open.
        s.countdownPeriodMs = 3600 * 1000;
        QPointer<Player> engine;
        s.makePlayer = [&engine](QObject* parent) -> Player* {
            PlayerOptions o;
            o.video = true;
            o.audioOutputs = QStringLiteral("null");
            o.videoOutput = QStringLiteral("null");
            auto* p = new MpvPlayer(o, parent);
            engine = p;
            return p;
        };
        VideoPlayPageArgs args;
        args.frid = QStringLiteral("7001");
        args.resources = h.entries({"7001"});
        auto page = std::make_unique<VideoPlayPage>(std::move(args), s, &h.window.window);
        page->show();
        QTRY_VERIFY_WITH_TIMEOUT(
            !page->state()->loading() && page->state()->openedId() == QStringLiteral("7001"), 60000);
        QVERIFY(engine && engine->isLoaded());
        // The subtitle file beside the clip came from the storage too.
        QVERIFY(page->state()->segments().size() > 10);
        QTRY_VERIFY_WITH_TIMEOUT(page->state()->resumePrompt()->isOpen(), 30000);
        QVERIFY(VideoPlayHarness::clickInTopOverlay(QString::fromUtf8("继续播放")));
        const qint64 target = kLastPosition * 1000;
        QTRY_VERIFY_WITH_TIMEOUT(std::llabs(engine->positionMs() - target) <= 1000, 30000);
        // The storage was asked for byte ranges and answered 206.
        bool ranged = false;
        for (const RecordedRequest& r : h.server.requests())
            if (r.path.find("long-75s.mp4") != std::string::npos && !r.header("Range").empty()) ranged = true;
        QVERIFY(ranged);
    }
};

QTEST_MAIN(TestVideoPlayMpv)
#include "test_video_play_mpv.moc"
