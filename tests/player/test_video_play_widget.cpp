// The small embedded player through the fake player: letterbox, subtitles beside a local file,
// taps, and a dispose while the open is pending.
#include "fake_player.h"
#include "stderr_capture.h"

#include "player/video_play_widget.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;
using namespace orvan::test;

namespace {

// Hands the widget a FakePlayer and a plain black output through its Options, and keeps hold of
// that player for the test. The fields are copied into the player when the widget calls the
// factory, so a test sets them before it calls shown(). The factory captures this, so declare the
// Harness before the widget: it is then destroyed after it.
struct Harness {
    // A guarded pointer, because the widget owns the player: it turns null when the player is
    // destroyed, and disposeDuringPendingOpen relies on that.
    QPointer<FakePlayer> player;
    bool autoComplete = true;
    qint64 durationMs = 6000;
    // No value lets the open succeed; a text becomes the failure that the next open reports.
    std::optional<QString> failOpen;

    VideoPlayWidget::Options options() {
        VideoPlayWidget::Options o;
        o.player = [this] {
            auto p = std::make_unique<FakePlayer>();
            p->autoComplete = autoComplete;
            p->mediaDurationMs = durationMs;
            p->failNextOpen = failOpen;
            // Taken before the move below, which leaves p empty.
            player = p.get();
            return std::unique_ptr<Player>(std::move(p));
        };
        // The offscreen platform has no GL: a black stand-in for the picture.
        o.videoOutput = [](Player*, QWidget* parent) {
            auto* w = new QWidget(parent);
            w->setAutoFillBackground(true);
            w->setPalette(QPalette(Qt::black));
            return w;
        };
        return o;
    }
};

// QVERIFY returns only from this helper. A failed open marks the test as failed, but the calling
// test function still runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds the widget, shows it at 400 x 300 and waits until it reports started. A wait that runs
// out is no failure here; the caller's own checks decide. With autoComplete off it returns at
// once, while the open is still pending.
std::unique_ptr<VideoPlayWidget> shown(const QString& url, Harness& h) {
    auto w = std::make_unique<VideoPlayWidget>(url, nullptr, h.options());
    // The spy is attached before show(), so a started signal sent during show() is counted as
    // well.
    QSignalSpy started(w.get(), &VideoPlayWidget::started);
    w->resize(400, 300);
    w->show();
    // wait() looks for a new signal, so it is skipped when started has already come; otherwise it
    // would sit out the full 5 seconds.
    if (h.autoComplete && started.isEmpty()) started.wait(5000);
    return w;
}

} // namespace

// All tests share one temporary folder, so a file written by one is still there for the next. The
// name gone.mp4 must therefore never be written: two tests need it to be missing.
class VideoPlayWidgetTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    // The picture is the largest centred 16:9 rectangle. In 400 x 300 the width limits it: 400 * 9
    // / 16 = 225 high, and (300 - 225) / 2 = 37.5 above. In 1000 x 300 the height limits it: 300 *
    // 16 / 9 = 1600/3 wide, and (1000 - 1600/3) / 2 = 700/3 to the left.
    void letterbox_data() {
        QTest::addColumn<QSizeF>("space");
        QTest::addColumn<QRectF>("picture");
        QTest::newRow("taller than 16:9") << QSizeF(400, 300) << QRectF(0, 37.5, 400, 225);
        QTest::newRow("wider than 16:9") << QSizeF(1000, 300) << QRectF(700.0 / 3, 0, 1600.0 / 3, 300);
        QTest::newRow("exactly 16:9") << QSizeF(320, 180) << QRectF(0, 0, 320, 180);
        QTest::newRow("empty") << QSizeF(0, 300) << QRectF();
    }
    void letterbox() {
        QFETCH(QSizeF, space);
        QFETCH(QRectF, picture);
        const QRectF got = VideoPlayWidget::pictureRect(space);
        // Thirds have no exact binary value, so a small difference is allowed. It is absolute,
        // which also works for the sides expected to be 0.
        QVERIFY2(
            qAbs(got.x() - picture.x()) < 1e-9 && qAbs(got.y() - picture.y()) < 1e-9 &&
                qAbs(got.width() - picture.width()) < 1e-9 && qAbs(got.height() - picture.height()) < 1e-9,
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // The widgets follow: the picture box, the video inside it and the 40-high bar at its bottom.
    void letterboxWidgets() {
        Harness h;
        auto w = shown(QStringLiteral("https://oss.test/video/s.mp4"), h);
        // Whole pixels here: the top edge 37.5 becomes 38. After the resize below, the left edge
        // 233.33 becomes 233 and the right edge 766.67 becomes 767, which gives a width of 534
        // where rounding 533.33 alone would give 533.
        QCOMPARE(w->pictureBox()->geometry(), QRect(0, 38, 400, 225));
        QCOMPARE(w->videoOutput()->geometry(), QRect(0, 0, 400, 225));
        // Measured inside the picture box, not the widget: 225 - 40 = 185, and 300 - 40 = 260
        // after the resize.
        QCOMPARE(w->subtitleBar()->geometry(), QRect(0, 185, 400, 40));
        w->resize(1000, 300);
        QCOMPARE(w->pictureBox()->geometry(), QRect(233, 0, 534, 300));
        QCOMPARE(w->subtitleBar()->geometry(), QRect(0, 260, 534, 40));
    }

    // Only the part after the last dot of the file name is replaced. A dot in a folder name or at
    // the start of the name begins no suffix, so .srt is appended there.
    void subtitlePath_data() {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("srt");
        QTest::newRow("suffix") << "/v/clip.mp4"
                                << "/v/clip.srt";
        QTest::newRow("two dots") << "/v/clip.en.mp4"
                                  << "/v/clip.en.srt";
        QTest::newRow("dot in a folder, none in the name") << "/v/my.videos/clip"
                                                           << "/v/my.videos/clip.srt";
        QTest::newRow("hidden file") << "/v/.clip"
                                     << "/v/.clip.srt";
        QTest::newRow("bare name") << "clip"
                                   << "clip.srt";
    }
    void subtitlePath() {
        QFETCH(QString, media);
        QFETCH(QString, srt);
        QCOMPARE(VideoPlayWidget::subtitlePath(media), srt);
    }

    // A storage address plays at once and never shows a line: the bar is there but transparent.
    void remoteAddress() {
        Harness h;
        auto w = shown(QStringLiteral("https://oss.test/video/s.mp4"), h);
        QCOMPARE(h.player->calls.first(), QStringLiteral("open https://oss.test/video/s.mp4 autoplay"));
        QVERIFY(w->isPlaying());
        // The same second shows a line in localSubtitles; here there is no list to search.
        h.player->emitPosition(2000);
        QVERIFY(w->subtitles().isEmpty());
        QVERIFY(!w->currentSubtitle());
        QVERIFY(w->subtitleBar()->isVisible());
        QVERIFY(w->subtitleBar()->text().isEmpty());
        QVERIFY(w->subtitleBar()->styleSheet().contains(QLatin1String("transparent")));
    }

    // The file beside a local video, in a legacy Chinese encoding: whole seconds against exact
    // times, both ends included, the earlier line wins, none at the end.
    void localSubtitles() {
        // The second dot in the name also checks that the widget looks for lesson.one.srt, not
        // lesson.srt.
        const QString video = dir_.filePath(QStringLiteral("lesson.one.mp4"));
        writeFile(video, "not really a video");
        QStringEncoder gbk("GBK");
        // Qt knows GBK only where its build brings a converter for it, so a missing one fails here
        // and not as garbled text further down.
        QVERIFY(gbk.isValid());
        const QByteArray srt =
            gbk.encode(QStringLiteral("1\r\n00:00:01,500 --> 00:00:03,000\r\nFirst "
                                      "line\r\n第一句：敏捷的棕色狐狸跳过了那只懒狗。\r\n\r\n"
                                      "2\r\n00:00:03,000 --> 00:00:05,000\r\nSecond "
                                      "line\r\n第二句：我们明天早上一起去公园散步吧。\r\n"));
        writeFile(dir_.filePath(QStringLiteral("lesson.one.srt")), srt);
        Harness h;
        auto w = shown(video, h);
        QCOMPARE(w->subtitles().size(), 2);
        QCOMPARE(w->subtitles().first().chinese.value_or(QString()),
                 QStringLiteral("第一句：敏捷的棕色狐狸跳过了那只懒狗。"));
        struct Step {
            qint64 ms;
            QString english;
        };
        // 1900 ms counts as second 1, before the start at 1.5. 3999 ms counts as second 3, which
        // lies in both lines, so the first one wins; 4000 ms is past its end. The step from 5999
        // back to 3000 checks that the lookup also works after a jump backwards.
        const Step steps[] = {{1900, {}},
                              {2000, QStringLiteral("First line")},
                              {3999, QStringLiteral("First line")},
                              {4000, QStringLiteral("Second line")},
                              {5999, QStringLiteral("Second line")}, // whole second 5 is its end
                              {3000, QStringLiteral("First line")},
                              {6000, {}}};
        for (const Step& s : steps) {
            h.player->emitPosition(s.ms);
            QCOMPARE(w->currentSubtitle() ? w->currentSubtitle()->english : QString(), s.english);
            QCOMPARE(w->subtitleBar()->text(), s.english);
        }
        // The last step left the bar without a line, so a position inside the first line brings
        // its dark background back. The alpha of 178 out of 255 is about 70 percent.
        h.player->emitPosition(2500);
        QVERIFY(w->subtitleBar()->styleSheet().contains(QLatin1String("rgba(0,0,0,178)")));
    }

    // A click pauses and hides the bar; another plays and shows it.
    void tapToggles() {
        Harness h;
        auto w = shown(QStringLiteral("https://oss.test/video/s.mp4"), h);
        QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(200, 150));
        // Retried, because the tap need not take effect before mouseClick returns.
        QTRY_VERIFY(!w->isPlaying());
        QCOMPARE(h.player->calls.last(), QStringLiteral("pause"));
        QVERIFY(!w->subtitleBar()->isVisible());
        QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(5, 5)); // the black border taps too
        QTRY_VERIFY(w->isPlaying());
        QCOMPARE(h.player->calls.last(), QStringLiteral("play"));
        QVERIFY(w->subtitleBar()->isVisible());
    }

    void missingFile() {
        Harness h;
        // Must exist before the widget is shown, since the message is written while it tries to
        // open the file.
        StderrCapture capture;
        auto w = shown(dir_.filePath(QStringLiteral("gone.mp4")), h);
        QVERIFY(capture.text().contains(QStringLiteral("VideoPlayWidget: 文件不存在")));
        QVERIFY(h.player->calls.isEmpty());
        // A tap must not start a player that was never given a file; the event round lets a queued
        // reaction run before the calls are checked again.
        QTest::mouseClick(w.get(), Qt::LeftButton, {}, QPoint(200, 150));
        QCoreApplication::processEvents();
        QVERIFY(h.player->calls.isEmpty());
    }

    // A clip that cannot play says why in its box, in Chinese; one that plays says nothing.
    void aClipThatCannotPlaySaysWhy_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("failure"); // the player's, "" for none
        QTest::addColumn<QString>("message");
        QTest::newRow("plays") << "clip.mp4"
                               << ""
                               << "";
        QTest::newRow("missing file") << "gone.mp4"
                                      << "" << QString::fromUtf8("视频文件不存在");
        // The player's own prefix is replaced by the widget's, and only the reason after it is
        // kept.
        QTest::newRow("the engine refuses it")
            << "clip.mp4" << QString::fromUtf8("播放失败: 无法识别的文件格式")
            << QString::fromUtf8("视频无法播放：无法识别的文件格式");
    }
    void aClipThatCannotPlaySaysWhy() {
        QFETCH(QString, file);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        Harness h;
        // failOpen stays unset for an empty text, as even an empty value would count as a failure
        // to report.
        if (!failure.isEmpty()) h.failOpen = failure;
        const QString path = dir_.filePath(file);
        if (file != QLatin1String("gone.mp4")) writeFile(path, "not really a video");
        auto w = shown(path, h);
        QCOMPARE(w->failureText(), message);
    }

    // Going away while the open waits releases the player; the late answer changes nothing.
    void disposeDuringPendingOpen() {
        Harness h;
        // Set before shown(), because the factory copies it when the player is made.
        h.autoComplete = false;
        StderrCapture capture;
        auto w = shown(QStringLiteral("https://oss.test/video/s.mp4"), h);
        // The open must really be waiting before the widget goes; otherwise the test would not
        // cover the late answer.
        QTRY_COMPARE(h.player->waiting(QStringLiteral("open")), 1);
        w.reset();
        QVERIFY(!h.player); // released with the widget
        // Several rounds, since one resumed step may queue another. Only then does the missing
        // failure message in the log mean anything.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QString log = capture.text();
        QVERIFY2(log.contains(QStringLiteral("释放自己的播放器资源")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("打开失败")), qPrintable(log));
    }

    // A hidden widget ignores the player's reports and taps.
    void hiddenIgnores() {
        Harness h;
        auto w = shown(QStringLiteral("https://oss.test/video/s.mp4"), h);
        w->hide();
        w->togglePlayPause();
        QCoreApplication::processEvents();
        // A toggle that got through would have left "pause" as the last call.
        QCOMPARE(h.player->calls.last(), QStringLiteral("play"));
        h.player->reachEnd();
        // The end of the clip would normally stop playback; while hidden, the widget keeps its
        // playing state.
        QVERIFY(w->isPlaying());
    }
};

QTEST_MAIN(VideoPlayWidgetTest)
#include "test_video_play_widget.moc"
