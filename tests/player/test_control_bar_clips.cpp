// The control bar in clip-list mode: every sentence is a clip of its own media file that the bar
// opens itself.
#include "bar_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace orvan;
using namespace orvan::test;

namespace {

// Clips 0..n-1; clip i lies at (1000 * (i + 1))..(1000 * (i + 1) + 2000) ms of its own file, and has
// a file unless listed in `withoutFile`.
struct ClipFiles {
    QTemporaryDir dir;
    QString path(int i) const { return dir.filePath(QStringLiteral("clip %1 50%20.mp4").arg(i)); }
    QList<ParsedSubtitleSegment> make(int count, QList<int> withoutFile = {}) {
        QList<ParsedSubtitleSegment> list;
        for (int i = 0; i < count; ++i) {
            std::optional<QString> file;
            if (!withoutFile.contains(i)) {
                QFile f(path(i));
                f.open(QIODevice::WriteOnly);
                file = path(i);
            }
            list << seg(1000 * (i + 1), 1000 * (i + 1) + 2000, i, file);
        }
        return list;
    }
};

BarHarness::Options clipOptions() {
    BarHarness::Options o;
    o.clips = true;
    o.module = Module::word_association;
    return o;
}

// The clip index of every open call so far.
QList<int> opened(const BarHarness& h, const ClipFiles& files) {
    QList<int> out;
    for (const QString& call : h.player.calls) {
        if (!call.startsWith(QLatin1String("open "))) continue;
        for (int i = 0; i < 10; ++i)
            if (call == QStringLiteral("open %1 paused").arg(files.path(i))) out << i;
    }
    return out;
}

} // namespace

class TestControlBarClips : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A clip start: reported, opened by its absolute path without playing, sought exactly to its
    // start, played, and ready a moment after. The player completes each step when the test says,
    // so the state between the steps holds however slow the run.
    void clipStartOrder() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.player.autoComplete = false;
        h.controller.stratPaly(files.make(3));
        pump();
        QCOMPARE(h.reported, QList<qint64>{0});
        QCOMPARE(h.indexReports, QList<int>{0});
        QCOMPARE(h.prepareReports, QList<bool>{true});
        for (const QString& step : {QStringLiteral("open"), QStringLiteral("seek"), QStringLiteral("play")}) {
            QTRY_COMPARE(h.player.waiting(step), 1);
            pump();
            QCOMPARE(h.prepareReports, QList<bool>{true}); // not ready before the clip plays
            QVERIFY(h.player.complete(step));
        }
        QCOMPARE(h.player.calls,
                 (QStringList{QStringLiteral("open %1 paused").arg(files.path(0)), "seek 1000", "play"}));
        QTRY_COMPARE(h.prepareReports, (QList<bool>{true, false}));
        QCOMPARE(h.s().clipIndex(), 0);
        QCOMPARE(h.s().segments().size(), 3);
    }

    // Steps over clips 0-4 where clips 2 and 3 have no file.
    void stepsOverClips_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QList<int>>("opens");
        QTest::newRow("next from 1 skips the clips without a file") << 1 << "next" << QList<int>{4};
        QTest::newRow("previous from 4 walks back to 1") << 4 << "prev" << QList<int>{1};
        QTest::newRow("next from 4 wraps to 0") << 4 << "next" << QList<int>{0};
        QTest::newRow("previous from 0 restarts 0") << 0 << "prev" << QList<int>{0};
        QTest::newRow("next from 0") << 0 << "next" << QList<int>{1};
    }
    void stepsOverClips() {
        QFETCH(int, from);
        QFETCH(QString, step);
        QFETCH(QList<int>, opens);
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.controller.stratPaly(files.make(5, {2, 3}));
        pump();
        h.controller.stratPalyByIndex(from);
        pump();
        QCOMPARE(h.s().clipIndex(), from);
        h.clearLog();
        step == "next" ? h.controller.nextSentence() : h.controller.prevSentence();
        pump();
        QCOMPARE(opened(h, files), opens);
        QCOMPARE(h.s().clipIndex(), opens.last());
        QCOMPARE(h.s().current()->key, opens.last());
        QVERIFY(!h.s().actionLock());
    }

    // Previous from clip 1 when clip 0 has no file: the forward skip of clip 0 meets the step's
    // lock, so nothing plays.
    void previousOntoAClip0WithoutFileOpensNothing() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.controller.stratPaly(files.make(3, {0}));
        pump();
        h.controller.stratPalyByIndex(1);
        pump();
        h.clearLog();
        h.controller.prevSentence();
        pump();
        QCOMPARE(opened(h, files), QList<int>{});
        QVERIFY(!h.s().actionLock());
    }

    void clipEnds_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("withoutFile");
        QTest::addColumn<int>("clip");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QList<int>>("opens");
        QTest::addColumn<QList<qint64>>("reports");
        QTest::newRow("end of clip 1 opens clip 2")
            << 4 << QList<int>{} << 1 << false << QList<int>{2} << QList<qint64>{2};
        QTest::newRow("a next clip without file is skipped")
            << 4 << QList<int>{2} << 1 << false << QList<int>{3} << QList<qint64>{3};
        QTest::newRow("end of the last clip pauses and reports none")
            << 3 << QList<int>{} << 2 << false << QList<int>{} << QList<qint64>{-1};
        QTest::newRow("with the loop on the clip repeats")
            << 3 << QList<int>{} << 1 << true << QList<int>{} << QList<qint64>{};
    }
    void clipEnds() {
        QFETCH(int, count);
        QFETCH(QList<int>, withoutFile);
        QFETCH(int, clip);
        QFETCH(bool, loop);
        QFETCH(QList<int>, opens);
        QFETCH(QList<qint64>, reports);
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.controller.stratPaly(files.make(count, withoutFile));
        pump();
        h.controller.stratPalyByIndex(clip);
        pump();
        if (loop) h.s().onCircle();
        const qint64 end = 1000 * (clip + 1) + 2000;
        h.at(end - 500);
        h.clearLog();
        h.at(end + 40);
        QCOMPARE(opened(h, files), opens);
        QCOMPARE(h.reported, reports);
        if (loop)
            QCOMPARE(h.player.calls, QStringList{QStringLiteral("seek %1").arg(1000 * (clip + 1) + 50)});
        else
            QVERIFY(h.player.calls.contains("pause"));
    }

    void playAfterTheLastClipRestartsTheList() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.controller.stratPaly(files.make(2));
        pump();
        h.controller.stratPalyByIndex(1);
        pump();
        h.at(4100);
        h.at(5100); // past the end of clip 1 (2000-4000)
        QVERIFY(!h.player.isPlaying());
        h.clearLog();
        h.controller.playPause();
        pump();
        QCOMPARE(opened(h, files), QList<int>{0});
    }

    void startByIndexOnlyInRangeAndInClipMode() {
        ClipFiles files;
        {
            BarHarness h({}, clipOptions());
            h.controller.stratPaly(files.make(5));
            pump();
            h.clearLog();
            h.controller.stratPalyByIndex(5);
            h.controller.stratPalyByIndex(-1);
            pump();
            QCOMPARE(h.player.calls, QStringList{});
        }
        BarHarness plain(files.make(5));
        plain.controller.stratPalyByIndex(1);
        pump();
        QCOMPARE(plain.player.calls, QStringList{});
    }

    void listWithoutAnyFileDoesNothing() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.controller.stratPaly(files.make(3, {0, 1, 2}));
        pump();
        QCOMPARE(h.player.calls, QStringList{});
        QCOMPARE(h.s().segments().size(), 3);
        QCOMPARE(h.reported, QList<qint64>{});
    }

    // A clip whose media never reports a duration is given up after the time limit; the start
    // moves on to the next clip with a file, without wrapping.
    void clipThatNeverLoadsIsSkipped() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.player.mediaDurationMs = 0;
        h.controller.stratPaly(files.make(3, {1}));
        pump();
        QCOMPARE(opened(h, files), QList<int>{0});
        h.player.mediaDurationMs = 60000; // the next clip loads
        QTRY_COMPARE(opened(h, files), (QList<int>{0, 2}));
        QTRY_COMPARE(h.prepareReports, (QList<bool>{true, false, true, false}));
        QCOMPARE(h.s().current()->key, 2);
        QVERIFY(h.player.calls.contains("seek 3000"));
        QCOMPARE(h.indexReports, (QList<int>{0, 2}));
    }

    void listOfOnlyBrokenClips() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.player.mediaDurationMs = 0;
        h.player.failNextOpen = QStringLiteral("无法打开");
        h.controller.stratPaly(files.make(3));
        QTRY_COMPARE(opened(h, files), (QList<int>{0, 1, 2}));
        QTRY_COMPARE(h.prepareReports, (QList<bool>{true, false, true, false, true, false}));
        QTRY_COMPARE(h.reported.last(), -1);
        QCOMPARE(h.player.calls.last(), QStringLiteral("pause"));
        QVERIFY(!h.player.calls.contains("play"));
        // Nothing wrapped round to clip 0 again.
        QTest::qWait(50);
        QCOMPARE(opened(h, files), (QList<int>{0, 1, 2}));
    }

    // The bar goes while a clip's ready wait runs (its page closed, or the program ending then):
    // the wait ends with it and leaves no start suspended for good (the sanitizer tree's leak
    // check found the start's frames after a program ended inside that wait).
    void barGoingEndsTheReadyWait() {
        ClipFiles files;
        BarHarness::Options options = clipOptions();
        options.timings.clipReadyMs = 3600 * 1000;
        auto h = std::make_unique<BarHarness>(QList<ParsedSubtitleSegment>{}, options);
        h->controller.stratPaly(files.make(2));
        QTRY_VERIFY(h->player.calls.contains(QStringLiteral("play")));
        pump();
        QCOMPARE(h->prepareReports, QList<bool>{true}); // still waiting to report ready
        h.reset();
        pump();
    }

    // A start overtaken by a newer one does nothing more once its open completes.
    void overtakenStartDoesNothingMore() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        const auto list = files.make(4);
        h.controller.stratPaly(list);
        pump();
        h.player.autoComplete = false;
        h.clearLog();
        h.controller.stratPalyByIndex(1);
        pump();
        h.controller.stratPalyByIndex(3);
        pump();
        QCOMPARE(opened(h, files), (QList<int>{1, 3}));
        QVERIFY(h.player.complete("open"));
        pump();
        QVERIFY(!h.player.calls.contains("seek 2000"));
        QVERIFY(h.player.complete("open"));
        pump();
        QCOMPARE(h.player.calls.last(), QStringLiteral("seek 4000"));
        QVERIFY(h.player.complete("seek"));
        pump();
        QVERIFY(h.player.complete("play"));
        pump();
        QCOMPARE(h.s().current()->key, 3);
        QCOMPARE(h.reported, (QList<qint64>{1, 3}));
    }

    // A clip start sets speed 0.5 again while slow-to-fast is on.
    void clipStartKeepsSlowToFastAtHalfSpeed() {
        ClipFiles files;
        BarHarness h({}, clipOptions());
        h.controller.stratPaly(files.make(2));
        pump();
        h.s().onFromSlowToFast();
        pump();
        orvan::test::await(h.s().setPlaybackSpeed(1.5));
        h.clearLog();
        h.controller.stratPalyByIndex(1);
        pump();
        QVERIFY(h.player.calls.contains("rate 0.5"));
        QCOMPARE(h.s().playbackSpeed(), 0.5);
        QTRY_COMPARE(h.prepareReports.last(), false); // the start has ended
    }
};

QTEST_MAIN(TestControlBarClips)
#include "test_control_bar_clips.moc"
