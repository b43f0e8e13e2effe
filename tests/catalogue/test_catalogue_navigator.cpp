// The learning page, its menu and the nested navigator every catalogue screen lives on.
#include "catalogue/learning_items.h"
#include "catalogue/learning_navigator_state.h"
#include "catalogue/learning_page.h"
#include "core/base/event_bus.h"
#include "core/shell/nested_navigator.h"
#include "shell_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

// Drives a LearningPage in a harness window and checks that its menu, its nested navigator and the
// static LearningNavigatorState agree. A menu choice rebuilds the stack and is recorded in the
// CurrentItemName singleton, while pushes and backs go through LearningNavigatorState to the
// navigator of the open page. Every test gets a new shell from init() but calls open() itself, so
// it can first set shared state or try the calls with no page.
class TestCatalogueNavigator : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellHarness> shell;
    // A QPointer because a test may delete the page itself; it then turns null and the delete in
    // cleanup() does nothing.
    QPointer<LearningPage> page;

    LearningPage* open() {
        page = new LearningPage(&shell->window->window);
        page->setGeometry(shell->window->window.rect());
        page->show();
        return page;
    }
    // Gives the first title marked current, or an empty string when none is; a second marked item
    // would go unnoticed.
    static QString highlighted(LearningItems* menu) {
        for (const auto& m : LearningItems::modes())
            if (menu->item(m.title)->property("current").toBool()) return m.title;
        return {};
    }

private Q_SLOTS:
    void init() { shell = std::make_unique<ShellHarness>(); }
    void cleanup() {
        // The page is a child of the shell's window, so it is deleted while that window still
        // exists.
        delete page;
        shell.reset();
    }

    void aFreshPageShowsTheMenuOnTheWordList() {
        // Puts another mode into the singleton first, so the checks below prove that opening a
        // page goes back to 三千词.
        CurrentItemName::instance().setValue(QString::fromUtf8("视频课"));
        open();
        QVERIFY(page->menu() && page->menu()->isVisible());
        QCOMPARE(highlighted(page->menu()), QString::fromUtf8("三千词"));
        QCOMPARE(page->navigator()->depth(), 1);
        QCOMPARE(LearningNavigatorState::navigator(), page->navigator());
        // QRect::right() is the last pixel inside, hence the + 1; the 10 is the gap. A menu 300
        // wide at 0 has right() 299, and the area would start at 310.
        QCOMPARE(page->navigatorArea()->geometry().left(), page->menu()->geometry().right() + 1 + 10);
    }

    void theSidebarEventHidesAndShowsTheMenu() {
        open();
        page->menu()->choose(QString::fromUtf8("视频课"));
        AppEventBus::emitToggleAppSidebar(eventBus(), false);
        // menu() is null while the sidebar is hidden, so fetch it anew after each toggle instead
        // of keeping the pointer.
        QTRY_VERIFY(!page->menu());
        QTRY_COMPARE(page->navigatorArea()->geometry().left(), 0);
        AppEventBus::emitToggleAppSidebar(eventBus(), true);
        QTRY_VERIFY(page->menu());
        QTRY_VERIFY(page->navigatorArea()->geometry().left() > 300);
        // The highlight still shows the mode chosen last.
        QCOMPARE(highlighted(page->menu()), QString::fromUtf8("视频课"));
        // After the page has closed the event changes nothing.
        delete page;
        QVERIFY(!LearningNavigatorState::navigator());
        AppEventBus::emitToggleAppSidebar(eventBus(), false);
        QCoreApplication::processEvents();
    }

    // push and back: the callback runs once, as a step after the pop, with the result or an
    // empty map; a callback may push again.
    void onBackIsQueuedAfterThePop_data() {
        QTest::addColumn<QVariantMap>("result");
        QTest::newRow("no result") << QVariantMap{};
        QTest::newRow("reading result") << QVariantMap{{QStringLiteral("isReresh"), true},
                                                       {QStringLiteral("categoryId"), QStringLiteral("F3")}};
    }
    void onBackIsQueuedAfterThePop() {
        QFETCH(QVariantMap, result);
        open();
        NestedNavigator* nav = page->navigator();
        QList<QVariantMap> got;
        QPointer<QLabel> pushed = new QLabel(QStringLiteral("player"));
        // No depth can be -1, so the value shows whether the callback ran.
        int depthInCallback = -1;
        LearningNavigatorState::push(pushed, [&](const QVariantMap& r) {
            got.push_back(r);
            depthInCallback = nav->depth();
            // A receiver may open another page from its callback.
            LearningNavigatorState::push(new QLabel(QStringLiteral("again")));
        });
        QCOMPARE(nav->depth(), 2);
        QVERIFY(LearningNavigatorState::back(result));
        QCOMPARE(nav->depth(), 1);
        // Must come before anything that runs the event loop; the QTRY_COMPARE below is what lets
        // the queued callback through.
        QVERIFY(got.isEmpty());
        QTRY_COMPARE(got.size(), 1);
        QCOMPARE(got.first(), result);
        // The depth goes 1, 2 with the push, 1 with back(), and is still 1 when the callback
        // starts; its own push makes it 2 again.
        QCOMPARE(depthInCallback, 1);
        QCOMPARE(nav->depth(), 2);
        QTRY_VERIFY(!pushed);
        // One more round of events gives a second, unwanted call of the callback the chance to
        // show.
        QCoreApplication::processEvents();
        QCOMPARE(got.size(), 1);
    }

    void backNeverClosesTheFirstPage() {
        // Has to stand before open(): without a page back() reports false.
        QVERIFY(!LearningNavigatorState::back()); // no learning page
        open();
        QWidget* first = page->navigator()->currentWidget();
        QVERIFY(!LearningNavigatorState::back());
        QCOMPARE(page->navigator()->depth(), 1);
        QCOMPARE(page->navigator()->currentWidget(), first);
    }

    void pushAndRemoveAllLeavesOnlyTheNewPage() {
        open();
        NestedNavigator* nav = page->navigator();
        for (int i = 0; i < 3; ++i)
            LearningNavigatorState::push(new QLabel(QString::number(i)));
        // The first page and the three labels.
        QCOMPARE(nav->depth(), 4);
        auto* only = new QLabel(QStringLiteral("only"));
        LearningNavigatorState::pushAndRemoveAll(only);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->currentWidget(), only);
        // The new page now counts as the first one, so back() refuses to close it.
        QVERIFY(!LearningNavigatorState::back());
        QCOMPARE(nav->currentWidget(), only);
    }

    // A menu tap replaces the whole stack with a fresh screen of the mode, also for the mode
    // already shown.
    void theMenuReplacesTheStack() {
        open();
        NestedNavigator* nav = page->navigator();
        // A raw pointer could match a new screen created at the freed address; the QPointer is
        // null by then.
        QPointer<QWidget> first = nav->currentWidget();
        LearningNavigatorState::push(new QLabel(QStringLiteral("player")));
        QTest::mouseClick(page->menu()->item(QString::fromUtf8("三千词")), Qt::LeftButton);
        QCOMPARE(nav->depth(), 1);
        QVERIFY(nav->currentWidget() != first);
        QTest::mouseClick(page->menu()->item(QString::fromUtf8("Quillow打字")), Qt::LeftButton);
        QCOMPARE(highlighted(page->menu()), QString::fromUtf8("Quillow打字"));
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(CurrentItemName::instance().value(), QString::fromUtf8("Quillow打字"));
    }

    void theVersionCompletesItself() {
        AppController::app()->setVersion(QString());
        open();
        QCOMPARE(page->menu()->versionLabel()->text(), QString::fromUtf8("版本："));
        // The label is already built and is compared without waiting, so the change has to reach
        // it within setVersion().
        AppController::app()->setVersion(QStringLiteral("2.3.1"));
        QCOMPARE(page->menu()->versionLabel()->text(), QString::fromUtf8("版本：2.3.1"));
    }

    // A page pushed without a learning page is not leaked.
    void pushWithoutAPageDeletesIt() {
        QPointer<QLabel> orphan = new QLabel;
        LearningNavigatorState::push(orphan);
        // No events run in between, so push() must delete the widget at once; a caller cannot use
        // it afterwards.
        QVERIFY(!orphan);
    }
};

QTEST_MAIN(TestCatalogueNavigator)
#include "test_catalogue_navigator.moc"
