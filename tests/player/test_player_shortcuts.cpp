// The players' key bindings: the shortcut manager's matching rules, and the control bar's
// bindings reached through the global key handler and the event bus.
#include "bar_fixture.h"

#include "core/base/event_bus.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/shell/key_handler.h"
#include "player/video_control_bar_keymap.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QToolButton>

using namespace orvan;
using namespace orvan::test;

namespace {

// Builds the event that the tests hand to the manager, the bar or the bus. The defaults describe a
// fresh press without modifiers, so a call spells out only what departs from that, such as a
// release or an auto-repeat.
KeyEventData key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool pressed = true,
                 bool repeat = false) {
    KeyEventData e;
    e.key = k;
    e.modifiers = int(modifiers);
    e.pressed = pressed;
    e.autoRepeat = repeat;
    return e;
}

// Gives every key event to the global key handler before any widget, as the host program does.
class KeyHandlerApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Events sent with sendEvent and QTest's simulated keys pass through notify, so a keyClick
    // here takes the same route as a typed key. Returning true ends delivery: the widget never
    // sees a key that the handler has taken.
    bool notify(QObject* receiver, QEvent* event) override {
        if (KeyHandler::hardwareKeyEventHandler(receiver, event)) return true;
        return QApplication::notify(receiver, event);
    }
};

// Two sentences with a 2000 ms gap between them, 0 to 10000 and 12000 to 20000. A seek to a
// sentence lands 50 ms after its start, which gives the "seek 50" and "seek 12050" expected below.
QList<ParsedSubtitleSegment> sentences() {
    return {seg(0, 10000, 0), seg(12000, 20000, 1)};
}

} // namespace

// Each test builds its own bar harness or manager, sends keys, and reads the effect from the fake
// player's call list, the reported sentence indexes or a local log. Tests using the harness call
// pump() before checking, so that queued work has run. The event bus and the overlay host are
// shared by the whole process, so state left there can reach a later test.
class TestPlayerShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void managerMatching_data() {
        QTest::addColumn<KeyEventData>("event");
        QTest::addColumn<QString>("fired"); // "" for none
        QTest::newRow("key down fires") << key(Qt::Key_A) << "a";
        QTest::newRow("key up does not") << key(Qt::Key_A, Qt::NoModifier, false) << "";
        QTest::newRow("auto-repeat does not") << key(Qt::Key_A, Qt::NoModifier, true, true) << "";
        QTest::newRow("a letter with Shift") << key(Qt::Key_A, Qt::ShiftModifier) << "a";
        QTest::newRow("main-block 0") << key(Qt::Key_0) << "zero";
        // Both zeros arrive as Qt::Key_0; only KeypadModifier tells them apart, so the manager
        // must look at that modifier for digits.
        QTest::newRow("number-pad 0 is another key") << key(Qt::Key_0, Qt::KeypadModifier) << "";
        QTest::newRow("first binding of a key wins") << key(Qt::Key_K) << "k1";
        QTest::newRow("combination bindings never fire") << key(Qt::Key_C) << "";
        QTest::newRow("unbound key") << key(Qt::Key_Q) << "";
        // The same modifier must not block an arrow: on macOS Qt sets KeypadModifier for the
        // ordinary arrow keys too.
        QTest::newRow("arrow from the number-pad block") << key(Qt::Key_Left, Qt::KeypadModifier) << "left";
    }
    void managerMatching() {
        QFETCH(KeyEventData, event);
        QFETCH(QString, fired);
        QStringList log;
        // Makes a callback that logs its name. The inner lambda copies the name because it runs
        // long after the argument is gone, and refers to the log, which outlives the manager.
        auto record = [&log](const QString& name) { return [&log, name] { log << name; }; };
        CommonShortcutManager manager;
        ShortcutConfig combination{
            {LogicalKey(Qt::Key_Control), LogicalKey(Qt::Key_C)}, record("combo"), true, {}};
        // A one-key combination would match a plain C if the manager looked at the keys alone. It
        // must stay silent because of its combination flag.
        ShortcutConfig emptyCombination{{LogicalKey(Qt::Key_C)}, record("c-combination"), true, {}};
        manager.addShortcuts({ShortcutBuilder::singleKey(Qt::Key_A, record("a")),
                              ShortcutBuilder::singleKey(Qt::Key_0, record("zero")),
                              ShortcutBuilder::singleKey(Qt::Key_Left, record("left")), combination,
                              emptyCombination});
        // A second call adds to the earlier bindings: the rows for A, 0 and Left still fire after
        // it. Both K bindings are in this call, so the row for K expects "k1", the earlier one.
        manager.addShortcuts({ShortcutBuilder::singleKey(Qt::Key_K, record("k1")),
                              ShortcutBuilder::singleKey(Qt::Key_K, record("k2"))});
        // The return value and the log must agree: true exactly when a callback ran. A key that
        // matches nothing returns false.
        QCOMPARE(manager.handleKeyEvent(event), !fired.isEmpty());
        QCOMPARE(log, fired.isEmpty() ? QStringList{} : QStringList{fired});
    }

    void failingBindingDoesNotBreakTheHandling() {
        CommonShortcutManager manager;
        int after = 0;
        // The exception must be caught inside handleKeyEvent. The key still counts as handled, and
        // the next key finds its binding as usual.
        manager.addShortcuts({ShortcutBuilder::singleKey(Qt::Key_A, [] { throw std::runtime_error("boom"); }),
                              ShortcutBuilder::singleKey(Qt::Key_B, [&after] { ++after; })});
        QVERIFY(manager.handleKeyEvent(key(Qt::Key_A)));
        QVERIFY(manager.handleKeyEvent(key(Qt::Key_B)));
        QCOMPARE(after, 1);
    }

    // The bar's own bindings come first, in their order, and a page's bindings after them.
    void barBindingsOrder() {
        BarHarness::Options options;
        QStringList pageLog;
        options.extraShortcuts = {
            ShortcutBuilder::singleKey(Qt::Key_K, [&pageLog] { pageLog << "K"; }),
            ShortcutBuilder::singleKey(Qt::Key_L, [&pageLog] { pageLog << "L"; }),
            ShortcutBuilder::singleKey(Qt::Key_Space, [&pageLog] { pageLog << "page space"; })};
        BarHarness h(sentences(), options);
        QList<int> keys;
        for (const ShortcutConfig& c : h.s().shortcuts().shortcuts())
            keys << c.keys.first().key;
        // Eleven bindings of the bar, then the page's three. Space appears twice because a page's
        // duplicate is kept in the list and merely loses to the earlier binding.
        QCOMPARE(keys, (QList<int>{Qt::Key_Left, Qt::Key_A, Qt::Key_Right, Qt::Key_D, Qt::Key_Space,
                                   Qt::Key_0, Qt::Key_S, Qt::Key_Down, Qt::Key_W, Qt::Key_Up, Qt::Key_Escape,
                                   Qt::Key_K, Qt::Key_L, Qt::Key_Space}));
        h.s().handleKeyEvent(key(Qt::Key_Space));
        h.s().handleKeyEvent(key(Qt::Key_K));
        pump();
        // Space went to the bar's binding, so the player got "play" and the page's "page space"
        // was never logged; K, which the bar leaves free, reached the page.
        QCOMPARE(pageLog, QStringList{"K"});
        QCOMPARE(h.player.calls, QStringList{"play"});
    }

    // Keys reach the bar through the event bus; "key_mapping_blocking" suspends them.
    void blockingTrueThenFalse() {
        BarHarness h(sentences());
        h.openMedia(false);
        h.clearLog();
        eventBus().emit(events::keyMappingBlocking, true);
        pump();
        QVERIFY(h.s().keyBlocked());
        eventBus().emit(events::keyMappingListening, key(Qt::Key_Right));
        pump();
        QCOMPARE(h.player.calls, QStringList{});
        eventBus().emit(events::keyMappingBlocking, false);
        pump();
        eventBus().emit(events::keyMappingListening, key(Qt::Key_Right));
        pump();
        // Exactly one seek: the key sent while blocked was dropped, not held back and replayed
        // after unblocking.
        QCOMPARE(h.player.calls, QStringList{"seek 50"});
        // A new bar starts unblocked.
        eventBus().emit(events::keyMappingBlocking, true);
        pump();
        // Created after the blocking event was sent, so this bar never received it. The blocked
        // flag belongs to each bar, and the bus does not repeat the last value to newcomers.
        BarHarness other(sentences());
        QVERIFY(!other.s().keyBlocked());
    }

    // Through the real key path: a focused text field keeps its letters to itself, whether or not
    // it sent the blocking event; Tab never reaches the bar; the number-pad 0 resets nothing.
    void keysThroughTheKeyHandler() {
        BarHarness h(sentences());
        auto* field = new QLineEdit(h.window.get());
        field->setGeometry(10, 10, 200, 30);
        field->show();
        h.window->activateWindow();
        // Keyboard focus takes effect only in an active window, so the focus checks below depend
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        h.openMedia(false);
        // Gives the 0 key something to undo: at normal speed a reset could not be told from no
        // action. The log is cleared next, so the later "rate 1" can only come from the key.
        orvan::test::await(h.s().setPlaybackSpeed(1.5));
        h.clearLog();

        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // A and D are bound to the previous and next sentence, so they would move the player if
        // focus did not protect them. No blocking event is sent here.
        QTest::keyClick(field, Qt::Key_A);
        QTest::keyClick(field, Qt::Key_D);
        pump();
        QCOMPARE(field->text(), QStringLiteral("ad"));
        QCOMPARE(h.player.calls, QStringList{});

        field->clearFocus();
        h.bar->setFocus();
        QTest::keyClick(h.bar, Qt::Key_Tab);
        QTest::keyClick(h.bar, Qt::Key_0, Qt::KeypadModifier);
        pump();
        QCOMPARE(h.player.calls, QStringList{});
        QTest::keyClick(h.bar, Qt::Key_0);
        pump();
        QCOMPARE(h.player.calls, QStringList{"rate 1"});
        // Holding the right arrow steps once.
        h.clearLog();
        QTest::keyPress(h.bar, Qt::Key_Right);
        for (int i = 0; i < 3; ++i) {
            // The last argument marks the event as an auto-repeat, as the system does while a key
            // is held.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(h.bar, &repeat);
        }
        QTest::keyRelease(h.bar, Qt::Key_Right);
        pump();
        // The first press enters sentence 0. Had the repeats counted, index 1 would have been
        // reported as well.
        QCOMPARE(h.reported, (QList<qint64>{0}));
        QTest::keyClick(h.bar, Qt::Key_Right); // each new press steps again
        pump();
        QCOMPARE(h.reported, (QList<qint64>{0, 1}));
    }

    // The bar's buttons take no focus, so Space after a click on the play button toggles once.
    void spaceOnceAfterThePlayButtonWasClicked() {
        BarHarness h(sentences());
        h.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        h.openMedia(false);
        h.clearLog();
        QTest::mouseClick(h.bar->playButton(), Qt::LeftButton);
        pump();
        QCOMPARE(h.player.calls, QStringList{"play"});
        // With no focused widget the key goes to the window, as there must be some receiver for
        // it.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : h.window.get();
        QVERIFY(focus != h.bar->playButton());
        // A focused button is clicked by Space itself. If the play button had kept focus, one
        // press could toggle twice and the list would not end with a single "pause".
        QTest::keyClick(focus, Qt::Key_Space);
        pump();
        QCOMPARE(h.player.calls, (QStringList{"play", "pause"}));
    }

    // Esc closes an open popup only; with nothing open it leaves full screen.
    void escapeClosesAnOverlayFirst() {
        BarHarness h(sentences());
        OverlayHost::setWindow(h.window.get());
        QList<bool> fullScreen;
        // Declared after the list its listener writes to, so the subscription is destroyed first.
        auto subscription =
            eventBus().listen(events::fullScreen, [&fullScreen](const bool& v) { fullScreen << v; });
        QWidget* popup = h.bar->showSpeedSelector();
        QVERIFY(popup);
        QVERIFY(OverlayHost::contains(popup));
        h.s().handleKeyEvent(key(Qt::Key_Escape));
        pump();
        QVERIFY(!OverlayHost::contains(popup));
        QCOMPARE(fullScreen, QList<bool>{});
        h.s().handleKeyEvent(key(Qt::Key_Escape));
        pump();
        // The value false means leaving full screen. It appears only now, so the first Esc was
        // used up by the popup.
        QCOMPARE(fullScreen, QList<bool>{false});
        // A dialog that a tap outside does not close stays open, and full screen stays too.
        auto* dialog = new ModalOverlay(new QWidget, QColor(0, 0, 0, 150), false);
        dialog->panel()->setFixedSize(200, 100);
        QVERIFY(dialog->open());
        h.s().handleKeyEvent(key(Qt::Key_Escape));
        pump();
        QVERIFY(OverlayHost::contains(dialog));
        // Still the single entry from before: a dialog that refuses to close also consumes Esc.
        QCOMPARE(fullScreen, QList<bool>{false});
        dialog->close();
        // The host's window is process-wide and the harness's window ends with this test, so it is
        // cleared here.
        OverlayHost::setWindow(nullptr);
    }
    // The key help is made from the bar's own keymap and the page's keys: every key it lists
    // acts, every key that acts is listed, and each row says what its keys do.
    void theKeyHelpSaysWhatEachKeyDoes_data() {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QString>("meaning"); // part of what the key's row says
        QTest::newRow("←") << int(Qt::Key_Left) << QStringLiteral("上一句");
        QTest::newRow("A") << int(Qt::Key_A) << QStringLiteral("上一句");
        QTest::newRow("→") << int(Qt::Key_Right) << QStringLiteral("下一句");
        QTest::newRow("D") << int(Qt::Key_D) << QStringLiteral("下一句");
        QTest::newRow("space") << int(Qt::Key_Space) << QStringLiteral("播放");
        QTest::newRow("0") << int(Qt::Key_0) << QStringLiteral("恢复正常语速");
        QTest::newRow("S") << int(Qt::Key_S) << QStringLiteral("从慢到快");
        QTest::newRow("↓") << int(Qt::Key_Down) << QStringLiteral("从慢到快");
        QTest::newRow("W") << int(Qt::Key_W) << QStringLiteral("单句循环");
        QTest::newRow("↑") << int(Qt::Key_Up) << QStringLiteral("单句循环");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << QStringLiteral("退出全屏");
        QTest::newRow("the page's K") << int(Qt::Key_K) << QStringLiteral("上一个视频");
    }
    void theKeyHelpSaysWhatEachKeyDoes() {
        QFETCH(int, pressed);
        QFETCH(QString, meaning);
        int pageKeys = 0;
        BarHarness::Options options;
        options.extraShortcuts = {ShortcutBuilder::singleKey(
            Qt::Key_K, [&pageKeys] { ++pageKeys; }, QStringLiteral("上一个视频"))};
        BarHarness h(sentences(), options);
        // Only the page's bindings are passed in; the rows for the bar's own keys come from the
        // keymap itself.
        const KeyHelpPicture::Keys rows = VideoControlBarKeymap::helpRows(options.extraShortcuts);

        // Listed once, on the row that says what it does.
        const QString cap = VideoControlBarKeymap::capText(LogicalKey(pressed));
        QStringList meanings;
        // A row can name several keys, joined by " / ". Splitting and comparing whole caps keeps a
        // short cap such as "A" from matching inside a longer one.
        for (const auto& [caps, text] : rows)
            if (caps.split(QStringLiteral(" / ")).contains(cap)) meanings << text;
        QCOMPARE(meanings.size(), 1);
        QVERIFY2(meanings.first().contains(meaning), qPrintable(meanings.first()));

        // And it does that.
        QList<bool> fullScreen;
        auto subscription =
            eventBus().listen(events::fullScreen, [&fullScreen](const bool& v) { fullScreen << v; });
        h.openMedia(false);
        await(h.s().setPlaybackSpeed(1.5));
        // 13000 lies in the second sentence, so the previous-sentence keys have somewhere to go
        // and must report index 0.
        h.player.emitPosition(13000); // in the second sentence
        pump();
        h.clearLog();
        h.s().handleKeyEvent(key(pressed));
        pump();
        switch (pressed) {
        case Qt::Key_Left:
        case Qt::Key_A:
            QCOMPARE(h.reported.last(), qint64(0));
            break;
        case Qt::Key_Right:
        case Qt::Key_D:
            // There is no third sentence to move to. Either result passes: a restart of the
            // current one at 12000 + 50, or a report of index 1.
            QVERIFY(h.player.calls.contains(QStringLiteral("seek 12050")) || h.reported.last() == 1);
            break;
        case Qt::Key_Space:
            QCOMPARE(h.player.calls, QStringList{"play"});
            break;
        case Qt::Key_0:
            QCOMPARE(h.s().playbackSpeed(), 1.0);
            break;
        case Qt::Key_S:
        case Qt::Key_Down:
            QVERIFY(h.s().isFromSlowToFast());
            break;
        case Qt::Key_W:
        case Qt::Key_Up:
            QVERIFY(h.s().isCircle());
            break;
        case Qt::Key_Escape:
            QCOMPARE(fullScreen, QList<bool>{false});
            break;
        case Qt::Key_K:
            QCOMPARE(pageKeys, 1);
            break;
        }
    }

    // Nothing is listed that does not act, and nothing acts that is not listed.
    void theKeyHelpListsExactlyTheBoundKeys() {
        BarHarness::Options options;
        options.extraShortcuts = {ShortcutBuilder::singleKey(
                                      Qt::Key_K, [] {}, QStringLiteral("上一个视频")),
                                  ShortcutBuilder::singleKey(
                                      Qt::Key_T, [] {}, QStringLiteral("选集"))};
        BarHarness h(sentences(), options);
        // Sets ignore order and repeats, so this test checks only which keys are present; that a
        // key sits on one row is checked in the test above.
        QSet<QString> bound;
        for (const ShortcutConfig& c : h.s().shortcuts().shortcuts())
            bound << VideoControlBarKeymap::capText(c.keys.first());
        QSet<QString> listed;
        for (const auto& [caps, text] : VideoControlBarKeymap::helpRows(options.extraShortcuts))
            for (const QString& cap : caps.split(QStringLiteral(" / ")))
                listed << cap;
        // Equality covers both directions: a listed key without a binding fails, and so does a
        // binding without a row.
        QCOMPARE(listed, bound);
    }
};

int main(int argc, char** argv) {
    // Written out instead of QTEST_MAIN, which would create a plain QApplication and so bypass the
    // key handler. It must exist before any widget is made.
    KeyHandlerApplication app(argc, argv);
    TestPlayerShortcuts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_player_shortcuts.moc"
