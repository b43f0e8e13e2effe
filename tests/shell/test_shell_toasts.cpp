#include "core/kit/kit_toast.h"
#include "core/kit/message_manager.h"
#include "core/kit/overlay_host.h"
#include "shell_fixture.h"
#include "test_clock.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

class TestShellToasts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toastsStackAndMoveUpWhenTheFirstLeaves() {
        OverlayWindow w;
        TestClock clock;
        MessageManager m(100000, 1);
        m.success(QStringLiteral("一"));
        clock.advanceMs(5);
        m.error(QStringLiteral("二"));
        clock.advanceMs(5);
        m.success(QStringLiteral("三"));
        QCOMPARE(m.queue().size(), 3);
        auto toasts = m.toasts();
        QCOMPARE(toasts.size(), 3);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(toasts[i]->panelTop(), 50 + 60 * i);
        // Centred in the window.
        QCOMPARE(toasts[0]->x() + toasts[0]->width() / 2, 640);
        QPointer<MessageToast> second = toasts[1], third = toasts[2];
        // The oldest leaves first; the others move up to 50 and 110 and stay the same views.
        m.removeMessage(m.queue()[0].id);
        QCOMPARE(m.queue().size(), 2);
        QCOMPARE(m.queue()[0].text, QStringLiteral("二"));
        QVERIFY(second && third);
        QTRY_COMPARE(second->panelTop(), 50);
        QCOMPARE(third->panelTop(), 110);
    }

    // A toast of two or three lines is taller than its 60-pixel band: the toasts after it move
    // down so that panels never overlap, keeping 60 pixels between the one-line toasts below;
    // one line keeps the bands at 50, 110 and 170.
    void tallToastsPushTheNextOnesDown_data() {
        QTest::addColumn<int>("characters");
        QTest::newRow("one line") << 4;
        QTest::newRow("two lines") << 50;
        QTest::newRow("three lines") << 400;
    }
    void tallToastsPushTheNextOnesDown() {
        QFETCH(int, characters);
        OverlayWindow w;
        TestClock clock;
        MessageManager m(100000, 1);
        m.error(QString(characters, QChar(0x5B57)));
        m.success(QStringLiteral("二"));
        m.success(QStringLiteral("三"));
        const auto toasts = m.toasts();
        QCOMPARE(toasts.size(), 3);
        for (MessageToast* toast : toasts) // the entrances are over
            QTRY_COMPARE(static_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect())->opacity(), 1.0);
        QCOMPARE(toasts[0]->panelTop(), 50);
        QCOMPARE(toasts[0]->panelHeight() > 60, characters > 4);
        // Each below its own band, and at least 12 pixels below the panel above it.
        int below = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(toasts[i]->panelTop() >= std::max(50 + 60 * i, below + 12));
            below = toasts[i]->panelTop() + toasts[i]->panelHeight();
        }
        if (characters == 4) QCOMPARE(toasts[2]->panelTop(), 170);
        if (characters != 4) QCOMPARE(toasts[2]->panelTop() - toasts[1]->panelTop(), 60);
        // Nothing drawn of a toast covers the panel of another: the older one lies on top.
        const QObjectList stack = m.layer()->children();
        QVERIFY(stack.indexOf(toasts[0]) > stack.indexOf(toasts[1]));
        QVERIFY(stack.indexOf(toasts[1]) > stack.indexOf(toasts[2]));
        // When the tall toast leaves, the others return to the bands at 50 and 110.
        m.removeMessage(m.queue()[0].id);
        QTRY_COMPARE(toasts[1]->panelTop(), 50);
        QCOMPARE(toasts[2]->panelTop(), 110);
    }

    void lastToastRemovesTheLayerAndANewOneCreatesIt() {
        OverlayWindow w;
        TestClock clock;
        MessageManager m(50, 1);
        m.success(QStringLiteral("完成"));
        QPointer<QWidget> layer = m.layer();
        QVERIFY(layer);
        QVERIFY(OverlayHost::contains(layer));
        QTRY_VERIFY(m.queue().isEmpty());
        QVERIFY(!m.layer());
        QTRY_VERIFY(!layer);
        m.error(QStringLiteral("失败"));
        QVERIFY(m.layer());
        QVERIFY(OverlayHost::contains(m.layer()));
    }

    void toastsOfOneTickKeepTheirOwnIdsAndTimers() {
        OverlayWindow w;
        TestClock clock; // never advanced: both toasts come in the same tick
        MessageManager m(100000, 1);
        m.success(QStringLiteral("a"));
        m.success(QStringLiteral("b"));
        QCOMPARE(m.queue().size(), 2);
        QVERIFY(m.queue()[0].id != m.queue()[1].id);
        m.removeMessage(m.queue()[0].id); // what the first toast's timer does
        QCOMPARE(m.queue().size(), 1);
        QCOMPARE(m.queue()[0].text, QStringLiteral("b"));
        QTRY_COMPARE(m.toasts().size(), 1);
    }

    void successAndErrorLook() {
        OverlayWindow w;
        TestClock clock;
        MessageManager m(10000, 1);
        m.success(QStringLiteral("好"));
        clock.advanceMs(1);
        m.error(QStringLiteral("坏"));
        auto toasts = m.toasts();
        QCOMPARE(toasts[0]->type(), MessageType::success);
        QCOMPARE(toasts[1]->type(), MessageType::error);
        auto* errorText = toasts[1]->findChildren<QLabel*>().last();
        QCOMPARE(errorText->palette().color(QPalette::WindowText), QColor(0xE1, 0x2A, 0x5B));
        auto* okText = toasts[0]->findChildren<QLabel*>().last();
        QCOMPARE(okText->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0xFF));
    }

    void longTextIsCutOnTheThirdLine() {
        OverlayWindow w;
        TestClock clock;
        MessageManager m(10000, 1);
        m.error(QString(400, QChar(0x5B57))); // far more than three lines of 600 pixels
        auto* label = m.toasts()[0]->findChildren<QLabel*>().last();
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QString::fromUtf8("…")));
        QVERIFY(m.toasts()[0]->width() <= 600 + 16);
        QVERIFY(m.toasts()[0]->width() >= 120);
    }

    void installedManagerIsTheMessageSink() {
        MessageManager::install();
        QCOMPARE(&MessageSink::instance(), static_cast<MessageSink*>(&MessageManager::instance()));
        MessageSink::setInstance(nullptr);
    }

    // A warning (a refused action) is the kit's warning toast in the middle of the window for
    // the time given, beside the stack of success and error toasts, and closes itself.
    void warningIsTheKitsWarningToast() {
        OverlayWindow w;
        MessageManager m(100000, 1);
        m.warning(QString::fromUtf8("操作太频繁啦～"), 50);
        QVERIFY(m.queue().isEmpty());
        QPointer<QWidget> panel = w.window.findChild<QWidget*>(QStringLiteral("kitWarning"));
        QVERIFY(panel && panel->isVisible());
        QStringList texts;
        for (QLabel* l : panel->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QString::fromUtf8("操作太频繁啦～")));
        const QRect box(panel->mapTo(&w.window, QPoint(0, 0)), panel->size());
        QVERIFY(qAbs(box.center().x() - 640) <= 1);
        QTRY_VERIFY(!panel);
    }

    void kitToastsCloseThemselves() {
        OverlayWindow w;
        QPointer<QWidget> warning = KitToast::showWarning(QStringLiteral("短"), 20);
        QPointer<QWidget> text = KitToast::showText(QString(200, QLatin1Char('x')), 20, 350, 5);
        QVERIFY(warning && text);
        QVERIFY(warning->testAttribute(Qt::WA_TransparentForMouseEvents));
        auto* label = text->findChild<QLabel*>();
        QVERIFY(label->text().split(QLatin1Char('\n')).size() <= 5);
        QTRY_VERIFY(!warning && !text);
        QPointer<QWidget> loading = KitToast::showLoading(QStringLiteral("加载中..."), 100000);
        QVERIFY(loading);
        KitToast::dismissLoading();
        QTRY_VERIFY(!loading);
    }

    // A kit toast sits in the window's centre, unless that covers a text field: then just below
    // the field being edited (above it when there is no room below), or next to the field it
    // would cover, clear of every field, as near the centre as that allows.
    void kitToastsLeaveTheFieldsInSight_data() {
        QTest::addColumn<QList<QRect>>("inputs");
        QTest::addColumn<QRect>("edited");
        QTest::addColumn<QRect>("expected");
        const QRect centre(320, 270, 160, 60);
        QTest::newRow("no field") << QList<QRect>{} << QRect() << centre;
        QTest::newRow("edited field far from the centre")
            << QList<QRect>{} << QRect(20, 20, 200, 40) << centre;
        QTest::newRow("edited field in the centre")
            << QList<QRect>{} << QRect(300, 280, 200, 40) << centre.translated(0, 336 - 270);
        QTest::newRow("edited field at the bottom, the toast would not fit below")
            << QList<QRect>{} << QRect(300, 520, 200, 40) << centre;
        QTest::newRow("edited field low in the centre, no room below")
            << QList<QRect>{} << QRect(300, 300, 200, 270) << centre.translated(0, 283 - 329);
        // A save button pressed below the name field: the field has no keyboard, yet stays in sight.
        QTest::newRow("field in the centre, nothing edited")
            << QList<QRect>{QRect(300, 280, 200, 40)} << QRect() << centre.translated(0, 336 - 270);
        QTest::newRow("a field below the edited one: the toast goes above")
            << QList<QRect>{QRect(300, 280, 200, 40), QRect(300, 340, 200, 40)} << QRect(300, 280, 200, 40)
            << centre.translated(0, 263 - 329);
        QTest::newRow("two fields over the centre: nearest free place")
            << QList<QRect>{QRect(300, 240, 200, 40), QRect(300, 300, 200, 40)} << QRect()
            << centre.translated(0, 356 - 270);
        QTest::newRow("a field far from the centre changes nothing")
            << QList<QRect>{QRect(20, 20, 200, 40), QRect(20, 500, 200, 40)} << QRect() << centre;
    }
    void kitToastsLeaveTheFieldsInSight() {
        QFETCH(QList<QRect>, inputs);
        QFETCH(QRect, edited);
        QFETCH(QRect, expected);
        const QRect at = KitToast::placeFor(QSize(160, 60), QRect(0, 0, 800, 600), inputs, edited);
        QCOMPARE(at, expected);
        for (const QRect& input : inputs + QList<QRect>{edited})
            QVERIFY(!at.intersects(input));
    }
    // With the real window: "保存成功" covers neither the field being typed in nor a field whose
    // save button has the keyboard.
    void kitToastOverAField_data() {
        QTest::addColumn<bool>("typing");
        QTest::newRow("typing in the field") << true;
        QTest::newRow("the save button has the keyboard") << false;
    }
    void kitToastOverAField() {
        QFETCH(bool, typing);
        OverlayWindow w;
        auto* field = new QLineEdit(&w.window);
        field->setGeometry(
            QRect(QPoint(w.window.width() / 2 - 150, w.window.height() / 2 - 20), QSize(300, 40)));
        field->show();
        auto* save = new QPushButton(QString::fromUtf8("保 存"), &w.window);
        save->setGeometry(w.window.width() / 2 - 50, w.window.height() / 2 + 40, 100, 36);
        save->show();
        QApplication::setActiveWindow(&w.window);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QWidget* focus = typing ? static_cast<QWidget*>(field) : save;
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        QPointer<QWidget> toast = KitToast::showText(QString::fromUtf8("保存成功"), 100000);
        QVERIFY(toast);
        QWidget* panel = toast->findChild<QLabel*>()->parentWidget();
        QTRY_VERIFY(panel->isVisible());
        const QRect shown(panel->mapTo(&w.window, QPoint(0, 0)), panel->size());
        QVERIFY(!shown.intersects(field->geometry()));
        OverlayHost::remove(toast);
    }
};

QTEST_MAIN(TestShellToasts)
#include "test_shell_toasts.moc"
