// A page with the keyboard alone: Tab walks its stops in order and round, each stop shows the
// focus frame, Enter and Space act on the stop as a click would and no key listener of the page
// hears them; a control the pointer gave the keyboard, or a page that lends its keys to a
// player, leaves those keys to the listeners (a player's Space).
#include "popup_keys_walk.h"

#include "core/base/event_bus.h"
#include "core/kit/focus_frame.h"
#include "core/kit/page_keys.h"

#include <QDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

using namespace orvan;
using namespace orvan::test;

namespace {
// A control drawn in code, with no keyboard handling of its own.
class DrawnButton : public QWidget {
public:
    explicit DrawnButton(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("drawn"));
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x30, 0x30, 0x30));
    }
};

// A page: a field in its box, a push button, a drawn button, a list, a hidden and a disabled
// button, and a widget that takes no keyboard (a video's place).
struct Page {
    QWidget window;
    QLineEdit* field;
    QWidget* box;
    QPushButton* push;
    DrawnButton* drawn;
    QListView* list;
    QStringListModel model{QStringList{"一", "二", "三"}};
    QPushButton* hidden;
    QPushButton* disabled;
    QWidget* video;
    QStringList acted;
    bool lend = false; // the page's keys go to a player

    Page() {
        window.resize(600, 400);
        window.setStyleSheet(QStringLiteral("background:#191919;"));
        auto* row = new QHBoxLayout(&window);
        box = new QWidget(&window);
        box->setFixedSize(140, 40);
        field = new QLineEdit(box);
        field->setObjectName(QStringLiteral("field"));
        field->setGeometry(8, 8, 124, 24);
        row->addWidget(box);
        push = new QPushButton(QStringLiteral("确定"), &window);
        push->setObjectName(QStringLiteral("push"));
        push->setStyleSheet(QStringLiteral("QPushButton { background:#0082F9; color:white; border:none; }"));
        QObject::connect(push, &QPushButton::clicked, [this] { acted << QStringLiteral("push"); });
        row->addWidget(push);
        hidden = new QPushButton(QStringLiteral("隐藏"), &window);
        hidden->setObjectName(QStringLiteral("hidden"));
        hidden->hide();
        row->addWidget(hidden);
        drawn = new DrawnButton(&window);
        row->addWidget(drawn);
        disabled = new QPushButton(QStringLiteral("不可用"), &window);
        disabled->setObjectName(QStringLiteral("disabled"));
        disabled->setEnabled(false);
        row->addWidget(disabled);
        list = new QListView(&window);
        list->setObjectName(QStringLiteral("list"));
        list->setModel(&model);
        row->addWidget(list);
        video = new QWidget(&window);
        video->setObjectName(QStringLiteral("video"));
        video->setFixedSize(80, 80);
        row->addWidget(video);

        PageKeys::install(&window, [this]() -> QList<QWidget*> {
            if (lend) return {};
            return {&window};
        });
        PageKeys::addField(field, box);
        PageKeys::addButton(push);
        PageKeys::addButton(hidden);
        PageKeys::addButton(drawn, [this] { acted << QStringLiteral("drawn"); });
        PageKeys::addButton(disabled);
        PageKeys::addList(list, [this](int row) { acted << QStringLiteral("row %1").arg(row); });
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

// The keys the page's listeners heard (pressed), as the player's bar hears them; the modifier
// keys, which the test sends with Shift+Tab or Ctrl+Tab, are left out.
struct Heard {
    QList<int> keys;
    EventSubscription sub = eventBus().listen(events::keyMappingListening, [this](const KeyEventData& k) {
        if (k.pressed && k.key != Qt::Key_Shift && k.key != Qt::Key_Control && k.key != Qt::Key_Alt)
            keys << k.key;
    });
};

QString focusName() {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName() : QStringLiteral("nothing");
}

// Whether the frame shows over the stop: a frame child shown where the stop is drawn.
QRect shownFrame(QWidget* host) {
    for (auto* frame : host->findChildren<FocusFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (frame->isVisible()) return frame->geometry();
    return {};
}
} // namespace

class TestShellPageKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // From nowhere Tab starts at the first stop; the walk passes over the hidden and the
    // disabled button, wraps round, and Shift+Tab walks back; each stop shows the frame.
    void tabWalksTheStopsWithAFrame() {
        Page page;
        KeyHandlerInstalled handler;
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QWidget* start = &page.window;
        QTest::keyClick(start, Qt::Key_Tab);
        const QStringList order{"field", "push", "drawn", "list", "field", "push"};
        for (int i = 0; i < order.size(); ++i) {
            QCOMPARE(focusName(), order[i]);
            if (i + 1 < order.size()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("field"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("list"));
        QCOMPARE(PageKeys::ownsKey(page.list, Qt::Key_Down), true);

        // Each stop shows the frame while the keyboard is on it, drawn over what it frames.
        struct Case {
            QWidget* stop;
            QWidget* host;
        };
        for (const Case& c : {Case{page.field, page.box}, Case{page.push, page.push},
                              Case{page.drawn, page.drawn}, Case{page.list, page.list->viewport()}}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), c.stop);
            QTRY_VERIFY2(!shownFrame(c.host).isEmpty(), qPrintable(c.stop->objectName()));
            const QImage framed = c.host->grab().toImage();
            c.stop->clearFocus();
            QTRY_VERIFY(shownFrame(c.host).isEmpty());
            QVERIFY2(c.host->grab().toImage() != framed, qPrintable(c.stop->objectName()));
            c.stop->setFocus(Qt::MouseFocusReason);
            QVERIFY2(shownFrame(c.host).isEmpty(), "a click shows no frame");
        }
    }

    // Enter and Space act on the stop Tab is on, once, and no listener hears them; on a list
    // they act on the current row, which the arrows move (the frame follows it).
    void enterAndSpaceActOnTheStop() {
        Page page;
        KeyHandlerInstalled handler;
        Heard heard;
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        page.push->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(page.push, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(page.field, Qt::Key_Tab); // the push button, by Tab
        QCOMPARE(focusName(), QStringLiteral("push"));
        QTest::keyClick(page.push, Qt::Key_Return);
        QTest::keyClick(page.push, Qt::Key_Space);
        QTest::keyClick(page.push, Qt::Key_Tab);
        QTest::keyClick(page.drawn, Qt::Key_Enter);
        QTest::keyClick(page.drawn, Qt::Key_Space);
        QTest::keyClick(page.drawn, Qt::Key_Tab);
        QCOMPARE(page.list->currentIndex().row(), 0); // the list stands on its first row at once
        QTest::keyClick(page.list, Qt::Key_Down);
        QTest::keyClick(page.list, Qt::Key_Down);
        QCOMPARE(page.list->currentIndex().row(), 2);
        QTRY_COMPARE(shownFrame(page.list->viewport()),
                     page.list->visualRect(page.model.index(2)).adjusted(2, 1, -2, -1));
        QTest::keyClick(page.list, Qt::Key_Up);
        QTest::keyClick(page.list, Qt::Key_Return);
        QTest::keyClick(page.list, Qt::Key_Space);
        QCOMPARE(page.acted, (QStringList{"push", "push", "drawn", "drawn", "row 1", "row 1"}));
        QCoreApplication::processEvents();
        QCOMPARE(heard.keys, QList<int>{});
        // A held key is one act.
        page.acted.clear();
        QTest::keyPress(page.list, Qt::Key_Return);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(page.list, &repeat);
        QTest::keyRelease(page.list, Qt::Key_Return);
        QCOMPARE(page.acted, QStringList{"row 1"});
    }

    // Without Tab a stop is not in keyboard use: a clicked button is not pressed by Enter or
    // Space, which the page's listeners hear (the player's play/pause); a pointer press away
    // from a framed button takes the keyboard off it; a page that lends its keys walks nothing.
    void keysStayWithThePageWithoutTab() {
        Page page;
        KeyHandlerInstalled handler;
        Heard heard;
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QTest::mouseClick(page.push, Qt::LeftButton);
        QCOMPARE(page.acted, QStringList{"push"});
        QCOMPARE(focusName(), QStringLiteral("push"));
        QTest::keyClick(page.push, Qt::Key_Space);
        QTest::keyClick(page.push, Qt::Key_Return);
        QTRY_COMPARE(heard.keys, (QList<int>{Qt::Key_Space, Qt::Key_Return}));
        QCOMPARE(page.acted, QStringList{"push"});

        heard.keys.clear();
        QTest::keyClick(page.push, Qt::Key_Tab); // framed on the drawn button
        QCOMPARE(focusName(), QStringLiteral("drawn"));
        QTest::mouseClick(page.video, Qt::LeftButton); // takes no keyboard itself
        QVERIFY(!page.drawn->hasFocus());
        QVERIFY(shownFrame(page.drawn).isEmpty());
        QTest::keyClick(&page.window, Qt::Key_Space);
        QTRY_COMPARE(heard.keys, QList<int>{Qt::Key_Space});
        QCOMPARE(page.acted, QStringList{"push"});

        heard.keys.clear();
        page.lend = true;
        QVERIFY(page.list->isVisible());
        page.list->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(page.list, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("list"));
        QVERIFY(!PageKeys::ownsKey(page.list, Qt::Key_Space));
        QTest::keyClick(page.list, Qt::Key_Space);
        QTRY_COMPARE(heard.keys, QList<int>{Qt::Key_Space});
        QCOMPARE(page.acted, QStringList{"push"});
    }

    // A window of its own (the file dialog) opened from a framed button and closed again: the
    // keyboard is back on the button, framed, and Space presses it.
    void theFrameComesBackAfterAWindowOfItsOwn() {
        Page page;
        KeyHandlerInstalled handler;
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QTest::keyClick(&page.window, Qt::Key_Tab);
        QTest::keyClick(page.field, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("push"));
        QDialog dialog(&page.window);
        dialog.open();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_VERIFY(shownFrame(page.push).isEmpty());
        dialog.reject();
        QApplication::setActiveWindow(&page.window);
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QCOMPARE(focusName(), QStringLiteral("push"));
        QTRY_VERIFY(!shownFrame(page.push).isEmpty());
        // However Qt hands the keyboard back (under a window manager another reason follows).
        QFocusEvent again(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(page.push, &again);
        QTest::keyClick(page.push, Qt::Key_Space);
        QCOMPARE(page.acted, QStringList{"push"});
        QVERIFY(!shownFrame(page.push).isEmpty());
    }

    // Pages nest: the window's walk takes its top strip, its tabs and its content, where a page
    // of its own adds a side panel and a screen; Tab and Shift+Tab go round all of them in
    // reading order, from a region's page (holding the keyboard on no stop) into that region;
    // F6 and Ctrl+Tab move to the next region's first stop, Shift+F6 and Ctrl+Shift+Tab back,
    // and a hidden region is passed over. The page's listeners hear none of these keys.
    void nestedPagesAndRegions() {
        QWidget window;
        window.resize(700, 400);
        auto* column = new QVBoxLayout(&window);
        const auto area = [&](QWidget* parent, QBoxLayout* into, QStringList names) {
            auto* w = new QWidget(parent);
            auto* row = new QHBoxLayout(w);
            for (const QString& name : names) {
                auto* b = new QPushButton(name, w);
                b->setObjectName(name);
                PageKeys::addButton(b);
                row->addWidget(b);
            }
            into->addWidget(w);
            return w;
        };
        QWidget* top = area(&window, column, {"min", "close"});
        QWidget* tabs = area(&window, column, {"tabA", "tabB"});
        auto* content = new QWidget(&window);
        column->addWidget(content);
        auto* contentRow = new QHBoxLayout(content);
        auto* module = new QWidget(content);
        contentRow->addWidget(module);
        auto* moduleRow = new QHBoxLayout(module);
        QWidget* side = area(module, moduleRow, {"side1", "side2"});
        QWidget* screen = area(module, moduleRow, {"page1", "page2"});
        PageKeys::install(&window, [&]() -> QList<QWidget*> { return {top, tabs, content}; });
        PageKeys::install(module, [&]() -> QList<QWidget*> { return {side, screen}; });
        KeyHandlerInstalled handler;
        Heard heard;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        window.setFocus(Qt::OtherFocusReason);
        QCOMPARE(tabThrough(9),
                 (QStringList{"min", "close", "tabA", "tabB", "side1", "side2", "page1", "page2", "min"}));
        QCOMPARE(tabThrough(2, true), (QStringList{"page2", "page1"}));
        const auto region = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            return focusName();
        };
        QCOMPARE(region(Qt::Key_F6, Qt::NoModifier), QStringLiteral("min"));
        QCOMPARE(region(Qt::Key_F6, Qt::NoModifier), QStringLiteral("tabA"));
        QCOMPARE(region(Qt::Key_Tab, Qt::ControlModifier), QStringLiteral("side1"));
        QCOMPARE(region(Qt::Key_Tab, Qt::ControlModifier), QStringLiteral("page1"));
        QCOMPARE(region(Qt::Key_F6, Qt::ShiftModifier), QStringLiteral("side1"));
        QCOMPARE(region(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), QStringLiteral("tabA"));
        QVERIFY(showsFocusFrame(QApplication::focusWidget()));
        side->hide();
        QCOMPARE(region(Qt::Key_F6, Qt::NoModifier), QStringLiteral("page1"));
        // The screen holds the keyboard on none of its stops (it was just shown): Tab starts at
        // its first stop, Shift+Tab at its last.
        screen->setFocusPolicy(Qt::StrongFocus);
        screen->setFocus(Qt::OtherFocusReason);
        QCOMPARE(tabThrough(1), QStringList{"page1"});
        screen->setFocus(Qt::OtherFocusReason);
        QCOMPARE(tabThrough(1, true), QStringList{"page2"});
        QCOMPARE(heard.keys, QList<int>{});
    }

    // A page ordered by place walks its stops line by line from the top, each line from the
    // left, whatever order they were made in (a player's bar holds buttons of the page's).
    void aPageByPlace() {
        QWidget window;
        window.resize(500, 300);
        QStringList names{"barRight", "barLeft", "header", "barMiddle"};
        const QList<QPoint> places{{400, 250}, {10, 255}, {10, 10}, {200, 245}};
        for (int i = 0; i < names.size(); ++i) {
            auto* b = new QPushButton(names[i], &window);
            b->setObjectName(names[i]);
            b->setGeometry(QRect(places[i], QSize(60, 30)));
            PageKeys::addButton(b);
        }
        PageKeys::install(&window, {}, PageKeys::Order::place);
        KeyHandlerInstalled handler;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.setFocus(Qt::OtherFocusReason);
        QCOMPARE(tabThrough(5), (QStringList{"header", "barLeft", "barMiddle", "barRight", "header"}));
    }
};

QTEST_MAIN(TestShellPageKeys)
#include "test_shell_page_keys.moc"
