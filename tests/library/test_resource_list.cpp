// The file list: the events it sends and follows, selection, reordering, learn status and
// deletes; the save-location dialog's transitions; drops of files and folders.
#include "library_harness.h"

#include "core/base/file_picker.h"
#include "core/base/spawn.h"
#include "core/kit/ov_input_field.h"
#include "library/resource_import.h"
#include "library/resource_list.h"
#include "library/save_file_location.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;

namespace {

// An import probes and thumbnails every video with ffmpeg: several seconds under the sanitizers
// on a loaded machine, so its end is waited for far longer than QTRY's default.
constexpr int kImportMs = 120000;

ResourceBaseOptionItem folderItem(const QString& id, const QString& name, int status) {
    return {id, name, status, std::nullopt, {}};
}

QStringList fileIds(const ResourceList& list) {
    QStringList out;
    for (const auto& f : list.files())
        out << f.id.value_or(QString());
    return out;
}

QStringList sortOf(const QStringList& ids) {
    QStringList out;
    for (const QString& id : ids)
        out << StoreFixture::scalar("SELECT sort FROM resource_file WHERE id = ?"_sql, {id}).toString();
    return out;
}

// Counts the times a widget is hidden.
class HideWatch : public QObject {
public:
    explicit HideWatch(QWidget* widget) { widget->installEventFilter(this); }
    int hidden = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hidden;
        return false;
    }
};

// Three files in an unlearned folder "d".
void threeFiles() {
    addFolder(QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("Drama"), RDH::kUnlearned, 1);
    addFile(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 1);
    addFile(QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 2);
    addFile(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 3);
}

void sendDrop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

class TestResourceList : public QObject {
    Q_OBJECT
    MediaFolder media_;
    QString clip_;

private Q_SLOTS:
    void initTestCase() { clip_ = media_.video(QStringLiteral("clip.mp4"), 2); }

    void openingWithACurrentFolderAnnouncesIt() {
        LibraryHarness h;
        threeFiles();
        h.controller->setCurrentFolder(
            folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        ResourceList list(std::nullopt);
        QTRY_COMPARE(h.events.names, (QStringList{resource_events::fileNavigateToDetail.name,
                                                  resource_events::folderListRefreshed.name,
                                                  resource_events::fileStatisticsWordRefreshed.name,
                                                  resource_events::fileStatisticsVideoDurationRefreshed.name,
                                                  resource_events::folderLocation.name}));
        QCOMPARE(h.events.lastLocation->folder->id, QStringLiteral("d"));
        QTRY_COMPARE(fileIds(list), (QStringList{"a", "b", "c"}));
        QCOMPARE(list.currentFolder()->id, QStringLiteral("d"));
    }

    void openingWithoutAFolderShowsTheEmptyTable() {
        LibraryHarness h;
        threeFiles();
        ResourceList list(std::nullopt);
        QTRY_COMPARE(h.events.names, QStringList{resource_events::fileNavigateToDetail.name});
        // No load follows within a while.
        QTest::qWait(20);
        QVERIFY(list.files().isEmpty());
        QVERIFY(!list.loading());
        QVERIFY(!list.currentFolder());
    }

    // A reload of the folder the list shows (a refresh after an import, a probe, a return from
    // the player) keeps its rows and the keyboard focus in them until the new rows are in; only
    // another folder's load shows the spinner. The spinner hid the rows and the focus fell out
    // of the list, so the next Tab started again at the search field.
    void aReloadOfTheShownFolderKeepsItsRowsAndTheFocus() {
        LibraryHarness h;
        threeFiles();
        addFolder(QStringLiteral("e"), QStringLiteral("u"), QStringLiteral("Else"), RDH::kUnlearned, 2);
        ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        list.resize(800, 500);
        list.show();
        QApplication::setActiveWindow(&list);
        QVERIFY(QTest::qWaitForWindowActive(&list));
        QTRY_VERIFY(list.files().size() == 3 && !list.loading());
        list.view()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list.view()));
        addFile(QStringLiteral("d4"), QStringLiteral("u"), QStringLiteral("d"), RDH::kUnlearned, 4);

        HideWatch rows(list.view());
        ResourceEventBus::emitFileListRefreshed(QStringLiteral("d"), RDH::kUnlearned);
        QTRY_VERIFY(list.files().size() == 4 && !list.loading());
        QCOMPARE(rows.hidden, 0);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list.view()));

        ResourceEventBus::emitFileListRefreshed(QStringLiteral("e"), RDH::kUnlearned);
        QTRY_VERIFY(list.files().isEmpty() && !list.loading());
        QVERIFY(rows.hidden > 0);
    }

    void selectionFollowsTheRows() {
        LibraryHarness h;
        threeFiles();
        ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTRY_COMPARE(list.files().size(), 3);
        list.listTap(0); // outside delete mode a tap selects nothing
        QVERIFY(list.selectedFiles().isEmpty());
        list.toggleSelect();
        QVERIFY(list.deleteMode());
        list.listTap(0);
        list.listTap(1);
        QVERIFY(!list.allSelected());
        list.listTap(2);
        QVERIFY(list.allSelected()); // the last unticked row ticks "全选"
        list.listTap(1);
        QVERIFY(!list.allSelected());
        QCOMPARE(list.selectedFiles().size(), 2);
        list.toggleSelectedAll();
        QCOMPARE(list.selectedFiles().size(), 3);
        list.toggleSelect(); // leaving delete mode clears every mark
        QVERIFY(!list.deleteMode());
        QVERIFY(list.selectedFiles().isEmpty());
        QVERIFY(!list.allSelected());
        list.deleteSelectedAsk();
        QCOMPARE(h.sink.errors, QStringList{QStringLiteral("请先选择要删除的文件")});
    }

    void reorderStoresTheWholeOrder() {
        LibraryHarness h;
        threeFiles();
        ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTRY_COMPARE(list.files().size(), 3);
        list.handleReorder(2, 0);
        QCOMPARE(fileIds(list), (QStringList{"c", "a", "b"}));
        QTRY_COMPARE(sortOf({"c", "a", "b"}), (QStringList{"1", "2", "3"}));
        list.handleReorder(0, 3); // to the end: inserted after the last row
        QCOMPARE(fileIds(list), (QStringList{"a", "b", "c"}));
        QTRY_COMPARE(sortOf({"a", "b", "c"}), (QStringList{"1", "2", "3"}));
    }

    void learnStatusMovesTheFile() {
        LibraryHarness h;
        threeFiles();
        addFolder(QStringLiteral("solo"), QStringLiteral("u"), QStringLiteral("Solo"), RDH::kUnlearned, 2);
        addFile(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("solo"), RDH::kUnlearned, 1);
        {
            // One of several: the list reloads without it.
            ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
            QTRY_COMPARE(list.files().size(), 3);
            QTRY_VERIFY(h.events.names.contains(resource_events::fileNavigateToDetail.name));
            h.events.clear();
            await(list.updateRowStatus(0, RDH::kLearned));
            QCOMPARE(fileIds(list), (QStringList{"b", "c"}));
            QTRY_COMPARE(h.events.names.join(QLatin1Char(',')), resource_events::folderListRefreshed.name);
            QCOMPARE(h.sink.successes.last(), QStringLiteral("更新成功"));
        }
        {
            // The only file: the folder follows it and the list is told where.
            ResourceList list(folderItem(QStringLiteral("solo"), QStringLiteral("Solo"), RDH::kUnlearned));
            QTRY_COMPARE(list.files().size(), 1);
            QTRY_VERIFY(h.events.names.contains(resource_events::fileNavigateToDetail.name));
            h.events.clear();
            await(list.updateRowStatus(0, RDH::kLearned));
            QTRY_COMPARE(h.events.names, (QStringList{resource_events::folderListRefreshed.name,
                                                      resource_events::folderLocation.name}));
            QCOMPARE(h.events.lastLocation->folder->name, QStringLiteral("Solo"));
            QCOMPARE(h.events.lastLocation->folder->status, RDH::kLearned);
            QTRY_COMPARE(list.currentFolder()->status, RDH::kLearned);
            QTRY_COMPARE(fileIds(list), QStringList{"s"});
        }
    }

    void folderLocationReloadsOnlyWhenItChanges() {
        LibraryHarness h;
        threeFiles();
        ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTRY_COMPARE(list.files().size(), 3);
        StoreFixture::exec("DELETE FROM resource_file WHERE id = 'a'"_sql);
        ResourceEventBus::emitFolderLocation(
            folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTest::qWait(30);
        QCOMPARE(list.files().size(), 3); // same folder and status: no reload
        ResourceEventBus::emitFolderLocation(
            folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kLearned));
        QTRY_COMPARE(list.files().size(), 0); // the other status reloads
        ResourceEventBus::emitFolderLocation(
            folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTRY_COMPARE(list.files().size(), 2);
        ResourceEventBus::emitFolderLocation(std::nullopt);
        QTRY_VERIFY(!list.currentFolder());
        QVERIFY(list.files().isEmpty());
    }

    void deletingAFileAsksAndAnnounces() {
        LibraryHarness h;
        threeFiles();
        ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTRY_COMPARE(list.files().size(), 3);
        QTRY_VERIFY(h.events.names.contains(resource_events::fileNavigateToDetail.name));
        h.events.clear();
        list.deleteFileAsk(1);
        QVERIFY(h.overlayWithText(QStringLiteral("删除文件后将无法再查看   是否确定删除？")));
        QVERIFY(h.clickInTopOverlay(QStringLiteral("确定")));
        QTRY_COMPARE(fileIds(list), (QStringList{"a", "c"}));
        QTRY_COMPARE(h.events.names,
                     (QStringList{resource_events::folderListRefreshed.name,
                                  resource_events::fileStatisticsWordRefreshed.name,
                                  resource_events::fileStatisticsVideoDurationRefreshed.name}));
        QCOMPARE(h.sink.successes.last(), QStringLiteral("删除成功"));
        QVERIFY(!DialogHelper::waitForm());
        // Several at once, from the footer.
        list.toggleSelect();
        list.toggleSelectedAll();
        list.deleteSelectedAsk();
        QVERIFY(h.overlayWithText(QStringLiteral("是否确定删除选中的2个文件吗？")));
        QVERIFY(h.clickInTopOverlay(QStringLiteral("确定")));
        QTRY_VERIFY(list.files().isEmpty());
        QVERIFY(!list.deleteMode());
    }

    void missingMediaIsNotOpened() {
        LibraryHarness h;
        threeFiles(); // the rows point at files that do not exist
        ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTRY_COMPARE(list.files().size(), 3);
        QCOMPARE(list.files()[0].fileExists, std::optional<bool>(false));
        await(list.listDoubleTap(0));
        QCOMPARE(h.sink.errors, QStringList{QStringLiteral("资源文件不存在")});
    }

    // A double click on a row opens the player only after the release that ends it: the player
    // page remakes the native window, and a release still to come would be lost with the old
    // one, leaving the hidden list holding the pointer (tooltips over the video, the bar never
    // coming back, the next click swallowed).
    void doubleClickOpensAfterItsRelease() {
        LibraryHarness h;
        threeFiles();
        ResourceList list(folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned));
        QTRY_COMPARE(list.files().size(), 3);
        list.resize(900, 500);
        list.show();
        QWidget* viewport = list.view()->viewport();
        QTRY_VERIFY(list.view()->visualRect(list.view()->model()->index(0, 0)).isValid());
        const QPoint on(viewport->width() / 2,
                        list.view()->visualRect(list.view()->model()->index(0, 0)).center().y());
        QSignalSpy opened(list.view(), &ResourceFileView::rowDoubleClicked);
        auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent e(type, on, viewport->mapToGlobal(on), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &e);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), 0); // the button is still down
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        QCOMPARE(opened.size(), 0); // not inside the release's own delivery
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first().at(0).toInt(), 0);
        // The next single click is an ordinary click again.
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        QTest::qWait(20); // nothing opens within a while
        QCOMPARE(opened.size(), 1);
    }

    // The file-open dialog opens in the folder files were chosen from last time (kept in the
    // preferences), and names its type group in Chinese.
    void theFileDialogOpensWhereFilesWereChosenLast() {
        LibraryHarness h;
        QTemporaryDir media;
        QList<QVariantList> calls;
        QStringList answer;
        h.store.platform->registry().registerChannel(
            QStringLiteral("file_selector"),
            [&calls, &answer](const QString&, const QVariantList& args) -> QCoro::Task<QVariant> {
                calls << args;
                co_return answer;
            });
        FilePicker::setOverride(nullptr);
        answer = {media.filePath(QStringLiteral("a.mp4")), media.filePath(QStringLiteral("a.srt"))};
        QCOMPARE(await(ResourceList::pickImportFiles()), answer);
        answer = {};
        await(ResourceList::pickImportFiles());
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].value(2).toString(), QString()); // the first time: the home folder
        QCOMPARE(calls[1].value(2).toString(), media.path());
        // Through the list's button: the group's name is Chinese.
        ResourceList list(std::nullopt);
        spawn(list.addResourceFiles(), QStringLiteral("test"));
        QTRY_COMPARE(calls.size(), 3);
        QCOMPARE(calls[2].value(0).toString(), QString::fromUtf8("视频和字幕文件"));
    }

    void deletedFolderLeavesTheList() {
        LibraryHarness h;
        threeFiles();
        const auto drama = folderItem(QStringLiteral("d"), QStringLiteral("Drama"), RDH::kUnlearned);
        h.controller->setCurrentFolder(drama);
        ResourceList list(drama);
        QTRY_COMPARE(list.files().size(), 3);
        list.toggleSelect();
        list.listTap(0);
        ResourceEventBus::emitFoldersDelete(RDH::kLearned); // another status: nothing
        QTest::qWait(20);
        QVERIFY(list.currentFolder());
        ResourceEventBus::emitFileListRefreshed();
        ResourceEventBus::emitFolderDelete(drama);
        QTRY_VERIFY(!list.currentFolder());
        QVERIFY(!h.controller->currentFolder());
        QVERIFY(list.files().isEmpty());
        QVERIFY(!list.deleteMode());
    }

    // ---- the save-location dialog ----

    void saveLocationTransitions() {
        LibraryHarness h;
        addFolder(QStringLiteral("l1"), QStringLiteral("u"), QStringLiteral("Season 1"), RDH::kLearned, 1);
        addFolder(QStringLiteral("n1"), QStringLiteral("u"), QStringLiteral("Other"), RDH::kUnlearned, 1);
        const auto learned = ResourceSaveLocationData::statusOptions()[0];
        const auto unlearned = ResourceSaveLocationData::statusOptions()[1];
        auto saveEnabled = [](SaveLocationFlow& flow) {
            return DialogHelper::controller(*flow.dialogTag())->isConfirmEnabled();
        };
        int saves = 0;

        // Picked files, no folder shown: "保存" is enabled as soon as a status is chosen.
        SaveLocationFlow flow;
        flow.initSaveLocationData(std::nullopt);
        QTRY_COMPARE(flow.learnedOptions.size(), 2);
        flow.showSaveLocationDialog({QStringLiteral("a.mp4")}, std::nullopt, [&] { ++saves; });
        QVERIFY(flow.dialogTag());
        QVERIFY(!saveEnabled(flow));
        await(flow.chooseLocation(learned));
        QVERIFY(saveEnabled(flow));
        QCOMPARE(flow.shownOptions.first().name, QStringLiteral("新建文件夹"));
        QCOMPARE(flow.shownOptions.size(), 2);
        QVERIFY(!flow.working.fileNameItem);

        // A new folder, then "取消": the earlier choice stays and "保存" comes back.
        flow.chooseFolder(flow.learnedOptions[1]);
        QCOMPARE(flow.working.fileNameItem->id, QStringLiteral("l1"));
        flow.chooseFolder(ResourceSaveLocationData::newFolderOption());
        QVERIFY(!saveEnabled(flow));
        QVERIFY(flow.newFolderTag());
        QVERIFY(!DialogHelper::controller(*flow.newFolderTag())->isConfirmEnabled());
        flow.setTypedFolderName(QStringLiteral("   "));
        QVERIFY(!DialogHelper::controller(*flow.newFolderTag())->isConfirmEnabled()); // blanks only
        QVERIFY(h.clickInTopOverlay(QStringLiteral("取消")));
        QCOMPARE(flow.working.fileNameItem->id, QStringLiteral("l1"));
        QVERIFY(saveEnabled(flow));

        // A new folder keeps its blanks; switching the status drops it again.
        flow.chooseFolder(ResourceSaveLocationData::newFolderOption());
        flow.setTypedFolderName(QStringLiteral("  Spaced  "));
        QVERIFY(h.clickInTopOverlay(QStringLiteral("新建")));
        QCOMPARE(flow.working.fileNameItem->name, QStringLiteral("  Spaced  "));
        QVERIFY(flow.mayCreate);
        QCOMPARE(flow.shownOptions.size(), 3);
        await(flow.chooseLocation(unlearned));
        QVERIFY(!flow.working.fileNameItem);
        await(flow.chooseLocation(learned));
        QCOMPARE(flow.shownOptions.size(), 2);
        QVERIFY(h.clickInTopOverlay(QStringLiteral("保存")));
        QCOMPARE(saves, 1);

        // A dropped folder named like an existing learned folder takes that folder's id.
        SaveLocationFlow dropped;
        dropped.initSaveLocationData(std::nullopt);
        dropped.showSaveLocationDialog({QStringLiteral("E01.mp4")}, QStringLiteral("Season 1"), [] {});
        await(dropped.chooseLocation(learned));
        QCOMPARE(dropped.working.fileNameItem->id, QStringLiteral("l1"));
        QVERIFY(!dropped.handChoice);
        QVERIFY(saveEnabled(dropped));
        await(dropped.chooseLocation(unlearned)); // no such unlearned folder: a new id
        QVERIFY(dropped.working.fileNameItem->id != QStringLiteral("l1"));
        QCOMPARE(dropped.working.fileNameItem->name, QStringLiteral("Season 1"));
        QCOMPARE(dropped.working.fileNameItem->status, RDH::kUnlearned);
        QVERIFY(dropped.mayCreate);
    }

    // Enter presses "保存" while it is on and does nothing while it is off; Enter in the new
    // folder's name creates the folder and saves nothing; Esc still cancels.
    void enterAndEscapeInTheSaveLocationDialog() {
        LibraryHarness h;
        addFolder(QStringLiteral("l1"), QStringLiteral("u"), QStringLiteral("Season 1"), RDH::kLearned, 1);
        SaveLocationFlow flow;
        flow.initSaveLocationData(std::nullopt);
        QTRY_COMPARE(flow.learnedOptions.size(), 2);
        int saves = 0;
        flow.showSaveLocationDialog({QStringLiteral("a.mp4")}, std::nullopt, [&] { ++saves; });
        const QString tag = *flow.dialogTag();
        QWidget* dialog = DialogHelper::dialogOf(tag);
        QVERIFY(dialog);
        // Where the keyboard is in the dialog (it takes it when it opens).
        auto press = [](QWidget* overlay, Qt::Key key) {
            QTest::keyClick(overlay->focusWidget() ? overlay->focusWidget() : overlay, key);
        };
        press(dialog, Qt::Key_Return); // no status chosen: "保存" is off
        QCOMPARE(saves, 0);
        QCOMPARE(DialogHelper::dialogOf(tag), dialog);

        await(flow.chooseLocation(ResourceSaveLocationData::statusOptions()[0]));
        flow.chooseFolder(ResourceSaveLocationData::newFolderOption());
        QWidget* folderDialog = DialogHelper::dialogOf(*flow.newFolderTag());
        auto* input = folderDialog->findChild<OvInputField*>(QStringLiteral("newFolderInput"));
        QVERIFY(input);
        QTest::keyClick(input->lineEdit(), Qt::Key_Return); // no name yet: nothing happens
        QVERIFY(flow.newFolderTag());
        QTest::keyClicks(input->lineEdit(), QStringLiteral("Fresh"));
        QTest::keyClick(input->lineEdit(), Qt::Key_Return);
        QVERIFY(!flow.newFolderTag());
        QCOMPARE(flow.working.fileNameItem->name, QStringLiteral("Fresh"));
        QCOMPARE(saves, 0);

        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            const int before = saves;
            press(dialog, key);
            QCOMPARE(saves, before + 1);
        }
        QVERIFY(OverlayHost::handleEscape());
        QVERIFY(!flow.dialogTag());
        QVERIFY(!DialogHelper::dialogOf(tag));
        QCOMPARE(saves, 2);
    }

    void saveWithoutFolderIsRefusedAndTheDialogStays() {
        LibraryHarness h;
        ResourceList list(std::nullopt);
        const QString v = media_.copy(clip_, QStringLiteral("P.mp4"));
        await(list.handleSelectedFiles({ResourceFileInfo::fromPath(v)}));
        SaveLocationFlow* flow = list.saveLocation();
        QVERIFY(flow->dialogTag());
        await(flow->chooseLocation(ResourceSaveLocationData::statusOptions()[0]));
        QVERIFY(h.clickInTopOverlay(QStringLiteral("保存")));
        QCOMPARE(h.sink.errors, QStringList{QStringLiteral("请选择保存位置或文件夹")});
        QVERIFY(DialogHelper::dialogOf(*flow->dialogTag()));
    }

    void aShownFolderIsTheTargetWithoutADialog() {
        LibraryHarness h;
        addFolder(QStringLiteral("n1"), QStringLiteral("u"), QStringLiteral("Drama"), RDH::kUnlearned, 1);
        ResourceList list(folderItem(QStringLiteral("n1"), QStringLiteral("Drama"), RDH::kUnlearned));
        const QString v = media_.copy(clip_, QStringLiteral("Q.mp4"));
        await(list.handleSelectedFiles({ResourceFileInfo::fromPath(v)}));
        QVERIFY(!list.saveLocation()->dialogTag());
        QTRY_COMPARE(h.sink.successes.value(0), QStringLiteral("创建资源文件添加任务成功"));
        QTRY_VERIFY_WITH_TIMEOUT(!ResourceImportJobs::instance().busy(), kImportMs);
        QCOMPARE(
            StoreFixture::scalar("SELECT directory_id || ':' || status FROM resource_file"_sql).toString(),
            QStringLiteral("n1:10002"));
        // The same file again: every video is present, nothing is started.
        h.sink.errors.clear();
        await(list.handleSelectedFiles({ResourceFileInfo::fromPath(v)}));
        QTRY_COMPARE(h.sink.errors, QStringList{QString::fromUtf8("文件在\"未学\"中全部已存在，请检查")});
    }

    // ---- drops ----

    void dropsOfFilesAndFolders() {
        LibraryHarness h;
        ResourceList list(std::nullopt);
        list.resize(900, 600);
        // The highlight follows the drag.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(clip_)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&list, &enter);
        QVERIFY(list.dragOver());
        QDragLeaveEvent leave;
        QApplication::sendEvent(&list, &leave);
        QVERIFY(!list.dragOver());

        // Only unsupported files: the message and no dialog.
        sendDrop(&list, {QUrl::fromLocalFile(media_.text(QStringLiteral("notes.txt")))});
        QTRY_COMPARE(h.sink.errors.size(), 1);
        QVERIFY(h.sink.errors[0].startsWith(QStringLiteral("未找到支持的视频或字幕文件")));
        QVERIFY(!list.saveLocation()->dialogTag());
        QVERIFY(!list.dragOver());

        // A "Season 1" folder: its name is offered; the picture inside is skipped.
        QDir root(media_.dir.path());
        root.mkpath(QStringLiteral("Season 1/extras"));
        QFile::copy(clip_, root.filePath(QStringLiteral("Season 1/E01.mp4")));
        QFile::copy(media_.srt(QStringLiteral("tmp.srt"), 2),
                    root.filePath(QStringLiteral("Season 1/E01.en.srt")));
        QFile::copy(media_.text(QStringLiteral("tmp.jpg")),
                    root.filePath(QStringLiteral("Season 1/cover.jpg")));
        QFile::copy(clip_, root.filePath(QStringLiteral("Season 1/extras/E02.mp4")));
        // A link back to the folder itself does not make the walk loop.
        QFile::link(root.filePath(QStringLiteral("Season 1")),
                    root.filePath(QStringLiteral("Season 1/extras/loop")));
        sendDrop(&list, {QUrl::fromLocalFile(root.filePath(QStringLiteral("Season 1")))});
        QTRY_VERIFY(list.saveLocation()->dialogTag());
        SaveFileLocation* body = list.saveLocation()->body();
        QVERIFY(body->findChild<QLabel*>(QStringLiteral("entryCount"))->text() ==
                QStringLiteral("(3个资源)"));
        body->selectLocation(ResourceSaveLocationData::statusOptions()[1]);
        QTRY_VERIFY(list.saveLocation()->working.fileNameItem);
        QCOMPARE(list.saveLocation()->working.fileNameItem->name, QStringLiteral("Season 1"));
        QVERIFY(h.clickInTopOverlay(QStringLiteral("保存")));
        QTRY_VERIFY(!list.saveLocation()->dialogTag()); // closed by its own tag when the job starts
        QTRY_VERIFY_WITH_TIMEOUT(!ResourceImportJobs::instance().busy(), kImportMs);
        QCOMPARE(StoreFixture::scalar(
                     "SELECT COUNT(1) FROM resource_directory WHERE name = 'Season 1' AND status = 10002"_sql)
                     .toInt(),
                 1);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM resource_file"_sql).toInt(), 2);
        QCOMPARE(StoreFixture::scalar("SELECT COUNT(1) FROM subtitle"_sql).toInt(), 2);
        QTRY_COMPARE(list.currentFolder()->name, QStringLiteral("Season 1"));

        // Two folders: the first one's name is offered, the files of both are taken.
        root.mkpath(QStringLiteral("A"));
        root.mkpath(QStringLiteral("B"));
        QFile::copy(clip_, root.filePath(QStringLiteral("A/x.mp4")));
        QFile::copy(clip_, root.filePath(QStringLiteral("B/y.mp4")));
        h.controller->clearCurrentFolder(); // else the new list shows "Season 1" and asks nothing
        ResourceList second(std::nullopt);
        sendDrop(&second, {QUrl::fromLocalFile(root.filePath(QStringLiteral("A"))),
                           QUrl::fromLocalFile(root.filePath(QStringLiteral("B")))});
        QTRY_VERIFY(second.saveLocation()->dialogTag());
        QCOMPARE(second.saveLocation()->body()->findChild<QLabel*>(QStringLiteral("entryCount"))->text(),
                 QStringLiteral("(2个资源)"));
        await(second.saveLocation()->chooseLocation(ResourceSaveLocationData::statusOptions()[0]));
        QCOMPARE(second.saveLocation()->working.fileNameItem->name, QStringLiteral("A"));
    }

    void pickerBusyIgnoresASecondStart() {
        LibraryHarness h;
        int opened = 0;
        FilePicker::setOverride([&opened](QString, QStringList, bool) -> QCoro::Task<QStringList> {
            ++opened;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(50);
            co_await timer;
            co_return QStringList{};
        });
        ResourceList list(std::nullopt);
        auto first = list.addResourceFiles();
        QVERIFY(list.pickerBusy());
        await(list.addResourceFiles()); // ignored while the dialog is open
        await(std::move(first));
        QVERIFY(!list.pickerBusy());
        QCOMPARE(opened, 1);
        FilePicker::setOverride(nullptr);
    }
};

QTEST_MAIN(TestResourceList)
#include "test_resource_list.moc"
