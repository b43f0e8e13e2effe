// The word-association page against a real database with a fake player, a fake server word
// list and a fake thumbnail maker: merging the server's list, the lists, search, learn-next,
// opening words and their clips, the clip-count popup, key H, the time line, the player area,
// the thumbnail runs and the translation panel opened from a selection.
#include "../store/store_fixture.h"
#include "fake_player.h"
#include "popup_keys_walk.h"
#include "test_async.h"

#include "core/base/event_bus.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/overlay_host.h"
#include "core/kit/slide_popup.h"
#include "player/subtitle_widget.h"
#include "player/video_control_bar_widget.h"
#include "store/sys_setting_api.h"
#include "wordstudy/clip_player_area.h"
#include "wordstudy/clip_thumbnailer.h"
#include "wordstudy/clip_timeline.h"
#include "wordstudy/relation_graph_view.h"
#include "wordstudy/relation_panel.h"
#include "wordstudy/translation_view.h"
#include "wordstudy/word_association_main.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace orvan;
using orvan::test::StoreFixture;

namespace {

// The insert helpers below write this user id and the fixture signs in with it, so the seeded rows
// belong to the user the page runs for.
const QString kUser = QStringLiteral("u1");

// Handles what is queued, then waits a millisecond so that short timers can fire too. The number
// of rounds is fixed, so work without a known length is awaited with QTRY checks instead.
void pump(int rounds = 10) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QTest::qWait(1);
    }
}

// Thumbnails decided by the test: a media path listed in `fail` fails; with `hold` each make
// waits until release() (so a test can open another word meanwhile).
class FakeThumbnails : public ClipThumbnailMaker {
public:
    // Lives apart from the maker because the page owns the maker, while the test sets and reads
    // these fields before, during and after its life.
    struct Shared {
        QStringList made, cancelled;
        QSet<QString> fail;
        bool hold = false;
        int running = 0, maxRunning = 0;
        std::vector<QFutureInterface<bool>> waiting;
        // The list is moved out before any future finishes: finishing one can resume a coroutine
        // that calls make() again and appends to the same list, which would break the loop over
        // it.
        void release() {
            auto all = std::move(waiting);
            waiting.clear();
            for (auto& w : all) {
                w.reportResult(true);
                w.reportFinished();
            }
        }
    };
    explicit FakeThumbnails(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Records the request, decides success, waits if the test holds it, and writes the output file
    // when it succeeded.
    QCoro::Task<bool> make(QString media, QString output, qint64) override {
        // Keeps the state alive in the coroutine, which may resume after the maker itself has been
        // destroyed.
        auto s = shared_;
        s->made << media;
        ++s->running;
        // The peak, not the present number, is what tests compare with 1 to show that extractions
        // do not overlap.
        s->maxRunning = std::max(s->maxRunning, s->running);
        // Decided before the wait, so a path added to `fail` while this make is held affects later
        // makes and not this one.
        bool ok = !s->fail.contains(media);
        if (s->hold) {
            QFutureInterface<bool> w;
            w.reportStarted();
            // Copies of a QFutureInterface share one state, so finishing the stored copy in
            // release() completes the future awaited here.
            s->waiting.push_back(w);
            // release() reports true, so the result is still the one decided above.
            ok = co_await w.future() && ok;
        }
        if (ok) {
            // A failed make leaves no output file behind. The content is arbitrary text, not an
            // image.
            QFile f(output);
            if (f.open(QIODevice::WriteOnly)) f.write("jpeg");
        }
        --s->running;
        co_return ok;
    }
    // Held makes are let go and not broken off: they finish with the result already decided, so
    // dropping an outdated result is up to the page.
    void cancel() override {
        shared_->cancelled << QStringLiteral("cancel");
        shared_->release();
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Holds the control bar's settings in memory, keyed by module name and setting name, apart from
// the page's own settings in the database.
struct Settings {
    QMap<QString, QString> values;
    // The callbacks capture this object, so it must outlive the bar that uses them. In PageFixture
    // the page is deleted before the members go.
    VideoControlBarSettings settings() {
        VideoControlBarSettings s;
        s.read = [this](Module m, QString n) -> QCoro::Task<std::optional<QString>> {
            const QString key = SysSettingApi::moduleName(m) + QLatin1Char('/') + n;
            if (values.contains(key)) co_return values.value(key);
            // A setting that was never saved is reported as absent, which differs from one saved
            // as empty text.
            co_return std::nullopt;
        };
        s.save = [this](Module m, QString n, QString v) -> QCoro::Task<bool> {
            values[SysSettingApi::moduleName(m) + QLatin1Char('/') + n] = v;
            co_return true;
        };
        return s;
    }
};

// One page in a window on a fresh database with a signed-in user.
struct PageFixture {
    // The first member is destroyed last, so the database is still there while the window and the
    // other members go.
    std::unique_ptr<StoreFixture> store = std::make_unique<StoreFixture>();
    QTemporaryDir media;
    QWidget window;
    // Null until the page asks services() for a player, so a test may use it after open().
    test::FakePlayer* player = nullptr;
    std::shared_ptr<FakeThumbnails::Shared> thumbs = std::make_shared<FakeThumbnails::Shared>();
    Settings barSettings;
    // Answers with an empty list unless a test replaces it. The service looks the function up when
    // it is called, so the replacement just has to be set before open().
    std::function<QCoro::Task<std::vector<QString>>()> serverWords =
        []() -> QCoro::Task<std::vector<QString>> { co_return std::vector<QString>{}; };
    WordAssociationMain* page = nullptr;

    explicit PageFixture(bool signIn = true) {
        if (signIn) StoreFixture::signIn(kUser);
        window.resize(1400, 860);
        OverlayHost::setWindow(&window);
    }
    // Takes things down from the outside in: the translation panel, then leftover overlays, then
    // the page, and the overlay host's window last.
    ~PageFixture() {
        TranslationView::closeTranslationOverlay();
        // Toasts and waits left by one test would otherwise be found by toastTexts() in the next.
        for (QWidget* w : OverlayHost::overlays())
            OverlayHost::remove(w);
        // The page is a child of the window, but deleting it here makes it go while the thumbnail
        // state, settings and store still exist. The window then no longer owns it. Without open()
        // the pointer is null and nothing happens.
        delete page;
        // Gives callbacks and deletes queued by the page a chance to run before the host loses its
        // window.
        pump(3);
        OverlayHost::setWindow(nullptr);
    }
    WordAssociationServices services() {
        WordAssociationServices s;
        s.makePlayer = [this](QObject* parent) -> Player* {
            player = new test::FakePlayer(parent);
            return player;
        };
        // A plain coloured widget takes the place of the video, so no real playback is needed.
        s.makeVideo = [](Player*) -> QWidget* {
            auto* w = new QWidget;
            w->setAttribute(Qt::WA_StyledBackground, true);
            w->setStyleSheet(QStringLiteral("background:#202040;"));
            return w;
        };
        s.serverWords = [this] { return serverWords(); };
        // Copied so that every maker built by this function writes to the same record, whichever
        // word it works for.
        auto shared = thumbs;
        s.makeThumbnailer = [shared] { return std::make_unique<FakeThumbnails>(shared); };
        s.barSettings = barSettings.settings();
        s.barTimings = VideoControlBarTimings{60000, 5, 2000};
        // The double-tap interval is short to keep the tests quick, and
        // playerAreaTapsAndFullScreen() relies on it: its wait of 80 ms is twice this long.
        s.doubleTapMs = 40;
        s.graphStepMs = 1;
        s.playRetryMs = 5;
        s.animationMs = 0;
        return s;
    }
    // Rows, stored settings and the server list must be in place before this call, since it
    // returns after the page has started and loaded them.
    WordAssociationMain* open() {
        page = new WordAssociationMain(&window, services());
        page->setGeometry(window.rect());
        window.show();
        // The QTRY macros contain a bare return, which a function with a result cannot have, so
        // the check sits in a lambda. On a timeout the failure is recorded and open() still
        // returns the page.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(page->started(), 10000); }();
        pump();
        return page;
    }
    // Creates a media file that exists but cannot be played; tests compare its path and whether it
    // is there.
    QString file(const QString& name) {
        const QString path = media.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("fixture");
        f.write("media");
        return path;
    }
};

void addWord(const QString& id, const QString& word, int deleted = 0, const QString& subtitleId = {},
             const QString& videoFileId = {}, const QString& abbr = {}, const QString& created = {}) {
    // Without a given time the last two characters of the id become the seconds: "w05" is created
    // at 00:00:05. Ids must therefore end in two digits below 60, and the list order follows them.
    const QString when = created.isEmpty() ? QStringLiteral("2026-01-01 00:00:%1").arg(id.right(2)) : created;
    // Empty arguments are bound as NULL and not as empty text, so a word without a source line
    // looks like one that never had any.
    StoreFixture::exec(
        "INSERT INTO word_resource (id, user_id, word, is_deleted, subtitle_id, video_file_id, abbr, "
        "create_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_sql,
        {id, kUser, word, deleted, subtitleId.isEmpty() ? QVariant() : QVariant(subtitleId),
         videoFileId.isEmpty() ? QVariant() : QVariant(videoFileId),
         abbr.isEmpty() ? QVariant() : QVariant(abbr), when});
}

// The status decides the group of the folder's clips: seedClips() uses 10001 for the learned
// folder and 10002 for the unlearned one.
void addFolder(const QString& id, int status, int sort) {
    StoreFixture::exec(
        "INSERT INTO resource_directory (id, user_id, is_deleted, status, sort) VALUES (?, ?, 0, ?, ?)"_sql,
        {id, kUser, status, sort});
}

void addFile(const QString& id, const QString& folder, const QString& path) {
    StoreFixture::exec(
        "INSERT INTO resource_file (id, user_id, is_deleted, directory_id, sort, file_path, name) "
        "VALUES (?, ?, 0, ?, 0, ?, ?)"_sql,
        {id, kUser, folder, path, id});
}

// Writes the same line to the plain table and to the full-text table, which have to agree. A line
// lasts two seconds, so the default runs from 1000 to 3000.
void addLine(const QString& id, const QString& video, const QString& english, qint64 startMs = 1000) {
    const QVariantList args{id, kUser, video, english, startMs, startMs + 2000};
    StoreFixture::exec(
        "INSERT INTO subtitle (id, user_id, video_file_id, english, chinese, start_millisecond, "
        "end_millisecond, is_deleted) VALUES (?, ?, ?, ?, '中文', ?, ?, 0)"_sql,
        args);
    StoreFixture::exec(
        "INSERT INTO subtitle_fts5 (id, user_id, video_file_id, english, chinese, start_millisecond, "
        "end_millisecond, is_deleted) VALUES (?, ?, ?, ?, '中文', ?, ?, 0)"_sql,
        args);
}

// A row without a word shows up as empty text instead of being skipped, so a comparison still
// notices it.
QStringList wordsOf(const QList<WordResource>& list) {
    QStringList out;
    for (const WordResource& w : list)
        out << w.word.value_or(QString());
    return out;
}

QStringList idsOf(const QList<Subtitle>& clips) {
    QStringList out;
    for (const Subtitle& c : clips)
        out << c.id.value_or(QString());
    return out;
}

// Two learned and two unlearned lines holding "go"; the collected word "go" came from line 100.
void seedClips(PageFixture& f, bool missingSecond = false) {
    addFolder(QStringLiteral("dl"), 10001, 1);
    addFolder(QStringLiteral("du"), 10002, 1);
    addFile(QStringLiteral("vl"), QStringLiteral("dl"), f.file(QStringLiteral("l.mp4")));
    // With missingSecond the database names a path that is not created, as if the user had moved
    // the file away.
    addFile(QStringLiteral("vu"), QStringLiteral("du"),
            missingSecond ? f.media.filePath(QStringLiteral("gone.mp4")) : f.file(QStringLiteral("u.mp4")));
    addLine(QStringLiteral("100"), QStringLiteral("vl"), QStringLiteral("we go home"));
    addLine(QStringLiteral("101"), QStringLiteral("vl"), QStringLiteral("go now"), 5000);
    addLine(QStringLiteral("102"), QStringLiteral("vl"), QStringLiteral("let us go"), 9000);
    addLine(QStringLiteral("200"), QStringLiteral("vu"), QStringLiteral("go on"));
    addLine(QStringLiteral("201"), QStringLiteral("vu"), QStringLiteral("go away"), 4000);
    // This word carries its source line. Words added without one are looked up by their text
    // instead.
    addWord(QStringLiteral("w01"), QStringLiteral("go"), 0, QStringLiteral("100"), QStringLiteral("vl"));
}

// Gives -1 when the word is not in the list. The comparison is exact, so case matters.
int rowOf(WordAssociationMain* page, const QString& word) {
    for (int i = 0; i < page->wordList().size(); ++i)
        if (page->wordList()[i].word == word) return i;
    return -1;
}

// Collects the labels of whatever overlays are up, popups included, so callers check that a text
// is among them and do not compare the whole list.
QStringList toastTexts() {
    QStringList out;
    for (QWidget* w : OverlayHost::overlays())
        for (QLabel* l : w->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
    return out;
}

} // namespace

class TestWordAssociationPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows show two kinds of repair. A number outside the range moves to the nearest end, as
    // 99 to 10 and 0 to 1, while text that is no number gives the default 5.
    void settingsFromStoredText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // "<none>" for no row
        QTest::addColumn<QString>("expected");
        QTest::newRow("count absent") << "learned_num"
                                      << "<none>"
                                      << "5";
        QTest::newRow("count") << "learned_num"
                               << "7"
                               << "7";
        QTest::newRow("count too large") << "un_learn_num"
                                         << "99"
                                         << "10";
        QTest::newRow("count zero") << "un_learn_num"
                                    << "0"
                                    << "1";
        QTest::newRow("count not a number") << "learned_num"
                                            << "abc"
                                            << "5";
        QTest::newRow("mode") << "subtitle_mode"
                              << "1"
                              << "1";
        QTest::newRow("mode unknown") << "subtitle_mode"
                                      << "9"
                                      << "3";
        QTest::newRow("font") << "font_size"
                              << "18.0"
                              << "18";
        QTest::newRow("font too small") << "font_size"
                                        << "3"
                                        << "15";
        QTest::newRow("font not a number") << "font_size"
                                           << "big"
                                           << "15";
        QTest::newRow("width") << "relation_panel_width"
                               << "612.5"
                               << "612.5";
        QTest::newRow("width too large") << "relation_panel_width"
                                         << "5000"
                                         << "1800";
        // "nan" does parse as a floating-point number, and comparisons with it are false, so
        // clamping alone would let it through. It has to give the default width.
        QTest::newRow("width nan") << "relation_panel_width"
                                   << "nan"
                                   << "400";
    }
    void settingsFromStoredText() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        PageFixture f;
        // Saved before the page opens, because the page takes its settings while starting.
        if (stored != QLatin1String("<none>")) {
            // The panel width is stored under the system module, the other names under the page's
            // own.
            const Module m =
                name == QLatin1String("relation_panel_width") ? Module::system : Module::word_association;
            QVERIFY(test::await(SysSettingApi::saveSysSetting(m, name, stored)));
        }
        WordAssociationMain* page = f.open();
        QString got;
        if (name == QLatin1String("learned_num")) got = QString::number(page->learnedNum());
        if (name == QLatin1String("un_learn_num")) got = QString::number(page->unLearnNum());
        if (name == QLatin1String("subtitle_mode")) got = page->subtitleMode().value;
        if (name == QLatin1String("font_size")) got = QString::number(page->subtitleFontSize());
        if (name == QLatin1String("relation_panel_width")) got = QString::number(page->relationPanelWidth());
        QCOMPARE(got, expected);
    }

    // Whole numbers keep one decimal in stored text, the form the later tests find in the
    // database, such as "18.0" and "500.0".
    void realTexts() {
        QCOMPARE(word_association::realText(400), QStringLiteral("400.0"));
        QCOMPARE(word_association::realText(16), QStringLiteral("16.0"));
        QCOMPARE(word_association::realText(412.5), QStringLiteral("412.5"));
        QCOMPARE(word_association::thumbnailFileName(QStringLiteral("12345")), QStringLiteral("12345.jpg"));
        // An id with path parts must not reach the file name as it is, or the picture would land
        // outside its folder.
        const QString hashed = word_association::thumbnailFileName(QStringLiteral("../../etc/x"));
        QVERIFY(!hashed.contains(QLatin1Char('/')));
        QVERIFY(hashed.endsWith(QStringLiteral(".jpg")));
    }

    void signedOutShowsOnlyTheSignInText() {
        PageFixture f(false);
        WordAssociationMain* page = f.open();
        QVERIFY(page->signedOutView()->isVisible());
        // Checked first because the next line dereferences the label.
        QVERIFY(page->signedOutView()->findChild<QLabel*>(QStringLiteral("emptyText")));
        QCOMPARE(page->signedOutView()->findChild<QLabel*>(QStringLiteral("emptyText"))->text(),
                 QStringLiteral("请先登录"));
        QVERIFY(!page->leftPanel()->isVisible());
    }

    // The expected lists begin with the saved words in their order, and new server words follow in
    // the order the server gave them.
    void mergesTheServerList_data() {
        QTest::addColumn<QStringList>("server"); // "<fail>" makes the request fail
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("request fails: the saved words still show")
            << QStringList{"<fail>"} << QStringList{"English", "go"};
        QTest::newRow("empty") << QStringList{} << QStringList{"English", "go"};
        QTest::newRow("overlapping words") << QStringList{"go", "run"} << QStringList{"English", "go", "run"};
        // Words are compared with their case, so "english" counts as new beside "English".
        QTest::newRow("case differs: inserted again")
            << QStringList{"english"} << QStringList{"English", "go", "english"};
        QTest::newRow("one word twice: once")
            << QStringList{"new", "new"} << QStringList{"English", "go", "new"};
        // The underscore, the empty text and "a1" are dropped, while blanks, hyphens and
        // apostrophes inside a word are allowed.
        QTest::newRow("phrases, hyphens and apostrophes kept; junk never")
            << QStringList{"look up", "e-mail", "don't", "_", "", "a1"}
            << QStringList{"English", "go", "look up", "e-mail", "don't"};
    }
    void mergesTheServerList() {
        QFETCH(QStringList, server);
        QFETCH(QStringList, expected);
        PageFixture f;
        addWord(QStringLiteral("w01"), QStringLiteral("English"));
        addWord(QStringLiteral("w02"), QStringLiteral("go"));
        // Already moved to the history, so none of the expected lists contains it.
        addWord(QStringLiteral("w03"), QStringLiteral("old"), 1);
        f.serverWords = [server]() -> QCoro::Task<std::vector<QString>> {
            // The co_return below makes this a coroutine, so the exception is stored in the task
            // and reaches the page where it awaits the list.
            if (server == QStringList{QStringLiteral("<fail>")}) throw std::runtime_error("offline");
            co_return std::vector<QString>(server.begin(), server.end());
        };
        WordAssociationMain* page = f.open();
        QCOMPARE(wordsOf(page->wordList()), expected);
        // The count, the rows of the widget and the number on the tile must all agree with the
        // merged list.
        QCOMPARE(page->allWordCount(), int(expected.size()));
        QVERIFY(!page->showEmptyPage());
        QCOMPARE(page->list()->count(), int(expected.size()));
        QVERIFY(page->allWordsTile()->text().contains(QStringLiteral("(%1)").arg(expected.size())));
    }

    // The word list shows its scroll bar only once the words overflow it.
    void scrollBarOnlyWhenTheWordsOverflow_data() {
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("two words") << 2 << false;
        QTest::newRow("forty words") << 40 << true;
    }
    void scrollBarOnlyWhenTheWordsOverflow() {
        QFETCH(int, words);
        QFETCH(bool, scrollBar);
        PageFixture f;
        // The id is padded to two digits so that addWord() can build the seconds from it; forty
        // words end at 39, a valid time.
        for (int i = 0; i < words; ++i)
            addWord(QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("word%1").arg(i));
        WordAssociationMain* page = f.open();
        QCOMPARE(page->list()->count(), words);
        // The scroll range follows from the layout, which needs a few event rounds after the list
        // is filled.
        pump();
        QCOMPARE(page->list()->verticalScrollBar()->isVisible(), scrollBar);
    }

    // Two rows hold "apple", one current and one in the history, so the same search must find a
    // different row under each tile.
    void searchIsExactAndTabsSwitch() {
        PageFixture f;
        addWord(QStringLiteral("w01"), QStringLiteral("apple"));
        addWord(QStringLiteral("w02"), QStringLiteral("pear"));
        addWord(QStringLiteral("w03"), QStringLiteral("apple"), 1);
        WordAssociationMain* page = f.open();
        // The capital letter alone makes the search miss the stored "apple".
        page->searchField()->lineEdit()->setText(QStringLiteral("Apple"));
        QTest::keyClick(page->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(page->wordList().isEmpty());
        QVERIFY(page->showEmptyPage());
        page->searchField()->lineEdit()->setText(QStringLiteral("apple"));
        QTest::keyClick(page->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(wordsOf(page->wordList()), QStringList{"apple"});
        QVERIFY(!page->showEmptyPage());
        // The history tile with the same search.
        page->historyTile()->click();
        QTRY_COMPARE(page->listType(), WordAssociationType::history);
        // The id proves that this is the history row and not the current one with the same text.
        QTRY_VERIFY(page->wordList().size() == 1 && page->wordList().first().id == QStringLiteral("w03"));
        // The all-words count stays that of the last all-words load.
        QCOMPARE(page->allWordCount(), 1);
        // The search box holds at most 20 characters.
        QCOMPARE(page->searchField()->lineEdit()->maxLength(), 20);
    }

    void openingACollectedWordPlaysItsClips() {
        PageFixture f;
        seedClips(f);
        WordAssociationMain* page = f.open();
        page->tapEntry(rowOf(page, QStringLiteral("go")));
        QTRY_COMPARE(idsOf(page->clips()), (QStringList{"101", "102", "100", "200", "201"}));
        QCOMPARE(*page->clips()[2].learningTag, LearningTag::current);
        // The control bar gets one segment for each clip.
        QCOMPARE(page->segments().size(), 5);
        QCOMPARE(page->shownWord(), QStringLiteral("go"));
        QCOMPARE(page->chosenWord(), QStringLiteral("go"));
        QVERIFY(page->selectedEntry());
        // The bar opens clip 0 by its own media file.
        QTRY_VERIFY(
            f.player->calls.contains(QStringLiteral("open %1 paused").arg(f.media.filePath("l.mp4"))));
        QTRY_VERIFY(!page->thumbnailsRunning());
        QVERIFY(!page->showNoClips());
        QVERIFY(page->timeline()->isVisible());
        QCOMPARE(page->timeline()->strip()->cardState(0), QStringLiteral("cover"));
        // One extraction at a time, every clip once.
        QCOMPARE(f.thumbs->maxRunning, 1);
        // Five requests for two media files: thumbnails are made for clips, not for files.
        QCOMPARE(f.thumbs->made.size(), 5);
        // The overlay highlights the shown word.
        QCOMPARE(page->subtitle()->arguments().highlightWords, QStringList{"go"});
        // The graph panel: no relation rows.
        QTRY_VERIFY(!page->isBuildingGraph());
        // No word relations were seeded, so the panel has to show its empty state and not a graph.
        QCOMPARE(page->relationPanel()->shown(), QStringLiteral("empty"));
    }

    // A new list with no word chosen (here the history) leaves no frame of the word that played
    // before: the video area is black until a word of the new list is opened.
    void aListWithoutAChosenWordClearsTheVideo() {
        PageFixture f;
        seedClips(f);
        addWord(QStringLiteral("w09"), QStringLiteral("older"), 1);
        WordAssociationMain* page = f.open();
        page->tapEntry(rowOf(page, QStringLiteral("go")));
        QTRY_COMPARE(page->clips().size(), 5);
        QTRY_VERIFY(!page->isPreparing());
        // The cover must be gone while the clip plays, or finding it later would prove nothing.
        QTRY_VERIFY(!page->playerArea()->cover()->isVisible());
        page->historyTile()->click();
        QTRY_COMPARE(page->listType(), WordAssociationType::history);
        QTRY_VERIFY(page->clips().isEmpty());
        QVERIFY(!page->selectedEntry());
        // The history does hold a word, so neither empty state applies: nothing has been chosen
        // yet.
        QVERIFY(!page->showEmptyPage() && !page->showNoClips());
        QVERIFY(page->playerArea()->isVisible());
        QVERIFY(page->playerArea()->cover()->isVisible());
        // Equal geometry means that no edge of the old frame shows beside the cover.
        QCOMPARE(page->playerArea()->cover()->geometry(), page->playerArea()->video()->geometry());
        // Opening a word shows its clip again.
        page->tapEntry(rowOf(page, QStringLiteral("older")));
        // Either outcome will do, as both end the state in which nothing was chosen. No seeded
        // line contains "older".
        QTRY_VERIFY(!page->clips().isEmpty() || page->showNoClips());
    }

    // These words have no source line, so their clips are searched by text.
    void wordFromTheServerListOpensByItsText() {
        PageFixture f;
        seedClips(f);
        addWord(QStringLiteral("w02"), QStringLiteral("away"));
        addWord(QStringLiteral("w03"), QStringLiteral("nowhere"));
        WordAssociationMain* page = f.open();
        page->tapEntry(rowOf(page, QStringLiteral("away")));
        QTRY_COMPARE(idsOf(page->clips()), QStringList{"201"});
        QCOMPARE(*page->clips()[0].learningTag, LearningTag::unlearned);
        page->tapEntry(rowOf(page, QStringLiteral("nowhere")));
        QTRY_VERIFY(page->showNoClips());
        QVERIFY(page->clips().isEmpty());
        // No line contains "nowhere", so the user gets both a message and the empty video area.
        QVERIFY(toastTexts().contains(QStringLiteral("未找到相关视频")));
        QVERIFY(page->noClipsView()->isVisible());
    }

    void learnNext_data() {
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QStringList>("listAfter");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QStringList>("deletedAfter");
        QTest::addColumn<QString>("state"); // "open", "noClips", "emptyPage"
        QTest::newRow("middle word: moved, next opened")
            << false << "go" << QStringList{"English", "run"} << "run" << QStringList{"go", "old", "older"}
            << "open";
        // With no word after it, the shown word stays "run" although its row has left the list.
        QTest::newRow("last word: moved, video area empty")
            << false << "run" << QStringList{"English", "go"} << "run" << QStringList{"old", "older", "run"}
            << "noClips";
        QTest::newRow("lower-cased: English stays stored but leaves the list")
            << false << "English" << QStringList{"go", "run"} << "go" << QStringList{"old", "older"}
            << "open";
        // In the history the words are already moved, so the step opens the next one and writes
        // nothing.
        QTest::newRow("history: next opened, store unchanged")
            << true << "old" << QStringList{"old", "older"} << "older" << QStringList{"old", "older"}
            << "open";
        QTest::newRow("history last: nothing") << true << "older" << QStringList{"old", "older"} << "older"
                                               << QStringList{"old", "older"} << "open";
    }
    void learnNext() {
        QFETCH(bool, history);
        QFETCH(QString, open);
        QFETCH(QStringList, listAfter);
        QFETCH(QString, shownAfter);
        QFETCH(QStringList, deletedAfter);
        QFETCH(QString, state);
        PageFixture f;
        seedClips(f);
        // The earlier year puts English first, giving the list English, go, run.
        addWord(QStringLiteral("w00"), QStringLiteral("English"), 0, {}, {}, {},
                QStringLiteral("2025-01-01 00:00:00"));
        addWord(QStringLiteral("w05"), QStringLiteral("run"));
        addWord(QStringLiteral("w06"), QStringLiteral("old"), 1);
        addWord(QStringLiteral("w07"), QStringLiteral("older"), 1);
        WordAssociationMain* page = f.open();
        if (history) {
            page->historyTile()->click();
            QTRY_COMPARE(page->listType(), WordAssociationType::history);
            QTRY_COMPARE(page->wordList().size(), 2);
        }
        page->tapEntry(rowOf(page, open));
        QTRY_COMPARE(page->shownWord(), open);
        // Lets the opening finish, since goLearnNext() acts on the word that is selected at that
        // moment.
        pump();
        test::await(page->goLearnNext());
        pump();
        QCOMPARE(wordsOf(page->wordList()), listAfter);
        QCOMPARE(page->shownWord(), shownAfter);
        QStringList deleted;
        // Reads the table itself, so a word that merely vanished from the page's list would not
        // pass as moved.
        for (const Row& r :
             StoreFixture::rows("SELECT word FROM word_resource WHERE is_deleted = 1 ORDER BY word"_sql))
            deleted << r.value(QStringLiteral("word")).toString();
        QCOMPARE(deleted, deletedAfter);
        // The state column adds checks for "noClips" alone; for the "open" rows the shown word
        // compared above decides.
        if (state == QLatin1String("noClips")) {
            QVERIFY(page->showNoClips());
            QVERIFY(!page->selectedEntry());
            QVERIFY(page->clips().isEmpty());
        }
        // The count belongs to the list of all words, so it is compared just for the rows that
        // work on that list.
        if (!history) QCOMPARE(page->allWordCount(), int(listAfter.size()));
    }

    // The page with the keyboard alone: Tab walks the tiles, the search field, the word list and
    // the buttons under the graph, each with its focus frame; Enter on a word opens it, Space
    // on a framed button presses it and the player hears neither. A button the pointer pressed
    // leaves Space to the player (play/pause), and so does a press on the video after Tab.
    void keyboardWalksThePage() {
        PageFixture f;
        seedClips(f);
        addWord(QStringLiteral("w05"), QStringLiteral("run"));
        // Declared after the fixture, so it is destroyed first, while the page still exists.
        test::KeyHandlerInstalled handler;
        WordAssociationMain* page = f.open();
        // Keyboard focus needs an active window; without it the walk with Tab would find no
        // focused widget.
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        page->tapEntry(rowOf(page, QStringLiteral("go")));
        QTRY_VERIFY(
            f.player->calls.contains(QStringLiteral("open %1 paused").arg(f.media.filePath("l.mp4"))));
        QTRY_VERIFY(page->timeline()->isVisible());
        QList<int> heard;
        // Records the key presses that reach the event bus, which is where the player would hear
        // them. An empty list later proves that a widget kept the key.
        auto sub = eventBus().listen(events::keyMappingListening, [&](const KeyEventData& k) {
            if (k.pressed && k.key != Qt::Key_Shift) heard << k.key; // Shift comes with Shift+Tab
        });
        // Puts the focus on the window itself, so the walk starts from a known place.
        f.window.setFocus(Qt::OtherFocusReason);
        // Six stops, then a seventh step that returns to the first tile and so proves the circle
        // closes.
        QCOMPARE(test::tabThrough(7), (QStringList{"allWordsTile", "historyTile", "wordSearchInput",
                                                   "wordList", "clipSettings", "learnNext", "allWordsTile"}));
        // Starts from the tile where the walk ended, so the first step back goes round to the last
        // button.
        QCOMPARE(test::tabThrough(3, true), (QStringList{"learnNext", "clipSettings", "wordList"}));
        // Enter on the word list's current row opens that word; Down moves the row first.
        const int goRow = rowOf(page, QStringLiteral("go"));
        const int runRow = rowOf(page, QStringLiteral("run"));
        page->list()->setCurrentRow(goRow);
        // The direction is taken from the two rows, so the test does not depend on the order of
        // the words.
        QTest::keyClick(page->list(), runRow > goRow ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(page->list(), Qt::Key_Return);
        QTRY_COMPARE(page->chosenWord(), QStringLiteral("run"));
        QTRY_VERIFY(!OverlayHost::topCovering()); // the wait over the page while the word loads
        // The list filled anew keeps the keyboard's row on the open word.
        QCOMPARE(page->list()->currentRow(), rowOf(page, QStringLiteral("run")));
        // Filling the list anew must not take the focus frame off it, or the next key would go
        // elsewhere.
        QVERIFY(test::showsFocusFrame(page->list()));
        // Space on the framed button presses it, once.
        QSignalSpy allTaps(page->allWordsTile(), &QPushButton::clicked);
        // A pointer focus comes first, without the keyboard's frame. Stepping back with Shift+Tab
        // and forward with Tab then brings the focus here by keyboard, the case that Space and
        // Enter are tested in.
        page->allWordsTile()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(page->allWordsTile(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page->allWordsTile());
        QTest::keyClick(page->allWordsTile(), Qt::Key_Space);
        QTest::keyClick(page->allWordsTile(), Qt::Key_Enter);
        // One click for Space and one for Enter. A key handled twice would make this 3 or more.
        QCOMPARE(allTaps.size(), 2);
        // Gives a key wrongly passed on the time to arrive before the empty list is checked.
        pump(4);
        QCOMPARE(heard, QList<int>{});
        // A press on the video takes the keyboard off it: Space is the player's again.
        QTest::mouseClick(page->playerArea(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!test::showsFocusFrame(page->allWordsTile()));
        // After the press there may be no focused widget at all, in which case the window gets the
        // key.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.window, Qt::Key_Space);
        QTRY_COMPARE(heard, QList<int>{Qt::Key_Space});
        // A clicked button takes no Space either.
        heard.clear();
        QTest::mouseClick(page->allWordsTile(), Qt::LeftButton);
        // The click itself is the third one. The Space that follows must leave the number there
        // and reach the player instead.
        QCOMPARE(allTaps.size(), 3);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.window, Qt::Key_Space);
        QTRY_COMPARE(heard, QList<int>{Qt::Key_Space});
        QCOMPARE(allTaps.size(), 3);
    }

    void learnNextOnTheOnlyWordEmptiesThePage() {
        PageFixture f;
        seedClips(f);
        WordAssociationMain* page = f.open();
        test::await(page->goLearnNext()); // nothing selected: nothing happens
        QCOMPARE(page->wordList().size(), 1);
        page->tapEntry(0);
        QTRY_COMPARE(page->clips().size(), 5);
        // With nothing to go on to, the whole page becomes empty, not just the video area as for
        // the last of several words.
        test::await(page->goLearnNext());
        QVERIFY(page->wordList().isEmpty());
        QVERIFY(page->showEmptyPage());
        QVERIFY(page->emptyPage()->isVisible());
        QVERIFY(page->segments().isEmpty());
        // The second call finds an empty list and answers with a message, whereas the call at the
        // start, with a word present but none selected, does nothing.
        test::await(page->goLearnNext());
        QVERIFY(toastTexts().contains(QStringLiteral("无更多数据")));
    }

    // Both fields are judged together: one bad number leaves both counts at 5, even if the other
    // field is fine. The blanks around 9 are cut off.
    void clipCountPopup_data() {
        QTest::addColumn<QString>("learned");
        QTest::addColumn<QString>("unLearn");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("learnedAfter");
        QTest::addColumn<int>("unLearnAfter");
        QTest::newRow("zero") << "0"
                              << "5"
                              << "请输入 1-10 的数字" << 5 << 5;
        QTest::newRow("eleven") << "5"
                                << "11"
                                << "请输入 1-10 的数字" << 5 << 5;
        QTest::newRow("not a number") << "x"
                                      << "5"
                                      << "请输入 1-10 的数字" << 5 << 5;
        QTest::newRow("unchanged") << "5"
                                   << "5"
                                   << "" << 5 << 5;
        QTest::newRow("new counts") << "2"
                                    << " 9 "
                                    << "" << 2 << 9;
    }
    void clipCountPopup() {
        QFETCH(QString, learned);
        QFETCH(QString, unLearn);
        QFETCH(QString, toast);
        QFETCH(int, learnedAfter);
        QFETCH(int, unLearnAfter);
        PageFixture f;
        addWord(QStringLiteral("w01"), QStringLiteral("go"));
        WordAssociationMain* page = f.open();
        page->openClipCountPopup();
        QVERIFY(page->isSettingsOpen());
        QVERIFY(page->clipCountPopup());
        // The learned count comes first and the unlearned one second; the lines below rely on this
        // order.
        const QList<QLineEdit*> fields = page->clipCountPopup()->panel()->findChildren<QLineEdit*>();
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[0]->text(), QStringLiteral("5"));
        fields[0]->setText(learned);
        fields[1]->setText(unLearn);
        page->clipCountPopup()->close(); // typed text counts without Enter
        QTRY_VERIFY(!page->isSettingsOpen());
        pump();
        QCOMPARE(page->learnedNum(), learnedAfter);
        QCOMPARE(page->unLearnNum(), unLearnAfter);
        if (!toast.isEmpty()) QVERIFY(toastTexts().contains(toast));
        // The setting is read back to tell a count that was saved from one that merely changed on
        // the page.
        const std::optional<QString> stored = test::await(
            SysSettingApi::getSysSetting(Module::word_association, QStringLiteral("un_learn_num")));
        // Just the row ending in 2 and 9 saves. For the others "-" means no stored value, so
        // unchanged counts are not written either.
        QCOMPARE(stored.value_or(QStringLiteral("-")),
                 learnedAfter == 2 ? QStringLiteral("9") : QStringLiteral("-"));
    }

    void clipCountFieldSteps() {
        PageFixture f;
        WordAssociationMain* page = f.open();
        page->openClipCountPopup();
        QWidget* panel = page->clipCountPopup()->panel();
        QLineEdit* field = panel->findChildren<QLineEdit*>().first();
        QList<QToolButton*> buttons = panel->findChildren<QToolButton*>();
        // The first button raises the value and the second lowers it.
        QToolButton* up = buttons[0];
        // Five clicks lead from 5 to 10; the sixth changes nothing and brings the message about
        // the largest value.
        for (int i = 0; i < 6; ++i)
            up->click();
        QCOMPARE(field->text(), QStringLiteral("10"));
        QVERIFY(toastTexts().contains(QStringLiteral("已是最大值(10)")));
        // Zero is a number below the range, so Enter raises it to 1 and says so.
        field->setText(QStringLiteral("0"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("1"));
        QVERIFY(toastTexts().contains(QStringLiteral("最小值为1")));
        // This is no number at all, so the field goes back to its last valid value, the 1 from the
        // step before.
        field->setText(QStringLiteral("zz"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("1"));
        QVERIFY(toastTexts().contains(QStringLiteral("请输入有效的数字")));
        buttons[1]->click();
        QVERIFY(toastTexts().contains(QStringLiteral("已是最小值(1)")));
        page->clipCountPopup()->close();
        // The value left in the field is applied when the popup closes.
        QTRY_COMPARE(page->learnedNum(), 1);
    }

    // Key H through the bar's key bindings: four presses return to the start, each step stored.
    void keyHCyclesTheSubtitleMode() {
        PageFixture f;
        seedClips(f);
        WordAssociationMain* page = f.open();
        // Nothing is stored yet, so the cycle starts at the default "3" and its first step wraps
        // round to "0".
        QCOMPARE(page->subtitleMode().value, QStringLiteral("3"));
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            eventBus().emit(events::keyMappingListening,
                            KeyEventData{Qt::Key_H, 0, true, false, QStringLiteral("h")});
            pump(4);
            seen << page->subtitleMode().value;
            // The step is saved in the background, so the stored text is asked for again until it
            // matches.
            QTRY_COMPARE(test::await(SysSettingApi::getSysSetting(Module::word_association,
                                                                  QStringLiteral("subtitle_mode")))
                             .value_or(QString()),
                         seen.last());
        }
        QCOMPARE(seen, (QStringList{"0", "1", "2", "3"}));
        // The overlay follows: mode "1" shows English only.
        page->setSubtitleModeValue(QStringLiteral("1"));
        QVERIFY(page->subtitle()->arguments().showEnglish);
        QVERIFY(!page->subtitle()->arguments().showChinese);
        page->setSubtitleFontSize(18.4);
        // The size is kept as a whole number, 18.4 becoming 18, and it is stored with one decimal.
        QCOMPARE(page->subtitleFontSize(), 18.0);
        QTRY_COMPARE(
            test::await(SysSettingApi::getSysSetting(Module::word_association, QStringLiteral("font_size")))
                .value_or(QString()),
            QStringLiteral("18.0"));
    }

    void timeLine() {
        PageFixture f;
        seedClips(f);
        // The start times differ by a millisecond each, which keeps the order of the extra lines
        // fixed.
        for (int i = 0; i < 8; ++i)
            addLine(QStringLiteral("30%1").arg(i), QStringLiteral("vu"), QStringLiteral("go more"),
                    20000 + i);
        StoreFixture::exec("UPDATE sys_setting SET value = '10' WHERE name = 'un_learn_num'"_sql);
        WordAssociationMain* page = f.open();
        // Raises the unlearned limit from 5 to 10. The clips are then the 3 learned lines plus 2 +
        // 8 unlearned ones, 13 in all, where the default limit would stop at 8.
        page->applyClipCounts(QStringLiteral("5"), QStringLiteral("10"));
        pump();
        page->tapEntry(0);
        QTRY_COMPARE(page->clips().size(), 13);
        ClipTimeline* line = page->timeline();
        QTRY_VERIFY(line->isVisible());
        const int viewport = line->row()->viewport()->width();
        // The right arrow moves 200, clamped to the row's end; the left one back to 0.
        line->scrollRight();
        // The minimum covers a wide viewport in which less than one full step is left to scroll.
        QCOMPARE(line->scrollTarget(), std::min(200, line->scrollMaximum()));
        // Twenty steps of 200 make 4000, more than the whole row, so the end is reached at any
        // viewport width.
        for (int i = 0; i < 20; ++i)
            line->scrollRight();
        QCOMPARE(line->scrollTarget(), line->scrollMaximum());
        // A card is 124 wide with a gap of 10, so cards repeat every 134. Thirteen of them take 13
        // * 134 = 1742, less the gap after the last: 1732.
        QCOMPARE(line->scrollMaximum(), 13 * 134 - 10 - viewport);
        for (int i = 0; i < 20; ++i)
            line->scrollLeft();
        QCOMPARE(line->scrollTarget(), 0);
        // A clip right of the view ends 20 from the right edge; left of it, begins 20 from the left.
        line->ensureItemVisible(10);
        // Card 10 covers 1340 to 1464. Its right edge plus 20 has to meet the right edge of the
        // view, unless the row ends first.
        QCOMPARE(line->scrollTarget(), std::min(line->scrollMaximum(), 10 * 134 + 124 - viewport + 20));
        line->ensureItemVisible(1);
        // Card 1 starts at 134, so the view begins at 114.
        QCOMPARE(line->scrollTarget(), 134 - 20);
        line->ensureItemVisible(1); // already visible: stays
        QCOMPARE(line->scrollTarget(), 134 - 20);
        // Collapse and expand.
        line->toggleButton()->click();
        QVERIFY(!line->expanded());
        // The state flips at once, while the height may follow later and is therefore awaited.
        QTRY_COMPARE(line->height(), ClipTimeline::kCollapsedHeight);
        QVERIFY(line->row()->isHidden());
        line->ensureItemVisible(12); // not on screen: nothing
        QCOMPARE(line->scrollTarget(), 134 - 20);
        line->toggleButton()->click();
        QTRY_COMPARE(line->height(), 140);
        // A tap on a card plays that clip by its own file.
        f.player->calls.clear();
        QTest::mouseClick(line->strip(), Qt::LeftButton, {}, QPoint(3 * 134 + 60, 50));
        QTRY_COMPARE(page->currentClipIndex(), 3);
        QTRY_VERIFY(
            f.player->calls.contains(QStringLiteral("open %1 paused").arg(f.media.filePath("u.mp4"))));
        QCOMPARE(line->currentIndex(), 3);
    }

    void missingMediaAndThumbnails() {
        PageFixture f;
        seedClips(f, true); // the unlearned file was moved away
        // The three learned clips fail in the maker and the two unlearned ones have no file, so no
        // clip can get a cover.
        f.thumbs->fail << f.media.filePath(QStringLiteral("l.mp4"));
        WordAssociationMain* page = f.open();
        page->tapEntry(0);
        QTRY_COMPARE(page->clips().size(), 5);
        QTRY_VERIFY(!page->thumbnailsRunning());
        pump();
        // Every thumbnail failed or had no file: the video area shows the empty state, paused.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(page->timeline()->strip()->cardState(i), QStringLiteral("missing"));
        // A clip whose thumbnail failed must not be left marked as loading.
        QVERIFY(page->thumbnailLoading().values().count(true) == 0);
        QVERIFY(page->showNoClips());
        QCOMPARE(f.player->calls.last(), QStringLiteral("pause"));
        // The moved clip was never given to the thumbnail maker; a tap on it says so.
        QVERIFY(!f.thumbs->made.contains(f.media.filePath(QStringLiteral("gone.mp4"))));
        page->tapClip(3);
        QVERIFY(toastTexts().contains(QStringLiteral("当前资源不存在")));
    }

    // A newer word stops the older thumbnail run; it never sets "no clips" for the newer word.
    void newerWordStopsTheOlderThumbnailRun() {
        PageFixture f;
        seedClips(f);
        addWord(QStringLiteral("w02"), QStringLiteral("away"));
        // The first make now waits, so the older run is still at work when the second word opens.
        f.thumbs->hold = true;
        WordAssociationMain* page = f.open();
        page->tapEntry(rowOf(page, QStringLiteral("go")));
        QTRY_COMPARE(f.thumbs->made.size(), 1);
        // Added after the held make was decided: that one still succeeds, but if the older run
        // went on to its next clip, it would fail. The newer word's clip uses u.mp4 and is not
        // touched.
        f.thumbs->fail << f.media.filePath(QStringLiteral("l.mp4"));
        page->tapEntry(rowOf(page, QStringLiteral("away")));
        QTRY_COMPARE(idsOf(page->clips()), QStringList{"201"});
        QVERIFY(!f.thumbs->cancelled.isEmpty());
        // Turned off before the release, so that makes started afterwards run through without
        // waiting.
        f.thumbs->hold = false;
        f.thumbs->release();
        QTRY_VERIFY(!page->thumbnailsRunning());
        pump();
        // The newer run must not start its make beside the older one; an overlap would show as 2.
        QCOMPARE(f.thumbs->maxRunning, 1);
        QVERIFY(!page->showNoClips());
        QCOMPARE(page->timeline()->strip()->cardState(0), QStringLiteral("cover"));
    }

    void playerAreaTapsAndFullScreen() {
        PageFixture f;
        seedClips(f);
        WordAssociationMain* page = f.open();
        bool fullScreenEvent = false;
        EventSubscription sub =
            eventBus().listen(events::fullScreen, [&](const bool& v) { fullScreenEvent = v; });
        page->tapEntry(0);
        QTRY_VERIFY(
            f.player->calls.contains(QStringLiteral("open %1 paused").arg(f.media.filePath("l.mp4"))));
        QTRY_VERIFY(!page->isPreparing());
        VideoTapLayer* layer = page->playerArea()->tapLayer();
        // Forgets the calls made while opening, so that what follows comes from the taps.
        f.player->calls.clear();
        // A tap plays or pauses after the double-click interval.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(layer->singleTapPending());
        // Whether the clip is playing at this moment is left open, so either call counts as the
        // answer to the tap.
        QTRY_VERIFY(f.player->calls.contains(QStringLiteral("play")) ||
                    f.player->calls.contains(QStringLiteral("pause")));
        // A double tap switches the full-screen layout and no single tap fires.
        f.player->calls.clear();
        // The first click starts the wait for a single tap, and the double click right after it
        // has to cancel that wait.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseDClick(layer, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(page->isFullScreen());
        QTest::qWait(80); // no single tap fires within a while
        QVERIFY(!f.player->calls.contains(QStringLiteral("play")));
        pump();
        // Other parts of the program learn of the switch through the event bus, and the event may
        // arrive a few rounds later.
        QVERIFY(fullScreenEvent);
        QVERIFY(!page->timeline()->isVisible());
        QVERIFY(!page->relationPanel()->isVisible());
        QVERIFY(!page->leftPanel()->isVisible());
        QVERIFY(page->leftPanel()); // hidden but alive
        // The home page leaving full screen turns the layout off.
        eventBus().emit(events::fullScreen, false);
        QTRY_VERIFY(!page->isFullScreen());
        QVERIFY(page->timeline()->isVisible());
        // The keyboard help picture: shown by its button, a tap anywhere closes it.
        page->keyboardButton()->click();
        QVERIFY(page->showShortcutHelp());
        QVERIFY(page->playerArea()->helpLayer()->isVisible());
        QTest::mouseClick(page->playerArea()->helpLayer(), Qt::LeftButton);
        QVERIFY(!page->showShortcutHelp());
        // The page's buttons sit in the bar's right row.
        QVERIFY(page->bar()->rightRow().contains(page->subtitleButton()));
        QVERIFY(page->bar()->rightRow().contains(page->fullScreenButton()));
    }

    void selectionOpensThePanelWithoutCollecting() {
        PageFixture f;
        seedClips(f);
        WordAssociationMain* page = f.open();
        page->tapEntry(0);
        QTRY_VERIFY(!page->isPreparing());
        QTRY_VERIFY(!page->subtitle()->arguments().english.isEmpty());
        // Paused first, because playback closes the panel, as the end of this test shows.
        test::await(f.player->pause());
        pump();
        page->onSelectionEnd({QStringLiteral("go")}, false);
        // No waiting here: the panel has to be open when onSelectionEnd() returns.
        TranslationView* panel = TranslationView::openPanel();
        QVERIFY(panel);
        QVERIFY(!panel->canCollection());
        QCOMPARE(panel->subtitle()->id.value_or(QString()),
                 page->clips()[page->currentClipIndex()].id.value_or(QString()));
        QCOMPARE(panel->videoPath(), f.media.filePath(QStringLiteral("l.mp4")));
        QVERIFY(!panel->abbr());
        // Playing again closes it.
        page->barController()->playPause();
        QTRY_VERIFY(!TranslationView::openPanel());
    }

    void resizerWidensAndSaves() {
        PageFixture f;
        WordAssociationMain* page = f.open();
        QCOMPARE(page->relationPanelWidth(), 400.0);
        RelationPanelResizer* r = page->resizer();
        // The drag positions are horizontal: moving left widens the panel and moving right narrows
        // it.
        r->dragStart(1000);
        QVERIFY(r->isResizing());
        r->dragUpdate(900); // 100 to the left
        QCOMPARE(page->relationPanelWidth(), 500.0);
        // From 500 the step of 5900 would give 6400, which is cut to the largest width.
        r->dragUpdate(-5000);
        QCOMPARE(page->relationPanelWidth(), 1800.0);
        r->dragUpdate(5000);
        QCOMPARE(page->relationPanelWidth(), 320.0);
        // Steps count from the previous position and the limited width: 320 + (5000 - 4880) = 440.
        // Measured from the start of the drag, the result would still be stuck at 320.
        r->dragUpdate(4880);
        QCOMPARE(page->relationPanelWidth(), 440.0);
        // Cancelling saves nothing but keeps the width of 440, which the next drag starts from:
        // 440 + 60 = 500.
        r->dragCancel();
        pump();
        QVERIFY(!test::await(
            SysSettingApi::getSysSetting(Module::system, QStringLiteral("relation_panel_width"))));
        r->dragStart(0);
        r->dragUpdate(-60);
        // Ending the drag, not moving it, is what stores the width.
        r->dragEnd();
        QTRY_COMPARE(
            test::await(SysSettingApi::getSysSetting(Module::system, QStringLiteral("relation_panel_width")))
                .value_or(QString()),
            QStringLiteral("500.0"));
    }

    // The graph of the chosen word, and a tap on a related word that is saved opens it through
    // its saved row without rebuilding the graph.
    void graphOfTheChosenWordAndItsTaps() {
        PageFixture f;
        seedClips(f);
        // Two synonyms and two collocations are offered, but just those that the user's lines can
        // show are expected in the graph.
        StoreFixture::exec("INSERT INTO words_couplet (id, word, type, synonyms, collocations) VALUES "
                           "('c1', 'go', 'verb', 'leave,depart', 'go on,go away')"_sql);
        StoreFixture::exec("INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) VALUES "
                           "('a1', ?, '101', 'leave', 'v.')"_sql,
                           {kUser});
        StoreFixture::exec("UPDATE word_resource SET abbr = 'v.' WHERE id = 'w01'"_sql);
        addWord(QStringLiteral("w09"), QStringLiteral("leave"), 0, QStringLiteral("102"),
                QStringLiteral("vl"), QStringLiteral("v."));
        StoreFixture::exec("INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) VALUES "
                           "('a2', ?, '100', 'go', 'v.'), ('a3', ?, '102', 'leave', 'v.')"_sql,
                           {kUser, kUser});
        WordAssociationMain* page = f.open();
        page->tapEntry(rowOf(page, QStringLiteral("go")));
        QTRY_VERIFY(!page->isBuildingGraph());
        QTRY_COMPARE(page->relationPanel()->shown(), QStringLiteral("graph"));
        const RelationGraph& g = page->graphView()->graph();
        // A node id is the label of the relation, a hyphen and the word.
        QVERIFY(g.node(QStringLiteral("近义词-leave")));
        QVERIFY(g.node(QStringLiteral("搭配-go on")));
        QVERIFY(g.node(QStringLiteral("搭配-go away")));
        // "depart" is in no seeded line and has no analysis row, so it gets no node.
        QVERIFY(!g.node(QStringLiteral("近义词-depart")));
        QCOMPARE(page->nodeHighlightColors().value(QStringLiteral("go")), QColor(Qt::white));
        // The tap waits until the nodes have stopped moving.
        QTRY_VERIFY(!page->graphView()->isLayoutRunning());
        // Remembered to show below that the tap keeps the id of the entry opened from the list,
        // while the entry's word becomes the tapped one.
        const QString selectedId = page->selectedEntry()->id.value_or(QString());
        page->graphView()->tap(QStringLiteral("近义词-leave"));
        QTRY_COMPARE(page->shownWord(), QStringLiteral("leave"));
        // Its analysis rows: line 101, then its own line 102 as the current clip.
        QTRY_COMPARE(idsOf(page->clips()), (QStringList{"101", "102"}));
        QCOMPARE(page->selectedEntry()->word.value_or(QString()), QStringLiteral("leave"));
        QCOMPARE(page->selectedEntry()->id.value_or(QString()), selectedId);
        // The white mark moves to the tapped word, although the graph itself is not built again.
        QCOMPARE(page->nodeHighlightColors().value(QStringLiteral("leave")), QColor(Qt::white));
        QVERIFY(page->graphView()->graph().node(QStringLiteral("搭配-go on"))); // the graph stays
    }
};

QTEST_MAIN(TestWordAssociationPage)
#include "test_word_association_page.moc"
