// Pictures of the catalogue's player pages with the real engine and video view under a virtual X
// server, for a person to look at: the course page with the subtitle track drawn by the engine
// and its episode list, and the server-video page with the resume prompt, the loop popup, the key
// help, its episode list (also while it is dragged), its full-screen layout and the translation
// panel.
#include "screenshot_files.h"
#include "stand_in_catalogue_media.h"
#include "stand_in_defaults.h"
#include "stand_in_media.h"
#include "video_play_harness.h"

#include "catalogue/video_course_page.h"
#include "core/kit/modal_overlay.h"
#include "player/mpv_player.h"
#include "player/video_view.h"
#include "wordstudy/word_study_module.h"

#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
QImage onScreen(const QWidget& window) {
    return window.screen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

Player* quietPlayer(QObject* parent, bool embeddedSubtitles) {
    PlayerOptions o;
    o.video = true;
    o.audioOutputs = QStringLiteral("null");
    o.embeddedSubtitles = embeddedSubtitles;
    if (embeddedSubtitles) o.embeddedSubtitleStyle = EmbeddedSubtitleStyle{};
    return new MpvPlayer(o, parent);
}
} // namespace

class GlCatalogueScreenshots : public QObject {
    Q_OBJECT
    const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
    std::string media;

    void save(const QWidget& window, const QString& name) {
        QTest::qWait(300);
        QVERIFY(saveScreenshot(onScreen(window), dir, name));
    }

private Q_SLOTS:
    void initTestCase() {
        prepareScreenshots(dir);
        media = StandInMedia::cacheDir();
        QVERIFY(StandInMedia::prepare(media));
    }

    void coursePage() {
        VideoPlayHarness h;
        StandInMedia::install(h.server, media);
        VideoCoursePageArgs args;
        args.id = QStringLiteral("8001");
        for (int i = 1; i <= 12; ++i) {
            const std::string id = std::to_string(8000 + i);
            h.addVideo(id, "course", catalogue_media::kCourseClipSeconds, nullptr, true,
                       catalogue_media::kCourseClip);
            ResourceClassRoomContentDto v;
            v.id = QString::fromStdString(id);
            v.name = QStringLiteral("第%1节 日常英语会话").arg(i);
            v.cover = QStringLiteral("catalogue/cover/%1.jpg").arg(i);
            v.duration = catalogue_media::kCourseClipSeconds;
            v.learningTime = i * 3;
            args.videos.push_back(v);
        }
        VideoCoursePageServices s;
        QPointer<Player> engine;
        QPointer<VideoView> view;
        s.makePlayer = [&engine](QObject* parent) {
            engine = quietPlayer(parent, true);
            return engine.data();
        };
        s.makeVideoView = [&view](Player* player, QWidget* parent) -> QWidget* {
            view = new VideoView(player, VideoView::Fit::Cover, parent);
            return view.data();
        };
        s.slideMs = 1;
        s.listScrollDelayMs = 1;
        s.scrollAnimationMs = 1;
        auto page = std::make_unique<VideoCoursePage>(std::move(args), s, &h.window.window);
        page->setGeometry(h.window.window.rect());
        page->show();
        QTRY_VERIFY_WITH_TIMEOUT(engine && engine->isLoaded(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > 5, 30000);
        // Paused inside the first subtitle line, the bar shown.
        QTest::qWait(800);
        test::await(engine->pause());
        test::await(engine->seek(1500));
        save(h.window.window, QStringLiteral("catalogue_course_page"));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(page->barArea(), &enter);
        QTest::qWait(600);
        save(h.window.window, QStringLiteral("catalogue_course_bar"));
        page->toggleList();
        QTRY_VERIFY_WITH_TIMEOUT(page->listPanel()->isVisible(), 30000);
        save(h.window.window, QStringLiteral("catalogue_course_list"));
    }

    void serverPage() {
        VideoPlayHarness h;
        // The translation panel of the program over the stand-in's dictionary answers.
        installDefaultRoutes(h.server);
        h.script();
        StandInMedia::install(h.server, media);
        WordStudyModule::install();
        h.addVideo("7001", "f1", catalogue_media::kLongClipSeconds, 62, true, catalogue_media::kLongClip);
        for (int i = 2; i <= 8; ++i)
            h.addVideo(std::to_string(7000 + i), "f1", catalogue_media::kShortClipSeconds, nullptr, true,
                       i % 2 ? catalogue_media::kClipA : catalogue_media::kClipB);
        VideoPlayPageServices s = h.services();
        // The prompt counts down no further than its first step until it is accepted below: its
        // picture and the click on "继续播放" come however long a loaded machine takes to get there.
        s.countdownPeriodMs = 3600 * 1000;
        QPointer<Player> engine;
        QPointer<VideoView> view;
        s.makePlayer = [&engine](QObject* parent) {
            engine = quietPlayer(parent, false);
            return engine.data();
        };
        s.makeVideoView = [&view](Player* player, QWidget* parent) -> QWidget* {
            view = new VideoView(player, VideoView::Fit::Contain, parent);
            return view.data();
        };
        VideoPlayPageArgs args;
        args.frid = QStringLiteral("7001");
        args.resources = h.entries({"7001", "7002", "7003", "7004", "7005", "7006", "7007", "7008"});
        for (size_t i = 0; i < args.resources.size(); ++i) {
            args.resources[i].cover = QStringLiteral("catalogue/cover/%1.jpg").arg(i);
            args.resources[i].classify = i % 3 == 0   ? QString::fromUtf8("音乐")
                                         : i % 3 == 1 ? QString::fromUtf8("学习")
                                                      : QString();
            args.resources[i].learningTime = qint64(i * 17);
        }
        auto page = std::make_unique<VideoPlayPage>(std::move(args), s, &h.window.window);
        page->setGeometry(h.window.window.rect());
        page->show();
        QTRY_VERIFY_WITH_TIMEOUT(
            !page->state()->loading() && page->state()->openedId() == QStringLiteral("7001"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > 5, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(page->state()->resumePrompt()->isOpen(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->english().isEmpty(), 30000); // a subtitle line is on
        save(h.window.window, QStringLiteral("catalogue_video_resume"));
        QVERIFY(VideoPlayHarness::clickInTopOverlay(QString::fromUtf8("继续播放")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->resumePrompt()->isOpen(), 30000);
        test::await(engine->pause());
        test::await(engine->seek(1000));
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->english().isEmpty(), 30000);

        QWidget* loop = page->showLoopPopup();
        QVERIFY(loop);
        save(h.window.window, QStringLiteral("catalogue_video_loop_popup"));
        static_cast<ModalOverlay*>(loop)->close();

        page->showKeyboardShortcutHelp();
        QVERIFY(page->helpShown());
        save(h.window.window, QStringLiteral("catalogue_video_key_help"));
        page->showKeyboardShortcutHelp();

        page->togglePanel();
        QScrollBar* bar = page->episodeList()->verticalScrollBar();
        // The rows laid out: a drag before that is clamped to an empty range.
        QTRY_VERIFY_WITH_TIMEOUT(page->episodeList()->isVisible() && bar->maximum() >= 40, 30000);
        save(h.window.window, QStringLiteral("catalogue_video_episodes"));
        // Dragged up by 40 pixels from the third row, the button still held: the list follows.
        const QList<QWidget*> rows =
            page->episodeList()->widget()->findChildren<QWidget*>(QStringLiteral("episodeRow"));
        QVERIFY(rows.size() == 8);
        int heldAt = -1;
        pressMoveRelease(rows[2], -40, [&] {
            // Read before the picture's wait: on a loaded machine the panel's scroll to the playing
            // entry, due when it opened, can still come during that wait.
            heldAt = bar->value();
            save(h.window.window, QStringLiteral("catalogue_video_episodes_dragged"));
        });
        QCOMPARE(heldAt, 40);
        QCOMPARE(page->state()->openedId(), QStringLiteral("7001"));
        page->togglePanel();

        page->openTranslation({QStringLiteral("Good")}, false);
        QTest::qWait(2500);
        save(h.window.window, QStringLiteral("catalogue_video_translation"));
        TranslationOverlayHook::closeTranslationOverlay();
        QTest::qWait(300);

        page->toggleFullScreen();
        QVERIFY(!page->headerRow()->isVisible());
        save(h.window.window, QStringLiteral("catalogue_video_full_screen_layout"));
        page->toggleFullScreen();
    }
};

QTEST_MAIN(GlCatalogueScreenshots)
#include "gl_catalogue_screenshots.moc"
