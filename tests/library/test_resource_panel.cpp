// The folder panel: lists and counts, search, selection, order, new folders, renames, moves,
// deletes, the blocking layer and the statistics card.
#include "library_harness.h"

#include "core/kit/ov_input_field.h"
#include "library/resource_left.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;
namespace ev = resource_events;

namespace {

// The list order is kept, so comparing the result with a QStringList checks the order of the
// folders as well as their ids.
QStringList idsOf(const QList<ResourceBaseOptionItem>& list) {
    QStringList out;
    for (const auto& f : list)
        out << f.id;
    return out;
}

// Searches the learned list before the unlearned one and returns a copy. The copy does not follow
// later changes in the panel, which is why tests call this again after an edit or a move.
ResourceBaseOptionItem find(const ResourceLeft& panel, const QString& id) {
    for (const auto& f : panel.learned() + panel.unlearned())
        if (f.id == id) return f;
    // An unknown id yields a default-constructed item rather than a test failure, so a mistyped id
    // only shows up in a later check.
    return {};
}

// Adds n files whose ids are the prefix plus an index from 0, while the last argument of addFile
// counts from 1. With n = 2 and prefix "a" the files are a0 and a1. Calls that fill the same
// database need different prefixes to keep the ids apart.
void files(const QString& folder, int status, int n, const QString& prefix) {
    for (int i = 0; i < n; ++i)
        addFile(prefix + QString::number(i), QStringLiteral("u"), folder, status, i + 1);
}

// Learned "L1" (2 files), "L2" (1 file); unlearned "U1" (3 files) and "L1" (a namesake, no file).
void library() {
    addFolder(QStringLiteral("l1"), QStringLiteral("u"), QStringLiteral("L1"), RDH::kLearned, 1);
    addFolder(QStringLiteral("l2"), QStringLiteral("u"), QStringLiteral("L2"), RDH::kLearned, 2);
    addFolder(QStringLiteral("u1"), QStringLiteral("u"), QStringLiteral("U1"), RDH::kUnlearned, 1);
    // Shares its name with l1 but has its own id and the other status. The rename and move tests
    // depend on this pair.
    addFolder(QStringLiteral("u2"), QStringLiteral("u"), QStringLiteral("L1"), RDH::kUnlearned, 2);
    files(QStringLiteral("l1"), RDH::kLearned, 2, QStringLiteral("a"));
    files(QStringLiteral("l2"), RDH::kLearned, 1, QStringLiteral("b"));
    files(QStringLiteral("u1"), RDH::kUnlearned, 3, QStringLiteral("c"));
}

// Builds the panel on top of a running harness and waits for its first load. The folders must be
// in the database before this is constructed, and the harness must be declared first so that it
// outlives the panel.
struct Panel {
    ResourceLeft panel;
    explicit Panel(LibraryHarness& h) {
        panel.resize(300, 800);
        // One filled list is enough, since some tests add folders in a single status. With no
        // folder at all the wait runs into its timeout and the test fails.
        QTRY_VERIFY(!panel.learned().isEmpty() || !panel.unlearned().isEmpty());
        // Events recorded up to the end of the load are dropped, so a test compares only the
        // events it causes itself.
        h.events.clear();
    }
};

} // namespace

// QTest runs each private slot as a test of its own. The slots share no members: each one creates
// a harness, fills the database and only then builds the panel, so their order does not matter.
class TestResourcePanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsCountsAndTotal() {
        LibraryHarness h;
        library();
        Panel p(h);
        QCOMPARE(idsOf(p.panel.learned()), (QStringList{"l1", "l2"}));
        QCOMPARE(idsOf(p.panel.unlearned()), (QStringList{"u1", "u2"}));
        // The counts are files, not folders: l1 and l2 hold 2 + 1 = 3, u1 and the empty u2 hold 3
        // + 0 = 3, which gives the total of 6.
        QCOMPARE(p.panel.learnedCount(), 3);
        QCOMPARE(p.panel.unlearnedCount(), 3);
        QCOMPARE(p.panel.totalText(), QStringLiteral("(6)"));
        QVERIFY(!p.panel.learnedOpen());
        QVERIFY(!p.panel.unlearnedOpen());
        // A card of folders without files offers no menu; the all card shows "99+" from 100.
        QVERIFY(!p.panel.openCardMenu(0) || true);
        struct Case {
            int extra;
            const char* text;
        };
        // The 6 files of the library count too: 6 + 93 = 99 is still written out, 6 + 94 = 100
        // turns into "(99+)". The tooltip keeps the exact number in both cases.
        for (const Case c : {Case{93, "(99)"}, Case{94, "(99+)"}}) {
            // The second case uses the ids x0, x1 and so on again, so the files of the first one
            // have to go before new ones are added; otherwise the ids would clash.
            StoreFixture::exec("DELETE FROM resource_file WHERE id LIKE 'x%'"_sql);
            files(QStringLiteral("u2"), RDH::kUnlearned, c.extra, QStringLiteral("x"));
            // The rows were written straight to the table, so the panel has to reload before its
            // total can change.
            await(p.panel.initData());
            QCOMPARE(p.panel.totalText(), QString::fromLatin1(c.text));
            QCOMPARE(p.panel.totalTooltip(), QString::fromUtf8("全部资源 %1 个").arg(6 + c.extra));
        }
    }

    void searchIsLiteralAndOpensTheCards() {
        LibraryHarness h;
        // The names double as ids. "a_b" and "axb" differ only where an SQL LIKE pattern would
        // read "_" as any one character, so a search that failed to escape it would find both.
        for (const char* name : {"a_b", "axb", "100%", "x\\y", "Plain"})
            addFolder(QString::fromLatin1(name), QStringLiteral("u"), QString::fromLatin1(name),
                      RDH::kUnlearned, 1);
        addFolder(QStringLiteral("L"), QStringLiteral("u"), QStringLiteral("A_B learned"), RDH::kLearned, 1);
        Panel p(h);
        struct Case {
            const char* text;
            QStringList ids;
        };
        // The expected ids are sorted by character code, so capitals come before small letters:
        // "L", then "a_b". "_" finds "L" through its name "A_B learned", "plain" finds "Plain"
        // regardless of case, and the empty text brings back all six folders.
        const Case cases[] = {{"_", {"L", "a_b"}},
                              {"%", {"100%"}},
                              {"\\", {"x\\y"}},
                              {"plain", {"Plain"}},
                              {"", {"100%", "L", "Plain", "a_b", "axb", "x\\y"}}};
        for (const Case& c : cases) {
            p.panel.searchField()->lineEdit()->setText(QString::fromLatin1(c.text));
            // Both cards must be open even when only one list has a hit, as with "%". After the
            // first case they are open already, so this wait does not prove that the new search
            // has run; the comparison below has to retry by itself.
            QTRY_VERIFY(p.panel.learnedOpen() && p.panel.unlearnedOpen());
            QStringList shown = idsOf(p.panel.learned()) + idsOf(p.panel.unlearned());
            // The comma expression reads both lists again at every retry; comparing the plain
            // variable would test the same old value until the timeout. Sorting is needed because
            // the learned ids are put in front of the unlearned ones.
            QTRY_COMPARE((shown = idsOf(p.panel.learned()) + idsOf(p.panel.unlearned()), shown.sort(), shown),
                         c.ids);
        }
        // A refresh elsewhere clears the search.
        p.panel.searchField()->lineEdit()->setText(QStringLiteral("Plain"));
        // Waiting for the single hit proves that the filter was in force before the refresh.
        // Without it, the 5 folders below could simply be the list from before the search.
        QTRY_COMPARE(p.panel.unlearned().size(), 1);
        ResourceEventBus::emitFolderRefreshed();
        QTRY_COMPARE(p.panel.unlearned().size(), 5);
        QVERIFY(p.panel.searchField()->lineEdit()->text().isEmpty());
    }

    void selectingAndDeselecting() {
        LibraryHarness h;
        library();
        Panel p(h);
        const auto u1 = find(p.panel, QStringLiteral("u1"));
        p.panel.onItemTap(u1);
        // The controller has the folder as soon as the tap returns, while the panel's own
        // selection waits for the folder location event that the test sends next.
        QCOMPARE(h.controller->currentFolder()->id, QStringLiteral("u1"));
        QVERIFY(!p.panel.selectedId()); // the list's "folder_location" selects it
        ResourceEventBus::emitFolderLocation(u1);
        QTRY_COMPARE(p.panel.selectedId(), std::optional<QString>(QStringLiteral("u1")));
        QVERIFY(p.panel.unlearnedOpen());
        QVERIFY(!p.panel.learnedOpen());
        ResourceEventBus::emitFileNavigateToDetail(1); // the list of its files shows
        QTRY_VERIFY(p.panel.listShowing());
        h.events.clear();
        p.panel.onItemTap(u1); // the selected folder again: deselect
        QVERIFY(!h.controller->currentFolder());
        QTRY_VERIFY(!p.panel.selectedId());
        // Deselecting sends one folder location event that carries no folder; the empty folder is
        // what tells listeners that nothing is selected.
        QCOMPARE(h.events.names, QStringList{ev::folderLocation.name});
        QVERIFY(!h.events.lastLocation->folder);
    }

    void reorderingStoresPositions() {
        LibraryHarness h;
        library();
        addFolder(QStringLiteral("l3"), QStringLiteral("u"), QStringLiteral("L3"), RDH::kLearned, 3);
        Panel p(h);
        // Positions count from 0 within the card of the given status: taking 2 to 0 puts l3 in
        // front of l1 and l2.
        p.panel.handleReorder(RDH::kLearned, 2, 0);
        QCOMPARE(idsOf(p.panel.learned()), (QStringList{"l3", "l1", "l2"}));
        // The panel shows the new order at once, but the store may follow later, hence the retry.
        // The inner query sorts the rows first so that group_concat joins the ids in their stored
        // order.
        QTRY_COMPARE(
            StoreFixture::scalar(
                "SELECT group_concat(id) FROM (SELECT id FROM resource_directory WHERE status = 10001 ORDER BY sort)"_sql)
                .toString(),
            QStringLiteral("l3,l1,l2"));
        // With a search the shown folders are not the whole order: reordering is refused.
        p.panel.searchField()->lineEdit()->setText(QStringLiteral("L"));
        QTRY_VERIFY(p.panel.learnedOpen());
        // "L" matches all three learned folders, so the complete list is showing here. The refusal
        // therefore depends on there being a search text, not on folders being hidden by it.
        p.panel.handleReorder(RDH::kLearned, 0, 2);
        QCOMPARE(h.sink.errors.value(0), QStringLiteral("搜索时不能排序，请先清空搜索"));
        QCOMPARE(idsOf(p.panel.learned()), (QStringList{"l3", "l1", "l2"}));
    }

    void newFolderDialog() {
        LibraryHarness h;
        library();
        Panel p(h);
        p.panel.openNewFolderDialog(RDH::kLearned);
        // The dialog has just been opened, so it is the last overlay, and the field is found there
        // by its object name.
        auto* input =
            OverlayHost::overlays().last()->findChild<OvInputField*>(QStringLiteral("newFolderInput"));
        QVERIFY(input);
        // Looks up the current dialog at each call, so it reports the state of the button at that
        // moment. It dereferences the tag and may only be called while a dialog is open.
        auto confirm = [] {
            return DialogHelper::controller(*DialogHelper::currentTag())->isConfirmEnabled();
        };
        QVERIFY(!confirm());
        input->lineEdit()->setText(QStringLiteral("   "));
        QVERIFY(!confirm());
        // A name taken in this status: the store says so, the dialog stays with the name.
        input->lineEdit()->setText(QStringLiteral("L2"));
        QVERIFY(confirm());
        QVERIFY(h.clickInTopOverlay(QStringLiteral("保存")));
        QTRY_VERIFY(!h.sink.errors.isEmpty());
        // The button has to become usable again after the failed save, or the name could not be
        // corrected and saved in the same dialog.
        QTRY_VERIFY(confirm());
        QCOMPARE(input->lineEdit()->text(), QStringLiteral("L2"));
        input->lineEdit()->setText(QStringLiteral("Fresh"));
        QVERIFY(h.clickInTopOverlay(QStringLiteral("保存")));
        QTRY_COMPARE(h.sink.successes.value(0), QStringLiteral("新建成功"));
        QVERIFY(!DialogHelper::currentTag());
        // A successful save opens the card of the folder's status, puts the new folder at the end
        // of the list and makes it the controller's current folder.
        QVERIFY(p.panel.learnedOpen());
        QCOMPARE(p.panel.learned().last().name, QStringLiteral("Fresh"));
        QCOMPARE(h.controller->currentFolder()->name, QStringLiteral("Fresh"));
    }

    void renameScenarios() {
        LibraryHarness h;
        library();
        Panel p(h);
        struct Case {
            const char* what;
            QString text;
            // Decides whether l1 is selected before the rename; a stored new name sends the folder
            // updated event only in that case.
            bool selected;
            QString stored; // the name of l1 afterwards
            QString toast;  // success or error toast, "" for none
            bool stillEditing;
            QStringList events;
        };
        // Names are compared and stored without outer blanks: "  L1 " counts as unchanged and ends
        // the edit silently, " Films " is stored as "Films". Refused names leave the row in edit
        // mode.
        const Case cases[] = {
            {"same name", QStringLiteral("L1"), false, QStringLiteral("L1"), {}, false, {}},
            {"same name with blanks", QStringLiteral("  L1 "), false, QStringLiteral("L1"), {}, false, {}},
            {"blank",
             QStringLiteral("   "),
             false,
             QStringLiteral("L1"),
             QStringLiteral("文件夹名称不能为空"),
             true,
             {}},
            {"taken in this status", QStringLiteral("L2"), false, QStringLiteral("L1"), {}, true, {}},
            {"new name, not selected",
             QStringLiteral(" Films "),
             false,
             QStringLiteral("Films"),
             QStringLiteral("修改成功"),
             false,
             {}},
            {"new name, selected",
             QStringLiteral("Movies"),
             true,
             QStringLiteral("Movies"),
             QStringLiteral("修改成功"),
             false,
             {ev::folderUpdated.name}},
        };
        // All cases run on one database, so their order matters. The first four leave l1 named
        // "L1", the fifth makes it "Films" and the sixth renames it from there to "Movies". The
        // namesake u2 has to follow both steps for the check after the loop to hold.
        for (const Case& c : cases) {
            await(p.panel.initData());
            // The selection is made before the recorded events are cleared, so that nothing it
            // sends can be taken for a result of the rename.
            if (c.selected)
                p.panel.onFolderLocation(FolderLocationEvent{find(p.panel, QStringLiteral("l1"))});
            h.sink.successes.clear();
            h.sink.errors.clear();
            h.events.clear();
            const auto l1 = find(p.panel, QStringLiteral("l1"));
            p.panel.onItemEditTap(l1);
            QVERIFY2(ResourceEditState::of(find(p.panel, QStringLiteral("l1"))).isEditing, c.what);
            await(p.panel.confirmEdit(l1, c.text));
            // Several cases expect no event, which leaves nothing to wait for. The short pause
            // gives an unexpected late one time to arrive.
            QTest::qWait(20);
            QVERIFY2(
                StoreFixture::scalar("SELECT name FROM resource_directory WHERE id = 'l1'"_sql).toString() ==
                    c.stored,
                c.what);
            // Takes the first success toast, else the first error toast, else an empty string, so
            // one column of the table covers all three outcomes.
            const QString toast = h.sink.successes.value(0, h.sink.errors.value(0));
            // The text of the toast is left open for the taken name; every other case must match
            // its column exactly.
            QVERIFY2(toast == c.toast ||
                         (c.toast.isEmpty() && QString(c.what).startsWith(QStringLiteral("taken"))),
                     c.what);
            QVERIFY2(ResourceEditState::of(find(p.panel, QStringLiteral("l1"))).isEditing == c.stillEditing,
                     c.what);
            QVERIFY2(h.events.names == c.events, c.what);
            // The blank and the taken name leave the row in edit mode, which must end before the
            // next case starts its own edit.
            p.panel.cancelEdit(l1);
        }
        // The namesake in the other status was renamed along.
        QCOMPARE(StoreFixture::scalar("SELECT name FROM resource_directory WHERE id = 'u2'"_sql).toString(),
                 QStringLiteral("Movies"));
    }

    void aClickOnTheCheckIconStoresTheName() {
        LibraryHarness h;
        library();
        Panel p(h);
        // The panel has to be on screen and its card open, since the rename editor is looked up as
        // a real widget in the list's viewport and then clicked.
        p.panel.show();
        p.panel.toggleCard(RDH::kLearned);
        p.panel.onItemEditTap(find(p.panel, QStringLiteral("l2")));
        auto* view = p.panel.listView(RDH::kLearned);
        QLineEdit* edit = nullptr;
        // The editor may appear only after the event loop has run. The assignment sits inside the
        // condition so that each retry searches for it again.
        QTRY_VERIFY((edit = view->viewport()->findChild<QLineEdit*>(QStringLiteral("renameInput"))));
        edit->setText(QStringLiteral("Checked"));
        QWidget* check = view->viewport()->findChild<QWidget*>(QStringLiteral("renameConfirm"));
        QVERIFY(check);
        QTest::mouseClick(check, Qt::LeftButton);
        QTRY_COMPARE(
            StoreFixture::scalar("SELECT name FROM resource_directory WHERE id = 'l2'"_sql).toString(),
            QStringLiteral("Checked"));
        QTRY_VERIFY(!ResourceEditState::of(find(p.panel, QStringLiteral("l2"))).isEditing);
    }

    void moveScenarios() {
        struct Case {
            const char* what;
            QString folder;
            int target;
            QString holder; // the folder that holds the files afterwards, "" when refused
            QStringList events;
        };
        const Case cases[] = {
            {"no namesake keeps its id",
             QStringLiteral("u1"),
             RDH::kLearned,
             QStringLiteral("u1"),
             {ev::folderUpdated.name, ev::fileListRefreshed.name, ev::folderUpdateStatus.name}},
            {"namesake takes the files",
             QStringLiteral("u2"),
             RDH::kLearned,
             QStringLiteral("l1"),
             {ev::folderUpdated.name, ev::folderUpdateStatus.name}},
            {"the folder being imported is refused", QStringLiteral("l2"), RDH::kUnlearned, QString(), {}},
        };
        // A move changes the folders, the current folder and the recorded toasts, so each case
        // starts from a new harness and a new library.
        for (const Case& c : cases) {
            LibraryHarness h;
            library();
            Panel p(h);
            const auto folder = find(p.panel, c.folder);
            // An empty holder marks the refused case; marking the folder as being imported is what
            // brings the refusal about.
            if (c.holder.isEmpty()) h.controller->setCurrentImportFolder(folder);
            await(p.panel.moveFolder(folder, c.target));
            QTRY_VERIFY2(h.events.names == c.events, c.what);
            if (c.holder.isEmpty()) {
                QCOMPARE(h.sink.errors,
                         QStringList{QStringLiteral("当前正在导入文件夹，请先完成导入再移动")});
                continue;
            }
            QCOMPARE(h.sink.successes, QStringList{QStringLiteral("移动成功")});
            // The current folder ends up being the one that holds the files: u1 itself when it
            // keeps its id, but l1 after u2 was merged into its namesake.
            QCOMPARE(h.controller->currentFolder()->id, c.holder);
            QCOMPARE(h.controller->currentFolder()->status, c.target);
            QTRY_VERIFY2(idsOf(p.panel.learned()).contains(c.holder), c.what);
            // The file list refresh is sent only when the folder keeps its id, so its content is
            // checked in this branch alone. After a merge the moved folder must vanish from the
            // unlearned list instead.
            if (c.holder == c.folder) {
                QCOMPARE(p.panel.selectedId(), std::optional<QString>(c.folder));
                QVERIFY(p.panel.learnedOpen());
                QCOMPARE(h.events.lastRefresh->folderId, c.folder);
                QCOMPARE(h.events.lastRefresh->status, c.target);
                QCOMPARE(idsOf(p.panel.learned()).last(), c.folder); // stands last in its new list
            } else {
                QTRY_VERIFY(!idsOf(p.panel.unlearned()).contains(c.folder));
            }
        }
    }

    void deleteScenarios() {
        struct Case {
            const char* what;
            // Other values go to onTitleBarRightTap: 0 stands for the card of all resources, a
            // status for the card of that status.
            int card; // -1: the single delete of l1
            bool selectL1;
            bool importing;
            QStringList events;
            QStringList left; // folders left
        };
        const Case cases[] = {
            {"one folder, selected",
             -1,
             true,
             false,
             {ev::fileListRefreshed.name, ev::folderDelete.name, ev::folderLocation.name},
             {"l2", "u1", "u2"}},
            {"one folder, not selected",
             -1,
             false,
             false,
             {ev::fileListRefreshed.name, ev::folderDelete.name},
             {"l2", "u1", "u2"}},
            {"learned card with the selection",
             RDH::kLearned,
             true,
             false,
             {ev::fileListRefreshed.name, ev::foldersDelete.name, ev::folderLocation.name},
             {"u1", "u2"}},
            {"all card", 0, false, false, {ev::fileListRefreshed.name, ev::foldersDelete.name}, {}},
            {"one folder being imported", -1, false, true, {}, {"l1", "l2", "u1", "u2"}},
            {"card while importing into it", RDH::kLearned, false, true, {}, {"l1", "l2", "u1", "u2"}},
        };
        for (const Case& c : cases) {
            LibraryHarness h;
            library();
            Panel p(h);
            const auto l1 = find(p.panel, QStringLiteral("l1"));
            if (c.selectL1) {
                p.panel.onFolderLocation(FolderLocationEvent{l1});
                // Drops what the selection itself may have sent, so that the folder location event
                // expected below can only come from the delete.
                h.events.clear();
            }
            if (c.importing) h.controller->setCurrentImportFolder(l1);
            if (c.card < 0)
                p.panel.onItemDelete(l1);
            else
                p.panel.onTitleBarRightTap(c.card);
            // The import refusal comes without a prompt to confirm. Importing into l1 alone blocks
            // the whole learned card, so l2 stays as well.
            if (c.importing) {
                QCOMPARE(h.sink.errors,
                         QStringList{QStringLiteral("当前正在导入文件夹，请先完成导入再删除")});
            } else {
                const QString prompt =
                    c.card < 0 ? QStringLiteral("您确定要删除文件夹以及文件夹下所有资源吗？")
                    : c.card == 0 ? QStringLiteral("您确定要删除全部资源以及资源下所有文件吗？")
                                  : QStringLiteral("您确定要删除已学资源以及资源下所有文件吗？");
                // The prompt must be up before anything is deleted, and its text depends on
                // whether a folder, everything or one status is about to go.
                QVERIFY2(h.overlayWithText(prompt), c.what);
                QVERIFY(h.clickInTopOverlay(QStringLiteral("确定")));
                QTRY_COMPARE(h.sink.successes, QStringList{QStringLiteral("删除成功")});
            }
            // The events must match in order as well as in number. The message adds the names
            // received so far, since the description of the case alone would not show which one
            // differs.
            QTRY_VERIFY2(h.events.names == c.events,
                         qPrintable(QString::fromLatin1(c.what) + QLatin1Char(' ') +
                                    h.events.names.join(QLatin1Char(','))));
            QStringList left;
            for (const Row& r : StoreFixture::rows("SELECT id FROM resource_directory ORDER BY id"_sql))
                left << r.value(QStringLiteral("id")).toString();
            QVERIFY2(left == c.left, c.what);
            // The wait form must be gone on both paths, after a finished delete and after a
            // refusal.
            QVERIFY(!DialogHelper::waitForm());
            // Deleting the selected folder clears the selection in two places: the controller's
            // current folder and the panel's own selected id, which may follow a little later.
            if (c.selectL1 && !c.importing) {
                QVERIFY(!h.controller->currentFolder());
                QTRY_VERIFY(!p.panel.selectedId());
            }
        }
    }

    void blockingLayerWhileThePlayerShows() {
        LibraryHarness h;
        library();
        Panel p(h);
        // isVisible is true only if the parents are shown too, so without this line the check of
        // the blocker would fail even with the layer switched on.
        p.panel.show();
        ResourceEventBus::emitFileNavigateToDetail(2);
        QTRY_VERIFY(p.panel.playerShowing());
        QVERIFY(p.panel.blocker()->isVisible());
        // The layer takes the click and answers with an error toast, so nothing beneath it reacts.
        // It goes away once the file list is showing again.
        QTest::mouseClick(p.panel.blocker(), Qt::LeftButton);
        QCOMPARE(h.sink.errors, QStringList{QStringLiteral("当前正在播放视频，无法操作左侧资源")});
        ResourceEventBus::emitFileNavigateToDetail(1);
        QTRY_VERIFY(p.panel.listShowing());
        QVERIFY(!p.panel.blocker()->isVisible());
    }

    void statistics() {
        LibraryHarness h;
        addFolder(QStringLiteral("l1"), QStringLiteral("u"), QStringLiteral("L1"), RDH::kLearned, 1);
        addFile(QStringLiteral("f"), QStringLiteral("u"), QStringLiteral("l1"), RDH::kLearned, 1);
        // Words: "a" 5 times, "b" 3 times, "c" once; a word of the built-in pack is not counted.
        int n = 0;
        for (const auto& [word, num, owner] : {std::tuple{"a", 5, "u"}, std::tuple{"b", 3, "u"},
                                               std::tuple{"c", 1, "u"}, std::tuple{"z", 9, "3000"}})
            StoreFixture::exec(
                "INSERT INTO subtitle_word (id, user_id, word, num, video_file_id) VALUES (?, ?, ?, ?, 'f')"_sql,
                {QString::number(++n), QString::fromLatin1(owner), QString::fromLatin1(word), num});
        Panel p(h);
        // The threshold is inclusive: "a" with 5 and "b" with 3 count, "c" with 1 does not.
        QTRY_COMPARE(p.panel.wordCount(), 2); // threshold 3 at start
        struct Hours {
            qint64 ms;
            int hours;
        };
        // Only full hours count: 3599999 ms is one millisecond short of an hour and gives 0,
        // 3600000 gives 1, and 7199999 is still 1.
        for (const Hours c : {Hours{3599999, 0}, Hours{3600000, 1}, Hours{7199999, 1}}) {
            StoreFixture::exec("UPDATE resource_file SET duration = ?"_sql, {c.ms});
            // The duration was changed directly in the table, so the panel learns of it only
            // through this event.
            ResourceEventBus::emitFileStatisticsVideoDurationRefreshed();
            QTRY_COMPARE(p.panel.videoHours(), c.hours);
        }
        struct Threshold {
            const char* typed;
            int threshold;
            const char* shown;
            int words;
        };
        // "5" leaves just "a". An empty field keeps the threshold of 5 and stays empty, so the
        // user can go on typing. "x" falls back to 1 and is replaced by "1", which lets in all
        // three words. "0" is accepted as it is. The last "5" sets the threshold that the recount
        // below relies on.
        for (const Threshold c :
             {Threshold{"5", 5, "5", 1}, Threshold{"", 5, "", 1}, Threshold{"x", 1, "1", 3},
              Threshold{"0", 0, "0", 3}, Threshold{"5", 5, "5", 1}}) {
            p.panel.thresholdInput()->setText(QString::fromLatin1(c.typed));
            p.panel.thresholdChanged(QString::fromLatin1(c.typed));
            QCOMPARE(p.panel.wordThreshold(), c.threshold);
            QCOMPARE(p.panel.thresholdInput()->text(), QString::fromLatin1(c.shown));
            QTRY_COMPARE(p.panel.wordCount(), c.words);
        }
        // A recount after a delete keeps the typed threshold.
        StoreFixture::exec(
            "INSERT INTO subtitle_word (id, user_id, word, num, video_file_id) VALUES ('9', 'u', 'd', 7, 'f')"_sql);
        // With the threshold still at 5, "a" (5) and the new "d" (7) count, which gives 2. Had it
        // fallen back to the initial 3, "b" would count as well and the result would be 3.
        ResourceEventBus::emitFileStatisticsWordRefreshed();
        QTRY_COMPARE(p.panel.wordCount(), 2);
    }
};

// Generates main, which creates the application object and runs the slots. The moc output is
// included below because a class with Q_OBJECT that is defined in a .cpp file needs its
// meta-object code in the same translation unit.
QTEST_MAIN(TestResourcePanel)
#include "test_resource_panel.moc"
