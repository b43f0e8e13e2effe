// The small embedded player under a virtual X server: a generated clip with its subtitle file
// beside it plays letterboxed, shows its line while playing and hides the bar when paused.
#include "test_media.h"

#include "player/video_play_widget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
int distinctColours(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4)
            colours.insert(image.pixel(x, y) & 0xf0f0f0);
    return int(colours.size());
}
bool allBlack(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if ((image.pixel(x, y) & 0xffffff) > 0x101010) return false;
    return true;
}
} // namespace

class VideoPlayWidgetScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playsWithItsSubtitle() {
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("word clip.mp4"));
        // The line lasts nearly the whole clip, and the clip long enough that the checks made
        // while it plays come before its end however slowly a loaded machine gets to them.
        ClipParams params;
        params.seconds = 60;
        params.width = 320;
        params.height = 180;
        makeClip(clip, params);
        QFile srt(dir.filePath(QStringLiteral("word clip.srt")));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,000 --> 00:00:58,000\nThe quick brown fox "
                  "jumps\n\xe6\x95\x8f\xe6\x8d\xb7\xe7\x9a\x84\xe7\x8b\x90\xe7\x8b\xb8\n");
        srt.close();
        const QString shots = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        QDir().mkpath(shots);

        VideoPlayWidget widget(clip);
        QSignalSpy started(&widget, &VideoPlayWidget::started);
        widget.resize(480, 360);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), 120000); // the engine's open: slow under load
        QTRY_VERIFY_WITH_TIMEOUT(widget.currentSubtitle().has_value(), 30000);
        QTest::qWait(500);
        const QImage playing = widget.grab().toImage();
        playing.save(shots + QStringLiteral("/video_play_widget_playing.png"));
        // 480 x 270 picture with 45 px of black above and below.
        QCOMPARE(widget.pictureBox()->geometry(), QRect(0, 45, 480, 270));
        QVERIFY(allBlack(playing, QRect(0, 0, 480, 40)));
        QVERIFY(allBlack(playing, QRect(0, 320, 480, 40)));
        QVERIFY2(distinctColours(playing, QRect(0, 50, 480, 200)) >= 6,
                 qPrintable(QString::number(distinctColours(playing, QRect(0, 50, 480, 200)))));
        QCOMPARE(widget.subtitleBar()->text(), QStringLiteral("The quick brown fox jumps"));
        QVERIFY(widget.subtitleBar()->isVisible());

        QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(240, 180));
        QTRY_VERIFY_WITH_TIMEOUT(!widget.isPlaying(), 30000);
        QTest::qWait(300);
        const QImage paused = widget.grab().toImage();
        paused.save(shots + QStringLiteral("/video_play_widget_paused.png"));
        QVERIFY(!widget.subtitleBar()->isVisible());
    }
};

QTEST_MAIN(VideoPlayWidgetScreen)
#include "test_video_play_widget_screen.moc"
