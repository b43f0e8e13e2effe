// The control bar's behaviour through a FakePlayer: learning modes across sentence ends, sentence
// steps, interleaving of steps with rewinds and seeks, the clip-list start, read-aloud, the
// controller and the settings.
#include "bar_fixture.h"

#include "core/base/window_size_manager.h"

#include <QTemporaryDir>

using namespace orvan;
using namespace orvan::test;

namespace {

// Sentences 0-10 s and 12-20 s, and a third one 25-30 s.
QList<ParsedSubtitleSegment> threeSentences() {
    return {seg(0, 10000, 0), seg(12000, 20000, 1), seg(25000, 30000, 2)};
}

enum class Mode { none, loop, autPause, slowToFast };

void switchOn(BarHarness& h, Mode mode) {
    switch (mode) {
    case Mode::none:
        break;
    case Mode::loop:
        h.s().onCircle();
        break;
    case Mode::autPause:
        h.s().onAutPause();
        break;
    case Mode::slowToFast:
        h.s().onFromSlowToFast();
        break;
    }
    pump();
}

struct AutoPlayAfter {
    explicit AutoPlayAfter(bool on) { SysSetting::setAutoPlayAfter(on); }
    ~AutoPlayAfter() { SysSetting::setAutoPlayAfter(false); }
};

} // namespace

Q_DECLARE_METATYPE(Mode)

class TestControlBarScenarios : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { SysSetting::setAutoPlayAfter(false); }

    // What each mode does at one position event near the end of the current sentence 0 (0-10 s).
    void modesAtSentenceEnd_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<qint64>("eventMs");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<qint64>>("reports");
        QTest::addColumn<qint64>("shownPosition");
        QTest::newRow("plain, past the end reports no sentence")
            << Mode::none << qint64(10050) << QStringList{} << QList<qint64>{-1} << qint64(10050);
        QTest::newRow("plain, into the next sentence")
            << Mode::none << qint64(12000) << QStringList{} << QList<qint64>{1} << qint64(12000);
        QTest::newRow("loop, past the end rewinds")
            << Mode::loop << qint64(10050) << QStringList{"seek 50"} << QList<qint64>{} << qint64(50);
        QTest::newRow("loop, exactly at the end does not")
            << Mode::loop << qint64(10000) << QStringList{} << QList<qint64>{-1} << qint64(10000);
        QTest::newRow("pause, in the last 100 ms rewinds and pauses")
            << Mode::autPause << qint64(9950) << QStringList{"seek 50", "pause"} << QList<qint64>{}
            << qint64(50);
        QTest::newRow("pause, 100 ms before the end does nothing")
            << Mode::autPause << qint64(9900) << QStringList{} << QList<qint64>{} << qint64(9900);
        QTest::newRow("slow-to-fast, at the end rewinds one speed up")
            << Mode::slowToFast << qint64(10000) << QStringList{"seek 50", "rate 0.6"} << QList<qint64>{}
            << qint64(50);
    }
    void modesAtSentenceEnd() {
        QFETCH(Mode, mode);
        QFETCH(qint64, eventMs);
        QFETCH(QStringList, calls);
        QFETCH(QList<qint64>, reports);
        QFETCH(qint64, shownPosition);
        BarHarness h(threeSentences());
        h.openMedia();
        h.at(500);
        QCOMPARE(h.reported, (QList<qint64>{-1, 0}));
        switchOn(h, mode);
        h.clearLog();
        h.at(eventMs);
        QCOMPARE(h.player.calls, calls);
        QCOMPARE(h.reported, reports);
        QCOMPARE(h.s().position(), shownPosition);
    }

    // Single-sentence pause from the start of a media: one pause at the first sentence, then a
    // rewind-and-pause at the end of each pass; playing again repeats the sentence.
    void singleSentencePauseOverAMedia() {
        BarHarness h(threeSentences());
        h.s().onAutPause();
        pump();
        QVERIFY(h.s().isAutPause());
        QCOMPARE(h.settings.saves, QStringList{"resource/Video_Bar_IS_AutPause=YES"});
        h.openMedia();
        h.clearLog();
        h.at(0); // makes sentence 0 current
        QCOMPARE(h.reported, QList<qint64>{0});
        QCOMPARE(h.player.calls, QStringList{});
        h.at(40); // the event after: the one pause at the start
        QCOMPARE(h.player.calls, QStringList{"pause"});
        QVERIFY(h.s().firstPauseDone());
        h.player.calls.clear();
        orvan::test::await(h.player.play());
        for (qint64 t : {1000, 5000, 9899})
            h.at(t);
        QCOMPARE(h.player.calls, QStringList{"play"});
        h.at(9950);
        QCOMPARE(h.player.calls, (QStringList{"play", "seek 50", "pause"}));
        QCOMPARE(h.s().position(), qint64(50));
        // Played again, the same sentence runs once more and stops at its end again.
        h.player.calls.clear();
        orvan::test::await(h.player.play());
        h.at(3000);
        h.at(9960);
        QCOMPARE(h.player.calls, (QStringList{"play", "seek 50", "pause"}));
        // A newly opened media pauses once more at its first sentence.
        h.openMedia();
        h.player.calls.clear();
        h.at(0);
        h.at(30);
        QCOMPARE(h.player.calls, QStringList{"pause"});
    }

    void autoPlayAfterSkipsTheFirstPauseAndPlaysAfterAStep() {
        AutoPlayAfter autoPlay(true);
        BarHarness h(threeSentences());
        h.s().onAutPause();
        h.openMedia();
        h.at(0);
        h.at(40);
        QVERIFY(!h.player.calls.contains("pause"));
        h.clearLog();
        h.s().onNext();
        pump();
        QCOMPARE(h.player.calls, (QStringList{"pause", "seek 12050", "play"}));
        QCOMPARE(h.reported, QList<qint64>{1});
    }

    // Slow-to-fast climbs one speed per pass, each pass from the sentence start; after the pass at
    // 2.0 the speed is 1.0, both modes are off and the player stops at the sentence start.
    void slowToFastOverItsRounds() {
        BarHarness h(threeSentences());
        h.openMedia();
        h.at(0);
        h.s().onFromSlowToFast();
        pump();
        QCOMPARE(h.player.calls.mid(h.player.calls.size() - 2), (QStringList{"rate 0.5", "play"}));
        QCOMPARE(h.s().playbackSpeed(), 0.5);
        QStringList expected;
        for (const char* rate : {"0.6", "0.7", "0.8", "1", "1.25", "1.5", "2"}) {
            h.player.calls.clear();
            h.at(5000);
            h.at(10000);
            QCOMPARE(h.player.calls, (QStringList{"seek 50", QStringLiteral("rate ") + rate}));
            QCOMPARE(h.player.rate(), QString::fromLatin1(rate).toDouble());
        }
        QCOMPARE(h.s().playbackSpeed(), 2.0);
        h.player.calls.clear();
        h.at(10000); // at the end but not past it: the 2.0 pass is not over yet
        QCOMPARE(h.player.calls, QStringList{});
        h.at(10010);
        QCOMPARE(h.player.calls, (QStringList{"rate 1", "seek 50", "pause"}));
        QCOMPARE(h.s().playbackSpeed(), 1.0);
        QVERIFY(!h.s().isFromSlowToFast());
        QVERIFY(!h.s().isAutPause());
        QVERIFY(!h.s().current()->isFromSlowToFast);
    }

    // Events that arrive while a rewind waits for its seek do not climb the ladder again.
    void slowToFastClimbsOnceWhileItsRewindWaits() {
        BarHarness h(threeSentences());
        h.openMedia();
        h.at(0);
        h.s().onFromSlowToFast();
        pump();
        h.player.autoComplete = false;
        h.player.calls.clear();
        h.at(10000);
        h.at(10020);
        h.at(10040);
        QCOMPARE(h.player.calls, QStringList{"seek 50"});
        QVERIFY(h.player.complete("seek"));
        pump();
        QVERIFY(h.player.complete("rate"));
        pump();
        QCOMPARE(h.player.calls, (QStringList{"seek 50", "rate 0.6"}));
        QCOMPARE(h.s().playbackSpeed(), 0.6);
        QCOMPARE(h.reported.last(), 0);
    }

    void stepsAtTheEdges_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<qint64>("currentAt"); // a position that makes a sentence current, -1 for none
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<qint64>("reported");
        QTest::newRow("next without a current sentence")
            << "next" << qint64(-1) << QStringList{"seek 50"} << qint64(0);
        QTest::newRow("next from the first")
            << "next" << qint64(100) << QStringList{"seek 12050"} << qint64(1);
        QTest::newRow("next at the last reports it again")
            << "next" << qint64(26000) << QStringList{} << qint64(2);
        QTest::newRow("next between sentences goes after current")
            << "next" << qint64(11000) << QStringList{"seek 12050"} << qint64(1);
        QTest::newRow("previous at the first restarts it")
            << "prev" << qint64(100) << QStringList{"seek 50"} << qint64(0);
        QTest::newRow("previous without a current sentence")
            << "prev" << qint64(-1) << QStringList{"seek 50"} << qint64(0);
        QTest::newRow("previous from the last")
            << "prev" << qint64(26000) << QStringList{"seek 12050"} << qint64(1);
    }
    void stepsAtTheEdges() {
        QFETCH(QString, step);
        QFETCH(qint64, currentAt);
        QFETCH(QStringList, calls);
        QFETCH(qint64, reported);
        BarHarness h(threeSentences());
        h.openMedia(false);
        if (currentAt == 11000) {
            h.at(500); // sentence 0 becomes current, then the playhead is between two sentences
            h.at(currentAt);
        } else if (currentAt >= 0) {
            h.at(currentAt);
        }
        h.clearLog();
        step == "next" ? h.s().onNext() : h.s().onPrev();
        pump();
        QCOMPARE(h.player.calls, calls);
        QCOMPARE(h.reported, QList<qint64>{reported});
        QVERIFY(!h.s().actionLock());
        QCOMPARE(h.s().current()->key, reported);
    }

    void stepsOnAnEmptyListDoNothing() {
        BarHarness h({});
        h.openMedia();
        h.clearLog();
        h.s().onNext();
        h.s().onPrev();
        h.controller.nextSentence();
        pump();
        QCOMPARE(h.player.calls, QStringList{});
        QCOMPARE(h.reported, QList<qint64>{});
        QCOMPARE(h.readAloudStops, QList<bool>{});
        QVERIFY(!h.s().actionLock());
    }

    // A second press while a step runs only releases the lock.
    void secondPressDuringAStepReleasesTheLock() {
        BarHarness h(threeSentences());
        h.openMedia(false);
        h.at(100);
        h.player.autoComplete = false;
        h.clearLog();
        h.s().onNext();
        pump();
        QVERIFY(h.s().actionLock());
        h.s().onNext();
        pump();
        QVERIFY(!h.s().actionLock());
        QCOMPARE(h.player.calls, QStringList{"seek 12050"});
        QVERIFY(h.player.complete("seek"));
        pump();
        QCOMPARE(h.reported, QList<qint64>{1});
        QCOMPARE(h.s().current()->key, 1);
    }

    // A step pressed while a single-sentence-pause rewind waits for its seek: the rewind gives up
    // (no pause of its own), and the step lands.
    void stepDuringAPendingRewind() {
        BarHarness h(threeSentences());
        h.openMedia();
        h.at(500);
        h.s().onAutPause();
        pump();
        h.player.autoComplete = false;
        h.clearLog();
        h.at(9950);
        QCOMPARE(h.player.calls, QStringList{"seek 50"});
        h.s().onNext();
        pump();
        QCOMPARE(h.player.calls, (QStringList{"seek 50", "pause"}));
        QVERIFY(h.player.complete("seek")); // the rewind's seek
        pump();
        QVERIFY(h.player.complete("pause")); // the step's pause
        pump();
        QCOMPARE(h.player.calls, (QStringList{"seek 50", "pause", "seek 12050"}));
        QVERIFY(h.player.complete("seek"));
        pump();
        QCOMPARE(h.player.calls, (QStringList{"seek 50", "pause", "seek 12050"}));
        QCOMPARE(h.player.waiting("pause"), 0);
        QCOMPARE(h.s().current()->key, 1);
        QCOMPARE(h.reported, QList<qint64>{1});
        QVERIFY(!h.s().actionLock());
    }

    // Slow-to-fast's ladder rewind overtaken by a step sets no rate afterwards.
    void ladderRewindOvertakenByAStepSetsNoRate() {
        BarHarness h(threeSentences());
        h.openMedia();
        h.at(500);
        h.s().onFromSlowToFast();
        pump();
        h.player.autoComplete = false;
        h.clearLog();
        h.at(10000);
        QCOMPARE(h.player.calls, QStringList{"seek 50"});
        h.s().onPrev(); // restarts sentence 0 at 0.5 (not awaited) and seeks
        pump();
        QCOMPARE(h.player.calls, (QStringList{"seek 50", "rate 0.5", "seek 50"}));
        QVERIFY(h.player.complete("seek"));
        pump();
        QVERIFY(h.player.complete("rate"));
        QVERIFY(h.player.complete("seek"));
        pump();
        QCOMPARE(h.player.calls, (QStringList{"seek 50", "rate 0.5", "seek 50"}));
        QCOMPARE(h.s().playbackSpeed(), 0.5);
    }

    // A seek that completes after a newer one was issued does not put its target on screen.
    void overtakenSeekDoesNotWriteThePosition() {
        BarHarness h(threeSentences());
        h.openMedia(false);
        h.player.autoComplete = false;
        h.s().sliderDragStart(40000);
        h.s().sliderDragEnd(40000);
        pump();
        h.s().onNext();
        pump();
        QCOMPARE(h.player.calls.mid(h.player.calls.size() - 2), (QStringList{"seek 40050", "seek 50"}));
        QVERIFY(h.player.complete("seek")); // the slider's seek ends first, after the step's was issued
        pump();
        QCOMPARE(h.s().position(), qint64(40050)); // the engine's position, not the slider's target
        QVERIFY(h.player.complete("seek"));
        pump();
        QCOMPARE(h.s().position(), qint64(0)); // the step's own seek shows the sentence start
        QCOMPARE(h.s().current()->key, 0);
    }

    void refusalWhileBuffering() {
        BarHarness h(threeSentences());
        h.openMedia(true);
        h.at(100);
        h.player.setBufferingState(true, 0);
        pump();
        h.clearLog();
        h.s().onNext();
        h.s().onPrev();
        pump();
        QCOMPARE(h.player.calls, QStringList{});
        QCOMPARE(h.reported, QList<qint64>{});
        QVERIFY(!h.s().actionLock());
        // Buffering while paused does not refuse.
        orvan::test::await(h.player.pause());
        pump();
        h.clearLog();
        h.s().onNext();
        pump();
        QCOMPARE(h.player.calls, QStringList{"seek 12050"});
    }

    // Each control that stops read-aloud, and whether the button reports the end to its page.
    void readAloudStops_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<bool>>("stops");
        QTest::newRow("next") << "next" << QList<bool>{false};
        QTest::newRow("previous") << "prev" << QList<bool>{false};
        QTest::newRow("play/pause") << "playPause" << QList<bool>{true};
        QTest::newRow("single-sentence pause") << "autPause" << QList<bool>{true};
        QTest::newRow("slow-to-fast") << "slowToFast" << QList<bool>{true};
        QTest::newRow("speed pick") << "speed" << QList<bool>{true};
        QTest::newRow("sentence loop") << "loop" << QList<bool>{};
        QTest::newRow("reset speed") << "resetSpeed" << QList<bool>{};
        QTest::newRow("bar closes") << "close" << QList<bool>{true};
    }
    void readAloudStops() {
        QFETCH(QString, control);
        QFETCH(QList<bool>, stops);
        BarHarness h(threeSentences());
        h.openMedia(false);
        h.at(100);
        h.clearLog();
        const QMap<QString, std::function<void()>> controls{
            {"next", [&] { h.s().onNext(); }},
            {"prev", [&] { h.s().onPrev(); }},
            {"playPause", [&] { h.s().togglePlayPause(); }},
            {"autPause", [&] { h.s().onAutPause(); }},
            {"slowToFast", [&] { h.s().onFromSlowToFast(); }},
            {"speed", [&] { h.s().pickSpeed(1.5); }},
            {"loop", [&] { h.s().onCircle(); }},
            {"resetSpeed", [&] { h.s().resetSpeed(); }},
            {"close", [&] { delete h.bar; }},
        };
        controls.value(control)();
        pump();
        QCOMPARE(h.readAloudStops, stops);
    }

    void modeSwitchesExcludeEachOther() {
        BarHarness h(threeSentences());
        h.openMedia(false);
        h.at(100);
        h.s().onCircle();
        h.s().onAutPause();
        pump();
        QVERIFY(h.s().isAutPause());
        QVERIFY(!h.s().isCircle());
        QVERIFY(!h.s().current()->isCircle);
        QVERIFY(h.s().current()->isAutPause);
        h.s().onCircle();
        QVERIFY(h.s().isCircle());
        QVERIFY(!h.s().isAutPause());
        QVERIFY(!h.s().current()->isAutPause);
        // Loop and slow-to-fast may be on together; slow-to-fast starts playback at 0.5.
        h.player.calls.clear();
        h.s().onFromSlowToFast();
        pump();
        QVERIFY(h.s().isCircle());
        QVERIFY(h.s().isFromSlowToFast());
        QCOMPARE(h.player.calls, (QStringList{"rate 0.5", "play"}));
        // Single-sentence pause turns slow-to-fast off; the speed returns to 1.0 because the
        // current sentence's record had it on.
        h.player.calls.clear();
        h.s().onAutPause();
        pump();
        QCOMPARE(h.player.calls, QStringList{"rate 1"});
        QVERIFY(!h.s().isFromSlowToFast());
        QVERIFY(!h.s().isCircle());
        // Slow-to-fast off sets 1.0 and leaves playback alone.
        h.s().onFromSlowToFast();
        pump();
        h.player.calls.clear();
        h.s().onFromSlowToFast();
        pump();
        QCOMPARE(h.player.calls, QStringList{"rate 1"});
    }

    void speedSteps_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("to");
        QTest::newRow("up from 1.0") << 1.0 << "up" << 1.25;
        QTest::newRow("up at 2.0 stays") << 2.0 << "up" << 2.0;
        QTest::newRow("up from an unlisted speed") << 1.1 << "up" << 0.5;
        QTest::newRow("down from 0.6") << 0.6 << "down" << 0.5;
        QTest::newRow("down at 0.5 stays") << 0.5 << "down" << 0.5;
        QTest::newRow("down from an unlisted speed stays") << 1.1 << "down" << 1.1;
        QTest::newRow("reset") << 1.5 << "reset" << 1.0;
    }
    void speedSteps() {
        QFETCH(double, from);
        QFETCH(QString, action);
        QFETCH(double, to);
        BarHarness h(threeSentences());
        orvan::test::await(h.s().setPlaybackSpeed(from));
        action == "up"     ? h.s().increaseSpeed()
        : action == "down" ? h.s().decreaseSpeed()
                           : h.s().resetSpeed();
        pump();
        QCOMPARE(h.s().playbackSpeed(), to);
    }

    // The page replacing its list with an equal but new one clears the current sentence.
    void replacingTheSegmentsClearsCurrent() {
        BarHarness h(threeSentences());
        h.openMedia();
        h.at(100);
        h.clearLog();
        h.bar->setSegments(threeSentences());
        QCOMPARE(h.reported, QList<qint64>{-1});
        QVERIFY(!h.s().current());
        h.at(200);
        QCOMPARE(h.reported, (QList<qint64>{-1, 0}));
    }

    void sliderReleaseReportsNoneThenSeeks() {
        BarHarness h(threeSentences());
        h.openMedia();
        h.at(100);
        h.s().onFromSlowToFast();
        pump();
        h.clearLog();
        h.s().sliderDragStart(20000);
        h.s().sliderChange(21000);
        QCOMPARE(h.s().dragValue(), std::optional<qint64>(21000));
        h.at(300); // the engine's position does not move the held slider
        QCOMPARE(h.s().position(), qint64(100));
        h.reported.clear();
        h.s().sliderDragEnd(21000);
        QCOMPARE(h.reported.first(), -1);
        pump();
        QCOMPARE(h.player.calls.mid(0, 2), (QStringList{"rate 0.5", "seek 21050"}));
        QVERIFY(!h.s().isDragging());
    }

    void twoBarsOnOneController() {
        BarHarness h(threeSentences());
        QCOMPARE(h.controller.bar(), h.bar);
        BarHarness::Options options;
        VideoControlBarWidget* newer = h.makeBar(threeSentences(), options);
        QCOMPARE(h.controller.bar(), newer);
        delete h.bar; // the older bar closes
        h.bar = newer;
        QCOMPARE(h.controller.bar(), newer);
        h.openMedia(false);
        h.clearLog();
        h.controller.nextSentence();
        pump();
        QCOMPARE(h.player.calls, QStringList{"seek 50"});
        delete newer;
        QVERIFY(!h.controller.isAttached());
        h.controller.nextSentence(); // nothing attached: nothing happens
        h.controller.playPause();
        pump();
        QCOMPARE(h.player.calls, QStringList{"seek 50"});
    }

    void settingsAreReadAtStart_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: no row
        QTest::addColumn<double>("volume");
        QTest::newRow("no row") << QVariant() << 100.0;
        QTest::newRow("35.0") << QVariant(QStringLiteral("35.0")) << 35.0;
        QTest::newRow("blank around") << QVariant(QStringLiteral(" 42.5 ")) << 42.5;
        QTest::newRow("not a number") << QVariant(QStringLiteral("loud")) << 100.0;
        QTest::newRow("empty") << QVariant(QStringLiteral("")) << 100.0;
        QTest::newRow("nan") << QVariant(QStringLiteral("nan")) << 100.0;
        QTest::newRow("infinite") << QVariant(QStringLiteral("inf")) << 100.0;
        QTest::newRow("above the range") << QVariant(QStringLiteral("150")) << 100.0;
        QTest::newRow("below the range") << QVariant(QStringLiteral("-5")) << 0.0;
    }
    void settingsAreReadAtStart() {
        QFETCH(QVariant, stored);
        QFETCH(double, volume);
        BarHarness::Options options;
        options.module = Module::courseware;
        // The harness makes its bar in the constructor, so the values go in through a first bar's
        // store and a second bar reads them.
        BarHarness h(threeSentences(), options);
        if (stored.isValid()) h.settings.values["courseware/Video_Volume"] = stored.toString();
        h.settings.values["courseware/Video_Bar_IS_AutPause"] = "YES";
        h.player.calls.clear();
        delete h.bar;
        h.bar = h.makeBar(threeSentences(), options);
        pump();
        QCOMPARE(h.s().volume(), volume);
        QCOMPARE(h.player.calls, QStringList{QStringLiteral("volume %1").arg(volume)});
        QVERIFY(h.s().isAutPause());
    }

    void settingsAreWrittenUnderTheBarsModule() {
        BarHarness::Options options;
        options.module = Module::word_association;
        BarHarness h(threeSentences(), options);
        h.s().onAutPause();
        pump();
        h.s().onAutPause();
        pump();
        h.s().changeVolume(35);
        h.s().endVolumeChange(35);
        h.s().endVolumeChange(42.5);
        pump();
        QCOMPARE(h.settings.saves,
                 (QStringList{"word_association/Video_Bar_IS_AutPause=YES",
                              "word_association/Video_Bar_IS_AutPause=NO",
                              "word_association/Video_Volume=35.0", "word_association/Video_Volume=42.5"}));
        QCOMPARE(h.player.volume(), 35.0);
        // The loop switch stores nothing.
        h.s().onCircle();
        pump();
        QCOMPARE(h.settings.saves.size(), 4);
    }
};

QTEST_MAIN(TestControlBarScenarios)
#include "test_control_bar_scenarios.moc"
