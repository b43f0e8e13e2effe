// The video view under a virtual X server: a generated clip plays, two grabs differ and show
// several colours, and the view still renders after it moved to another top-level window. A clip
// opened while the view has not painted yet plays and seeks once the view is shown.
#include "player/mpv_player.h"
#include "player/video_view.h"
#include "test_async.h"
#include "test_media.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace orvan;
using namespace orvan::test;

namespace {
int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y) & 0xf0f0f0);
    return int(colours.size());
}

PlayerOptions silent() {
    PlayerOptions options;
    options.audioOutputs = QStringLiteral("null");
    return options;
}

// A 480x320 window filled by a view of the player; not shown yet.
VideoView* fillWithView(QWidget& window, MpvPlayer& player) {
    window.resize(480, 320);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new VideoView(&player);
    layout->addWidget(view);
    return view;
}
} // namespace

class VideoViewSmoke : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playsAndMovesBetweenWindows() {
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("testsrc.mp4"));
        // Long enough to be still playing in the second window however slowly a loaded machine
        // draws (a clip at its end draws no new frames).
        ClipParams params;
        params.seconds = 60;
        makeClip(clip, params);
        const QString shots = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        QDir().mkpath(shots);

        MpvPlayer player(silent());
        QWidget first;
        VideoView* view = fillWithView(first, player);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        await(player.open(clip, true));
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > 5, 30000);
        const QImage a = view->grab().toImage();
        // A later frame, however long the machine takes to draw it.
        const int drawn = view->renderedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > drawn + 2, 30000);
        QImage b;
        QTRY_VERIFY_WITH_TIMEOUT((b = view->grab().toImage()) != a, 30000);
        a.save(shots + QStringLiteral("/video_view_first_a.png"));
        b.save(shots + QStringLiteral("/video_view_first_b.png"));
        QVERIFY(a != b);
        QVERIFY2(distinctColours(a) >= 6, qPrintable(QString::number(distinctColours(a))));
        QVERIFY(distinctColours(b) >= 6);

        // Another top-level window: the GL context changes and the view renders again.
        QWidget second;
        second.resize(640, 360);
        auto* secondLayout = new QVBoxLayout(&second);
        secondLayout->setContentsMargins(0, 0, 0, 0);
        secondLayout->addWidget(view);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        const int before = view->renderedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(view->hasRenderContext(), 30000);
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > before + 5, 30000);
        const QImage c = view->grab().toImage();
        c.save(shots + QStringLiteral("/video_view_second.png"));
        QVERIFY2(distinctColours(c) >= 6, qPrintable(QString::number(distinctColours(c))));
        QVERIFY(c != b);
    }

    void opensBeforeTheViewPaints_data() {
        QTest::addColumn<bool>("audio");
        QTest::newRow("video and sound") << true;
        QTest::newRow("video only") << false;
    }

    // The page makes its view and opens the clip in one go; the view's render context comes only
    // with its first paint. The engine must not start the clip's video output before that: it
    // would end the clip with an error and the first seek would fail.
    void opensBeforeTheViewPaints() {
        QFETCH(bool, audio);
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("early.mp4"));
        ClipParams params;
        params.seconds = 20;
        params.audio = audio;
        makeClip(clip, params);

        MpvPlayer player(silent());
        QWidget window;
        VideoView* view = fillWithView(window, player);

        bool opened = false;
        QString failure;
        auto opening = [](MpvPlayer& p, QString path, bool& done, QString& error) -> QCoro::Task<void> {
            try {
                co_await p.open(path, false);
            } catch (const PlayerError& e) {
                error = e.text();
            }
            done = true;
        };
        auto task = opening(player, clip, opened, failure);
        // Time for the engine to reach the clip's video output, had it been given the clip.
        QTest::qWait(1500);
        QVERIFY(!view->hasRenderContext());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(opened, 30000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(view->hasRenderContext());
        QVERIFY(player.isLoaded());

        QList<qint64> positions;
        connect(&player, &Player::positionChanged, this, [&](qint64 ms) { positions << ms; });
        await(player.seek(2000));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && qAbs(positions.last() - 2000) <= 100, 30000);
        await(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(view->renderedFrames() > 5, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player.positionMs() > 2200, 30000);
        QVERIFY(distinctColours(view->grab().toImage()) >= 6);
    }
};

QTEST_MAIN(VideoViewSmoke)
#include "test_video_view_smoke.moc"
