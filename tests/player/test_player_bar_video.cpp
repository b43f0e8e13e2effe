// The control bar over a playing clip in the video view, under a virtual X server: a picture per
// mode and per popup (build/screenshots) for a person to look at.
#include "bar_fixture.h"
#include "screenshot_files.h"

#include "core/kit/overlay_host.h"
#include "player/mpv_player.h"
#include "player/video_view.h"
#include "test_media.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace orvan;
using namespace orvan::test;

// Plays a generated clip in a VideoView with the control bar laid over its lower edge, and saves a
// grab of the window after each change. The checks cover only that frames arrive, popups exist and
// pictures are saved; nothing compares how they look. The mode calls follow one another on the
// same bar with no reset between them, so their order affects the later pictures.
class TestPlayerBarVideo : public QObject {
    Q_OBJECT
    QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);

    // A failed QVERIFY in here returns from this helper only: the test is marked as failed, but
    // the caller goes on to the next picture.
    void save(QWidget* window, const QString& name) {
        QTest::qWait(450); // animations end, frames arrive
        QVERIFY(orvan::test::saveScreenshot(window->grab(), dir, name));
    }

private Q_SLOTS:
    void initTestCase() { orvan::test::prepareScreenshots(dir); }

    void barOverAPlayingClip() {
        QTemporaryDir tmp;
        const QString clip = tmp.filePath(QStringLiteral("shot.mp4"));
        ClipParams params;
        params.seconds = 30;
        params.width = 640;
        params.height = 360;
        makeClip(clip, params);
        PlayerOptions options;
        options.audioOutputs = QStringLiteral("null");
        MpvPlayer player(options);

        QWidget window;
        window.resize(960, 540);
        auto* view = new VideoView(&player, VideoView::Fit::Contain, &window);
        view->setGeometry(window.rect());
        VideoControlBarController controller;
        MemorySettings settings;
        VideoControlBarArgs args;
        args.controller = &controller;
        args.segments = {seg(0, 4000, 0), seg(4500, 9000, 1), seg(9500, 20000, 2)};
        args.player = &player;
        // Created after the view with the same parent, so it is stacked above the video.
        auto* bar = new VideoControlBarWidget(std::move(args), &window, {}, settings.settings());
        bar->setGeometry(0, 540 - 110, 960, 110);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        OverlayHost::setWindow(&window);
        orvan::test::await(player.open(clip, true));
        // Waits for rendered frames, so that the first picture does not show a view still without
        // video.
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > 5, 30000);

        save(&window, QStringLiteral("control_bar_video_playing"));
        bar->state()->onCircle();
        save(&window, QStringLiteral("control_bar_video_loop"));
        bar->state()->onAutPause();
        save(&window, QStringLiteral("control_bar_video_single_pause"));
        bar->state()->onFromSlowToFast();
        save(&window, QStringLiteral("control_bar_video_slow_to_fast"));
        QWidget* speed = bar->showSpeedSelector();
        QVERIFY(speed);
        save(&window, QStringLiteral("control_bar_video_speed_popup"));
        // Removed before the volume popup opens, so that each picture holds one popup.
        OverlayHost::remove(speed);
        QWidget* volume = bar->showVolumePopup();
        QVERIFY(volume);
        save(&window, QStringLiteral("control_bar_video_volume_popup"));
        OverlayHost::remove(volume);
        OverlayHost::setWindow(nullptr);
        // The controller and settings are declared after the window and so are destroyed before
        // it; left to its parent, the bar would outlive them. Deleting it here also takes it off
        // the window's child list, so it is not deleted twice.
        delete bar;
    }
};

QTEST_MAIN(TestPlayerBarVideo)
#include "test_player_bar_video.moc"
