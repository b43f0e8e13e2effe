// The reading page's rules without a screen, through the fake player, the test clock and the
// stand-in's reading texts: the sentences built from timed tokens, playback in both modes with
// the spoken word highlighted, loops, the single-sentence pause, the sleep timer, the
// completion, failed opens and error ends, a list click during a load, the reports, the
// selection for the translation panel and the options that are stored.
#include "reading_harness.h"

#include "core/base/app_shutdown.h"
#include "core/base/final_saves.h"
#include "core/session/prefs_manager.h"
#include "player/sentence_wheel_stepper.h"
#include "store/sys_setting_api.h"

#include <QSignalSpy>

using namespace orvan;
using namespace orvan::test;

namespace {
// A paragraph of tokens; token i is timed from i to i + 0.5 seconds.
ContentItem paragraph(const QStringList& tokens, qint64 sort = 10,
                      std::optional<QString> audio = QStringLiteral("a.wav")) {
    ContentItem c;
    c.type = 2;
    c.sort = sort;
    c.id = QStringLiteral("p%1").arg(sort);
    c.audio = audio;
    for (int i = 0; i < tokens.size(); ++i) {
        WordDto w;
        w.word = tokens[i];
        w.start = QString::number(i) + QStringLiteral(".0");
        w.end = QString::number(i) + QStringLiteral(".5");
        c.words.push_back(w);
    }
    return c;
}
ContentItem picture(qint64 sort) {
    ContentItem c;
    c.type = 1;
    c.sort = sort;
    c.content = QStringLiteral("pic/%1.jpg").arg(sort);
    return c;
}
QStringList ranges(const std::vector<SegmentItemDto>& segments) {
    QStringList out;
    for (const SegmentItemDto& s : segments)
        out << QStringLiteral("%1-%2:%3:%4").arg(s.startIndex).arg(s.endIndex).arg(s.start).arg(s.end);
    return out;
}
} // namespace

class TestCatalogueReadingState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- Rules ---------------------------------------------------------------------------

    void sentenceBuilder_data() {
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QStringList>("expected"); // "from-to:start:end" in 0.1 ms
        QTest::addColumn<QStringList>("texts");
        // The blank after the first mark belongs to the first sentence only: the second one starts
        // at "Yes" (it never takes that blank a second time).
        QTest::newRow("two sentences")
            << QStringList{"Hello", " ", "world", ".", " ", "Yes", "."}
            << QStringList{"0-4:0:25000", "5-6:50000:55000"} << QStringList{"Hello world. ", "Yes."};
        // A closing quote after the mark closes that sentence and does not open the next one.
        QTest::newRow("quote after the end mark")
            << QStringList{"\"", "Hi", ".", "\"", " ", "Go", "."}
            << QStringList{"0-3:0:15000", "4-6:40000:55000"} << QStringList{"\"Hi.\"", " Go."};
        QTest::newRow("ellipsis") << QStringList{"Wait", QString::fromUtf8("……"), " ", "then", "."}
                                  << QStringList{"0-2:0:5000", "3-4:30000:35000"}
                                  << QStringList{QString::fromUtf8("Wait…… "), "then."};
        // Words without an end mark still form a sentence, ending with their last token.
        QTest::newRow("no end mark") << QStringList{"Just", " ", "words"} << QStringList{"0-2:0:25000"}
                                     << QStringList{"Just words"};
        QTest::newRow("words after the last mark")
            << QStringList{"Hi", ".", " ", "more"} << QStringList{"0-2:0:5000", "3-3:30000:35000"}
            << QStringList{"Hi. ", "more"};
        // A mark with nothing before it: passed over at the start, joined to the sentence before.
        QTest::newRow("an end mark first")
            << QStringList{".", "Hi", "."} << QStringList{"1-2:0:15000"} << QStringList{"Hi."};
        QTest::newRow("two marks") << QStringList{"What", "?", "!", " ", "Ok", "."}
                                   << QStringList{"0-2:0:5000", "3-5:30000:45000"}
                                   << QStringList{"What?!", " Ok."};
        QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("only blanks and a quote") << QStringList{" ", "\""} << QStringList{} << QStringList{};
    }
    void sentenceBuilder() {
        QFETCH(QStringList, tokens);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, texts);
        const auto segments =
            AudioPlayPageState::buildSegments({paragraph(tokens)}, QStringLiteral("https://oss/"));
        QCOMPARE(ranges(segments), expected);
        QStringList got;
        for (const SegmentItemDto& s : segments) {
            got << s.text;
            QCOMPARE(s.id.size(), 32);
            QCOMPARE(int(s.words.size()), s.endIndex - s.startIndex + 1);
            QCOMPARE(s.audioSrc, QStringLiteral("https://oss/a.wav"));
        }
        QCOMPARE(got, texts);
    }

    // Sentence numbers across paragraphs, the picture each sentence belongs to, the pages'
    // counts, a paragraph without sound, equal texts sharing an id.
    void picturesAndParagraphs() {
        const std::vector<ContentItem> items{picture(5), paragraph({"A", "."}, 10),
                                             paragraph({"B", "."}, 20, std::nullopt), picture(30),
                                             paragraph({"A", "."}, 40)};
        const auto s = AudioPlayPageState::buildSegments(items, QStringLiteral("b/"));
        QCOMPARE(s.size(), size_t(3));
        QCOMPARE(s[2].segmentIndex, 2);
        QCOMPARE(s[2].paragraphIndex, 2);
        QCOMPARE(s[0].coverImageSort, 5);
        QCOMPARE(s[0].coverImageIndex, 0);
        QCOMPARE(s[2].coverImageSort, 30);
        QCOMPARE(s[2].coverImageIndex, 1);
        QVERIFY(s[1].audioSrc.isEmpty());
        QCOMPARE(s[0].id, s[2].id);
        const auto pages = AudioPlayPageState::buildPageIndexes({items[0], items[3]}, s, items);
        QCOMPARE(pages.size(), size_t(2));
        QCOMPARE(pages[0].segmentCount, 2);
        QCOMPARE(pages[1].segmentCount, 1);
        const auto bare = AudioPlayPageState::buildSegments({paragraph({"A", "."})}, {});
        QCOMPARE(bare[0].coverImageSort, 0);
        QCOMPARE(bare[0].coverImageIndex, -1);
    }

    void timeUnits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("units");
        QTest::newRow("truncated") << "1.23456" << qint64(12345);
        QTest::newRow("whole") << "2.5" << qint64(25000);
        QTest::newRow("zero") << "0.0" << qint64(0);
        QTest::newRow("no number") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("not finite") << "inf" << qint64(0);
    }
    void timeUnits() {
        QFETCH(QString, text);
        QFETCH(qint64, units);
        QCOMPARE(AudioPlayPageState::formatDoubleStringToInt(text), units);
    }

    void neighboursInTheList() {
        const QStringList ids{"1", "2", "3"};
        QCOMPARE(AudioPlayPageState::nextInList("1", ids).value_or(""), QStringLiteral("2"));
        QCOMPARE(AudioPlayPageState::nextInList("3", ids).value_or(""), QStringLiteral("1"));
        QCOMPARE(AudioPlayPageState::nextInList("9", ids).value_or(""), QStringLiteral("1"));
        QCOMPARE(AudioPlayPageState::previousInList("1", ids).value_or(""), QStringLiteral("3"));
        QCOMPARE(AudioPlayPageState::previousInList("2", ids).value_or(""), QStringLiteral("1"));
        QVERIFY(!AudioPlayPageState::previousInList("9", ids));
        QVERIFY(!AudioPlayPageState::nextInList("1", {}));
    }

    // The wheel with steps of its own: down is next, the lock swallows a second turn.
    void wheelWithCallbacks() {
        TestClock clock;
        QStringList steps;
        SentenceWheelStepper wheel([&] { steps << "next"; }, [&] { steps << "previous"; });
        QVERIFY(!wheel.handleDelta(0));
        QVERIFY(wheel.handleDelta(-120));
        QVERIFY(wheel.handleDelta(-120));
        clock.advanceMs(300);
        QVERIFY(wheel.handleDelta(120));
        QCOMPARE(steps, (QStringList{"next", "previous"}));
    }

    // ---- Playback --------------------------------------------------------------------------

    // Intensive reading: the spoken word is highlighted (never a mark or a blank), the end of a
    // sentence moves on; with the single-sentence pause it stays paused, and play repeats the
    // sentence from its start.
    void intensiveReading() {
        ReadingHarness r;
        auto state = r.start(ReadingHarness::textId("R1-A-1", 1));
        QTRY_VERIFY(!state->isLoading);
        QCOMPARE(state->readingContent.name.value_or(QString()), QStringLiteral("The Fox and the Grapes"));
        QVERIFY(state->segments.size() > 5);
        QTRY_VERIFY(r.player->isPlaying());
        QVERIFY(r.player->calls.first().startsWith(QStringLiteral("open http")));
        QVERIFY(r.player->calls.first().endsWith(QStringLiteral("paused")));
        const SegmentItemDto& first = state->segments[0];
        r.player->emitPosition(ReadingHarness::middleOf(first.words[2]));
        QVERIFY(state->segments[0].isReadCurrentSegment);
        QVERIFY(state->segments[0].words[2].isHighlighted);
        QCOMPARE(state->currentPageSort, state->pages[0].sort);
        for (size_t i = 0; i < first.words.size(); ++i)
            if (i != 2) QVERIFY(!state->segments[0].words[i].isHighlighted);
        // The blank right after it is never highlighted.
        r.player->emitPosition(AudioPlayPageState::formatDoubleStringToInt(first.words[3].start) / 10);
        for (const SegmentWordDto& w : state->segments[0].words)
            if (w.isHighlighted) QVERIFY(!AudioPlayPageState::isPunctuationToken(w.text()));

        // The end: the next sentence from its start (single pause off by default).
        r.player->emitPosition(ReadingHarness::pastEnd(state->segments[0]));
        QTRY_COMPARE(state->currentIndex, 1);
        QTRY_VERIFY(r.player->isPlaying());
        QCOMPARE(r.player->calls.filter("seek").last(),
                 QStringLiteral("seek %1").arg(state->segments[1].start / 10));

        state->toggleSinglePause();
        QVERIFY(state->isSinglePause);
        r.player->emitPosition(ReadingHarness::pastEnd(state->segments[1]));
        QTRY_VERIFY(!r.player->isPlaying());
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(state->currentIndex, 1);
        QVERIFY(!r.player->isPlaying());
        const int seeks = r.seeks();
        r.later();
        await(state->togglePlay());
        QCOMPARE(r.seeks(), seeks + 1);
        QCOMPARE(r.player->calls.filter("seek").last(),
                 QStringLiteral("seek %1").arg(state->segments[1].start / 10));
        QVERIFY(r.player->isPlaying());
    }

    // Immersive listening: loop mode 4 repeats every sentence loopCount times; loop mode 2
    // restarts the text after its last sentence with a report; loop mode 1 goes on to the next
    // text of the folder.
    void immersiveLoops() {
        ReadingHarness r;
        const QString id = ReadingHarness::textId("R1-A-1", 2); // every paragraph with sound
        auto state = r.start(id);
        QTRY_VERIFY(r.player && r.player->isPlaying());
        state->changeReadMode(AudioPlayPageState::immersive);
        QVERIFY(!state->isSinglePause);
        state->setLoopMode(4);
        state->loopCount = 3;
        for (int round = 1; round <= 3; ++round) {
            QTRY_VERIFY(r.player->isPlaying());
            QCOMPARE(state->currentIndex, 0);
            QCOMPARE(state->currentLoop, round);
            r.player->emitPosition(ReadingHarness::pastEnd(state->segments[0]));
            QTRY_VERIFY(state->currentLoop != round || state->currentIndex != 0);
        }
        QTRY_COMPARE(state->currentIndex, 1);
        QCOMPARE(state->currentLoop, 1);

        // Loop mode 2 on the last sentence: back to sentence 0, with the pass's report.
        state->setLoopMode(2);
        const int last = int(state->segments.size()) - 1;
        state->currentIndex = last;
        r.later();
        await(state->startPlay());
        r.elapsed.ms += 9000;
        r.player->emitPosition(ReadingHarness::pastEnd(state->segments[size_t(last)]));
        QTRY_COMPARE(state->currentIndex, 0);
        QTRY_COMPARE(r.reports().size(), 1);
        QCOMPARE(r.reports().first(), qMakePair(id, 9));

        // Loop mode 1: after the last sentence the next text of the folder. A position that comes
        // while the last sentence's end is still being handled is dropped: on a loaded machine
        // that handling can outlast the jump back, so it is waited for.
        state->setLoopMode(1);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isProcessing, 60000);
        state->currentIndex = last;
        await(state->startPlay());
        r.player->emitPosition(ReadingHarness::pastEnd(state->segments[size_t(last)]));
        // The next text is fetched from the stand-in and opened: seconds in the sanitizer build
        // under load, so the waits are generous.
        QTRY_COMPARE_WITH_TIMEOUT(state->contentId, ReadingHarness::textId("R1-A-1", 3), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(r.player->isPlaying(), 60000);
    }

    // The sleep timer pauses once and clears itself; one that runs out during a load leaves the
    // loaded text paused.
    void sleepTimer() {
        ReadingHarness r;
        AudioPlayPageServices s = r.services();
        s.minuteMs = 1;
        auto state = r.start(ReadingHarness::textId("R1-A-1", 1), s);
        QTRY_VERIFY(r.player && r.player->isPlaying());
        state->changeReadMode(AudioPlayPageState::immersive);
        state->setSleepTimer(15);
        QCOMPARE(r.messages.successes, QStringList{QString::fromUtf8("设置成功")});
        QTRY_COMPARE(state->timerMinutes, -1);
        QTRY_VERIFY(!r.player->isPlaying());

        auto gate = r.h.api->server.hold("GET", "/apic/read/readdetail");
        ReadingHarness::run(state->playClickContent(ReadingHarness::textId("R1-A-1", 2)));
        QVERIFY(gate->waitForHeld(1));
        state->setSleepTimer(15);
        QTRY_COMPARE(state->timerMinutes, -1);
        const int plays = r.player->calls.filter("play").size();
        gate->release();
        QTRY_VERIFY(!state->isLoading);
        QTRY_VERIFY(state->segments[0].isReadCurrentSegment);
        QCoreApplication::processEvents();
        QCOMPARE(r.player->calls.filter("play").size(), plays);
        QVERIFY(!r.player->isPlaying());
        // Switching to intensive reading cancels a running timer.
        state->changeReadMode(AudioPlayPageState::immersive);
        state->setSleepTimer(90);
        QVERIFY(state->sleepTimerRunning());
        state->changeReadMode(AudioPlayPageState::intensive);
        QVERIFY(!state->sleepTimerRunning());
        QCOMPARE(state->timerMinutes, -1);
    }

    // The end of the last sentence in intensive reading reports and asks for the completion
    // dialog once; the last picture page asks for it without a report.
    void completion() {
        ReadingHarness r;
        const QString id = ReadingHarness::textId("R1-A-1", 2);
        auto state = r.start(id);
        QTRY_VERIFY(r.player && r.player->isPlaying());
        QSignalSpy asked(state.get(), &AudioPlayPageState::completionRequested);
        const int last = int(state->segments.size()) - 1;
        state->currentIndex = last;
        await(state->startPlay());
        r.elapsed.ms += 4000;
        r.player->emitPosition(ReadingHarness::pastEnd(state->segments[size_t(last)]));
        QTRY_COMPARE(asked.size(), 1);
        QVERIFY(state->isCompletedShown);
        QTRY_COMPARE(r.reports().size(), 1);
        QCOMPARE(r.reports().first(), qMakePair(id, 4));
        QTRY_COMPARE(r.h.catalogue->readReports(), std::vector<std::string>{id.toStdString()});
        // Positions while the dialog is up keep the sound paused.
        await(state->playPlayer());
        r.player->emitPosition(100);
        QTRY_VERIFY(!r.player->isPlaying());
        // A second request does not stack a dialog.
        r.later();
        await(state->playNextPage());
        await(state->playNextPage());
        QCOMPARE(asked.size(), 1);
        state->completionClosed();
        state->currentPageIndex = int(state->pages.size()) - 1;
        r.later();
        await(state->playNextPage());
        QCOMPARE(asked.size(), 2);
        QCOMPARE(r.reports().size(), 1);
    }

    // A failed open and an error end: a Chinese message, no buffering, and the next play opens
    // the address again. A paragraph without sound stays readable with a message.
    void failedOpenAndErrorEnd() {
        ReadingHarness r;
        AudioPlayPageServices s = r.services();
        s.makePlayer = [&r](QObject* parent) -> Player* {
            auto* p = new FakePlayer(parent);
            p->failNextOpen = QStringLiteral("no such file");
            r.player = p;
            return p;
        };
        auto state = r.start(ReadingHarness::textId("R1-A-1", 1), s);
        QTRY_COMPARE(r.messages.errors, QStringList{QString::fromUtf8("音频加载失败，请稍后重试")});
        QVERIFY(!state->isBuffering);
        QVERIFY(state->currentAudioSrc.isEmpty());
        r.later();
        await(state->togglePlay());
        QCOMPARE(r.player->calls.filter("open").size(), 2);
        QVERIFY(r.player->isPlaying());

        r.player->failAfterLoad(QStringLiteral("decoder error"));
        QTRY_COMPARE(r.messages.errors.size(), 2);
        QVERIFY(state->currentAudioSrc.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(state->currentIndex, 0); // an error end is no sentence's end
        r.later();
        await(state->togglePlay());
        QCOMPARE(r.player->calls.filter("open").size(), 3);

        // The paragraph without sound (the text's last).
        const int silent = int(state->segments.size()) - 1;
        QVERIFY(state->segments[size_t(silent)].audioSrc.isEmpty());
        r.later();
        await(state->playAppointSegment(silent));
        QCOMPARE(r.messages.errors.last(), QString::fromUtf8("这一段没有音频"));
        QVERIFY(state->segments[size_t(silent)].isReadCurrentSegment);
        r.later();
        await(state->playPreviousTap());
        QCOMPARE(state->currentIndex, silent - 1);
    }

    // Two list clicks during a held load: only the newer text opens, and the older answer
    // changes nothing when it arrives.
    void listClickDuringALoad() {
        ReadingHarness r;
        auto state = r.start(ReadingHarness::textId("R1-A-1", 1));
        QTRY_VERIFY(r.player && r.player->isPlaying());
        auto gate = r.h.api->server.hold("GET", "/apic/read/readdetail", [](const RecordedRequest& q) {
            return q.queryValue("id") == StandInCatalogue::readingTextId("R1-A-1", 2);
        });
        // The first step, noted when it has ended with its late answer.
        bool staleEnded = false;
        ReadingHarness::run([](AudioPlayPageState* s, QString id, bool* ended) -> QCoro::Task<void> {
            try {
                co_await s->playClickContent(id);
            } catch (...) {
            }
            *ended = true;
        }(state.get(), ReadingHarness::textId("R1-A-1", 2), &staleEnded));
        QVERIFY(gate->waitForHeld(1));
        ReadingHarness::run(state->playClickContent(ReadingHarness::textId("R1-A-1", 3)));
        QTRY_VERIFY(!state->isLoading);
        QCOMPARE(state->readingContent.name.value_or(QString()),
                 QStringLiteral("The Ant and the Grasshopper"));
        const quint64 generation = state->loadGeneration();
        QVERIFY(!staleEnded);
        gate->release();
        QTRY_COMPARE(r.h.requestsTo("/apic/read/readdetail"), 3);
        QTRY_VERIFY(staleEnded);
        QCoreApplication::processEvents();
        QCOMPARE(state->loadGeneration(), generation);
        QCOMPARE(state->contentId, ReadingHarness::textId("R1-A-1", 3));
        QCOMPARE(state->readingContent.name.value_or(QString()),
                 QStringLiteral("The Ant and the Grasshopper"));
    }

    // Each report takes the seconds counted since the last one; the window's close reports the
    // rest once, and the page's end after it sends nothing more.
    void reportsAndTheWindowClose() {
        ReadingHarness r;
        const QString first = ReadingHarness::textId("R1-A-1", 1);
        const QString second = ReadingHarness::textId("R1-A-1", 2);
        auto state = r.start(first);
        QTRY_VERIFY(r.player && r.player->isPlaying());
        r.elapsed.ms += 7000;
        await(state->playClickContent(second));
        QTRY_COMPARE(r.reports().size(), 1);
        QCOMPARE(r.reports()[0], qMakePair(first, 7));
        r.elapsed.ms += 3000;
        await(FinalSaves::run());
        QTRY_COMPARE(r.reports().size(), 2);
        QCOMPARE(r.reports()[1], qMakePair(second, 3));
        state->dispose();
        r.elapsed.ms += 3000;
        // A report the end started would be at the stand-in once every pending write is done.
        QVERIFY(await(PendingWrites::drain(30000)));
        QCOMPARE(r.reports().size(), 2);
        QCOMPARE(r.h.catalogue->readReports(),
                 (std::vector<std::string>{first.toStdString(), second.toStdString()}));
    }

    // A sentence's report takes its seconds from the count, so the session's end waits for it:
    // the window closed while it is on its way still sends them.
    void aSentencesReportIsWaitedForAtTheSessionEnd() {
        ReadingHarness r;
        const QString first = ReadingHarness::textId("R1-A-1", 1);
        const QString second = ReadingHarness::textId("R1-A-1", 2);
        auto state = r.start(first);
        QTRY_VERIFY(r.player && r.player->isPlaying());
        QVERIFY(await(PendingWrites::drain(30000)));
        r.elapsed.ms += 7000;
        auto gate = r.h.api->server.hold("GET", "/apic/play/log/add");
        await(state->playClickContent(second));
        QTRY_COMPARE_WITH_TIMEOUT(gate->held(), 1, 30000);
        // While the report is held, what the session's end waits for is not over.
        QVERIFY(!await(PendingWrites::drain(300)));
        gate->release();
        QVERIFY(await(PendingWrites::drain(30000)));
        QCOMPARE(r.reports().size(), 1);
        QCOMPARE(r.reports()[0], qMakePair(first, 7));
    }

    // Words of a played sentence are stored and go to the server as counts.
    void playedWordsAreReported() {
        ReadingHarness r;
        auto state = r.start(ReadingHarness::textId("R1-A-1", 1));
        QTRY_VERIFY(r.player && r.player->isPlaying());
        r.player->emitPosition(ReadingHarness::pastEnd(state->segments[0]));
        QTRY_COMPARE(state->currentIndex, 1);
        state->dispose();
        QTRY_VERIFY(!r.h.api->server.requestsTo("/apic/play/log/add/word/log").empty());
        const std::string body = r.h.api->server.requestsTo("/apic/play/log/add/word/log").back().body;
        QVERIFY2(body.find("orchard") != std::string::npos, body.c_str());
    }

    // A drag over the sentence being read hands the words with their blanks to the panel; a
    // tap on a mark only pauses; a tap on a word opens the panel with the stored picture path.
    void selection() {
        ReadingHarness r;
        auto state = r.start(ReadingHarness::textId("R1-A-1", 1));
        QTRY_VERIFY(r.player && r.player->isPlaying());
        r.player->emitPosition(ReadingHarness::middleOf(state->segments[0].words[0]));
        // Tokens laid out in a row, 50 wide each.
        std::vector<std::optional<QRectF>> rects;
        for (size_t i = 0; i < state->segments[0].words.size(); ++i)
            rects.push_back(QRectF(50.0 * double(i), 0, 50, 20));
        state->setWordRects(0, rects);
        await(state->handleSelectionStart(0, QPointF(210, 10))); // token 4: "summer"
        QVERIFY(!r.player->isPlaying());
        QVERIFY(state->isSelecting);
        state->handleSelectionUpdate(QPointF(110, 10));  // token 2: "hot"
        state->handleSelectionUpdate(QPointF(5000, 10)); // off the tokens: the range stays
        QCOMPARE(state->getSelectedText(), (QStringList{"hot", " ", "summer"}));
        await(state->handleSelectionEnd());
        QCOMPARE(r.translations.size(), 1);
        QCOMPARE(r.translations[0].text, QStringLiteral("hot summer"));
        QCOMPARE(r.translations[0].sentence, state->segments[0].text);
        QVERIFY(r.translations[0].videoPath.startsWith(QStringLiteral("http")));
        for (const SegmentWordDto& w : state->segments[0].words)
            QVERIFY(!w.isSelected);
        r.translations[0].onClose();
        QTRY_VERIFY(r.player->isPlaying());

        // A drag that starts between tokens selects nothing.
        state->setWordRects(0, {});
        await(state->handleSelectionStart(0, QPointF(10, 10)));
        state->handleSelectionUpdate(QPointF(20, 10));
        await(state->handleSelectionEnd());
        QCOMPARE(r.translations.size(), 1);

        int comma = -1;
        for (size_t i = 0; i < state->segments[0].words.size(); ++i)
            if (state->segments[0].words[i].text() == QLatin1String(",")) comma = int(i);
        await(state->wordTap(0, comma));
        QCOMPARE(r.translations.size(), 1);
        await(state->wordTap(0, 2));
        QCOMPARE(r.translations.size(), 2);
        QCOMPARE(r.translations[1].text, QStringLiteral("hot"));
        QCOMPARE(r.translations[1].videoPath, state->pages[0].content);
        await(state->wordTap(0, 999)); // out of range: nothing
        QCOMPARE(r.translations.size(), 2);
    }

    // What is stored comes back in the next page; the rest lasts while the page is open.
    void optionsRoundTrips() {
        ReadingHarness r;
        {
            auto state = r.start(ReadingHarness::textId("R1-A-1", 1));
            QTRY_VERIFY(r.player && r.player->isPlaying());
            QCOMPARE(state->fontSize, 14.0);
            QVERIFY(!state->isSinglePause);
            state->setFontSize(16);
            state->saveFontSize(16);
            state->toggleSinglePause();
            await(state->setLandscapeSpeed(1.25));
            QCOMPARE(r.player->rate(), 1.25);
            await(state->hideGesture(true));
            // Two taps on 熏听 keep the pause set aside for the return to 精读.
            state->changeReadMode(AudioPlayPageState::immersive);
            state->changeReadMode(AudioPlayPageState::immersive);
            state->changeReadMode(AudioPlayPageState::intensive);
            QVERIFY(state->isSinglePause);
            QTRY_COMPARE(await(SysSettingApi::getSysSetting(Module::big_read, QStringLiteral("font_size"))),
                         std::optional<QString>(QStringLiteral("16.0")));
        }
        QCOMPARE(await(SysSettingApi::getSysSetting(Module::big_read, QStringLiteral("single_pause"))),
                 std::optional<QString>(QStringLiteral("1")));
        auto next = r.start(ReadingHarness::textId("R1-A-1", 1));
        QTRY_VERIFY(!next->isLoading);
        QCOMPARE(next->fontSize, 16.0);
        QVERIFY(next->isSinglePause);
        QVERIFY(next->isNotShowGesture);
        QCOMPARE(next->speed, 1.0); // the start speed comes from the settings row, not the preference
    }

    // Next/previous text with no neighbour keeps the text with a message; a second press within
    // 500 ms is refused (L with a message, K without).
    void neighbourTexts() {
        ReadingHarness r;
        auto state = r.start(ReadingHarness::textId("R1-A-1", 1));
        QTRY_VERIFY(r.player && r.player->isPlaying());
        r.later();
        await(state->playNextResourceClick());
        QTRY_COMPARE(state->contentId, ReadingHarness::textId("R1-A-1", 2));
        QTRY_VERIFY(!state->isLoading);
        await(state->playNextResourceClick());
        // A warning for half a second, not an error.
        QCOMPARE(r.messages.warnings,
                 (QList<QPair<QString, int>>{qMakePair(QString::fromUtf8("操作太频繁啦～"), 500)}));
        QVERIFY(!r.messages.errors.contains(QString::fromUtf8("操作太频繁啦～")));
        QCOMPARE(state->contentId, ReadingHarness::textId("R1-A-1", 2));
        r.later();
        state->contentList.clear();
        await(state->playNextResourceClick());
        QCOMPARE(r.messages.errors.last(), QString::fromUtf8("没有下一篇了"));
        QCOMPARE(state->contentId, ReadingHarness::textId("R1-A-1", 2));
        QVERIFY(!state->segments.empty());
        r.later();
        await(state->playPreviousResourceClick());
        QCOMPARE(r.messages.errors.last(), QString::fromUtf8("没有上一篇了"));
    }

    // A text that cannot be read: the failed state with the server's message.
    void failedLoad() {
        ReadingHarness r;
        auto state = r.start(QStringLiteral("999"));
        QTRY_VERIFY(state->isLoadError);
        QVERIFY(state->isLoading);
        QCOMPARE(state->loadingMessage, QString::fromUtf8("文章不存在"));
        await(state->playNext(0));
        await(state->startPlay());
        QVERIFY(r.player->calls.filter("open").isEmpty());
        state->saveLearnRecord(); // no sentence: nothing is sent
        QCOMPARE(r.reports().size(), 0);
    }
};

QTEST_MAIN(TestCatalogueReadingState)
#include "test_catalogue_reading_state.moc"
