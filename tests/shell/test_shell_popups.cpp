#include "core/kit/font_size_adjustment.h"
#include "core/kit/slide_popup.h"
#include "shell_fixture.h"

#include <QLabel>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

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
