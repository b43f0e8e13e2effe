// The last-learned card: progress and time texts, the missing file's red name, the play button,
// giving way to the file list (no record, no row, an unreadable folder, the folder deleted).
#include "detail_harness.h"

#include "core/kit/elided_label.h"

#include "library/resource_last_learn.h"
#include "library/resource_left.h"
#include "library/resource_list.h"
#include "player/resume_prompt.h"

#include <QApplication>

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;
namespace ev = resource_events;

namespace {

// The library module with the card and the player page made from the harness's services.
struct LibraryModule {
    std::unique_ptr<ResourceIndex> index;
    explicit LibraryModule(DetailHarness& h) {
        h.installModulePages();
        index = std::make_unique<ResourceIndex>(&h.lib.window.window);
        index->setGeometry(h.lib.window.window.rect());
        index->show();
        QTRY_VERIFY(index->navigator());
    }
    ~LibraryModule() { index.reset(); }
    ResourceLastLearn* card() const {
        return qobject_cast<ResourceLastLearn*>(index->navigator()->currentWidget());
    }
    ResourceList* list() const { return qobject_cast<ResourceList*>(index->navigator()->currentWidget()); }
};

} // namespace

class TestResourceLastLearn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void progress_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("durationMs"); // -1: none
        QTest::addColumn<double>("progress");
        QTest::newRow("half") << qint64(300) << qint64(600000) << 0.5;
        QTest::newRow("a tenth at least") << qint64(30) << qint64(600000) << 0.1;
        QTest::newRow("beyond the end") << qint64(700) << qint64(600000) << 1.0;
        QTest::newRow("no duration (infinite)") << qint64(30) << qint64(-1) << 1.0;
        QTest::newRow("0 over 0 (not a number)") << qint64(0) << qint64(0) << 1.0;
        QTest::newRow("below 500 ms rounds to 0") << qint64(5) << qint64(499) << 1.0;
        QTest::newRow("500 ms rounds to 1 s") << qint64(0) << qint64(500) << 0.1;
        QTest::newRow("just begun") << qint64(0) << qint64(600000) << 0.1;
    }
    void progress() {
        QFETCH(qint64, position);
        QFETCH(qint64, durationMs);
        QFETCH(double, progress);
        const std::optional<qint64> duration =
            durationMs < 0 ? std::nullopt : std::optional<qint64>(durationMs);
        QCOMPARE(ResourceLastLearn::progressOf(position, duration), progress);
    }

    void cardShowsTheLastFile_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("time");
        QTest::newRow("ten minutes") << qint64(300) << qint64(600000) << true << "05:00 / 10:00";
        QTest::newRow("one hour") << qint64(60) << qint64(3600000) << true << "01:00 / 01:00:00";
        QTest::newRow("missing file") << qint64(30) << qint64(600000) << false << "00:30 / 10:00";
    }
    void cardShowsTheLastFile() {
        QFETCH(qint64, position);
        QFETCH(qint64, durationMs);
        QFETCH(bool, exists);
        QFETCH(QString, time);
        DetailHarness h;
        DetailHarness::folder(QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, 1);
        h.file(QStringLiteral("a1"), QStringLiteral("A"), RDH::kUnlearned, 1, exists, 2, true, durationMs);
        h.latest = LastLearnRecord{QStringLiteral("a1"), position};
        LibraryModule m(h);
        QTRY_VERIFY(m.card() && m.card()->loaded());
        ResourceLastLearn* card = m.card();
        QCOMPARE(card->timeText(), time);
        QCOMPARE(card->nameLabel()->fullText(), QStringLiteral("Video a1"));
        QCOMPARE(card->nameLabel()->styleSheet().contains(QLatin1String("#E12A5B")), !exists);
        // It tells the folder panel which folder to highlight.
        QTRY_VERIFY(h.lib.events.lastLocation.has_value());
        QCOMPARE(h.lib.events.lastLocation->folder->id, QStringLiteral("A"));
        QCOMPARE(h.lib.events.lastLocation->folder->name, QStringLiteral("Alpha"));
        pumpEvents();
        QVERIFY(m.card()); // its own event does not make it give way
        const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        QVERIFY(h.lib.window.window.grab().save(dir + QStringLiteral("/last_learn_%1.png")
                                                          .arg(QTest::currentDataTag())
                                                          .replace(QLatin1Char(' '), QLatin1Char('_'))));
        card->play();
        if (!exists) {
            QCOMPARE(h.lib.sink.errors, QStringList{QString::fromUtf8("资源文件不存在")});
            QVERIFY(m.card());
            return;
        }
        // The player page, left to the list of the file's folder.
        QTRY_VERIFY(qobject_cast<ResourceDetail*>(m.index->navigator()->currentWidget()));
        auto* page = qobject_cast<ResourceDetail*>(m.index->navigator()->currentWidget());
        QVERIFY(page->isBackList());
        DetailHarness::waitOpened(*page);
        page->back();
        QTRY_VERIFY(m.list());
        QCOMPARE(m.index->navigator()->depth(), 1);
        QCOMPARE(m.list()->currentFolder()->id, QStringLiteral("A"));
    }

    void theCardGivesWay_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no record") << "none";
        QTest::newRow("record of a deleted row") << "row";
        QTest::newRow("unreadable folder") << "folder";
        QTest::newRow("its folder deleted") << "deleted";
        QTest::newRow("every folder of its status deleted") << "status";
        QTest::newRow("the folder deselected") << "deselected";
    }
    void theCardGivesWay() {
        QFETCH(QString, situation);
        DetailHarness h;
        DetailHarness::folder(QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, 1);
        h.file(QStringLiteral("a1"), QStringLiteral("A"), RDH::kUnlearned, 1);
        if (situation != QLatin1String("none")) h.latest = LastLearnRecord{QStringLiteral("a1"), 10};
        if (situation == QLatin1String("row")) h.latest = LastLearnRecord{QStringLiteral("gone"), 10};
        if (situation == QLatin1String("folder"))
            StoreFixture::exec("DELETE FROM resource_directory WHERE id = 'A'"_sql);
        LibraryModule m(h);
        if (situation == QLatin1String("deleted") || situation == QLatin1String("status") ||
            situation == QLatin1String("deselected")) {
            QTRY_VERIFY(m.card() && m.card()->loaded());
            if (situation == QLatin1String("deleted"))
                ResourceEventBus::emitFolderDelete(ResourceBaseOptionItem{
                    QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, {}, {}});
            else if (situation == QLatin1String("status"))
                ResourceEventBus::emitFoldersDelete(RDH::kUnlearned);
            else
                ResourceEventBus::emitFolderLocation(std::nullopt);
        }
        QTRY_VERIFY(m.list());
        QCOMPARE(m.index->navigator()->depth(), 1);
        // Given way without a folder of its own (the list follows the library's current folder).
        if (h.lib.controller->currentFolder())
            QCOMPARE(h.lib.controller->currentFolder()->id, QStringLiteral("A"));
        else
            QVERIFY(!m.list()->currentFolder().has_value());
    }

    // "继续播放" continues at the position the card shows (here below the minute from which the
    // page itself offers to continue), with no prompt; a position at the file's end starts it
    // from its beginning.
    void playContinuesAtTheShownPosition_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("seekMs");
        QTest::newRow("within the first minute") << qint64(59) << qint64(59000);
        QTest::newRow("past the minute") << qint64(90) << qint64(90000);
        QTest::newRow("at the end") << qint64(120) << qint64(0);
    }
    void playContinuesAtTheShownPosition() {
        QFETCH(qint64, position);
        QFETCH(qint64, seekMs);
        DetailHarness h;
        DetailHarness::folder(QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, 1);
        h.file(QStringLiteral("a1"), QStringLiteral("A"), RDH::kUnlearned, 1, true, 2, true, 120000);
        h.latest = LastLearnRecord{QStringLiteral("a1"), position};
        LibraryModule m(h);
        QTRY_VERIFY(m.card() && m.card()->loaded());
        m.card()->play();
        QTRY_VERIFY(qobject_cast<ResourceDetail*>(m.index->navigator()->currentWidget()));
        auto* page = qobject_cast<ResourceDetail*>(m.index->navigator()->currentWidget());
        DetailHarness::waitOpened(*page);
        QVERIFY(h.player);
        QVERIFY2(h.player->calls.contains(QStringLiteral("seek %1").arg(seekMs)),
                 qPrintable(h.player->calls.join(QStringLiteral(", "))));
        QCOMPARE(h.player->positionMs(), seekMs);
        QVERIFY(!page->resumePrompt()->isOpen());
    }

    // The card marks its file's folder in the panel. That folder's files were never listed, so a
    // click on it lists them (instead of taking the mark away and leaving an empty list beside
    // the panel's count); a second click, on the folder the list shows, deselects it.
    void clickingTheMarkedFolderListsItsFiles() {
        DetailHarness h;
        DetailHarness::folder(QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, 1);
        h.file(QStringLiteral("a1"), QStringLiteral("A"), RDH::kUnlearned, 1);
        h.file(QStringLiteral("a2"), QStringLiteral("A"), RDH::kUnlearned, 2);
        h.latest = LastLearnRecord{QStringLiteral("a1"), 10};
        LibraryModule m(h);
        QTRY_VERIFY(m.card() && m.card()->loaded());
        auto* panel = qobject_cast<ResourceLeft*>(m.index->folderPanel());
        QVERIFY(panel);
        QTRY_COMPARE(panel->selectedId(), std::optional<QString>(QStringLiteral("A")));
        QTRY_COMPARE(panel->unlearned().size(), 1);
        FolderListView* view = panel->listView(RDH::kUnlearned);
        QTRY_VERIFY(view->isVisible() && view->model()->rowCount() == 1);
        const QRect row = view->visualRect(view->model()->index(0, 0));
        const QPoint onName(row.left() + 60, row.center().y());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onName);
        QTRY_VERIFY(m.list());
        QTRY_COMPARE(m.list()->files().size(), 2);
        QCOMPARE(m.list()->currentFolder()->id, QStringLiteral("A"));
        QCOMPARE(panel->selectedId(), std::optional<QString>(QStringLiteral("A")));
        QTRY_VERIFY(panel->listShowing());
        // Now it is the list's folder: a click takes it away from panel and list alike.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onName);
        QTRY_VERIFY(!panel->selectedId().has_value());
        QTRY_VERIFY(m.list() && !m.list()->currentFolder().has_value());
        QVERIFY(m.list()->files().isEmpty());
    }

    // The player page is laid out at its full size, with the folder panel already out of the
    // way, before its first frame (it used to be drawn squeezed beside the panel first).
    void thePlayerPageIsLaidOutBeforeItShows() {
        DetailHarness h;
        DetailHarness::folder(QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, 1);
        h.file(QStringLiteral("a1"), QStringLiteral("A"), RDH::kUnlearned, 1);
        LibraryModule m(h);
        QTRY_VERIFY(m.list());
        QVERIFY(m.index->folderPanel()->isVisible());
        QVERIFY(m.index->navigator()->width() < m.index->width() - 100);
        // No event is handled between the push and these checks.
        auto opening = ResourceIndex::navigateToDetail(QStringLiteral("a1"));
        auto* page = qobject_cast<ResourceDetail*>(m.index->navigator()->currentWidget());
        QVERIFY(page);
        QVERIFY(page->isVisible());
        QVERIFY(!m.index->folderPanel()->isVisible());
        QCOMPARE(m.index->navigator()->width(), m.index->width());
        QCOMPARE(page->geometry(), m.index->navigator()->contentsRect());
        QCOMPARE(page->playerArea()->width() > m.index->width() - 100, true);
        DetailHarness::waitOpened(*page);
        page->back();
        QTRY_VERIFY(m.list());
        QTRY_VERIFY(m.index->folderPanel()->isVisible());
    }

    void anotherFoldersDeletionLeavesTheCard() {
        DetailHarness h;
        DetailHarness::folder(QStringLiteral("A"), QStringLiteral("Alpha"), RDH::kUnlearned, 1);
        h.file(QStringLiteral("a1"), QStringLiteral("A"), RDH::kUnlearned, 1);
        h.latest = LastLearnRecord{QStringLiteral("a1"), 10};
        LibraryModule m(h);
        QTRY_VERIFY(m.card() && m.card()->loaded());
        ResourceEventBus::emitFolderDelete(
            ResourceBaseOptionItem{QStringLiteral("B"), QStringLiteral("Beta"), RDH::kUnlearned, {}, {}});
        ResourceEventBus::emitFoldersDelete(RDH::kLearned);
        pumpEvents();
        QVERIFY(m.card());
    }
};

QTEST_MAIN(TestResourceLastLearn)
#include "test_resource_last_learn.moc"
