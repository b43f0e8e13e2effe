// The local-file player page over a fake player: opening, stepping by loop mode across files and
// folders (with the folder cache), missing and unplayable files, the panel, the learned switch,
// leaving, the deleted-folder view, full screen, the wheel, subtitle modes and settings, the
// translation panel's arguments, learning time and the resume prompt.
#include "detail_harness.h"
#include "screenshot_files.h"

#include "core/base/app_shutdown.h"
#include "core/base/final_saves.h"
#include "core/base/window_manager.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/elided_label.h"
#include "library/learn_status_switch.h"
#include "library/resource_detail_panel.h"
#include "library/resource_list.h"
#include "player/detail_options.h"
#include "player/progress_slider.h"
#include "player/resume_prompt.h"
#include "player/subtitle_widget.h"
#include "store/sys_setting_api.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;
namespace ev = resource_events;

namespace {

// Loop modes are named in these tests by their stored value, and the rows of loopModes_data show
// how they differ: at the end of a file "0" opens the panel, "1" goes on within the folder and
// wraps, "2" repeats the file, and "3" goes on into other folders.
DialogItem loop(const char* value) {
    return DialogItem::fromValue(DetailOptions::loopModes(), QString::fromUtf8(value));
}

// Unlearned folders A (a1 a2 a3), B (empty), C (c1 c2); learned folder L (l1). `missing` files
// have no media on disk.
void library(DetailHarness& h, const QStringList& missing = {}) {
    // The mode "3" rows depend on this layout. B sits empty between A and C, so a step forward
    // from a3 has to pass it to reach c1. L is learned, so the walk through the unlearned folders
    // must not enter it: from c2 it wraps to a1, not to l1.
    DetailHarness::folder(QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, 1);
    DetailHarness::folder(QStringLiteral("B"), QStringLiteral("Beta"), RDH::kUnlearned, 2);
    DetailHarness::folder(QStringLiteral("C"), QStringLiteral("Gamma"), RDH::kUnlearned, 3);
    DetailHarness::folder(QStringLiteral("L"), QStringLiteral("Learned"), RDH::kLearned, 1);
    // Sort numbers count up within one folder: a1, a2 and a3 get 1, 2 and 3. The counter goes back
    // to 0 before folder C, so c1 and c2 get 1 and 2.
    int sort = 0;
    // The last argument says whether the media exists on disk. An id in `missing` still gets its
    // row in the store, so the page finds the file in the folder's list and only then learns that
    // it cannot be played.
    for (const char* id : {"a1", "a2", "a3"})
        h.file(QString::fromUtf8(id), QStringLiteral("A"), RDH::kUnlearned, ++sort,
               !missing.contains(QString::fromUtf8(id)));
    sort = 0;
    for (const char* id : {"c1", "c2"})
        h.file(QString::fromUtf8(id), QStringLiteral("C"), RDH::kUnlearned, ++sort,
               !missing.contains(QString::fromUtf8(id)));
    h.file(QStringLiteral("l1"), QStringLiteral("L"), RDH::kLearned, 1);
}

// Turns the action column of a loopModes row into input: L and K are sent as key presses, "end"
// makes the fake player report the end of the media. Another text does nothing, and the caller
// would then wait in vain for the page to settle.
void act(DetailHarness& h, ResourceDetail& page, const QString& action) {
    if (action == QLatin1String("L"))
        DetailHarness::key(Qt::Key_L);
    else if (action == QLatin1String("K"))
        DetailHarness::key(Qt::Key_K);
    else if (action == QLatin1String("end"))
        h.player->reachEnd();
    // The page is not needed to deliver the input, since the key helper takes only the key and the
    // end of the media comes from the player.
    Q_UNUSED(page);
}

} // namespace

// Qt Test runs the private slots one after another, and a slot with a _data partner once for each
// row. Time is moved by hand: h.elapsed.ms feeds the learning time and h.clock the wheel lock. The
// fake player logs its calls as text such as "seek 2050", so the tests can compare what was asked
// and in what order. Positions given to the player are milliseconds, while saved times are whole
// seconds.
class TestResourceDetail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Opens the middle file of folder A, so that the index (1), the list (3 files) and the folder
    // name each prove that the whole folder was loaded around the chosen file.
    void openingPlaysTheFileWithItsFolder() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a2"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a2")));
        QCOMPARE(page->folderName(), QStringLiteral("Alpha"));
        QCOMPARE(page->fileList().size(), 3);
        QCOMPARE(page->currentIndex(), 1);
        QCOMPARE(page->segments().size(), 3);
        // The file is opened paused and yet plays in the next check: starting playback is a step
        // of its own after the open, which leaves room to move to a resume position in between.
        QVERIFY(
            h.player->calls.contains(QStringLiteral("open %1 paused").arg(h.pathOf(QStringLiteral("a2")))));
        QVERIFY(h.player->isPlaying());
        // Defaults of a user without settings: size 15, both lines hidden, loop 单集循环.
        QTRY_COMPARE(page->loopMode().valueText(), QStringLiteral("2"));
        // The size and the hidden lines are read straight away, since the wait for the loop mode
        // above has already let the page finish with its settings.
        QCOMPARE(page->fontSize(), 15.0);
        QCOMPARE(page->subtitleMode().valueText(), QStringLiteral("2"));
        QVERIFY(page->collapsed());
        // One word report goes out on opening. A second follows when the page closes or the
        // session ends, as the learning time tests check.
        QCOMPARE(h.submits, 1);
        QTRY_VERIFY(h.lib.events.names.contains(ev::fileNavigateToDetail.name));
        // A sentence: the overlay shows it, its words are recorded.
        h.player->emitPosition(2100);
        // 2100 ms lies in the second line, which starts at 2000 ms, so its text is "word1 more"
        // and not "word0 more".
        QTRY_COMPARE(page->currentEnglish(), QStringLiteral("word1 more"));
        // Each entry of h.words is the list of words of one sentence, in the order they stand in
        // the line.
        QCOMPARE(h.words.last(), (QStringList{QStringLiteral("word1"), QStringLiteral("more")}));
    }

    // Each sentence shown records its words once; pieces without letters are no words.
    void sentenceWordsAreRecorded() {
        // Covers three kinds of line in one file: ordinary words, words mixed with pieces that
        // have no letter, and a line made only of such pieces.
        DetailHarness h;
        library(h);
        // The text is changed before the page opens, so the page loads the altered lines. Of the
        // three pieces "—", "2024" and "Go!" only the last has a letter; it is kept whole, with
        // its exclamation mark.
        StoreFixture::exec("UPDATE subtitle SET english = '— 2024 Go!' WHERE id = 'a1-s1'"_sql);
        // No piece here has a letter, so this line must leave no record at all, not even an empty
        // list.
        StoreFixture::exec("UPDATE subtitle SET english = '— 2024' WHERE id = 'a1-s2'"_sql);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        h.player->emitPosition(100);
        QTRY_COMPARE(h.words.size(), 1);
        h.player->emitPosition(2100);
        QTRY_COMPARE(h.words.size(), 2);
        QCOMPARE(h.words.last(), QStringList{QStringLiteral("Go!")});
        h.player->emitPosition(4100);
        // That nothing is recorded cannot be waited for. The test first waits until the line is
        // shown, then lets pending events run, and only after that does an unchanged count of 2
        // mean anything.
        QTRY_COMPARE(page->currentEnglish(), QStringLiteral("— 2024"));
        pumpEvents();
        QCOMPARE(h.words.size(), 2);
        // The same sentence again is recorded again.
        h.player->emitPosition(100);
        // Recording goes by showing, not by distinct text: going back to the first line makes a
        // third record although its words are already in the first.
        QTRY_COMPARE(h.words.size(), 3);
    }

    // The first file has no neighbour playing to fall back on, so the page stays empty and puts
    // its reason on itself through message(), instead of sending a toast to the sink.
    void aMissingFileOnFirstLoadLeavesAnEmptyPageWithAMessage() {
        DetailHarness h;
        // a1 keeps its row in the store and lacks only its media, which sets this case apart from
        // the unknown id in the next test.
        library(h, {QStringLiteral("a1")});
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(page->currentFileId().isEmpty());
        QVERIFY(page->fileList().isEmpty());
        QVERIFY(!page->message().isEmpty());
        QVERIFY(!page->loading());
        QVERIFY(h.lib.sink.errors.isEmpty());
        // The calls are joined into one text so that a single search finds an open of whatever
        // path. The player must not be asked to open a file that is not there.
        QVERIFY(!h.player->calls.join(QLatin1Char(' ')).contains(QLatin1String("open")));
        // Destroying the page runs its closing path, where learning time is normally saved.
        page.reset();
        QVERIFY(h.saves.isEmpty()); // nothing was started, nothing is saved
    }

    void anUnknownFileShowsTheStoreError() {
        DetailHarness h;
        library(h);
        // No row has this id, so the store itself refuses it. Its error, with the code, goes to
        // the sink, unlike missing media on first load, which the page reports in its own area.
        auto page = h.open(QStringLiteral("nope"));
        QVERIFY(page->currentFileId().isEmpty());
        QCOMPARE(h.lib.sink.errors, QStringList{QString::fromUtf8("资源文件数据不存在(30014)")});
    }

    // Loop modes at file and folder ends, by key and by the end of the media.
    void loopModes_data() {
        // `missing` lists files without media, `start` is the file opened, `mode` the loop mode's
        // stored value and `action` the input for act(). `expected` is the file that must be
        // current afterwards, `toast` the one error message (empty for none), and `panelOpens`
        // tells whether the file panel ends up open.
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("panelOpens");
        // String literals streamed into a row become QString, which suits the text columns. The
        // first column is a list, so it needs a real QStringList, even when empty.
        const QStringList none;
        QTest::newRow("2: L steps on") << none << "a1"
                                       << "2"
                                       << "L"
                                       << "a2"
                                       << "" << false;
        // Mode "2" does not wrap on a key press. At the edge of the folder the page stays on its
        // file, says so in a toast and opens the panel, so that the user can choose another file.
        QTest::newRow("2: L at the last file") << none << "a3"
                                               << "2"
                                               << "L"
                                               << "a3"
                                               << "视频列表播放完成，无更多资源" << true;
        // The front edge behaves like the back edge, down to the same message.
        QTest::newRow("2: K at the first file") << none << "a1"
                                                << "2"
                                                << "K"
                                                << "a1"
                                                << "视频列表播放完成，无更多资源" << true;
        // In this mode the end of the media and the L key part ways: L would go from a2 to a3, the
        // end plays a2 again.
        QTest::newRow("2: end repeats the file") << none << "a2"
                                                 << "2"
                                                 << "end"
                                                 << "a2"
                                                 << "" << false;
        // At the same edge mode "0" stays silent: no toast and no panel, unlike mode "2" two rows
        // of L above.
        QTest::newRow("0: L at the last file") << none << "a3"
                                               << "0"
                                               << "L"
                                               << "a3"
                                               << "" << false;
        // a1 has files after it, which shows that in mode "0" the end of the media does not step
        // on, even where a next file exists.
        QTest::newRow("0: end opens the panel") << none << "a1"
                                                << "0"
                                                << "end"
                                                << "a1"
                                                << "" << true;
        // The wrap stays inside folder A: from index 2 forward to 0, and in the next row from
        // index 0 back to 2.
        QTest::newRow("1: L wraps to the first") << none << "a3"
                                                 << "1"
                                                 << "L"
                                                 << "a1"
                                                 << "" << false;
        QTest::newRow("1: K wraps to the last") << none << "a1"
                                                << "1"
                                                << "K"
                                                << "a3"
                                                << "" << false;
        // Here the end of the media does what L does, and goes from a1 to a2.
        QTest::newRow("1: end plays the next") << none << "a1"
                                               << "1"
                                               << "end"
                                               << "a2"
                                               << "" << false;
        // The walk goes A, then B, which has no files, then C, and starts at the first file there.
        QTest::newRow("3: end of a folder, next non-empty folder") << none << "a3"
                                                                   << "3"
                                                                   << "end"
                                                                   << "c1"
                                                                   << "" << false;
        // C is the last unlearned folder. The step starts over at A, so the learned folder L is
        // left out of the round.
        QTest::newRow("3: last folder wraps to the first") << none << "c2"
                                                           << "3"
                                                           << "L"
                                                           << "a1"
                                                           << "" << false;
        // Going backwards enters a folder at its end: from c1 past the empty B to a3, not to a1.
        QTest::newRow("3: K at a first file, previous folder's last") << none << "c1"
                                                                      << "3"
                                                                      << "K"
                                                                      << "a3"
                                                                      << "" << false;
        // Backwards from the first file of the first folder the round closes at the last file of
        // the last folder, c2.
        QTest::newRow("3: K at the first folder wraps to the last") << none << "a1"
                                                                    << "3"
                                                                    << "K"
                                                                    << "c2"
                                                                    << "" << false;
        QTest::newRow("3: within a folder") << none << "a1"
                                            << "3"
                                            << "L"
                                            << "a2"
                                            << "" << false;
        // The step goes on in the same direction until it finds a file with media: a1, then a2
        // (missing), then a3. No toast is shown, since the step did reach a file.
        QTest::newRow("missing file stepped over") << QStringList{QStringLiteral("a2")} << "a1"
                                                   << "2"
                                                   << "L"
                                                   << "a3"
                                                   << "" << false;
        QTest::newRow("missing file stepped over backwards") << QStringList{QStringLiteral("a2")} << "a3"
                                                             << "2"
                                                             << "K"
                                                             << "a1"
                                                             << "" << false;
        // Skipping goes on after the change of folder: from a3 into C, past the missing c1, to c2.
        QTest::newRow("missing first file of the next folder") << QStringList{QStringLiteral("c1")} << "a3"
                                                               << "3"
                                                               << "L"
                                                               << "c2"
                                                               << "" << false;
        // From a2 the only file ahead is missing, so the search runs into the end of the folder.
        // The result is that of mode "0" at its last file: a2 stays, without a toast or a panel.
        QTest::newRow("missing last file at the end in mode 0") << QStringList{QStringLiteral("a3")} << "a2"
                                                                << "0"
                                                                << "L"
                                                                << "a2"
                                                                << "" << false;
    }
    // Runs one row: open the start file, set the mode, give the input, wait for its outcome, then
    // check that page, list, player and messages tell the same story.
    void loopModes() {
        QFETCH(QStringList, missing);
        QFETCH(QString, start);
        QFETCH(QString, mode);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QFETCH(QString, toast);
        QFETCH(bool, panelOpens);
        DetailHarness h;
        library(h, missing);
        auto page = h.open(start);
        QVERIFY(DetailHarness::playing(*page, start));
        // Set only once the start file plays, because a page opens in mode "2" and each row must
        // act under its own mode.
        page->setLoopMode(loop(mode.toUtf8().constData()));
        // Drops the calls made while opening, so that the comparisons below see only what the
        // action caused.
        h.player->calls.clear();
        // The spy has to exist before the input is given; a signal sent during act() would
        // otherwise be missed and the wait below would time out.
        QSignalSpy settled(page.get(), &ResourceDetail::settled);
        act(h, *page, action);
        // What to wait for depends on the row. A repeat stays on its file and shows only as a
        // rewind and a play; the end in mode "0" shows only as an opened panel. The remaining rows
        // search for a file, and that search reports its end through settled.
        if (action == QLatin1String("end") && expected == start && mode == QLatin1String("2")) {
            QTRY_COMPARE(h.player->calls, (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
        } else if (action == QLatin1String("end") && mode == QLatin1String("0")) {
            QTRY_VERIFY(!page->collapsed());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(settled.count() >= 1, 5000);
        }
        pumpEvents();
        QCOMPARE(page->currentFileId(), expected);
        // The list, the index and the playing file agree.
        QVERIFY(page->currentIndex() < page->fileList().size());
        QCOMPARE(page->fileList().at(page->currentIndex()).id.value_or(QString()), expected);
        // Matters for the mode "3" rows: after a step from a3 to c1 the page's folder must be C as
        // well, or list and file would belong to different folders.
        QCOMPARE(page->currentFile()->directoryId.value_or(QString()), page->folderId());
        // Toasts reach the sink as errors. Comparing the whole list also catches a second message
        // or one that a row does not expect.
        QCOMPARE(h.lib.sink.errors, toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(!page->collapsed(), panelOpens);
        // After a change of file, "play" must be the last call: whatever is needed to open the
        // file comes before it. The three segments show that the new file's lines were loaded too.
        if (expected != start) {
            QCOMPARE(h.player->calls.last(), QStringLiteral("play"));
            QVERIFY(h.player->isPlaying());
            QCOMPARE(page->segments().size(), 3);
        } else if (action != QLatin1String("end")) {
            // A key step that finds no other file leaves the player paused on the file it had.
            // Rows with "end" are left out, because there the repeat starts playback again.
            QVERIFY(!h.player->isPlaying());
        }
    }

    // In 单集循环 the end of the file rewinds and plays it again; the engine's seek takes a while,
    // and the replay must still start once it lands (the page once read freed state after that
    // wait and crashed at the end of every video).
    void singleLoopReplaysOnceTheSeekLands() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a2"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a2")));
        page->setLoopMode(loop("2"));
        // From here on the fake player only records a call and keeps it unfinished until
        // complete() is given its name; waiting() counts the unfinished ones. That stretches the
        // seek over several turns of the event loop, as a real engine does.
        h.player->autoComplete = false;
        h.player->calls.clear();
        h.player->reachEnd();
        // Exactly one rewind may be under way, and no play yet: the replay has to wait until the
        // seek has landed.
        QTRY_COMPARE(h.player->waiting(QStringLiteral("seek")), 1);
        pumpEvents(); // other work runs meanwhile
        QVERIFY(h.player->complete(QStringLiteral("seek")));
        // Finishing the seek is what lets the page go on to its play call. If the page lost its
        // place during the wait, no play would ever appear here.
        QTRY_COMPARE(h.player->waiting(QStringLiteral("play")), 1);
        QVERIFY(h.player->complete(QStringLiteral("play")));
        QCOMPARE(h.player->calls, (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
        QVERIFY(h.player->isPlaying());
        QCOMPARE(page->currentFileId(), QStringLiteral("a2"));
    }

    // Moving across folders reads each folder's list once per opening, and tells the panel.
    void folderCacheReadsEachFolderOnce() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a3"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a3")));
        page->setLoopMode(loop("3"));
        // Opening a3 reads the list of folder A, its own folder, and nothing else.
        QCOMPARE(h.folderReads, 1);
        h.lib.events.clear();
        DetailHarness::key(Qt::Key_L);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("c1")));
        QTRY_VERIFY(h.lib.events.lastLocation.has_value());
        QCOMPARE(h.lib.events.lastLocation->folder->id, QStringLiteral("C"));
        QCOMPARE(page->folderName(), QStringLiteral("Gamma"));
        // The route is a3, c1, back to a3, c1 again and on to c2. It enters A and C a second time,
        // which must be answered from the lists already held.
        DetailHarness::key(Qt::Key_K);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a3")));
        DetailHarness::key(Qt::Key_L);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("c1")));
        DetailHarness::key(Qt::Key_L);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("c2")));
        // Two reads in all: A on opening and C on the first visit. The empty B lies between them
        // and costs no read of its own.
        QCOMPARE(h.folderReads, 2);
        QCOMPARE(page->folderReads(), 2);
    }

    // When every reachable file is missing, the pass ends and the previous file stays, paused.
    void aPassWithoutPlayableFileEnds() {
        DetailHarness h;
        library(h, {QStringLiteral("a2"), QStringLiteral("a3")});
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        // Mode "1" wraps, so nothing at the edge of the folder stops the search. It has to notice
        // by itself that it has been all the way round, or it would never end.
        page->setLoopMode(loop("1"));
        // The playing file loses its media as well, after it was opened. The round a2, a3, a1 then
        // finds no file at all, not even the one it started from.
        QFile::remove(h.pathOf(QStringLiteral("a1")));
        QSignalSpy settled(page.get(), &ResourceDetail::settled);
        DetailHarness::key(Qt::Key_L);
        QTRY_VERIFY(settled.count() >= 1);
        QCOMPARE(page->currentFileId(), QStringLiteral("a1"));
        QCOMPARE(page->currentIndex(), 0);
        // The step must not cost the page its old state: file, index and lines are still those of
        // a1, so the user can play on from there.
        QCOMPARE(page->segments().size(), 3);
        QCOMPARE(h.lib.sink.errors, QStringList{QString::fromUtf8("没有可播放的文件")});
        QVERIFY(!h.player->isPlaying());
    }

    // The player's failure reaches the page as its reason alone, after the page's own words.
    void anUnplayableFirstFileSaysWhyInChinese() {
        DetailHarness h;
        library(h);
        ResourceDetailServices services = h.services();
        // A copy of the harness's factory is taken first, because the next statement replaces it
        // inside the same services object and the new one calls the old.
        auto make = services.makePlayer;
        services.makePlayer = [make](QObject* parent) -> Player* {
            // The cast holds because the harness's factory makes FakePlayer objects, typed here as
            // the Player the page knows.
            auto* player = static_cast<FakePlayer*>(make(parent));
            // Set before the page gets hold of the player, so that its very first open fails. The
            // text has a prefix, "播放失败: ", which the page must cut off; only the part after it
            // follows the page's own words in the message checked below.
            player->failNextOpen = QStringLiteral("播放失败: 无法识别的文件格式");
            return player;
        };
        // The page is built directly instead of through h.open(), since it must receive the
        // changed services. The harness window is its parent.
        ResourceDetail page(QStringLiteral("a1"), false, services, &h.lib.window.window);
        page.show();
        DetailHarness::waitOpened(page);
        QCOMPARE(page.message(), QString::fromUtf8("无法播放这个视频文件：无法识别的文件格式"));
        // The page still names the file it could not play.
        QCOMPARE(page.titleLabel()->fullText(), QStringLiteral("Video a1"));
    }

    // A file the player cannot open is treated like a missing one.
    void anUnplayableFileIsSteppedOverAndRefusedWhenChosen() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        // a2 is present on disk but the player fails to open it, so the fault shows only during
        // the open and not in a check for the file.
        h.player->failingSources << h.pathOf(QStringLiteral("a2"));
        // A step by key passes over a2 in silence, from a1 to a3. The second half of the test
        // chooses the same file by hand and must get a message instead.
        DetailHarness::key(Qt::Key_L);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a3")));
        QVERIFY2(h.lib.sink.errors.isEmpty(), qPrintable(h.lib.sink.errors.join(",")));
        // Chosen in the panel: a message, and the playing file comes back paused where it stood.
        h.player->emitPosition(12500);
        // Cleared after the position is set, so that the log holds only the failed choice and the
        // return to a3.
        h.player->calls.clear();
        QSignalSpy settled(page.get(), &ResourceDetail::settled);
        page->toggleCollapse();
        // playAppointVideo is a coroutine. It is started without waiting for its result, and the
        // settled signal tells when the page is done with it.
        spawn(page->playAppointVideo(QStringLiteral("a2")), QStringLiteral("test"));
        QTRY_VERIFY(settled.count() >= 1);
        QCOMPARE(page->currentFileId(), QStringLiteral("a3"));
        QCOMPARE(page->currentIndex(), 2);
        QCOMPARE(h.lib.sink.errors.size(), 1);
        QCOMPARE(h.lib.sink.errors.first(), QString::fromUtf8("无法播放这个视频文件：无法打开媒体"));
        // The failed open took the player away from a3, so the old file has to be opened anew;
        // keeping the page's own state would not be enough.
        QCOMPARE(h.player->source(), h.pathOf(QStringLiteral("a3")));
        QVERIFY(!h.player->isPlaying());
        QCOMPARE(h.player->positionMs(), 12500);
        // The rest of the log is checked from this call on, since what the page does before it
        // (pausing, trying a2) does not matter here.
        const QString reopen =
            QStringLiteral("open ") + h.pathOf(QStringLiteral("a3")) + QStringLiteral(" paused");
        QVERIFY2(h.player->calls.indexOf(reopen) >= 0, qPrintable(h.player->calls.join(" | ")));
        // After the reopening there is one call only, the move back to 12500 ms. A "play" in this
        // list would mean that the file started again by itself.
        QCOMPARE(h.player->calls.mid(h.player->calls.indexOf(reopen) + 1),
                 QStringList{QStringLiteral("seek 12500")});
    }

    // a3 has no media but still gets a card and counts in the header, so the panel shows the
    // folder as the store knows it. Whether a file can be played is only found out when its card
    // is clicked.
    void thePanelListsTheFolderAndPlaysATappedFile() {
        DetailHarness h;
        library(h, {QStringLiteral("a3")});
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        DetailHarness::key(Qt::Key_T);
        QVERIFY(!page->collapsed());
        QCOMPARE(page->panel()->cards().size(), 3);
        QCOMPARE(page->panel()->headerText(), QStringLiteral("Alpha(3)"));
        QVERIFY(page->panel()->cards().at(0)->isCurrent());
        // The playing card does nothing; the missing one answers with a toast.
        QTest::mouseClick(page->panel()->cards().at(0), Qt::LeftButton);
        // Nothing is expected from the click, so there is no signal to wait for; pending events
        // are run before the file is checked.
        pumpEvents();
        QCOMPARE(page->currentFileId(), QStringLiteral("a1"));
        QTest::mouseClick(page->panel()->cards().at(2), Qt::LeftButton);
        QTRY_COMPARE(h.lib.sink.errors, QStringList{QString::fromUtf8("资源文件不存在")});
        QCOMPARE(page->currentFileId(), QStringLiteral("a1"));
        // The refused choice must leave the lines of a1 in place along with the file itself.
        QCOMPARE(page->segments().size(), 3);
        QTest::mouseClick(page->panel()->cards().at(1), Qt::LeftButton);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a2")));
        QTRY_VERIFY(page->panel()->cards().at(1)->isCurrent());
        // The wheel steps sentences only while the panel is closed.
        QVERIFY(!page->onMouseWheel(-120));
        DetailHarness::key(Qt::Key_T);
        QVERIFY(page->collapsed());
    }

    void theWheelStepsOncePerLock() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        h.player->emitPosition(100);
        QTRY_COMPARE(page->currentEnglish(), QStringLiteral("word0 more"));
        // Only the seeks caused by the wheel may count below.
        h.player->calls.clear();
        // 120 is one notch of an ordinary wheel, and a negative value turns towards the user. True
        // means that the page took the event, which is also the answer while the lock holds, when
        // no step is made.
        QVERIFY(page->onMouseWheel(-120)); // down: next sentence
        QVERIFY(page->onMouseWheel(-120)); // within 300 ms: taken, no step
        // The next line starts at 2000 ms and the step lands 50 ms inside it, at 2050, so the
        // position lies within that line and not on its border.
        QTRY_VERIFY2(h.player->calls.contains(QStringLiteral("seek 2050")),
                     qPrintable(h.player->calls.join(",")));
        pumpEvents();
        // Two notches were taken, but only one moved the player.
        QCOMPARE(h.player->calls.filter(QStringLiteral("seek")).size(), 1);
        // One millisecond more than the lock of 300 ms. The clock stands still unless moved here,
        // so the result does not depend on how fast the test runs.
        h.clock.advanceMs(301);
        h.player->calls.clear();
        QVERIFY(page->onMouseWheel(120)); // up: previous sentence
        QTRY_VERIFY(!h.player->calls.filter(QStringLiteral("seek")).isEmpty());
        // From the second line back to the first, which starts at 0: again 50 ms inside the line.
        QCOMPARE(h.player->calls.filter(QStringLiteral("seek")).first(), QStringLiteral("seek 50"));
    }

    // A file that continues where it was left opens at its start and then moves there. The
    // start's sentence, reported while the file opens (a slow engine), is not recorded as heard;
    // the sentence it continues in is, at the first position once it plays.
    void aResumedFileRecordsOnlyTheSentenceItContinuesIn() {
        DetailHarness h;
        library(h);
        ResourceDetailServices services = h.services();
        // The original factory is copied into the lambda, as the assignment overwrites the member
        // it came from. h.player is the new player once that factory has run.
        services.makePlayer = [&h, make = services.makePlayer](QObject* parent) {
            Player* player = make(parent);
            // Has to be turned off here, before the page makes its first call; after construction
            // the open might already be finished.
            h.player->autoComplete = false;
            return player;
        };
        // The last argument is the place to continue from, in seconds: 2 turns up below as "seek
        // 2000".
        ResourceDetail page(QStringLiteral("a1"), false, services, &h.lib.window.window, 2);
        page.show();
        QTRY_COMPARE(h.player->waiting(QStringLiteral("open")), 1);
        // Both early reports, 0 ms during the open and 100 ms during the seek, fall into the first
        // sentence. Neither may be recorded, as the user continues in the second.
        h.player->emitPosition(0);
        QVERIFY(h.player->complete(QStringLiteral("open")));
        QTRY_COMPARE(h.player->waiting(QStringLiteral("seek")), 1);
        h.player->emitPosition(100);
        pumpEvents();
        // The position reported in between must not have led to another call: the move to the
        // resume position is still the last one.
        QCOMPARE(h.player->calls.last(), QStringLiteral("seek 2000"));
        QVERIFY(h.player->complete(QStringLiteral("seek")));
        QTRY_COMPARE(h.player->waiting(QStringLiteral("play")), 1);
        QVERIFY(h.player->complete(QStringLiteral("play")));
        // Calls finish by themselves again from here on, so the rest of the opening needs no
        // further help.
        h.player->autoComplete = true;
        DetailHarness::waitOpened(page);
        QVERIFY2(h.words.isEmpty(), qPrintable(h.words.value(0).join(QLatin1Char(' '))));
        h.player->emitPosition(2100);
        QTRY_COMPARE(page.currentEnglish(), QStringLiteral("word1 more"));
        // The whole list is compared: one record, the sentence at 2100 ms, and nothing of the
        // first.
        QCOMPARE(h.words, (QList<QStringList>{{QStringLiteral("word1"), QStringLiteral("more")}}));
    }

    // The same for the playing file brought back when a chosen one cannot be played: it opens at
    // its start and moves back to where it stood. The page dropped its lines before the switch
    // and gives them back only after the move, so the start's sentence, reported while the file
    // opens and moves, is not recorded as heard.
    void theFileBroughtBackRecordsNoSentenceWhileItMovesBack() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        h.player->emitPosition(2100);
        QTRY_COMPARE(page->currentEnglish(), QStringLiteral("word1 more"));
        // Forgets what was heard before the switch, so that a record found later was made during
        // it.
        h.words.clear();
        h.player->failingSources << h.pathOf(QStringLiteral("a2"));
        // Turned off before the choice is made, so that the test can stop at the pause, the
        // reopening and the seek, and report positions in the middle of them.
        h.player->autoComplete = false;
        QSignalSpy settled(page.get(), &ResourceDetail::settled);
        spawn(page->playAppointVideo(QStringLiteral("a2")), QStringLiteral("test"));
        // The page pauses; the chosen file's open fails at once.
        QTRY_COMPARE(h.player->waiting(QStringLiteral("pause")), 1);
        QVERIFY(h.player->complete(QStringLiteral("pause")));
        // The file that played comes back, and reports its start while it opens.
        QTRY_COMPARE(h.player->waiting(QStringLiteral("open")), 1);
        // The last call names a1, not a2: the chosen file has already failed and the page is
        // bringing back the one that played.
        QCOMPARE(h.player->calls.last(),
                 QStringLiteral("open ") + h.pathOf(QStringLiteral("a1")) + QStringLiteral(" paused"));
        h.player->emitPosition(100);
        pumpEvents();
        QVERIFY(h.player->complete(QStringLiteral("open")));
        // The same early position is reported a second time while the seek is under way, because
        // the player still stands at the start until the seek is finished.
        QTRY_COMPARE(h.player->waiting(QStringLiteral("seek")), 1);
        h.player->emitPosition(100);
        pumpEvents();
        QVERIFY(h.player->complete(QStringLiteral("seek")));
        h.player->autoComplete = true;
        QTRY_VERIFY(settled.count() >= 1);
        QCOMPARE(page->currentFileId(), QStringLiteral("a1"));
        // Only the first sentence is ruled out. The second, where the file stood, may be recorded
        // again once it is back. value(0) gives an empty list when there is no record, so building
        // the message cannot fail.
        QVERIFY2(!h.words.contains(QStringList{QStringLiteral("word0"), QStringLiteral("more")}),
                 qPrintable(h.words.value(0).join(QLatin1Char(' '))));
    }

    void subtitleModeCycle_data() {
        // `cycle` holds the mode to start from, followed by the mode expected after each further
        // press.
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QStringList>("cycle");
        // With both texts the cycle runs through all four values and closes: 3, 0, 1, 2 and 3
        // again.
        QTest::newRow("both lines") << "hello"
                                    << "你好" << QStringList{"3", "0", "1", "2", "3"};
        // Without a Chinese text only 1 and 2 take turns after the start. The next row mirrors
        // this: without an English text it is 0 and 2.
        QTest::newRow("no Chinese line") << "hello"
                                         << "" << QStringList{"3", "1", "2", "1"};
        QTest::newRow("only Chinese") << ""
                                      << "你好" << QStringList{"3", "0", "2", "0"};
        // A single space counts as no text. With neither line to show, only 2 and 3 are left to
        // switch between.
        QTest::newRow("blank lines") << " "
                                     << " " << QStringList{"3", "2", "3"};
        // A value outside the list, as an old or damaged setting could hold, starts again at 3; a
        // missing value does the same in the last check of the test.
        QTest::newRow("unknown stored value") << "hello"
                                              << "你好" << QStringList{"9", "3"};
    }
    void subtitleModeCycle() {
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QFETCH(QStringList, cycle);
        std::optional<QString> mode = cycle.first();
        for (int i = 1; i < cycle.size(); ++i) {
            // Each result is fed into the next call, so a wrong step shows at its own place in the
            // row. For "both lines" the calls get 3, 0, 1 and 2 in turn.
            mode = DetailOptions::nextSubtitleMode(mode, english, chinese);
            QCOMPARE(*mode, cycle[i]);
        }
        QCOMPARE(DetailOptions::nextSubtitleMode(std::nullopt, english, chinese), QStringLiteral("3"));
    }

    void subtitleSettingsAreStoredAndReadBack() {
        DetailHarness h;
        library(h);
        {
            // This page lives only inside the block. The page opened after it has to get its
            // values from the store, not from anything left in memory.
            auto page = h.open(QStringLiteral("a1"));
            QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
            QTRY_COMPARE(page->subtitleMode().valueText(), QStringLiteral("2"));
            h.player->emitPosition(100);
            QTRY_COMPARE(page->currentEnglish(), QStringLiteral("word0 more"));
            // The sentence is known to the page although nothing is drawn: hiding the lines in
            // mode "2" changes only the picture, not which sentence is current.
            QVERIFY(!page->subtitleWidget()->englishDrawn());
            DetailHarness::key(Qt::Key_H);
            // H steps from 2 to 3, as in the cycle for a line with both texts, and the widget
            // draws both at once.
            QCOMPARE(page->subtitleMode().valueText(), QStringLiteral("3"));
            QVERIFY(page->subtitleWidget()->englishDrawn() && page->subtitleWidget()->chineseDrawn());
            page->setSubtitleMode(DialogItem::fromValue(DetailOptions::subtitleModes(), QStringLiteral("1")));
            page->setFontSize(18);
            // The widget has the new size immediately, while the rows in the store are waited for
            // below, since they are written in the background.
            QCOMPARE(page->subtitleWidget()->arguments().fontSize, 18.0);
            // The size is stored as text with a decimal place, so 18 becomes "18.0".
            QTRY_COMPARE(
                StoreFixture::scalar("SELECT value FROM sys_setting WHERE name = 'font_size'"_sql).toString(),
                QStringLiteral("18.0"));
            QTRY_COMPARE(
                StoreFixture::scalar("SELECT value FROM sys_setting WHERE name = 'subtitle_mode'"_sql)
                    .toString(),
                QStringLiteral("1"));
        }
        auto again = h.open(QStringLiteral("a1"));
        QTRY_COMPARE(again->subtitleMode().valueText(), QStringLiteral("1"));
        QCOMPARE(again->fontSize(), 18.0);
        QCOMPARE(again->loopMode().valueText(), QStringLiteral("2")); // not stored
    }

    void storedFontSizesAreClamped_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("size");
        // Sizes run from 15 to 30. 16.5 lies inside and is kept as it is; 99 comes down to 30 and
        // 3 goes up to 15.
        QTest::newRow("in range") << "16.5" << 16.5;
        QTest::newRow("too large") << "99" << 30.0;
        QTest::newRow("too small") << "3" << 15.0;
        QTest::newRow("not a number") << "big" << 15.0;
        // Qt reads "nan" as a number, and comparisons with it are false, so a plain check against
        // both limits would let it through. It has to end at the default like text that is no
        // number.
        QTest::newRow("nan") << "nan" << 15.0;
    }
    void storedFontSizesAreClamped() {
        QFETCH(QString, stored);
        QFETCH(double, size);
        QCOMPARE(DetailOptions::parseFontSize(stored), size);
        // The way back to text: whole sizes keep their ".0", so 18 and 15.5 are both written with
        // one decimal place.
        QCOMPARE(DetailOptions::fontSizeText(18), QStringLiteral("18.0"));
        QCOMPARE(DetailOptions::fontSizeText(15.5), QStringLiteral("15.5"));
    }

    // A selection opens the panel with the tokens joined by ",", the line and the stored path;
    // playing again closes it.
    void aSelectionOpensTheTranslationPanel() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        h.player->emitPosition(2100);
        QTRY_COMPARE(page->currentEnglish(), QStringLiteral("word1 more"));
        // The blank between the words is a token of its own and is not dropped, which is why the
        // text is "word1, ,more" with two commas.
        page->openTranslation({QStringLiteral("word1"), QStringLiteral(" "), QStringLiteral("more")}, false,
                              QStringLiteral("n."));
        QCOMPARE(h.translations.size(), 1);
        const TranslationRequest& r = h.translations.first();
        QCOMPARE(r.text, QStringLiteral("word1, ,more"));
        QCOMPARE(r.sentence, QStringLiteral("word1 more"));
        // The request names the video by its path on disk, together with the line's id and its
        // start of 2000 ms, so the receiver can find the sentence in the file.
        QCOMPARE(r.videoPath, h.pathOf(QStringLiteral("a1")));
        QCOMPARE(r.subtitle->id.value_or(QString()), QStringLiteral("a1-s1"));
        QCOMPARE(r.subtitle->startMillisecond.value_or(-1), 2000);
        QCOMPARE(r.subtitle->videoFileId.value_or(QString()), QStringLiteral("a1"));
        QCOMPARE(r.abbr.value_or(QString()), QStringLiteral("n."));
        QVERIFY(r.canCollection);
        // The request also carries the page it came from.
        QCOMPARE(r.context.data(), page.get());
        // Playing closes an open panel.
        await(h.player->pause());
        pumpEvents();
        // Closings are counted from here because earlier playback may have asked for some already.
        // The pause above makes the following play a real change of state.
        const int before = h.closes;
        await(h.player->play());
        QTRY_VERIFY(h.closes > before);
    }

    void theLearnedSwitchMovesTheFileAndAnOnlyFilesFolder() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("l1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("l1")));
        QVERIFY(page->statusSwitch()->value());
        // l1 is its folder's only file: the folder itself moves and becomes the current folder.
        QTest::mouseClick(page->statusSwitch(), Qt::LeftButton);
        // The message comes at the end of the change, so after this wait the switch, the page's
        // copies, the controller and the store can be read without further waiting.
        QTRY_COMPARE(h.lib.sink.successes, QStringList{QString::fromUtf8("更新状态成功")});
        QVERIFY(!page->statusSwitch()->value());
        QCOMPARE(page->currentFile()->status.value_or(0), RDH::kUnlearned);
        QCOMPARE(page->fileList().first().status.value_or(0), RDH::kUnlearned);
        // The folder followed its only file, and the controller now points at it in its new,
        // unlearned state.
        QVERIFY(h.lib.controller->currentFolder().has_value());
        QCOMPARE(h.lib.controller->currentFolder()->id, QStringLiteral("L"));
        QCOMPARE(h.lib.controller->currentFolder()->status.value_or(0), RDH::kUnlearned);
        // The store is read directly, to show that the change went beyond the page's own copies.
        QCOMPARE(StoreFixture::scalar("SELECT status FROM resource_file WHERE id = 'l1'"_sql).toInt(),
                 RDH::kUnlearned);
        // A file among others: only the file moves; the page keeps its list.
        auto other = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*other, QStringLiteral("a1")));
        // The first half left L as the current folder. It is cleared so that the last check can
        // tell whether the second change sets a folder.
        h.lib.controller->clearCurrentFolder();
        spawn(other->toggleStatus(true), QStringLiteral("test"));
        QTRY_COMPARE(other->currentFile()->status.value_or(0), RDH::kLearned);
        // a1 shares its folder with a2 and a3, so the folder stays where it is and must not become
        // the current one.
        QVERIFY(!h.lib.controller->currentFolder().has_value());
        QCOMPARE(other->fileList().size(), 3);
    }

    // Only the event is sent and no row is changed, so what the page shows afterwards comes from
    // the event: its folder status, each file in its list, the current file and the switch.
    void aFolderStatusEventUpdatesTheFiles() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        ResourceEventBus::emitFolderUpdateStatus(
            ResourceBaseOptionItem{QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kLearned, {}, {}});
        QTRY_COMPARE(page->folderStatus(), RDH::kLearned);
        QCOMPARE(page->currentFile()->status.value_or(0), RDH::kLearned);
        for (const auto& f : page->fileList())
            QCOMPARE(f.status.value_or(0), RDH::kLearned);
        QVERIFY(page->statusSwitch()->value());
    }

    void deletingThePlayingFolderShowsTheDeletedView() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        // Another folder changes nothing.
        ResourceEventBus::emitFolderDelete(
            ResourceBaseOptionItem{QStringLiteral("C"), QStringLiteral("Gamma"), RDH::kUnlearned, {}, {}});
        // The delete event for C is given time to arrive before the page is checked; otherwise the
        // check would pass without the event having been handled.
        pumpEvents();
        QVERIFY(!page->folderDeleted());
        // Thirty seconds of learning are on the clock when the folder goes. They must be dropped
        // with it, as the check at the end shows.
        h.elapsed.ms += 30000;
        ResourceEventBus::emitFolderDelete(
            ResourceBaseOptionItem{QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, {}, {}});
        QTRY_VERIFY(page->folderDeleted());
        // The player is stopped, not just paused, since its file is gone from the library.
        QTRY_VERIFY(h.player->calls.contains(QStringLiteral("stop")));
        QLabel* text = nullptr;
        // Searches the page for a label that has this text and is also visible, because a label
        // that exists but stays hidden would not help the user.
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8("文件夹已删除，请返回列表页") && l->isVisible()) text = l;
        QVERIFY(text);
        QPushButton* back = page->findChild<QPushButton*>(QStringLiteral("deletedBack"));
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->text(), QString::fromUtf8("返回列表"));
        QCOMPARE(back->size(), QSize(120, 36));
        // Cleared so that the refresh waited for below can only come from the button.
        h.lib.events.clear();
        back->click();
        QTRY_VERIFY(h.lib.events.names.contains(ev::folderListRefreshed.name));
        // No seconds are saved for a deleted folder's file.
        h.elapsed.ms += 5000;
        // Closing normally saves the seconds since the last save: here 30 before the deletion and
        // 5 after it. Neither may be stored for a file that no longer exists.
        page.reset();
        QVERIFY(h.saves.isEmpty());
    }

    // "返回": back to the list below, or (from the last-learned card) to the playing folder's list.
    void leavingWithAndWithoutIsBackList() {
        DetailHarness h;
        library(h);
        // ResourceIndex builds its detail pages through this hook. The test puts in a page with
        // the harness's services and takes the file id and the way back from the argument map.
        ResourceIndex::hooks().detailPage = [&h](const QVariant& argument) -> QWidget* {
            const QVariantMap map = argument.toMap();
            return new ResourceDetail(map.value(QStringLiteral("fileId")).toString(),
                                      map.value(QStringLiteral("isBackList")).toBool(), h.services());
        };
        ResourceIndex module(&h.lib.window.window);
        module.setGeometry(h.lib.window.window.rect());
        module.show();
        QTRY_VERIFY(module.navigator());
        // Without a learning record the card gives way to the list first.
        QTRY_VERIFY(qobject_cast<ResourceList*>(module.navigator()->currentWidget()));
        // From the list: popped with {"refresh": true}.
        std::optional<std::optional<QVariantMap>> answer;
        // The outer optional tells whether the navigation has returned at all, the inner one
        // whether it brought a map. The lambda has a name because a coroutine lambda keeps its
        // captures in the closure object, which must outlive the suspended call.
        auto wait = [&]() -> QCoro::Task<void> {
            answer = co_await ResourceIndex::navigateToDetail(QStringLiteral("a1"));
        };
        auto task = wait();
        // Depth 2 is the list with the player page on top of it; "back" later takes the page off
        // again.
        QTRY_VERIFY(module.navigator()->depth() == 2);
        auto* page = qobject_cast<ResourceDetail*>(module.navigator()->currentWidget());
        QVERIFY(page);
        DetailHarness::waitOpened(*page);
        // The list needs a current folder to return to: the location event checked below comes
        // after the refresh.
        h.lib.controller->setCurrentFolder(
            ResourceBaseOptionItem{QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, {}, {}});
        h.lib.events.clear();
        page->back();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(answer->has_value());
        QCOMPARE((*answer)->value(QStringLiteral("refresh")).toBool(), true);
        // Only the first two events are compared, and their order counts: the list is refreshed
        // first, then the folder is located in it.
        QTRY_COMPARE(h.lib.events.names.mid(0, 2),
                     (QStringList{ev::folderListRefreshed.name, ev::folderLocation.name}));
        // From the card: the list of the folder that plays at that moment replaces both.
        auto task2 = ResourceIndex::navigateToDetail(QStringLiteral("a3"), true);
        QTRY_VERIFY(qobject_cast<ResourceDetail*>(module.navigator()->currentWidget()));
        page = qobject_cast<ResourceDetail*>(module.navigator()->currentWidget());
        DetailHarness::waitOpened(*page);
        // In mode "3" the L key leaves folder A for C. The page then plays another folder than the
        // one it was opened with, and "back" must follow the folder that plays now.
        page->setLoopMode(loop("3"));
        DetailHarness::key(Qt::Key_L);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("c1")));
        page->back();
        // Nothing is left below the list: both the earlier page and the player page were replaced.
        QTRY_COMPARE(module.navigator()->depth(), 1);
        auto* list = qobject_cast<ResourceList*>(module.navigator()->currentWidget());
        QVERIFY(list);
        QCOMPARE(list->currentFolder()->id, QStringLiteral("C"));
        QCOMPARE(list->currentFolder()->name, QStringLiteral("Gamma"));
        QCOMPARE(list->currentFolder()->status.value_or(0), RDH::kUnlearned);
    }

    void fullScreenDropsHeaderAndMargin() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        QVERIFY(page->headerRow()->isVisible());
        std::vector<bool> seen;
        // The subscription is held in a variable for the whole test, so the listener stays while
        // the events are collected.
        auto sub = eventBus().listen(events::fullScreen, [&](const bool& v) { seen.push_back(v); });
        page->videoFullScreen();
        QVERIFY(page->isFullScreen());
        QVERIFY(!page->headerRow()->isVisible());
        QTRY_COMPARE(seen, std::vector<bool>{true});
        // The origin (0, 0) shows that the header's height and the margin around the player are
        // both gone.
        QCOMPARE(page->playerArea()->geometry().topLeft(), QPoint(0, 0));
        // Esc (the bar's exit) sends false; the page follows.
        DetailHarness::key(Qt::Key_Escape);
        // The key only sends an event, and the page changes when that arrives, hence the wait.
        QTRY_VERIFY(!page->isFullScreen());
        QVERIFY(page->headerRow()->isVisible());
    }

    void theShortcutHelpShowsAndEscClosesOnlyIt() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        // Full screen comes first, so that Esc has two things it could end and the test can see
        // which one goes.
        page->videoFullScreen();
        page->showKeyboardShortcutHelp();
        QVERIFY(page->shortcutHelpShown());
        DetailHarness::key(Qt::Key_Escape);
        QTRY_VERIFY(!page->shortcutHelpShown());
        QVERIFY(page->isFullScreen()); // one Esc, one thing
        DetailHarness::key(Qt::Key_Escape);
        QTRY_VERIFY(!page->isFullScreen());
    }

    // Esc closes the file panel first, then leaves full screen; outside full screen it only
    // closes the panel.
    void escClosesTheFilePanelBeforeFullScreen() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        DetailHarness::key(Qt::Key_T);
        QVERIFY(!page->collapsed());
        DetailHarness::key(Qt::Key_Escape);
        QVERIFY(page->collapsed());
        DetailHarness::key(Qt::Key_Escape); // nothing left to close: no change
        QVERIFY(page->collapsed());
        // The second Esc found nothing open. It must not reopen the panel or change the window
        // mode.
        QVERIFY(!page->isFullScreen());

        page->videoFullScreen();
        DetailHarness::key(Qt::Key_T);
        QVERIFY(!page->collapsed());
        DetailHarness::key(Qt::Key_Escape);
        QVERIFY(page->collapsed());
        // Leaving full screen would come through an event. Pending events are run first, so a
        // wrong exit would already have happened when the next check looks.
        pumpEvents();
        QVERIFY(page->isFullScreen()); // one Esc, one thing
        DetailHarness::key(Qt::Key_Escape);
        QTRY_VERIFY(!page->isFullScreen());
    }

    // The page as a learner sees it, with the panel, a menu and the help; nothing overlaps.
    void screens() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a2"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a2")));
        h.player->emitPosition(2100);
        QTRY_COMPARE(page->currentEnglish(), QStringLiteral("word1 more"));
        // H shows both lines, which makes the block of text as tall as it gets for the overlap
        // check below.
        DetailHarness::key(Qt::Key_H);
        pumpEvents();
        const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        QVERIFY(h.lib.window.window.grab().save(dir + QStringLiteral("/detail_playing.png")));
        // The subtitle lines end above the bar's progress slider.
        QWidget* lastLine = page->subtitleWidget()->chineseLine();
        QVERIFY(lastLine);
        // Both positions are mapped into the player area, since the line and the slider have
        // different parents and their own coordinates cannot be compared.
        const int linesBottom = lastLine->mapTo(page->playerArea(), QPoint(0, lastLine->height())).y();
        const int sliderMiddle =
            page->bar()->slider()->mapTo(page->playerArea(), page->bar()->slider()->rect().center()).y();
        QVERIFY2(linesBottom < sliderMiddle,
                 qPrintable(QStringLiteral("%1 %2").arg(linesBottom).arg(sliderMiddle)));
        DetailHarness::key(Qt::Key_T);
        // The panel has slid open.
        QVERIFY(settledForPicture(&h.lib.window.window));
        pumpEvents();
        QVERIFY(h.lib.window.window.grab().save(dir + QStringLiteral("/detail_panel.png")));
        // The panel ends above the bar's buttons.
        QVERIFY(page->panel()->geometry().bottom() <= page->playerArea()->height() - 80);
        QVERIFY(page->showLoopModeMenu());
        pumpEvents();
        QVERIFY(h.lib.window.window.grab().save(dir + QStringLiteral("/detail_loop_menu.png")));
        // Esc takes the menu away and T then closes the panel, so the next picture shows the
        // subtitle dialog alone over the player.
        DetailHarness::key(Qt::Key_Escape);
        DetailHarness::key(Qt::Key_T);
        QVERIFY(page->showSubtitleDialog());
        pumpEvents();
        QVERIFY(h.lib.window.window.grab().save(dir + QStringLiteral("/detail_subtitle_menu.png")));
        DetailHarness::key(Qt::Key_Escape);
        page->showKeyboardShortcutHelp();
        pumpEvents();
        QVERIFY(h.lib.window.window.grab().save(dir + QStringLiteral("/detail_help.png")));
        page->showKeyboardShortcutHelp();
        ResourceEventBus::emitFolderDelete(
            ResourceBaseOptionItem{QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, {}, {}});
        QTRY_VERIFY(page->folderDeleted());
        pumpEvents();
        QVERIFY(h.lib.window.window.grab().save(dir + QStringLiteral("/detail_folder_deleted.png")));
    }

    // ---- Learning time ----

    void learningSecondsAreSavedPerFile() {
        DetailHarness h;
        library(h, {QStringLiteral("a2")});
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        // 100500 ms are saved as 100 s and the position of 42300 ms as 42 s: parts of a second are
        // cut off.
        h.elapsed.ms += 100500;
        h.player->emitPosition(42300);
        pumpEvents();
        DetailHarness::key(Qt::Key_L); // over the missing a2 to a3
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a3")));
        // An entry holds the file, the seconds learned and the position. The step passed over a2,
        // which never played and so has no entry.
        QCOMPARE(h.saves, (QList<Save>{{QStringLiteral("a1"), 100, 42}}));
        // Paused for 3 minutes, then closed: 180 s for a3.
        await(h.player->pause());
        // Time with the player paused counts too, as long as the page is open: 180000 ms become
        // 180 s.
        h.elapsed.ms += 180000;
        page.reset();
        QCOMPARE(h.saves.size(), 2);
        QCOMPARE(h.saves.last().fileId, QStringLiteral("a3"));
        QCOMPARE(h.saves.last().seconds, 180);
        QCOMPARE(h.submits, 2); // on open and on close
    }

    // The file panel's cards show the learning time stored now: a file left after twelve
    // minutes shows 12:00 on its card, without the folder's list being read again; its duration
    // and learning time say what they are when pointed at.
    void theFilesCardShowsItsStoredLearningTime() {
        DetailHarness h;
        library(h);
        ResourceDetailServices services = h.services();
        // Saving and reading the times go through the program's own functions and the test store
        // here, while the player and the clock stay the harness's.
        services.saveLearnTime = ResourceDetailServices::defaults().saveLearnTime;
        services.learnTimes = ResourceDetailServices::defaults().learnTimes;
        ResourceDetail page(QStringLiteral("a1"), false, services, &h.lib.window.window);
        page.setGeometry(h.lib.window.window.rect());
        page.show();
        DetailHarness::waitOpened(page);
        QVERIFY(DetailHarness::playing(page, QStringLiteral("a1")));
        page.toggleCollapse();
        // Cards are looked up by file id each time instead of keeping a pointer, since the panel
        // may make new ones when its list changes.
        auto card = [&page](const QString& id) -> DetailFileCard* {
            for (DetailFileCard* c : page.panel()->cards())
                if (c->file().id == id) return c;
            return nullptr;
        };
        QVERIFY(card(QStringLiteral("a1")));
        QCOMPARE(card(QStringLiteral("a1"))->file().learnTimeText(), QStringLiteral("00:00"));
        // Remembered so that the refreshed card can be told apart from a list that was simply read
        // again.
        const int reads = h.folderReads;
        // 12 × 60 × 1000 is 720000 ms, or 720 s, shown as "12:00". The step to a2 below is what
        // stores it for a1.
        h.elapsed.ms += 12 * 60 * 1000;
        DetailHarness::key(Qt::Key_L);
        QVERIFY(DetailHarness::playing(page, QStringLiteral("a2")));
        QTRY_COMPARE(card(QStringLiteral("a1"))->file().learnTimeText(), QStringLiteral("12:00"));
        QCOMPARE(h.folderReads, reads);
        // Its tooltips.
        DetailFileCard* a1 = card(QStringLiteral("a1"));
        // The card is one widget that answers by position: over the duration, over the learning
        // time, and elsewhere with the file's name.
        QCOMPARE(a1->toolTipAt(DetailFileCard::durationArea().center().toPoint()),
                 QString::fromUtf8("视频时长"));
        QCOMPARE(a1->toolTipAt(DetailFileCard::learnTimeArea().center().toPoint()),
                 QString::fromUtf8("学习时长"));
        QCOMPARE(a1->toolTipAt(QPoint(20, 20)), QStringLiteral("Video a1"));
    }

    void movingIntoTheNextFolderSavesTheOldFoldersFile() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a3"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a3")));
        page->setLoopMode(loop("3"));
        h.elapsed.ms += 7000;
        // The end of a3 in mode "3" changes folder and file in one step. The seconds must still go
        // to a3, the file they were spent on, not to c1.
        h.player->reachEnd();
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("c1")));
        QCOMPARE(h.saves.size(), 1);
        QCOMPARE(h.saves.first().fileId, QStringLiteral("a3"));
        QCOMPARE(h.saves.first().seconds, 7);
    }

    // The session ends (window closed, signal, sign-out) while a file plays: its seconds and the
    // word report go out then, once; the page closing afterwards stores nothing more.
    void theSessionsEndSavesOnceBeforeThePageCloses() {
        DetailHarness h;
        library(h);
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a1")));
        // 12400 ms and 65000 ms become the position 12 and the 65 seconds in the record below.
        h.player->emitPosition(12400);
        h.elapsed.ms += 65000;
        QCOMPARE(h.submits, 1); // on open
        // The session's end runs the saves that open pages have registered. The page itself stays
        // open, which is what the rest of the test needs.
        await(FinalSaves::run(5000));
        QCOMPARE(h.saves, (QList<Save>{{QStringLiteral("a1"), 65, 12}}));
        QCOMPARE(h.submits, 2);
        // The session is gone: the video stops, and a sentence the engine still reports or a
        // step to the next file records nothing for a user who is no longer there.
        QTRY_VERIFY(!h.player->isPlaying());
        // The count is kept because the sentences heard so far stay recorded; only new ones are
        // ruled out.
        const qsizetype wordsBefore = h.words.size();
        h.player->emitPosition(2100);
        // The line is still shown, so this wait proves that the page handled the report and merely
        // left the words out.
        QTRY_COMPARE(page->currentEnglish(), QStringLiteral("word1 more"));
        h.elapsed.ms += 5000;
        // The step to a2 still works, but the 5 seconds before it are not saved for a1, unlike in
        // a running session.
        await(page->playNextVideo());
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a2")));
        QCOMPARE(h.words.size(), wordsBefore);
        QCOMPARE(h.saves.size(), 1);
        // Nor does the page count on or save again when it closes.
        h.elapsed.ms += 30000;
        page.reset();
        QCOMPARE(h.saves.size(), 1);
        QCOMPARE(h.submits, 2);
    }

    // The program's own save: the record is in the store when the session's end has waited for
    // its writes, before the user is signed out and the database closes.
    void theSessionsEndStoresTheRecord() {
        DetailHarness h;
        library(h);
        ResourceDetailServices services = h.services();
        // Only the saving is the real one, so this test sees the row it writes. The previous test
        // covers when the save is asked for.
        services.saveLearnTime = ResourceDetailServices::defaults().saveLearnTime;
        ResourceDetail page(QStringLiteral("a1"), false, services, &h.lib.window.window);
        page.show();
        DetailHarness::waitOpened(page);
        QVERIFY(DetailHarness::playing(page, QStringLiteral("a1")));
        h.player->emitPosition(30500);
        h.elapsed.ms += 65000;
        await(FinalSaves::run(5000));
        // No write may still be on its way when the run returns. That is why the rows below are
        // read at once, without waiting.
        QCOMPARE(PendingWrites::count(), 0);
        QCOMPARE(StoreFixture::scalar("SELECT learn_time FROM resource_learn_record WHERE file_id = 'a1'"_sql)
                     .toInt(),
                 65);
        // 30500 ms is stored as 30 whole seconds. learn_time holds how long the file was studied,
        // last_learn_time where it stood.
        QCOMPARE(
            StoreFixture::scalar("SELECT last_learn_time FROM resource_learn_record WHERE file_id = 'a1'"_sql)
                .toInt(),
            30);
    }

    // ---- Resume prompt ----

    void resumePrompt_data() {
        // `recordFile` and `position` (in seconds) make up the last learning record, `autPause`
        // switches on the single-sentence pause, and `prompted` says whether the question must
        // appear when a1 opens.
        QTest::addColumn<QString>("recordFile");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("autPause");
        QTest::addColumn<bool>("prompted");
        QTest::newRow("past the first minute") << "a1" << qint64(90) << false << true;
        QTest::newRow("within the first minute") << "a1" << qint64(50) << false << false;
        QTest::newRow("less than 10 s left") << "a1" << qint64(111) << false << false;
        // The position alone would be enough for a prompt, as in the first row; it fails only
        // because the record belongs to a2 while a1 is opened.
        QTest::newRow("another file's record") << "a2" << qint64(90) << false << false;
        QTest::newRow("single-sentence pause on") << "a1" << qint64(90) << true << false;
    }
    void resumePrompt() {
        QFETCH(QString, recordFile);
        QFETCH(qint64, position);
        QFETCH(bool, autPause);
        QFETCH(bool, prompted);
        DetailHarness h;
        library(h);
        // The record has to be in place before the page opens, since it is looked at during the
        // opening.
        h.latest = LastLearnRecord{recordFile, position};
        if (autPause) h.barValues[QStringLiteral("Video_Bar_IS_AutPause")] = QStringLiteral("YES");
        auto page = h.open(QStringLiteral("a1"));
        QCOMPARE(page->resumePrompt()->isOpen(), prompted);
        if (!prompted) return;
        QVERIFY(LibraryHarness::overlayWithText(QString::fromUtf8("上次播放到 01:30 ，是否继续播放？")));
        const QString tag = *page->resumePrompt()->tag();
        // The countdown runs on a one-second timer of its own: on a loaded machine it may have
        // ticked before the page was ready to be looked at.
        const QString cancel = DialogHelper::controller(tag)->cancelText();
        // The button starts as "取消（5s）" and reads "关闭" from the first tick on, with 4 down to 1
        // seconds left, so either form is right here.
        QVERIFY2(cancel == QString::fromUtf8("取消（5s）") ||
                     QRegularExpression(QString::fromUtf8("^关闭（[1-4]s）$")).match(cancel).hasMatch(),
                 qPrintable(cancel));
        // The question does not hold up the video: it plays on from the start behind the prompt.
        QVERIFY(h.player->isPlaying());
        // Accepted: jumps to 1:30.
        h.player->calls.clear();
        QVERIFY(LibraryHarness::clickInTopOverlay(QString::fromUtf8("继续播放")));
        // The record's 90 seconds become a seek to 90000 ms.
        QTRY_VERIFY(h.player->calls.contains(QStringLiteral("seek 90000")));
        QVERIFY(!page->resumePrompt()->isOpen());
        // The prompt's own state and the list of open dialogs are checked separately, as the
        // dialog could stay on the screen after the prompt has let go of it.
        QVERIFY(!DialogHelper::openTags().contains(tag));
    }

    void declinedOrSwitchedPromptsDoNotSeek() {
        DetailHarness h;
        library(h);
        h.latest = LastLearnRecord{QStringLiteral("a1"), 90};
        {
            // Declining is one way out and is tried in a page of its own; the second page meets
            // the same record again and leaves by a change of file.
            auto page = h.open(QStringLiteral("a1"));
            QVERIFY(page->resumePrompt()->isOpen());
            QVERIFY(LibraryHarness::clickInTopOverlay(QString::fromUtf8("取消（5s）")));
            QTRY_VERIFY(!page->resumePrompt()->isOpen());
            QVERIFY(!h.player->calls.contains(QStringLiteral("seek 90000")));
        }
        // The file changes while the prompt is open: the prompt closes.
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY2(page->resumePrompt()->isOpen(),
                 qPrintable(page->currentFileId() + QLatin1Char(' ') +
                            QString::number(page->resumePrompt()->countdown()) +
                            DialogHelper::openTags().join(",")));
        DetailHarness::key(Qt::Key_L);
        QVERIFY(DetailHarness::playing(*page, QStringLiteral("a2")));
        // No wait is needed: by the time a2 plays, the prompt for a1 must already be gone. An
        // answer given after that would move the wrong file.
        QVERIFY(!page->resumePrompt()->isOpen());
        QVERIFY(DialogHelper::openTags().isEmpty());
        QVERIFY(!h.player->calls.contains(QStringLiteral("seek 90000")));
    }

    // The countdown renames and closes its own dialog; a dialog opened after it stays.
    void theCountdownClosesOnlyItsOwnDialog() {
        DetailHarness h;
        library(h);
        h.latest = LastLearnRecord{QStringLiteral("a1"), 90};
        auto page = h.open(QStringLiteral("a1"));
        QVERIFY(page->resumePrompt()->isOpen());
        const QString tag = *page->resumePrompt()->tag();
        // Waits for the first tick, from 5 to 4, so the countdown is known to be running before
        // the second dialog opens.
        QTRY_COMPARE(DialogHelper::controller(tag)->cancelText(), QString::fromUtf8("关闭（4s）"));
        ConfirmDialogOptions options;
        options.cancelText = QString::fromUtf8("不要");
        // This dialog now lies on top. A countdown that acted on the topmost dialog, instead of
        // the one with its own tag, would rename or close this one.
        const QString other = DialogHelper::showConfirmDialog(
            QStringLiteral("Other"), new QLabel(QStringLiteral("x")), [] {}, 300, options);
        QTRY_VERIFY_WITH_TIMEOUT(!page->resumePrompt()->isOpen(), 3000);
        QVERIFY(!DialogHelper::openTags().contains(tag));
        QVERIFY(DialogHelper::openTags().contains(other));
        // Each tick rewrites the cancel button of the prompt. The other dialog's text must still
        // be the one it was given.
        QCOMPARE(DialogHelper::controller(other)->cancelText(), QString::fromUtf8("不要"));
        QVERIFY(h.player->isPlaying()); // playback goes on where it is
        QVERIFY(!h.player->calls.contains(QStringLiteral("seek 90000")));
    }
};

// Makes the main function that creates the application and runs the slots. The .moc file has to be
// included after it, because a class with Q_OBJECT that is declared in a .cpp file gets its
// meta-object code from there.
QTEST_MAIN(TestResourceDetail)
#include "test_resource_detail.moc"
