#include "core/base/event_bus.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/slide_popup.h"
#include "core/shell/key_handler.h"
#include "popup_keys_walk.h"
#include "shell_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
// Takes the presses of the keys typed on it and leaves their releases to its parents.
struct PressTaker : QWidget {
    PressTaker() { setFocusPolicy(Qt::StrongFocus); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
};
} // namespace

class TestShellPopups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void position_data() {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QPointF>("expected");
        const QSizeF win(1280, 720);
        QTest::newRow("adaptive, little room below: above")
            << QRectF(100, 590, 30, 30) << win << QSizeF(280, 160) << int(PopupDirection::adaptive) << true
            << QPointF(100, 420);
        QTest::newRow("adaptive, anchor at the top: below although cramped")
            << QRectF(100, 5, 30, 30) << QSizeF(1280, 190) << QSizeF(280, 160)
            << int(PopupDirection::adaptive) << true
            << QPointF(100, 30); // 35 + 10 = 45, then pushed up to 190 - 160
        QTest::newRow("below") << QRectF(1200, 0, 30, 30) << win << QSizeF(250, 280)
                               << int(PopupDirection::below) << true << QPointF(1030, 40);
        QTest::newRow("below near the bottom edge is pushed up")
            << QRectF(300, 600, 30, 30) << win << QSizeF(250, 280) << int(PopupDirection::below) << true
            << QPointF(300, 440);
        QTest::newRow("above") << QRectF(300, 400, 30, 30) << win << QSizeF(280, 160)
                               << int(PopupDirection::above) << true << QPointF(300, 230);
        QTest::newRow("above at the top edge is pushed down")
            << QRectF(300, 50, 30, 30) << win << QSizeF(280, 160) << int(PopupDirection::above) << true
            << QPointF(300, 0);
        QTest::newRow("left") << QRectF(600, 100, 30, 30) << win << QSizeF(200, 300)
                              << int(PopupDirection::left) << true << QPointF(390, 100);
        QTest::newRow("left at the left edge") << QRectF(20, 100, 30, 30) << win << QSizeF(200, 300)
                                               << int(PopupDirection::left) << true << QPointF(0, 100);
        QTest::newRow("right at the right edge") << QRectF(1250, 650, 30, 30) << win << QSizeF(200, 300)
                                                 << int(PopupDirection::right) << true << QPointF(1080, 420);
        QTest::newRow("rightBottom") << QRectF(100, 500, 30, 30) << win << QSizeF(200, 300)
                                     << int(PopupDirection::rightBottom) << true << QPointF(140, 230);
        QTest::newRow("rightBottom, anchor lower than the panel height: 0")
            << QRectF(100, 100, 30, 30) << win << QSizeF(200, 300) << int(PopupDirection::rightBottom) << true
            << QPointF(140, 0);
        QTest::newRow("window narrower than the panel")
            << QRectF(10, 10, 30, 30) << QSizeF(200, 720) << QSizeF(250, 280) << int(PopupDirection::below)
            << false << QPointF();
        QTest::newRow("window lower than the panel")
            << QRectF(10, 10, 30, 30) << QSizeF(1280, 100) << QSizeF(250, 280) << int(PopupDirection::below)
            << false << QPointF();
    }
    void position() {
        QFETCH(QRectF, anchor);
        QFETCH(QSizeF, window);
        QFETCH(QSizeF, panel);
        QFETCH(int, direction);
        QFETCH(bool, placed);
        QFETCH(QPointF, expected);
        const auto p = SlidePopup::calculatePosition(anchor, window, panel.width(), panel.height(), 10,
                                                     PopupDirection(direction));
        QCOMPARE(p.has_value(), placed);
        if (placed) QCOMPARE(*p, expected);
    }

    void tapOutsideClosesAndReportsOnce() {
        OverlayWindow w;
        auto* anchor = new QLabel(QStringLiteral("设置"), &w.window);
        anchor->setGeometry(1200, 0, 30, 30);
        anchor->show();
        int closed = 0;
        QPointer<SlidePopupRoute> route =
            SlidePopup::show([](std::function<void()>) { return new QLabel(QStringLiteral("内容")); }, anchor,
                             PopupDirection::below, 280, 10, 250, [&] { ++closed; }, 0);
        QVERIFY(route);
        QCOMPARE(route->panel()->geometry(), QRect(1030, 40, 250, 280));
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(1100, 100)); // inside the panel
        QVERIFY(route);
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(100, 600));
        QCOMPARE(closed, 1);
        QTRY_VERIFY(!route);
        QCOMPARE(closed, 1);
    }

    // Esc closes the topmost popup or sheet the user opened, as a click outside does, and one
    // press does one thing: no window shortcut and no key listener of the page sees it. With
    // nothing open, Esc reaches the page's own bindings again.
    void escapeClosesOnlyTheTopmostOverlay() {
        OverlayWindow w;
        KeyHandlerInstalled handler;
        auto* field = new QLineEdit(&w.window);
        field->setGeometry(10, 100, 200, 30);
        field->show();
        auto* anchor = new QLabel(QStringLiteral("设置"), &w.window);
        anchor->setGeometry(1200, 0, 30, 30);
        anchor->show();
        int pageEscapes = 0;
        auto* pageBinding = new QShortcut(QKeySequence(Qt::Key_Escape), &w.window);
        pageBinding->setContext(Qt::WindowShortcut);
        QObject::connect(pageBinding, &QShortcut::activated, [&] { ++pageEscapes; });
        int heardEscapes = 0;
        auto listening = eventBus().listen(events::keyMappingListening, [&](const KeyEventData& k) {
            if (k.key == Qt::Key_Escape && k.pressed) ++heardEscapes;
        });
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        field->setFocus();
        auto escape = [&] {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.window,
                            Qt::Key_Escape);
            QCoreApplication::processEvents();
        };

        int popupClosed = 0;
        QPointer<SlidePopupRoute> popup =
            SlidePopup::show([](std::function<void()>) { return new QLabel(QStringLiteral("设置")); }, anchor,
                             PopupDirection::below, 200, 10, 250, [&] { ++popupClosed; }, 0);
        auto* sheetPanel = new QLabel(QStringLiteral("国家"));
        sheetPanel->setFixedSize(400, 300);
        QPointer<ModalOverlay> sheet = new ModalOverlay(sheetPanel, QColor(0, 0, 0, 138), true);
        QVERIFY(popup && sheet->open());

        escape(); // the sheet, opened last
        QTRY_VERIFY(!sheet);
        QVERIFY(popup);
        escape(); // then the popup, as a click outside it
        QTRY_VERIFY(!popup);
        QCOMPARE(popupClosed, 1);
        QCOMPARE(pageEscapes, 0);
        QCOMPARE(heardEscapes, 0);

        escape(); // nothing open: the page's own binding
        QTRY_COMPARE(pageEscapes, 1);

        // A dialog that a click outside does not close (a wait overlay, a forced update) stays,
        // and the press still goes nowhere else.
        auto* waitPanel = new QLabel(QStringLiteral("请稍候"));
        QPointer<ModalOverlay> blocking = new ModalOverlay(waitPanel, QColor(0, 0, 0, 110), false);
        QVERIFY(blocking->open());
        escape();
        QVERIFY(blocking);
        QCOMPARE(pageEscapes, 1);
        blocking->close();
        QTRY_VERIFY(!blocking);

        // A confirm dialog: Esc is its cancel.
        int cancelled = 0;
        ConfirmDialogOptions options;
        options.onCancel = [&] { ++cancelled; };
        const QString tag = DialogHelper::showConfirmDialog(
            QString::fromUtf8("删除"), new QLabel(QStringLiteral("?")), [] {}, 400, options);
        QVERIFY(DialogHelper::dialogOf(tag));
        escape();
        QTRY_COMPARE(cancelled, 1);
        QTRY_VERIFY(!DialogHelper::dialogOf(tag));
        QCOMPARE(pageEscapes, 1);
    }

    // An open dialog holds the keyboard: the focus goes into it (its first field, else the
    // dialog itself), typing and Enter never reach the page's field beneath it, and the page's
    // field has the keyboard again afterwards, its text kept (not selected to be typed over).
    void aModalDialogTakesTheKeyboard() {
        OverlayWindow w;
        KeyHandlerInstalled handler;
        auto* field = new QLineEdit(&w.window);
        field->setGeometry(10, 100, 200, 30);
        field->show();
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(field->text(), QStringLiteral("ab"));

        // A question without a field: the dialog itself takes the keyboard.
        QPointer<QWidget> prompt = DialogHelper::showPromptlDialog(QString::fromUtf8("确定删除吗？"), [] {});
        QVERIFY(prompt);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && (focus == prompt || prompt->isAncestorOf(focus)));
        QTest::keyClicks(focus, QStringLiteral("xyz"));
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClicks(field, QStringLiteral("q")); // even a key sent to the field itself
        QCoreApplication::processEvents();
        QCOMPARE(field->text(), QStringLiteral("ab"));
        qobject_cast<ModalOverlay*>(prompt.data())->close();
        QTRY_VERIFY(!prompt);
        QVERIFY(field->hasFocus());

        // A sheet with a field: that field gets the keyboard, the page's field keeps its text.
        auto* panel = new QWidget;
        panel->setFixedSize(300, 100);
        auto* search = new QLineEdit(panel);
        search->setGeometry(10, 10, 200, 30);
        QPointer<ModalOverlay> sheet = new ModalOverlay(panel, QColor(0, 0, 0, 138), true);
        QVERIFY(sheet->open());
        QVERIFY(search->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
        QCOMPARE(search->text(), QStringLiteral("cd"));
        QCOMPARE(field->text(), QStringLiteral("ab"));
        sheet->close();
        QTRY_VERIFY(!sheet);
        QVERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("e"));
        QCOMPARE(field->text(), QStringLiteral("abe"));
    }

    // Tab moves the keyboard round a dialog's field and buttons (wrapping, Shift+Tab back), the
    // button it is on shows a frame, and Enter presses that button. Until Tab, no button has the
    // keyboard, so Enter keeps the dialog's own meaning.
    void tabMovesRoundADialogsButtons_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("stops"); // in Tab order, from where the keyboard starts
        QTest::addColumn<QString>("pressed");   // what Enter on the last stop reached does
        QTest::newRow("confirm with a field")
            << "confirm" << QStringList{"field", "confirmCancel", "confirmOk", "field"} << "cancelled";
        QTest::newRow("prompt") << "prompt" << QStringList{"dialog", "取消", "确定", "取消", "确定"}
                                << "confirmed";
        QTest::newRow("message") << "message" << QStringList{"dialog", "知道了", "知道了"} << "closed";
        QTest::newRow("import errors") << "errors" << QStringList{"dialog", "知道了", "知道了"} << "closed";
    }
    void tabMovesRoundADialogsButtons() {
        QFETCH(QString, kind);
        QFETCH(QStringList, stops);
        QFETCH(QString, pressed);
        OverlayWindow w;
        KeyHandlerInstalled handler;
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        int confirmed = 0, cancelled = 0;
        QPointer<QWidget> dialog;
        if (kind == QLatin1String("confirm")) {
            auto* field = new QLineEdit;
            field->setObjectName(QStringLiteral("field"));
            ConfirmDialogOptions options;
            options.isConfirmEnabled = true;
            options.enterConfirms = true;
            options.onCancel = [&] { ++cancelled; };
            dialog = DialogHelper::dialogOf(DialogHelper::showConfirmDialog(
                QString::fromUtf8("新建文件夹"), field, [&] { ++confirmed; }, 418, options));
        } else if (kind == QLatin1String("prompt")) {
            dialog = DialogHelper::showPromptlDialog(QString::fromUtf8("确定删除吗？"), [&] { ++confirmed; });
        } else if (kind == QLatin1String("message")) {
            dialog = DialogHelper::message();
        } else {
            dialog = DialogHelper::errorDetail(
                {QVariantMap{{QStringLiteral("name"), QStringLiteral("a.mp4")},
                             {QStringLiteral("error"), QStringLiteral("格式不支持")}}});
        }
        QVERIFY(dialog);
        auto stopName = [&](QWidget* focus) {
            if (focus == dialog) return QStringLiteral("dialog");
            auto* button = qobject_cast<QPushButton*>(focus);
            return button && button->objectName().isEmpty() ? button->text() : focus->objectName();
        };
        QCOMPARE(stopName(QApplication::focusWidget()), stops.first());

        // The first button looks different once the keyboard is on it.
        QPushButton* first = nullptr;
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (stopName(b) == stops[1] || (!first && stops.contains(stopName(b)))) first = b;
        const QImage unfocused = first->grab().toImage();
        for (int i = 1; i < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(stopName(QApplication::focusWidget()), stops[i]);
            if (QApplication::focusWidget() == first) QVERIFY(first->grab().toImage() != unfocused);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(stopName(QApplication::focusWidget()), stops[stops.size() - 2]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(stopName(QApplication::focusWidget()), stops.last());

        // Enter on the confirm dialog's field still confirms: that is the dialog's own Enter.
        if (kind == QLatin1String("confirm")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(confirmed, 1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // onto 取消
        }
        // The press goes to the button only: no key listener of the page beneath hears it.
        int heard = 0;
        auto listening = eventBus().listen(events::keyMappingListening, [&](const KeyEventData& k) {
            heard += k.key == Qt::Key_Return && k.pressed;
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(heard, 0);
        if (pressed == QLatin1String("cancelled")) QCOMPARE(cancelled, 1);
        QCOMPARE(confirmed,
                 pressed == QLatin1String("confirmed") || kind == QLatin1String("confirm") ? 1 : 0);
        QTRY_VERIFY(!dialog);
    }

    // A key is one press and one release for the key listeners (the player's shortcuts), however
    // many parents Qt passes it on to when a widget leaves it; a key a popup's button took is
    // heard by none of them, its release neither.
    void eachKeyReachesTheListenersOnce_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("heard"); // presses and releases each
        QTest::newRow("a widget takes the press, not the release") << "taker" << int(Qt::Key_A) << 1;
        QTest::newRow("no widget takes the key") << "plain" << int(Qt::Key_A) << 1;
        QTest::newRow("Enter on a popup's button") << "button" << int(Qt::Key_Return) << 0;
        QTest::newRow("Space on a popup's button") << "button" << int(Qt::Key_Space) << 0;
    }
    void eachKeyReachesTheListenersOnce() {
        QFETCH(QString, target);
        QFETCH(int, key);
        QFETCH(int, heard);
        OverlayWindow w;
        KeyHandlerInstalled handler;
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto* outer = new QWidget(&w.window);
        auto* middle = new QWidget(outer);
        QWidget* typed = target == QLatin1String("taker") ? new PressTaker : new QWidget;
        typed->setParent(middle);
        typed->setFocusPolicy(Qt::StrongFocus);
        outer->show();
        QPointer<QWidget> dialog;
        if (target == QLatin1String("button")) {
            dialog = DialogHelper::message();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(stopName(dialog, QApplication::focusWidget()), QString::fromUtf8("知道了"));
        } else {
            typed->setFocus();
            QCOMPARE(QApplication::focusWidget(), typed);
        }
        int presses = 0, releases = 0;
        auto listening = eventBus().listen(events::keyMappingListening, [&](const KeyEventData& k) {
            if (k.key == key) ++(k.pressed ? presses : releases);
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCoreApplication::processEvents();
        QCOMPARE(presses, heard);
        QCOMPARE(releases, heard);
        if (dialog) QTRY_VERIFY(!dialog); // the button was pressed
    }

    // Whoever waits for a modal layer goes on however it ends, also when it is removed or deleted
    // without being closed (its page replaced, its window gone).
    void waitingForAModalEndsHoweverItEnds_data() {
        QTest::addColumn<QString>("end");
        for (const char* end : {"close", "removed by the host", "deleted", "closed before the wait"})
            QTest::newRow(end) << QString::fromLatin1(end);
    }
    void waitingForAModalEndsHoweverItEnds() {
        QFETCH(QString, end);
        OverlayWindow w;
        QPointer<ModalOverlay> modal = new ModalOverlay(new QLabel(QStringLiteral("p")), Qt::black, false);
        QVERIFY(modal->open());
        if (end == QLatin1String("closed before the wait")) modal->close();
        auto waited = std::make_shared<bool>(false);
        spawn(
            [](ModalOverlay* m, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
                co_await m->untilClosed();
                *flag = true;
            }(modal, waited),
            QStringLiteral("test"));
        if (end == QLatin1String("close"))
            modal->close();
        else if (end == QLatin1String("removed by the host"))
            OverlayHost::remove(modal);
        else if (end == QLatin1String("deleted"))
            delete modal;
        QTRY_VERIFY(*waited);
        QTRY_VERIFY(!modal);
    }

    void closeCallbackAndWindowResizeKeepThePanelInside() {
        OverlayWindow w;
        auto* anchor = new QLabel(QStringLiteral("a"), &w.window);
        anchor->setGeometry(1200, 600, 30, 30);
        anchor->show();
        std::function<void()> close;
        int closed = 0;
        QPointer<SlidePopupRoute> route = SlidePopup::show(
            [&close](std::function<void()> c) {
                close = c;
                return new QLabel;
            },
            anchor, PopupDirection::below, 160, 10, 277, [&] { ++closed; }, 0);
        QCOMPARE(route->panel()->pos(), QPoint(1280 - 277, 720 - 160));
        w.window.resize(1000, 700);
        QTRY_COMPARE(route->panel()->pos(), QPoint(1000 - 277, 700 - 160));
        close();
        QCOMPARE(closed, 1);
        QTRY_VERIFY(!route);
    }

    void popupClosesItselfWhenItCannotBePlaced() {
        OverlayWindow w(QSize(200, 720));
        auto* anchor = new QLabel(QStringLiteral("a"), &w.window);
        anchor->setGeometry(10, 10, 30, 30);
        anchor->show();
        int closed = 0;
        QPointer<SlidePopupRoute> route =
            SlidePopup::show([](std::function<void()>) { return new QLabel; }, anchor, PopupDirection::below,
                             280, 10, 250, [&] { ++closed; }, 0);
        QTRY_VERIFY(!route);
        QCOMPARE(closed, 1);
    }

    void popupWithAGoneAnchorClosesItself() {
        OverlayWindow w;
        int closed = 0;
        QPointer<SlidePopupRoute> route =
            SlidePopup::show([](std::function<void()>) { return new QLabel; }, nullptr, PopupDirection::above,
                             160, 10, 280, [&] { ++closed; }, 0);
        QTRY_VERIFY(!route);
        QCOMPARE(closed, 1);
    }

    void fontSizePanelSitsAboveTheAnchor() {
        QCOMPARE(FontSizeAdjustment::panelPosition(QRect(600, 650, 30, 30)), QPoint(591, 398));
    }
};

QTEST_MAIN(TestShellPopups)
#include "test_shell_popups.moc"
