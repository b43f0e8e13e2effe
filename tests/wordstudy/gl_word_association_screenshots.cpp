// The word-association page with real clips under a virtual X server: a word chosen with its
// graph settled and a clip playing under the subtitle overlay, the highlighted branch, the
// clip-count popup, the key help, the full-screen layout, the empty states and the relationship
// diagram page. Pictures go to build/screenshots for a person to look at.
#include "../store/store_fixture.h"
#include "screenshot_files.h"
#include "test_async.h"
#include "test_media.h"

#include "core/kit/overlay_host.h"
#include "player/mpv_player.h"
#include "player/video_control_bar_widget.h"
#include "player/video_view.h"
#include "wordstudy/clip_player_area.h"
#include "wordstudy/clip_thumbnailer.h"
#include "wordstudy/clip_timeline.h"
#include "wordstudy/relation_graph_view.h"
#include "wordstudy/relation_panel.h"
#include "wordstudy/relationship_diagram_page.h"
#include "wordstudy/word_association_main.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orvan;
using orvan::test::StoreFixture;

namespace {
// The same id is signed in and written as user_id into the seeded rows that have that column. If
// the two differed, the page would be reading as a user who owns none of the rows.
const QString kUser = QStringLiteral("u1");
}

// The two slots share only the picture directory, and each builds its own window.
// pageWithAWordChosen is one long scenario on a single page: rows are seeded first, then the page
// opens, and each picture starts from the state the step before left behind. That is why popups,
// highlight, help and full screen are undone before the next picture.
class GlWordAssociationScreenshots : public QObject {
    Q_OBJECT
    QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);

    // The wait lets the event loop run, so animations and repaints finish before the grab. A
    // failed QVERIFY returns from this helper only: the slot is marked as failed, but its later
    // pictures are still taken.
    void save(QWidget* window, const QString& name, int waitMs = 500) {
        QTest::qWait(waitMs);
        QVERIFY(orvan::test::saveScreenshot(window->grab(), dir, name));
    }

private Q_SLOTS:
    void initTestCase() { orvan::test::prepareScreenshots(dir); }

    void pageWithAWordChosen() {
        StoreFixture store;
        StoreFixture::signIn(kUser);
        QTemporaryDir media;
        const QString learned = media.filePath(QStringLiteral("learned.mp4"));
        const QString unlearned = media.filePath(QStringLiteral("unlearned.mp4"));
        test::ClipParams params;
        params.seconds = 20;
        params.width = 640;
        params.height = 360;
        test::makeClip(learned, params);
        test::makeClip(unlearned, params);
        // One directory of each status, 10001 and 10002, with one video in each, so the six lines
        // of the word come from both.
        StoreFixture::exec("INSERT INTO resource_directory (id, user_id, is_deleted, status, sort) VALUES "
                           "('dl', ?, 0, 10001, 1), ('du', ?, 0, 10002, 1)"_sql,
                           {kUser, kUser});
        StoreFixture::exec(
            "INSERT INTO resource_file (id, user_id, is_deleted, directory_id, sort, file_path, name) "
            "VALUES ('vl', ?, 0, 'dl', 0, ?, 'l'), ('vu', ?, 0, 'du', 0, ?, 'u')"_sql,
            {kUser, learned, kUser, unlearned});
        // Each tuple is id, video, English text and start in milliseconds. The six sentences all
        // contain "go". A line lasts 3500 ms, so the latest one ends at 12000 + 3500 = 15500 ms,
        // inside the 20-second clips.
        const QList<std::tuple<QString, QString, QString, int>> lines{
            {"1001", "vl", "Let's go to the beach this weekend.", 1000},
            {"1002", "vl", "We have to go now, it's getting late.", 5000},
            {"1003", "vl", "I want to go home and get some sleep.", 9000},
            {"2001", "vu", "Where did you go last summer?", 2000},
            {"2002", "vu", "Don't go away, I'll be right back.", 7000},
            {"2003", "vu", "They go on and on about it.", 12000}};
        for (const auto& [id, video, english, start] : lines) {
            // One argument list serves both inserts below, so the two column lists must keep the
            // same order.
            const QVariantList args{id,    kUser,       video, english, QStringLiteral("我们该走了。"),
                                    start, start + 3500};
            StoreFixture::exec(
                "INSERT INTO subtitle (id, user_id, video_file_id, english, chinese, start_millisecond, "
                "end_millisecond, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, 0)"_sql,
                args);
            StoreFixture::exec(
                "INSERT INTO subtitle_fts5 (id, user_id, video_file_id, english, chinese, "
                "start_millisecond, end_millisecond, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, 0)"_sql,
                args);
        }
        // The lists are comma-separated text. This row has no user_id, while the analysis rows
        // that go with its words do.
        StoreFixture::exec(
            "INSERT INTO words_couplet (id, word, type, synonyms, antonyms, inflections, word_family, "
            "collocations) VALUES ('c1', 'go', 'verb', 'leave,move,travel,depart', 'stay,come', "
            "'went,gone,going,goes', 'goer,going', 'go on,go away,go home,go out')"_sql);
        // The counter runs on through both loops, which keeps the ids apart: a1 to a5 here, then
        // 96, 97 and 98 for the full-text rows.
        int n = 0;
        for (const char* w : {"leave", "move", "travel", "stay", "come"})
            StoreFixture::exec(
                "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) VALUES "
                "(?, ?, '1001', ?, 'v.')"_sql,
                {QStringLiteral("a%1").arg(++n), kUser, QString::fromLatin1(w)});
        // These rows exist only in the full-text table, with no subtitle row and no times. They
        // give the inflections a line to be found in, and the wait for exactly six clips below
        // expects them not to be counted.
        for (const char* w : {"going", "goes", "went"}) {
            const QVariantList args{QStringLiteral("9%1").arg(++n), kUser, QStringLiteral("vl"),
                                    QStringLiteral("she %1 there").arg(QString::fromLatin1(w))};
            StoreFixture::exec(
                "INSERT INTO subtitle_fts5 (id, user_id, video_file_id, english, chinese) VALUES "
                "(?, ?, ?, ?, '')"_sql,
                args);
        }
        // The taps below go by position: entry 0 has to be "go" and entry 3 "tomorrow", so keep
        // the creation times in step with that. "tomorrow" occurs in no seeded line, which is what
        // leads to the picture without clips.
        StoreFixture::exec(
            "INSERT INTO word_resource (id, user_id, word, is_deleted, subtitle_id, video_file_id, abbr, "
            "create_time) VALUES ('w1', ?, 'go', 0, '1002', 'vl', 'v.', '2026-01-01 00:00:01'), "
            "('w2', ?, 'beach', 0, NULL, NULL, NULL, '2026-01-01 00:00:02'), "
            "('w3', ?, 'running', 0, '1003', 'vl', 'v.', '2026-01-01 00:00:03'), "
            "('w4', ?, 'tomorrow', 0, NULL, NULL, 'n.', '2026-01-01 00:00:04')"_sql,
            {kUser, kUser, kUser, kUser});
        StoreFixture::exec("UPDATE word_resource SET prototype_word = 'run' WHERE id = 'w3'"_sql);
        // One analysis row of "go" for each of the six lines, matching the six clips awaited after
        // the tap.
        StoreFixture::exec(
            "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) VALUES "
            "('g1', ?, '1001', 'go', 'v.'), ('g2', ?, '1002', 'go', 'v.'), ('g3', ?, '1003', 'go', "
            "'v.'), ('g4', ?, '2001', 'go', 'v.'), ('g5', ?, '2002', 'go', 'v.'), "
            "('g6', ?, '2003', 'go', 'v.')"_sql,
            {kUser, kUser, kUser, kUser, kUser, kUser});

        // Declared after the store and the media directory, so it is destroyed before them, along
        // with a page still inside it if a check returns early.
        QWidget window;
        window.resize(1280, 800);
        window.setObjectName(QStringLiteral("shotWindow"));
        // The id selector limits the background to the window itself; a bare rule would pass down
        // to its child widgets.
        window.setStyleSheet(QStringLiteral("#shotWindow { background:#121212; }"));
        OverlayHost::setWindow(&window);
        WordAssociationServices services = WordAssociationServices::defaults();
        MpvPlayer* mpv = nullptr;
        // The real mpv engine is used because the pictures need decoded frames. Its null audio
        // output lets it play on a machine without a sound device.
        services.makePlayer = [&mpv](QObject* parent) -> Player* {
            PlayerOptions options;
            options.audioOutputs = QStringLiteral("null");
            mpv = new MpvPlayer(options, parent);
            return mpv;
        };
        // Answers at once with an empty list, so the word list comes from the seeded rows without
        // asking a server.
        services.serverWords = []() -> QCoro::Task<std::vector<QString>> {
            co_return std::vector<QString>{};
        };
        auto* page = new WordAssociationMain(&window, services);
        page->setGeometry(window.rect().adjusted(10, 10, -10, -10));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(page->started(), 30000);
        save(&window, QStringLiteral("word_association_no_word_open"));

        // The waits follow the order of the work. A graph that has not been built has no layout
        // running, so asking about the layout before the build is over could pass too early.
        page->tapEntry(0);
        QTRY_VERIFY_WITH_TIMEOUT(page->clips().size() == 6, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBuildingGraph(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->graphView()->isLayoutRunning(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->thumbnailsRunning(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isPreparing(), 30000);
        auto* view = page->playerArea()->findChild<VideoView*>();
        QVERIFY(view);
        // Several rendered frames show that the video is really being drawn; without this the
        // picture could show an empty player.
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > 5, 30000);
        // The clips went on playing while the thumbnails were made (a minute on a loaded machine)
        // and may have played past their lines: start the first again and hold it on its line.
        page->tapClip(0);
        QTRY_VERIFY_WITH_TIMEOUT(!page->subtitle()->arguments().english.isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(page->player()->isPlaying(), 30000);
        // playPause is a toggle, so the wait for playing has to come first: on a clip not yet
        // playing, the call would start it instead of holding it.
        page->barController()->playPause(); // as the space bar does
        QTRY_VERIFY_WITH_TIMEOUT(!page->player()->isPlaying(), 30000);
        // Checked again after the pause, since the line lasts only 3.5 seconds and playback may
        // have run past it before stopping.
        QVERIFY(!page->subtitle()->arguments().english.isEmpty());
        QCOMPARE(page->timeline()->strip()->cardState(0), QStringLiteral("cover"));
        // Leaves the pointer in the middle of the bar, 20 pixels above its lower edge, for the
        // picture.
        QTest::mouseMove(page->bar(), QPoint(page->bar()->width() / 2, page->bar()->height() - 20));
        save(&window, QStringLiteral("word_association_word_chosen"), 900);

        // Node ids are the category, a hyphen and the word. This one exists because "leave" is
        // among the seeded synonyms and has an analysis row.
        page->graphView()->pointer(PointerEvent::enter, QStringLiteral("近义词-leave"));
        save(&window, QStringLiteral("word_association_graph_highlight"));
        page->graphView()->pointer(PointerEvent::leave, QStringLiteral("近义词-leave"));

        page->openClipCountPopup();
        save(&window, QStringLiteral("word_association_clip_count_popup"));
        page->clipCountPopup()->close();
        // Gives the closing popup time to go, so that it does not show up in the next picture.
        QTest::qWait(300);

        QWidget* modes = page->showSubtitleDialog();
        save(&window, QStringLiteral("word_association_subtitle_modes"));
        if (modes) OverlayHost::remove(modes);

        page->showKeyboardShortcutHelp();
        save(&window, QStringLiteral("word_association_key_help"));
        // The same call puts the help away again, just as the second videoFullScreen below leaves
        // full screen.
        page->showKeyboardShortcutHelp();

        page->videoFullScreen();
        save(&window, QStringLiteral("word_association_full_screen"), 900);
        page->videoFullScreen();

        page->timeline()->setExpanded(false);
        save(&window, QStringLiteral("word_association_timeline_collapsed"), 700);
        page->timeline()->setExpanded(true);

        page->tapEntry(3); // a word found nowhere
        QTRY_VERIFY_WITH_TIMEOUT(page->showNoClips(), 30000);
        save(&window, QStringLiteral("word_association_no_clips"));

        // The page goes first, while the overlay host still has its window and the clips and
        // database still exist. The host is then cleared because the window is a local that ends
        // with this slot.
        delete page;
        OverlayHost::setWindow(nullptr);
    }

    // Needs no database, sign-in or overlay host: the page is given its word directly. Both
    // pictures use the same page, before and after the zoom.
    void relationshipDiagram() {
        QWidget window;
        window.resize(1000, 700);
        window.setObjectName(QStringLiteral("shotWindow"));
        window.setStyleSheet(QStringLiteral("#shotWindow { background:#121212; }"));
        auto* page = new WordAssociationRelationshipDiagram(QStringLiteral("go"), &window);
        page->setGeometry(window.rect().adjusted(10, 10, -10, -10));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        save(&window, QStringLiteral("relationship_diagram"));
        page->setZoom(2.5);
        save(&window, QStringLiteral("relationship_diagram_zoomed"));
    }
};

// The slots live in a class declared in this source file, so its moc output has to be included
// below.
QTEST_MAIN(GlWordAssociationScreenshots)
#include "gl_word_association_screenshots.moc"
