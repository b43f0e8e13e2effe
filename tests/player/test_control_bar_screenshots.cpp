// Renders the control bar into PNG files (build/screenshots) for a person to look at: each mode
// and each popup.
#include "bar_fixture.h"
#include "screenshot_files.h"

#include "core/kit/overlay_host.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>

using namespace orvan;
using namespace orvan::test;

namespace {

// A stand-in picture behind the bar.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The corners come from the current size, so the diagonal blend spans the whole widget at
        // each repaint.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(40, 90, 140));
        g.setColorAt(1, QColor(150, 110, 60));
        p.fillRect(rect(), g);
    }
};

} // namespace

class TestControlBarScreenshots : public QObject {
    Q_OBJECT
    QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);

    // QVERIFY returns only from this helper: a failed write fails the test, yet the caller goes on
    // to the remaining pictures.
    void save(QWidget* window, const QString& name) {
        // qWait keeps the event loop running, which a plain sleep would not, so timers and
        // repaints go on before the grab.
        QTest::qWait(450); // animations end
        QVERIFY(orvan::test::saveScreenshot(window->grab(), dir, name));
    }

private Q_SLOTS:
    void initTestCase() { orvan::test::prepareScreenshots(dir); }

    // One harness serves all the pictures with no reset between them, so each mode is applied to
    // the state the earlier steps left, and reordering them can change the images.
    void eachModeAndPopup() {
        BarHarness h({seg(0, 10000, 0), seg(12000, 20000, 1)});
        auto* backdrop = new Backdrop(h.window.get());
        backdrop->setGeometry(h.window->rect());
        // A new child is stacked above its siblings and would cover the bar.
        backdrop->lower();
        backdrop->show();
        OverlayHost::setWindow(h.window.get());
        h.player.mediaDurationMs = 125000;
        h.openMedia(true);
        h.player.setBufferingState(false, 40000);
        h.at(23000);
        save(h.window.get(), QStringLiteral("control_bar_playing"));
        h.s().onCircle();
        pump();
        save(h.window.get(), QStringLiteral("control_bar_loop"));
        h.s().onAutPause();
        pump();
        save(h.window.get(), QStringLiteral("control_bar_single_pause"));
        h.s().onFromSlowToFast();
        pump();
        save(h.window.get(), QStringLiteral("control_bar_slow_to_fast"));
        QWidget* speed = h.bar->showSpeedSelector();
        QVERIFY(speed);
        save(h.window.get(), QStringLiteral("control_bar_speed_popup"));
        // Taken down before the next popup opens, or it could show in the volume picture too.
        OverlayHost::remove(speed);
        QWidget* volume = h.bar->showVolumePopup();
        QVERIFY(volume);
        save(h.window.get(), QStringLiteral("control_bar_volume_popup"));
        OverlayHost::remove(volume);
        h.player.setBufferingState(true, 40000);
        pump();
        save(h.window.get(), QStringLiteral("control_bar_buffering"));
        // Cleared while the harness still owns the window, so the host is not left pointing at a
        // destroyed one.
        OverlayHost::setWindow(nullptr);
    }
};

QTEST_MAIN(TestControlBarScreenshots)
#include "test_control_bar_screenshots.moc"
