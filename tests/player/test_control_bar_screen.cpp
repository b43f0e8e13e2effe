// The control bar's screen: texts, the right-side row, the popups' places, auto-hide, the
// buffered part of the track, and the shared wheel helper.
#include "bar_fixture.h"

#include "core/kit/font_size_adjustment.h"
#include "core/kit/overlay_host.h"
#include "player/player_text.h"
#include "player/progress_slider.h"
#include "player/sentence_wheel_stepper.h"
#include "test_clock.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

using namespace orvan;
using namespace orvan::test;

namespace {

QList<ParsedSubtitleSegment> sentences() {
    return {seg(0, 10000, 0), seg(12000, 20000, 1)};
}

void enter(QWidget* w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// The overlay's panel (its one direct child widget) in window coordinates.
QRect panelOf(QWidget* overlay) {
    QWidget* panel = overlay->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return panel ? panel->geometry() : QRect();
}

QRect inWindow(QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// How light the track is at a fraction of its length: alpha-weighted brightness.
int lightness(const QImage& image, const QRectF& track, double fraction, qreal ratio) {
    const QColor c = image.pixelColor(int((track.left() + track.width() * fraction) * ratio),
                                      int((track.top() + track.height() / 2) * ratio));
    return c.alpha() * c.lightness() / 255;
}

} // namespace

class TestControlBarScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeTexts_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("truncated seconds") << qint64(61999) << "01:01";
        QTest::newRow("just under an hour") << qint64(59 * 60000 + 59999) << "59:59";
        QTest::newRow("one hour") << qint64(3600000) << "01:00:00";
        QTest::newRow("over ten hours") << qint64(36000000 + 62000) << "10:01:02";
        QTest::newRow("negative") << qint64(-5) << "00:00";
    }
    void timeTexts() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(PlayerText::time(ms), text);
    }

    void decimalTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.5") << 0.5 << "0.5";
        QTest::newRow("0.6") << 0.6 << "0.6";
        QTest::newRow("whole speed") << 1.0 << "1.0";
        QTest::newRow("1.25") << 1.25 << "1.25";
        QTest::newRow("2") << 2.0 << "2.0";
        QTest::newRow("whole volume") << 35.0 << "35.0";
        QTest::newRow("volume step") << 42.5 << "42.5";
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void decimalTexts() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(PlayerText::decimal(value), text);
    }

    void rightButtonsArrangement() {
        QWidget a, b, c, d, e, x, y, z, w;
        const QList<RightButtonModel> models{{0, &x}, {1, &y}, {0, &z}, {std::nullopt, &w}};
        const QList<QWidget*> row = VideoControlBarWidget::arrangeRightButtons({&a, &b, &c, &d, &e}, models);
        QCOMPARE(row, (QList<QWidget*>{&z, &x, &y, &a, &b, &c, &d, &e, &w}));
        QCOMPARE(VideoControlBarWidget::arrangeRightButtons({&a, &b}, {}), (QList<QWidget*>{&a, &b}));
    }

    void pageButtonsSitInTheBar() {
        BarHarness::Options options;
        auto* pageButton = new QToolButton;
        pageButton->setToolTip(QStringLiteral("清晰朗读"));
        options.rightButtons = {{1, pageButton}};
        BarHarness h(sentences(), options);
        const QList<QWidget*> row = h.bar->rightRow();
        QCOMPARE(row.size(), 6);
        QCOMPARE(row.at(1), pageButton);
        QCOMPARE(pageButton->focusPolicy(), Qt::NoFocus);
        QVERIFY(pageButton->isVisible());
        delete h.bar; // the page's button is not deleted with the bar
        h.bar = nullptr;
        QVERIFY(!pageButton->parent());
        delete pageButton;
    }

    // The popups open where their formulas put them, kept inside the window.
    void pickerPositions_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("barTop");
        QTest::newRow("bar at the bottom of a large window") << QSize(1280, 720) << 610;
        QTest::newRow("bar near the top") << QSize(1280, 720) << 40;
        QTest::newRow("narrow window") << QSize(500, 400) << 290;
    }
    void pickerPositions() {
        QFETCH(QSize, window);
        QFETCH(int, barTop);
        BarHarness h(sentences());
        h.window->resize(window);
        h.bar->setGeometry(0, barTop, window.width(), 110);
        OverlayHost::setWindow(h.window.get());
        pump();

        QWidget* speed = h.bar->showSpeedSelector();
        QVERIFY(speed);
        const QRect button = inWindow(h.bar->speedButton());
        const QRect panel = panelOf(speed);
        const QPoint formula(button.x() + (button.width() - 80) / 2,
                             button.y() - 25 * 8 - button.height() - 60);
        QCOMPARE(panel.width(), VideoControlBarWidget::kSpeedPanelWidth);
        QCOMPARE(panel.x(), std::clamp(formula.x(), 0, window.width() - panel.width()));
        QCOMPARE(panel.y(), std::clamp(formula.y(), 0, window.height() - panel.height()));
        QVERIFY(QRect(QPoint(0, 0), window).contains(panel));
        OverlayHost::remove(speed);

        QWidget* volume = h.bar->showVolumePopup();
        QVERIFY(volume);
        const QRect anchor = inWindow(h.bar->volumeButton());
        QCOMPARE(panelOf(volume).topLeft(),
                 QPoint(anchor.x() + (anchor.width() - 48) / 2, anchor.y() - 200 - anchor.height() - 22));
        OverlayHost::remove(volume);
        OverlayHost::setWindow(nullptr);
    }

    void speedPopupPicksASpeed() {
        BarHarness h(sentences());
        OverlayHost::setWindow(h.window.get());
        h.s().onFromSlowToFast();
        pump();
        QWidget* popup = h.bar->showSpeedSelector();
        QVERIFY(popup);
        QList<QLabel*> rows;
        for (QLabel* label : popup->findChildren<QLabel*>())
            if (label->objectName() == QLatin1String("speedRow")) rows << label;
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows.at(0)->text(), QStringLiteral("0.5x"));
        QVERIFY(rows.at(0)->styleSheet().contains("font-weight:700")); // the present speed
        QCOMPARE(rows.at(4)->text(), QStringLiteral("1.0x"));
        QTest::mouseClick(rows.at(6), Qt::LeftButton);
        pump();
        QVERIFY(!OverlayHost::contains(popup));
        QCOMPARE(h.s().playbackSpeed(), 1.5);
        QVERIFY(!h.s().isFromSlowToFast());
        QCOMPARE(h.bar->speedButton()->text(), QStringLiteral("1.5x"));
        QCOMPARE(h.bar->speedButton()->toolTip(), QString::fromUtf8("倍速选择 (1.5x)"));
        QVERIFY(h.bar->speedButton()->styleSheet().contains("#0082F9"));
        h.s().resetSpeed();
        pump();
        QVERIFY(!h.bar->speedButton()->styleSheet().contains("#0082F9"));
        OverlayHost::setWindow(nullptr);
    }

    void volumePopupChangesAndStores() {
        BarHarness h(sentences());
        OverlayHost::setWindow(h.window.get());
        QWidget* popup = h.bar->showVolumePopup();
        QVERIFY(popup);
        auto* slider = popup->findChild<QSlider*>();
        QVERIFY(slider);
        QCOMPARE(slider->value(), 100);
        slider->setValue(35);
        Q_EMIT slider->sliderReleased();
        pump();
        QCOMPARE(h.s().volume(), 35.0);
        QCOMPARE(h.player.volume(), 35.0);
        QCOMPARE(h.settings.saves, QStringList{"resource/Video_Volume=35.0"});
        OverlayHost::remove(popup);
        OverlayHost::setWindow(nullptr);
    }

    void autoHide() {
        BarHarness::Options options;
        options.timings.autoHideMs = 40;
        BarHarness h(sentences(), options);
        // Shown at the start; on a slow run the 40 ms may be over once the window is up, and the
        // one report so far is then the hide.
        QVERIFY(h.bar->controlsVisible() || h.showReports == QList<bool>{false});
        QTRY_VERIFY(!h.bar->controlsVisible());
        QCOMPARE(h.showReports, QList<bool>{false});
        // The pointer over the bar brings it back and keeps it while it rests there.
        enter(h.bar);
        QVERIFY(h.bar->controlsVisible());
        QCOMPARE(h.showReports, (QList<bool>{false, true}));
        QTest::qWait(120);
        QVERIFY(h.bar->controlsVisible());
        leave(h.bar);
        QTRY_VERIFY(!h.bar->controlsVisible());
        // Switched off while hidden: entering does nothing until it is switched on again.
        h.controller.setUseAnimatedOpacity(false);
        enter(h.bar);
        QVERIFY(!h.bar->controlsVisible());
        leave(h.bar);
        h.controller.setUseAnimatedOpacity(true);
        QVERIFY(!h.bar->controlsVisible());
        enter(h.bar);
        QVERIFY(h.bar->controlsVisible());
        // Switched off while shown, the bar stays.
        leave(h.bar);
        h.controller.setUseAnimatedOpacity(false);
        QTest::qWait(120);
        QVERIFY(h.bar->controlsVisible());
    }

    // A hidden bar comes back on any move of the pointer over its place or over the video
    // beneath it, whatever enter and leave events came before (an enter is missed when the
    // pointer was already there, or a popup over the bar took the leave).
    void theBarComesBackOnAnyPointerMove_data() {
        QTest::addColumn<QStringList>("before"); // events before the bar hides
        QTest::addColumn<QString>("move");       // "bar" or "video"
        QTest::newRow("a move over its place, no enter") << QStringList{} << "bar";
        QTest::newRow("entered, left to a popup, moved over its place")
            << QStringList{"enter", "leave"} << "bar";
        QTest::newRow("a move over the video") << QStringList{} << "video";
        QTest::newRow("entered and left, then over the video") << QStringList{"enter", "leave"} << "video";
        // A line drawn over the video that tracks the pointer itself keeps the move from the video.
        QTest::newRow("a move over a subtitle line on the video") << QStringList{} << "line";
        QTest::newRow("the pointer enters a subtitle line") << QStringList{} << "line enter";
    }
    void theBarComesBackOnAnyPointerMove() {
        QFETCH(QStringList, before);
        QFETCH(QString, move);
        BarHarness::Options options;
        options.timings.autoHideMs = 40;
        BarHarness h(sentences(), options);
        auto* video = new QWidget(h.window.get());
        video->setGeometry(0, 0, 200, 100);
        h.bar->revealOnPointerMovesOver(video);
        // Made after the video was given to the bar, as the subtitle lines are.
        struct Line : QWidget {
            using QWidget::QWidget;
            void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
        };
        auto* line = new Line(video);
        line->setMouseTracking(true);
        line->setGeometry(20, 60, 160, 30);
        for (const QString& e : before)
            e == QLatin1String("enter") ? enter(h.bar) : leave(h.bar);
        QTRY_VERIFY(!h.bar->controlsVisible());
        if (move == QLatin1String("bar")) {
            QHoverEvent hover(QEvent::HoverMove, QPointF(20, 20), QPointF(20, 20), QPointF(19, 20));
            QCoreApplication::sendEvent(h.bar, &hover);
        } else if (move == QLatin1String("video")) {
            QMouseEvent moved(QEvent::MouseMove, QPointF(50, 50), video->mapToGlobal(QPointF(50, 50)),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(video, &moved);
        } else if (move == QLatin1String("line")) {
            QMouseEvent moved(QEvent::MouseMove, QPointF(5, 5), line->mapToGlobal(QPointF(5, 5)),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(line, &moved);
        } else {
            QEnterEvent entered(QPointF(5, 5), QPointF(25, 65), line->mapToGlobal(QPointF(5, 5)));
            QCoreApplication::sendEvent(line, &entered);
        }
        QVERIFY(h.bar->controlsVisible());
        QCOMPARE(h.showReports.last(), true);
        // Over its place the pointer holds the bar until it leaves; over the video it does not.
        QCOMPARE(h.bar->isHovering(), move == QLatin1String("bar"));
        if (move == QLatin1String("bar")) leave(h.bar);
        QTRY_VERIFY(!h.bar->controlsVisible());
        // With auto-hide switched off a move brings nothing back.
        h.controller.setUseAnimatedOpacity(false);
        QMouseEvent moved(QEvent::MouseMove, QPointF(60, 50), video->mapToGlobal(QPointF(60, 50)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(video, &moved);
        QVERIFY(!h.bar->controlsVisible());
    }

    // A press where the hidden bar is shows it and acts at once, with the same click: the speed
    // list opens, single-sentence pause turns on (the press goes to what the learner saw there).
    void aPressOnTheHiddenBarActs_data() {
        QTest::addColumn<bool>("speed"); // the speed button, else single-sentence pause
        QTest::newRow("speed list") << true;
        QTest::newRow("single-sentence pause") << false;
    }
    void aPressOnTheHiddenBarActs() {
        QFETCH(bool, speed);
        BarHarness::Options options;
        options.timings.autoHideMs = 40;
        BarHarness h(sentences(), options);
        OverlayHost::setWindow(h.window.get());
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        QToolButton* target = speed ? h.bar->speedButton() : h.bar->autPauseButton();
        // Where the button is while the bar is fully shown. The bar hides 40 ms after it was made,
        // which a loaded machine can pass before this line: the pointer over the bar holds it
        // shown (sliding back up if it had started to go) while the place is read.
        enter(h.bar);
        QWidget* content = target;
        while (content->parentWidget() != h.bar)
            content = content->parentWidget();
        QTRY_COMPARE(content->y(), 0);
        const QPoint shownAt = target->mapTo(h.window.get(), target->rect().center());
        leave(h.bar);
        const bool paused = h.bar->isAutPause();
        QTRY_VERIFY(!h.bar->controlsVisible());
        // Hidden: slid down all the way, out of the learner's sight.
        const QPoint hiddenAt = shownAt + QPoint(0, int(0.8 * h.bar->height()));
        QTRY_COMPARE(target->mapTo(h.window.get(), target->rect().center()), hiddenAt);
        // The pointer comes onto the bar's place and presses there at once, as a learner's does.
        QTest::mouseMove(h.window->windowHandle(), shownAt);
        QTest::mouseClick(h.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, shownAt);
        QVERIFY(h.bar->controlsVisible());
        if (speed)
            QTRY_VERIFY(h.window->findChild<QWidget*>(QStringLiteral("speedPanel")));
        else
            QTRY_COMPARE(h.bar->isAutPause(), !paused);
        QCOMPARE(target->mapTo(h.window.get(), target->rect().center()), shownAt);
        for (QWidget* w : OverlayHost::overlays())
            OverlayHost::remove(w);
        OverlayHost::setWindow(nullptr);
    }

    // The bar stays while its speed or volume popup is open (the popup takes the pointer from the
    // bar), so the first click after the popup closed finds the buttons in place; and the speed
    // button keeps its width, so the buttons beside it do not move when the speed changes.
    void theBarStaysWhileItsPopupIsOpen_data() {
        QTest::addColumn<bool>("speed"); // the speed popup, else the volume popup
        QTest::newRow("speed") << true;
        QTest::newRow("volume") << false;
    }
    void theBarStaysWhileItsPopupIsOpen() {
        QFETCH(bool, speed);
        BarHarness::Options options;
        options.timings.autoHideMs = 40;
        BarHarness h(sentences(), options);
        OverlayHost::setWindow(h.window.get());
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        enter(h.bar);
        QWidget* popup = speed ? h.bar->showSpeedSelector() : h.bar->showVolumePopup();
        QVERIFY(popup);
        leave(h.bar); // the popup's layer is under the pointer now
        QTest::qWait(200);
        QVERIFY(h.bar->controlsVisible());
        QPointer<QWidget> gone(popup);
        OverlayHost::remove(popup);
        QTRY_VERIFY(!gone);
        QTRY_VERIFY(!h.bar->controlsVisible()); // the delay runs again from the close
        OverlayHost::setWindow(nullptr);
    }

    void theSpeedButtonKeepsItsWidth() {
        BarHarness h(sentences());
        h.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        QToolButton* volume = h.bar->volumeButton();
        const int width = h.bar->speedButton()->width();
        const QPoint volumeAt = volume->pos();
        for (double speed : VideoControlBarWidgetState::speeds()) {
            await(h.s().setPlaybackSpeed(speed));
            pump();
            QCOMPARE(h.bar->speedButton()->width(), width);
            QCOMPARE(volume->pos(), volumeAt);
            const QString text = h.bar->speedButton()->text();
            QVERIFY2(h.bar->speedButton()->fontMetrics().horizontalAdvance(text) <= width, qPrintable(text));
        }
    }

    // 30 s buffered of a 120 s media paints the light part over the left quarter of the track.
    void bufferedPartOfTheTrack() {
        BarHarness h(sentences());
        h.player.mediaDurationMs = 120000;
        h.openMedia(false);
        h.player.setBufferingState(false, 30000);
        pump();
        ProgressSlider* slider = h.bar->slider();
        QCOMPARE(slider->maximum(), 120000);
        QCOMPARE(slider->bufferedFraction(), 0.25);
        const QImage image = slider->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRectF track = slider->trackRect();
        const int buffered = lightness(image, track, 0.15, ratio);
        for (double f : {0.05, 0.1, 0.2, 0.24})
            QVERIFY2(std::abs(lightness(image, track, f, ratio) - buffered) < 8,
                     qPrintable(QString::number(f)));
        const int rest = lightness(image, track, 0.6, ratio);
        QVERIFY2(buffered > rest + 40, qPrintable(QStringLiteral("%1 vs %2").arg(buffered).arg(rest)));
        for (double f : {0.27, 0.4, 0.8, 0.95})
            QVERIFY2(std::abs(lightness(image, track, f, ratio) - rest) < 8, qPrintable(QString::number(f)));
    }

    void bufferedFractionIsClampedWhenPainting_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("lightUpTo");
        QTest::newRow("none") << 0.0 << 0.0;
        QTest::newRow("half") << 0.5 << 0.5;
        QTest::newRow("above one") << 1.7 << 1.0;
        QTest::newRow("below zero") << -0.3 << 0.0;
    }
    void bufferedFractionIsClampedWhenPainting() {
        QFETCH(double, fraction);
        QFETCH(double, lightUpTo);
        const QRectF track(10, 5, 200, 10);
        auto paint = [&track](double f) {
            QImage image(220, 20, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter p(&image);
            BufferedSliderTrackShape(f).paint(p, track, track.left(), Qt::blue, QColor(255, 255, 255, 61));
            return image;
        };
        const QImage image = paint(fraction);
        auto grey = [&](double f) { return image.pixelColor(int(10 + 200 * f), 10).lightness(); };
        const int dark = paint(0).pixelColor(110, 10).lightness();
        for (double f : {0.1, 0.3, 0.45, 0.6, 0.9}) {
            if (f < lightUpTo)
                QVERIFY2(grey(f) > dark + 60, qPrintable(QString::number(f)));
            else
                QCOMPARE(grey(f), dark);
        }
    }

    void buttonsFollowTheState() {
        BarHarness h(sentences());
        h.openMedia(false);
        QCOMPARE(h.bar->playButton()->toolTip(), QString::fromUtf8("播放"));
        orvan::test::await(h.player.play());
        pump();
        QCOMPARE(h.bar->playButton()->toolTip(), QString::fromUtf8("暂停"));
        QCOMPARE(h.bar->slowToFastButton()->toolTip(), QString::fromUtf8("从慢到快(关)"));
        h.s().onFromSlowToFast();
        pump();
        QCOMPARE(h.bar->slowToFastButton()->toolTip(), QString::fromUtf8("从慢到快(开)"));
        for (QToolButton* b :
             {h.bar->prevButton(), h.bar->playButton(), h.bar->nextButton(), h.bar->speedButton()})
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QCOMPARE(h.bar->slider()->focusPolicy(), Qt::NoFocus);
    }

    void bufferingIndicator_data() {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("autPause");
        QTest::addColumn<bool>("shown");
        QTest::newRow("playing") << true << false << true;
        QTest::newRow("paused") << false << false << true;
        QTest::newRow("playing with single-sentence pause") << true << true << true;
        QTest::newRow("paused by single-sentence pause") << false << true << false;
    }
    void bufferingIndicator() {
        QFETCH(bool, playing);
        QFETCH(bool, autPause);
        QFETCH(bool, shown);
        BarHarness h(sentences());
        h.openMedia(playing);
        if (autPause) h.s().onAutPause();
        h.player.setBufferingState(true, 0);
        pump();
        QCOMPARE(h.bar->bufferingIndicator()->isVisible(), shown);
        QVERIFY(h.bar->bufferingIndicator()->isSpinning());
        h.player.setBufferingState(false, 0);
        pump();
        QVERIFY(!h.bar->bufferingIndicator()->isVisible());
        QVERIFY(!h.bar->bufferingIndicator()->isSpinning());
    }

    void progressRowIsHiddenInClipMode() {
        BarHarness::Options options;
        options.clips = true;
        BarHarness clips({}, options);
        QVERIFY(!clips.bar->progressRow()->isVisible());
        BarHarness plain(sentences());
        QVERIFY(plain.bar->progressRow()->isVisible());
    }

    // Pressing the track jumps there; releasing seeks through the bar (50 ms past the point).
    void clickOnTheTrackSeeks() {
        BarHarness h(sentences());
        h.player.mediaDurationMs = 120000;
        h.openMedia(false);
        h.clearLog();
        ProgressSlider* slider = h.bar->slider();
        const int x = int(slider->xForValue(60000));
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 15));
        pump();
        QCOMPARE(h.reported.first(), -1); // before the seek
        QCOMPARE(h.player.calls.size(), 1);
        const qint64 target = h.player.calls.first().mid(5).toLongLong();
        QVERIFY2(std::abs(target - 60050) <= 120000 / slider->trackRect().width(),
                 qPrintable(h.player.calls.first()));
        QCOMPARE(h.bar->positionLabel()->text(), PlayerText::time(target - 50));
        QCOMPARE(h.bar->durationLabel()->text(), QStringLiteral("02:00"));
    }

    void wheelSteps() {
        TestClock clock;
        BarHarness h(sentences());
        h.openMedia(false);
        h.clearLog();
        SentenceWheelStepper wheel(&h.controller);
        QVERIFY(!wheel.handleDelta(0));   // no turn at all
        QVERIFY(wheel.handleDelta(-120)); // down: next
        pump();
        QCOMPARE(h.reported, QList<qint64>{0});
        clock.advanceMs(299);
        QVERIFY(wheel.handleDelta(-120)); // taken by the lock, no step
        pump();
        QCOMPARE(h.reported, QList<qint64>{0});
        clock.advanceMs(1);
        QVERIFY(wheel.handleDelta(-120));
        pump();
        QCOMPARE(h.reported, (QList<qint64>{0, 1}));
        clock.advanceMs(300);
        QWheelEvent up(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QVERIFY(wheel.handle(&up)); // up: previous
        pump();
        QCOMPARE(h.reported, (QList<qint64>{0, 1, 0}));
        // The bar itself leaves the wheel to the page.
        QWheelEvent down(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(h.bar, &down);
        QVERIFY(!down.isAccepted());
    }
};

QTEST_MAIN(TestControlBarScreen)
#include "test_control_bar_screen.moc"
