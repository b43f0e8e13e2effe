// The learning page with the keyboard alone: Tab walks the menu and the screen beside it (level
// cards and their entries, the list pages' buttons, tab rows and card grids), each stop with the
// white focus frame; Enter or Space acts as a click; the arrows move in a grid and a tab row; Esc
// closes the popups; a screen opened by a click shows no frame, one opened by Enter starts the
// next Tab at its own first stop.
#include "catalogue/learning_items.h"
#include "catalogue/learning_page.h"
#include "catalogue/level_list_view.h"
#include "catalogue/tab_strip.h"
#include "catalogue/video_course_list.h"
#include "catalogue/video_list.h"
#include "catalogue/video_read_list.h"
#include "catalogue/word_list.h"
#include "catalogue_harness.h"
#include "core/base/event_bus.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "core/kit/tap_area.h"
#include "popup_keys_walk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace orvan;
using namespace orvan::test;

namespace {

// What a stop is called on screen: its accessible name, a button's text, or a list's object name
// with the row the keyboard stands on ("<name> unframed" without the focus frame).
QString stopLabel(const QWidget* w) {
    if (!w) return QStringLiteral("nothing");
    QString name = w->accessibleName();
    if (name.isEmpty())
        if (auto* button = qobject_cast<const QAbstractButton*>(w)) name = button->text();
    if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
        name = w->objectName();
        const QModelIndex current = view->currentIndex();
        const QString row = current.data(Qt::DisplayRole).toString();
        name += QLatin1Char(':') + (row.isEmpty() ? QString::number(current.row()) : row);
    }
    if (name.isEmpty()) name = w->objectName();
    return showsFocusFrame(w) ? name : name + QStringLiteral(" unframed");
}

QStringList walk(int count, bool back = false) {
    QStringList seen;
    for (int i = 0; i < count; ++i) {
        QWidget* from = QApplication::focusWidget();
        if (!from) from = QApplication::activeWindow();
        QTest::keyClick(from, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        seen << stopLabel(QApplication::focusWidget());
    }
    return seen;
}

void press(int key) {
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : QApplication::activeWindow(), Qt::Key(key));
}

// A visible focus frame anywhere in the window.
bool anyFrameShown(const QWidget* window) {
    for (const FocusFrame* frame : window->findChildren<FocusFrame*>())
        if (frame->isVisible()) return true;
    return false;
}

// The learning page filling the harness's window, with the global key handler.
struct KeyedLearning {
    CatalogueHarness h;
    KeyHandlerInstalled handler;
    std::unique_ptr<LearningPage> page;
    QList<int> heard; // keys the page's listeners heard (a player's)
    EventSubscription sub;

    KeyedLearning() {
        QWidget* window = &h.window->window;
        page = std::make_unique<LearningPage>(window);
        page->setGeometry(window->rect());
        page->show();
        QApplication::setActiveWindow(window);
        [&] { QVERIFY(QTest::qWaitForWindowActive(window)); }();
        sub = eventBus().listen(events::keyMappingListening, [this](const KeyEventData& k) {
            if (k.pressed && k.key != Qt::Key_Shift) heard << k.key;
        });
    }
    ~KeyedLearning() {
        page.reset();
        ApiFixture::settle();
    }
    QWidget* screen() const { return page->navigator()->currentWidget(); }
    template <typename T>
    T* top() const {
        return qobject_cast<T*>(screen());
    }
    // The keyboard as a newly shown screen leaves it: with the area, no stop framed.
    void keyboardInScreen() { page->navigatorArea()->setFocus(Qt::OtherFocusReason); }
};

bool loaded(QWidget* screen) {
    // The word list's import button shows once the pack's state is read (a fresh file has none).
    if (auto* list = qobject_cast<WordList*>(screen))
        return !list->view()->loading() && list->view()->importButton()->isVisible();
    if (auto* list = screen ? screen->findChild<LevelListView*>() : nullptr) return !list->loading();
    if (auto* list = qobject_cast<VideoCourseList*>(screen)) return list->grid()->cards()->rowCount() > 0;
    return screen != nullptr;
}

} // namespace

class TestCatalogueKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // From the screen's area, Tab walks its stops in the order they sit and then the menu; the
    // level row's card that the keyboard reaches grows and shows its entries.
    void tabOrder_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("三千词") << QString::fromUtf8("三千词")
                                << QString::fromUtf8(
                                       "一键导入到本地词联|L1 启航|问候与介绍|数字与时间|更多|L2 远航|"
                                       "校园生活|购物出行|更多|L3 探索")
                                       .split(QLatin1Char('|'));
        QTest::newRow("Orvan学") << QString::fromUtf8("Orvan学")
                                 << QString::fromUtf8(
                                        "Everyday English|Greetings|Small talk|更多|Movie Lines|"
                                        "Comedy|Adventure|更多|Travel Talk")
                                        .split(QLatin1Char('|'));
        QTest::newRow("视频课") << QString::fromUtf8("视频课")
                                << QString::fromUtf8(
                                       "tabStrip:发音课|cardGrid:元音 /iː/ 与 /ɪ/|三千词|大阅读")
                                       .split(QLatin1Char('|'));
        QTest::newRow("打字 (nothing on the screen)")
            << QString::fromUtf8("Quillow打字")
            << QString::fromUtf8("三千词|大阅读|Orvan学|Quillow打字|视频课|三千词").split(QLatin1Char('|'));
    }
    void tabOrder() {
        QFETCH(QString, mode);
        QFETCH(QStringList, stops);
        KeyedLearning k;
        if (mode != QString::fromUtf8("三千词")) k.page->menu()->choose(mode);
        QTRY_VERIFY(loaded(k.screen()));
        ApiFixture::settle();
        k.keyboardInScreen();
        QCOMPARE(walk(int(stops.size())), stops);
        k.h.shoot(QStringLiteral("catalogue_keys_") +
                  QString::fromUtf8(QTest::currentDataTag()).section(' ', 0, 0));
        // Shift+Tab comes back the same way.
        const int back = std::min<int>(3, int(stops.size()) - 1);
        QStringList expected;
        for (int i = 1; i <= back; ++i)
            expected << stops[stops.size() - 1 - i];
        QCOMPARE(walk(back, true), expected);
        QCOMPARE(k.heard, QList<int>{});
    }

    // The menu by keyboard: Enter on an item shows its screen and keeps the keyboard on the item;
    // Space does the same.
    void theMenuByKeyboard() {
        KeyedLearning k;
        QTRY_VERIFY(loaded(k.screen()));
        k.h.window->window.setFocus(Qt::OtherFocusReason);
        QCOMPARE(walk(2), QString::fromUtf8("三千词|大阅读").split(QLatin1Char('|')));
        press(Qt::Key_Return);
        QTRY_VERIFY(k.screen()->findChild<LevelListView*>() && !qobject_cast<WordList*>(k.screen()));
        QCOMPARE(CurrentItemName::instance().value(), QString::fromUtf8("大阅读"));
        QCOMPARE(stopLabel(QApplication::focusWidget()), QString::fromUtf8("大阅读"));
        QCOMPARE(walk(3), QString::fromUtf8("Orvan学|Quillow打字|视频课").split(QLatin1Char('|')));
        press(Qt::Key_Space);
        QTRY_VERIFY(k.top<VideoCourseList>());
        QCOMPARE(k.heard, QList<int>{});
    }

    // From a level's entry to its videos and on to a video, by keyboard: Enter opens the entry,
    // the next Tab starts at the new screen's first stop; the arrows move the grid's card (and
    // are not the page's keys), Enter opens it; 返回上一级 comes back.
    void fromALevelToAVideo() {
        KeyedLearning k;
        QTRY_VERIFY(loaded(k.screen()));
        ApiFixture::settle();
        k.keyboardInScreen();
        QCOMPARE(walk(4).last(), QString::fromUtf8("数字与时间"));
        press(Qt::Key_Return);
        QTRY_VERIFY(k.top<VideoList>());
        auto* list = k.top<VideoList>();
        QCOMPARE(list->currentFolderId(), QStringLiteral("1001-2"));
        QTRY_VERIFY(!list->loading());
        QVERIFY(!anyFrameShown(&k.h.window->window));
        CardGrid* grid = list->grid();
        const QStringList stops{QString::fromUtf8("返回上一级"), QString::fromUtf8("分类筛选"),
                                QString::fromUtf8("tabStrip:数字与时间"), QString::fromUtf8("展开"),
                                QStringLiteral("cardGrid:") + grid->cards()->item(3)->title};
        // The grid stands on the video learned last (the stand-in's fourth of this folder).
        QTRY_VERIFY(grid->cards()->item(3)->highlighted);
        QCOMPARE(walk(5), stops);
        grid->setCurrentIndex(grid->cards()->index(0));
        const int perRow = [&] {
            int n = 1;
            while (n < grid->cards()->rowCount() && grid->visualRect(grid->cards()->index(n)).top() ==
                                                        grid->visualRect(grid->cards()->index(0)).top())
                ++n;
            return n;
        }();
        QVERIFY(perRow > 1 && perRow < grid->cards()->rowCount());
        // Each arrow, from the first card.
        const QList<std::pair<int, int>> arrows{
            {Qt::Key_Right, 1}, {Qt::Key_Down, 1 + perRow}, {Qt::Key_Left, perRow}, {Qt::Key_Up, 0}};
        for (const auto& [key, row] : arrows) {
            press(key);
            QCOMPARE(grid->currentIndex().row(), row);
            QVERIFY(showsFocusFrame(grid));
        }
        press(Qt::Key_Down);
        k.h.shoot(QStringLiteral("catalogue_keys_grid"));
        press(Qt::Key_Up);
        QCOMPARE(k.heard, QList<int>{});
        press(Qt::Key_Right);
        press(Qt::Key_Return);
        // The harness's bare video page, with its way back.
        QTRY_VERIFY(k.screen() != list);
        QVERIFY(!anyFrameShown(&k.h.window->window));
        QCOMPARE(walk(1), QStringList{QString::fromUtf8("返回上一级")});
        press(Qt::Key_Space);
        QTRY_COMPARE(k.screen(), static_cast<QWidget*>(list));
        QCOMPARE(k.heard, QList<int>{});
        QCOMPARE(walk(1), QStringList{QString::fromUtf8("返回上一级")});
        press(Qt::Key_Return);
        QTRY_VERIFY(k.top<WordList>());
    }

    // A tab row and the class and folder popups by keyboard: Enter on a tab chooses it; Enter on
    // 分类筛选 and 展开 opens their popups, whose keys stay in them, and Esc closes each.
    void tabsAndPopups() {
        KeyedLearning k;
        k.page->menu()->choose(QString::fromUtf8("视频课"));
        QTRY_VERIFY(loaded(k.screen()));
        auto* courses = k.top<VideoCourseList>();
        QSignalSpy applied(courses, &VideoCourseList::videosApplied);
        k.keyboardInScreen();
        QCOMPARE(walk(1), QStringList{QString::fromUtf8("tabStrip:发音课")});
        press(Qt::Key_Right);
        QCOMPARE(stopLabel(QApplication::focusWidget()), QString::fromUtf8("tabStrip:语法课"));
        press(Qt::Key_Return);
        QTRY_COMPARE(courses->selectedCategory().value_or(QString()), QStringLiteral("C2"));
        QTRY_VERIFY(!applied.isEmpty());

        NewFileResourceDto level;
        level.id = QStringLiteral("1001");
        level.name = QString::fromUtf8("L1 启航");
        auto* list = new VideoList(1, QStringLiteral("1001"), QStringLiteral("1001-1"), level);
        LearningNavigatorState::push(list);
        QTRY_VERIFY(!list->loading() && !list->visibleVideos().empty());
        k.keyboardInScreen();
        QCOMPARE(walk(2).last(), QString::fromUtf8("分类筛选"));
        press(Qt::Key_Return);
        QTRY_VERIFY(list->classPopup());
        QVERIFY(!anyFrameShown(list));
        // Tab stays in the popup; Esc closes it and the keyboard is back on the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(list->classPopup()->isAncestorOf(QApplication::focusWidget()));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!list->classPopup());
        QCOMPARE(walk(2).last(), QString::fromUtf8("展开"));
        press(Qt::Key_Space);
        QTRY_VERIFY(list->categoryPopup());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!list->categoryPopup());
        QCOMPARE(list->currentFolderId(), QStringLiteral("1001-1"));
        QCOMPARE(k.heard, QList<int>{});
    }

    // The reading list: 返回上一级, both tab rows on their chosen tab, the grid; Enter on another
    // tab of the second row chooses it.
    void theReadingList() {
        KeyedLearning k;
        auto* list = new VideoReadList(QStringLiteral("R1"), QString());
        LearningNavigatorState::push(list);
        QTRY_VERIFY(!list->items().empty() && list->currentThirdId());
        ApiFixture::settle();
        k.keyboardInScreen();
        const auto nameOf = [](TabStrip* row, const QString& id) {
            return row->model()->index(row->rowOf(id), 0).data().toString();
        };
        // The grid stands on the text read last, else on the first.
        const auto* items = list->grid()->cards();
        const int last = list->lastLearnedId() ? std::max(0, items->rowOf(*list->lastLearnedId())) : 0;
        const QStringList stops{
            QString::fromUtf8("返回上一级"),
            QStringLiteral("tabStrip:") + nameOf(list->secondRow(), *list->currentSecondId()),
            QStringLiteral("tabStrip:") + nameOf(list->thirdRow(), *list->currentThirdId()),
            QStringLiteral("cardGrid:") + items->item(last)->title};
        QCOMPARE(walk(4), stops);
        QCOMPARE(walk(2, true).last(),
                 QStringLiteral("tabStrip:") + nameOf(list->secondRow(), *list->currentSecondId()));
        const int from = list->secondRow()->rowOf(*list->currentSecondId());
        press(from + 1 < list->secondRow()->count() ? Qt::Key_Right : Qt::Key_Left);
        const QString chosen = list->secondRow()->idAt(list->secondRow()->currentIndex().row());
        QVERIFY(chosen != *list->currentSecondId());
        press(Qt::Key_Return);
        QTRY_COMPARE(list->currentSecondId().value_or(QString()), chosen);
        QCOMPARE(k.heard, QList<int>{});
    }

    // A click opens the next screen with no focus frame on it, and leaves none behind.
    void aClickLeavesNoFrame() {
        KeyedLearning k;
        QTRY_VERIFY(loaded(k.screen()));
        ApiFixture::settle();
        LevelCard* card = k.top<WordList>()->view()->card(QStringLiteral("1001"));
        QVERIFY(card);
        QWidget* entry = card->entryWidget(QStringLiteral("1001-2"));
        QTRY_VERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_VERIFY(k.top<VideoList>());
        auto* list = k.top<VideoList>();
        QTRY_VERIFY(!list->loading() && !list->visibleVideos().empty());
        QVERIFY(!anyFrameShown(&k.h.window->window));
        CardGrid* grid = list->grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->cards()->index(0)).center());
        QTRY_VERIFY(k.screen() != list);
        QVERIFY(!anyFrameShown(&k.h.window->window));
        QTest::mouseClick(k.screen()->findChild<QPushButton*>(QStringLiteral("catalogueBack")),
                          Qt::LeftButton);
        QTRY_COMPARE(k.screen(), static_cast<QWidget*>(list));
        QVERIFY(!anyFrameShown(&k.h.window->window));
    }
};

QTEST_MAIN(TestCatalogueKeys)
#include "test_catalogue_keys.moc"
