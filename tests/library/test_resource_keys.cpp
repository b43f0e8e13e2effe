// The library with the keyboard alone: Tab walks the folder panel and the page beside it, each
// stop with its focus frame; Enter and Space open a card, a folder, a file or the last-learned
// video and press the list's buttons; the player page keeps every key for the player.
#include "detail_harness.h"
#include "player_road.h"
#include "popup_keys_walk.h"

#include "library/resource_last_learn.h"
#include "library/resource_left.h"
#include "library/resource_list.h"

#include <QTest>

using namespace orvan;
using namespace orvan::test;
using RDH = ResourceDatabaseHelper;

namespace {

// The library module in the harness's window, the player page and the card over its services.
struct KeyedLibrary {
    std::unique_ptr<ResourceIndex> index;
    KeyHandlerInstalled handler;
    explicit KeyedLibrary(DetailHarness& h) {
        h.installModulePages();
        QWidget* window = &h.lib.window.window;
        index = std::make_unique<ResourceIndex>(window);
        index->setGeometry(window->rect());
        index->show();
        QApplication::setActiveWindow(window);
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTRY_VERIFY(index->navigator());
        }();
    }
    ~KeyedLibrary() { index.reset(); }
    QWidget* page() const { return index->navigator()->currentWidget(); }
    ResourceList* list() const { return qobject_cast<ResourceList*>(page()); }
};

// Learned "L1" with two videos, unlearned "U1" with one.
void library(DetailHarness& h) {
    DetailHarness::folder(QStringLiteral("l1"), QStringLiteral("L1"), RDH::kLearned, 1);
    DetailHarness::folder(QStringLiteral("u1"), QStringLiteral("U1"), RDH::kUnlearned, 1);
    h.file(QStringLiteral("a1"), QStringLiteral("l1"), RDH::kLearned, 1);
    h.file(QStringLiteral("a2"), QStringLiteral("l1"), RDH::kLearned, 2);
    h.file(QStringLiteral("c1"), QStringLiteral("u1"), RDH::kUnlearned, 1);
}

} // namespace

class TestResourceKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyboardAloneFromTheFolderToThePlayer() {
        DetailHarness h;
        library(h);
        KeyedLibrary m(h);
        QTRY_VERIFY(m.list() && !m.list()->loading());
        auto* left = qobject_cast<ResourceLeft*>(m.index->folderPanel());
        QTRY_COMPARE(left->learned().size() + left->unlearned().size(), 2);
        QList<int> heard;
        auto sub = eventBus().listen(events::keyMappingListening, [&](const KeyEventData& k) {
            if (k.pressed && k.key != Qt::Key_Shift) heard << k.key; // Shift comes with Shift+Tab
        });
        // Both cards closed, no folder chosen: the list's empty page offers its add button.
        h.lib.window.window.setFocus(Qt::OtherFocusReason);
        QCOMPARE(tabThrough(10),
                 (QStringList{"folderSearchInput", "searchIcon", "titleBar", "titleBar", "newFolder",
                              "titleBar", "newFolder", "threshold", "addResource", "folderSearchInput"}));
        QCOMPARE(tabThrough(2, true), (QStringList{"addResource", "threshold"}));
        QCOMPARE(tabThrough(5),
                 (QStringList{"addResource", "folderSearchInput", "searchIcon", "titleBar", "titleBar"}));
        // Enter on the learned card's title opens it: its folder list joins the walk.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(left->learnedOpen());
        QCOMPARE(tabThrough(2), (QStringList{"newFolder", "folderList"}));
        QCOMPARE(QApplication::focusWidget(), left->listView(RDH::kLearned));
        // Space on its row opens the folder; the arrows stay in the list.
        QTest::keyClick(left->listView(RDH::kLearned), Qt::Key_Down);
        QTest::keyClick(left->listView(RDH::kLearned), Qt::Key_Up);
        QCOMPARE(left->listView(RDH::kLearned)->currentIndex().row(), 0);
        QTest::keyClick(left->listView(RDH::kLearned), Qt::Key_Space);
        QTRY_VERIFY(m.list() && m.list()->currentFolder() &&
                    m.list()->currentFolder()->id == QLatin1String("l1"));
        QTRY_COMPARE(m.list()->files().size(), 2);
        QCOMPARE(tabThrough(6), (QStringList{"titleBar", "newFolder", "threshold", "addResource",
                                             "deleteToggle", "resourceFileView"}));
        // Delete mode by Enter; Space ticks the current row and the footer's buttons join the walk.
        QCOMPARE(tabThrough(1, true), QStringList{"deleteToggle"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(m.list()->deleteMode());
        QCOMPARE(tabThrough(1), QStringList{"resourceFileView"});
        QTest::keyClick(m.list()->view(), Qt::Key_Space);
        QCOMPARE(m.list()->selectedFiles().size(), 1);
        QCOMPARE(tabThrough(2), (QStringList{"selectAll", "deleteSelected"}));
        QCOMPARE(tabThrough(3, true), (QStringList{"selectAll", "resourceFileView", "deleteToggle"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!m.list()->deleteMode());
        pumpEvents();
        QCOMPARE(heard, QList<int>{});
        // Enter on a file opens the player page. While none of its buttons has the keyboard the
        // player keeps its keys (Space); Tab walks from 返回 over the bar's buttons, each framed;
        // Space presses the framed button; Esc leaves full screen, then goes back to the list.
        QCOMPARE(tabThrough(1), QStringList{"resourceFileView"});
        QTest::keyClick(m.list()->view(), Qt::Key_Down);
        QTest::keyClick(m.list()->view(), Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<ResourceDetail*>(m.page()));
        auto* detail = qobject_cast<ResourceDetail*>(m.page());
        DetailHarness::waitOpened(*detail);
        QCOMPARE(detail->currentFileId(), QStringLiteral("a2"));
        QVERIFY(!showsFocusFrame(QApplication::focusWidget()));
        roadKey(Qt::Key_Space);
        QTRY_COMPARE(heard, QList<int>{Qt::Key_Space});
        QCOMPARE(roadWalk(2), (QStringList{QString::fromUtf8("返回"), QString::fromUtf8("上一句")}));
        QCOMPARE(roadWalk(2, true), (QStringList{QString::fromUtf8("返回"), QString::fromUtf8("全屏")}));
        roadKey(Qt::Key_Space);
        QTRY_VERIFY(detail->isFullScreen());
        roadKey(Qt::Key_Escape);
        QTRY_VERIFY(!detail->isFullScreen());
        roadSettle();
        QCOMPARE(m.page(), static_cast<QWidget*>(detail));
        roadKey(Qt::Key_Escape);
        QTRY_VERIFY(m.list());
        QCOMPARE(heard, QList<int>({Qt::Key_Space, Qt::Key_Escape, Qt::Key_Escape}));
    }

    // Backspace and Alt+Left leave the player page as 返回 does, and the key help lists them with
    // Esc.
    void thePlayerPageLeavesByKeys() {
        DetailHarness h;
        library(h);
        KeyedLibrary m(h);
        QTRY_VERIFY(m.list() && !m.list()->loading());
        for (const auto& [key, modifiers] : QList<std::pair<int, Qt::KeyboardModifiers>>{
                 {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Left, Qt::AltModifier}}) {
            spawn(
                []() -> QCoro::Task<void> {
                    co_await ResourceIndex::navigateToDetail(QStringLiteral("a1"));
                }(),
                QStringLiteral("打开播放页"));
            QTRY_VERIFY(qobject_cast<ResourceDetail*>(m.page()));
            auto* detail = qobject_cast<ResourceDetail*>(m.page());
            DetailHarness::waitOpened(*detail);
            detail->showKeyboardShortcutHelp();
            QVERIFY(keyHelpListsTheWayBack(&h.lib.window.window));
            detail->showKeyboardShortcutHelp();
            QTRY_VERIFY(!detail->shortcutHelpShown());
            detail->setFocus(Qt::OtherFocusReason);
            roadKey(key, modifiers);
            QTRY_VERIFY(!qobject_cast<ResourceDetail*>(m.page()));
        }
    }

    // The last-learned card's play button is a stop: Enter plays the video.
    void theLastLearnedCardPlaysFromTheKeyboard() {
        DetailHarness h;
        library(h);
        h.latest = LastLearnRecord{QStringLiteral("c1"), 10};
        KeyedLibrary m(h);
        QTRY_VERIFY(qobject_cast<ResourceLastLearn*>(m.page()) &&
                    qobject_cast<ResourceLastLearn*>(m.page())->loaded());
        h.lib.window.window.setFocus(Qt::OtherFocusReason);
        QCOMPARE(tabThrough(1, true), QStringList{"lastLearnCover"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QTRY_VERIFY(qobject_cast<ResourceDetail*>(m.page()));
        DetailHarness::waitOpened(*qobject_cast<ResourceDetail*>(m.page()));
        QCOMPARE(qobject_cast<ResourceDetail*>(m.page())->currentFileId(), QStringLiteral("c1"));
    }
};

QTEST_MAIN(TestResourceKeys)
#include "test_resource_keys.moc"
