// The translation panel's sounds: the text-to-speech request, the syllable highlight driven by
// the player's positions, the stop rules, the AI lines through the media container, and a log
// that never shows the token or the application key.
#include "panel_fixture.h"
#include "stderr_capture.h"

#include "core/base/log.h"
#include "server/oss_api.h"
#include "wordstudy/translation_sections.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrlQuery>

using namespace orvan;
using namespace orvan::test;

namespace {

SyllableDto syl(const char* text, double start, double end) {
    SyllableDto s;
    s.text = QString::fromUtf8(text);
    s.phonetic = s.text;
    s.start = start;
    s.end = end;
    return s;
}

// The address the player was asked to open last ("" when none).
QString lastOpened(FakePlayer* player) {
    for (qsizetype i = player->calls.size() - 1; i >= 0; --i)
        if (player->calls[i].startsWith(QLatin1String("open ")))
            return player->calls[i].section(QLatin1Char(' '), 1, 1);
    return {};
}

// A player whose report of playing comes after its answer to play, as the engine's does.
class LatePlayingReport : public FakePlayer {
public:
    QCoro::Task<void> play() override {
        calls << QStringLiteral("play");
        co_return;
    }
    void reportPlaying() { setPlaying(true); }
};

TranslationView* openLoaded(PanelFixture& f, const QString& word) {
    TranslationView* view = f.open(word);
    return view && PanelFixture::waitLoaded(view) ? view : nullptr;
}

} // namespace

class TestTranslationAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void syllableAtPosition_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("current");
        QTest::newRow("inside the first") << qint64(100) << "first";
        QTest::newRow("exactly the first's end") << qint64(200) << "first";
        QTest::newRow("a listed syllable") << qint64(450) << "hel";
        QTest::newRow("a gap keeps the highlight") << qint64(620) << "before";
        QTest::newRow("the second listed") << qint64(700) << "lo";
        QTest::newRow("at the last's start") << qint64(1000) << "last";
        QTest::newRow("after the end") << qint64(1600) << "last";
    }
    void syllableAtPosition() {
        QFETCH(qint64, position);
        QFETCH(QString, current);
        const QList<SyllableDto> middle{syl("hel", 300, 600), syl("lo", 650, 900)};
        const auto got = TranslationView::syllableAt(syl("first", 0, 200), middle, syl("last", 1000, 1500),
                                                     position, syl("before", 0, 0));
        QVERIFY(got);
        QCOMPARE(got->text, current);
    }

    // The syllable row plays the recording; the player's positions move the highlight.
    void highlightFollowsThePlayer() {
        PanelFixture f;
        TranslationView* view =
            openLoaded(f, QStringLiteral("running")); // base form run: the recording plays
        QVERIFY(view);
        QTRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("translationSyllableRow")));
        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("translationSyllableRow")),
                          Qt::LeftButton);
        QVERIFY(view->state().isSyllablePlaying);
        auto* player = qobject_cast<FakePlayer*>(view->syllablePlayer());
        QVERIFY(player);
        QTRY_VERIFY(lastOpened(player).endsWith(QLatin1String("syllable/running.wav")));
        QTRY_VERIFY(player->isPlaying());
        for (auto [pos, text] : {std::pair{qint64(450), "hel"}, {qint64(620), "hel"}, {qint64(700), "lo"}}) {
            player->emitPosition(pos);
            QCOMPARE(view->state().currentSyllable->text, QString::fromUtf8(text));
        }
        auto* label = view->findChild<QWidget*>(QStringLiteral("syllable_1"));
        QVERIFY(label->property("current").toBool());
        player->emitPosition(1200);
        QCOMPARE(view->state().currentSyllable->start, 1000.0);
        // The end: rewound and stopped, marks cleared, the last syllable stays highlighted.
        player->reachEnd();
        QVERIFY(!view->state().isSyllablePlaying);
        QTRY_VERIFY(player->calls.contains(QStringLiteral("seek 0")));
        QCOMPARE(view->state().currentSyllable->start, 1000.0);
    }

    // A word whose base form is itself: the syllable row speaks through the server's path.
    void sameBaseFormSpeaksThroughTheServer() {
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        f.api.server.clearRequests();
        view->wordPlay();
        QVERIFY(view->state().isWordPlaying);
        QTRY_COMPARE(f.requests("/apic/sys/texttospeech").size(), size_t(1));
        QVERIFY(!view->syllablePlayer() ||
                !qobject_cast<FakePlayer*>(view->syllablePlayer())->calls.join(' ').contains("wav"));
    }

    // Which players stop and which marks clear, for each kind of sound.
    void stopRules_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("marks");
        QTest::newRow("headword") << "headword"
                                  << "word sentence0";
        QTest::newRow("pronunciation button") << "uk"
                                              << "uk";
        QTest::newRow("simple line") << "simple"
                                     << "simple1";
        QTest::newRow("sentence line") << "sentence"
                                       << "sentence1";
        QTest::newRow("syllable recording") << "syllable"
                                            << "syllable";
        QTest::newRow("a player completes") << "complete"
                                            << "";
        QTest::newRow("word switch") << "switch"
                                     << "";
    }
    void stopRules() {
        QFETCH(QString, event);
        QFETCH(QString, marks);
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("running"));
        QVERIFY(view);
        view->playSyllablePronunciation(); // both players exist from here on
        view->playSentenceExplanation(QStringLiteral("1. 这里的意思"), 0);
        view->setHover(QStringLiteral("simple"), 1);
        auto* global = qobject_cast<FakePlayer*>(view->globalPlayer());
        auto* syllable = qobject_cast<FakePlayer*>(view->syllablePlayer());
        QVERIFY(global && syllable);
        QTest::qWait(300);
        global->calls.clear();
        syllable->calls.clear();
        if (event == "headword") view->playWord(QStringLiteral("running"));
        if (event == "uk")
            view->playWordPronunciation(QStringLiteral("英"), QStringLiteral("running"),
                                        QStringLiteral("luna"));
        if (event == "simple") view->playSimpleExplanation(QStringLiteral("line"), 1);
        if (event == "sentence") view->playSentenceExplanation(QStringLiteral("line"), 1);
        if (event == "syllable") view->playSyllablePronunciation();
        if (event == "complete") global->reachEnd();
        if (event == "switch") view->switchWordAndForceTranslationIndex(QStringLiteral("run"));
        if (event != "complete") {
            QTRY_VERIFY(global->calls.contains(QStringLiteral("stop")));
            QTRY_VERIFY(syllable->calls.contains(QStringLiteral("stop")));
        }
        const TranslationViewState& s = view->state();
        QStringList got;
        if (s.isWordPlaying) got << "word";
        if (s.isUkPronPlaying) got << "uk";
        if (s.isUsPronPlaying) got << "us";
        if (s.isSyllablePlaying) got << "syllable";
        if (s.simplePlayingIndex >= 0) got << QStringLiteral("simple%1").arg(s.simplePlayingIndex);
        if (s.sentencePlayingIndex >= 0) got << QStringLiteral("sentence%1").arg(s.sentencePlayingIndex);
        QCOMPARE(got.join(' '), marks);
        // Hover marks clear with the other marks (the headword leaves them).
        QCOMPARE(s.hoverExplainIndex, event == "headword" ? 1 : -1);
    }

    // A sound asked for while the one before it (or the syllable recording) comes to its end,
    // its token still on its way, plays and keeps its mark: the end of a replaced sound stops
    // nothing.
    void replacedSoundsEndStopsNothing_data() {
        QTest::addColumn<bool>("syllableEnds");
        QTest::newRow("the last pronunciation ends") << false;
        QTest::newRow("the syllable recording ends") << true;
    }
    void replacedSoundsEndStopsNothing() {
        QFETCH(bool, syllableEnds);
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        view->playSyllablePronunciation();
        view->playWordPronunciation(QStringLiteral("英"), QStringLiteral("hello"), QStringLiteral("luna"));
        auto* global = qobject_cast<FakePlayer*>(view->globalPlayer());
        auto* syllable = qobject_cast<FakePlayer*>(view->syllablePlayer());
        QVERIFY(global && syllable);
        QTRY_COMPARE(QUrlQuery(QUrl(lastOpened(global))).queryItemValue("voice"), QStringLiteral("luna"));

        const std::shared_ptr<StandInGate> token =
            f.api.server.hold("GET", "/apic/sys/speech/synthesis/token");
        view->playWordPronunciation(QStringLiteral("美"), QStringLiteral("hello"), QStringLiteral("annie"));
        QTRY_COMPARE(token->waiting(), 1);
        (syllableEnds ? syllable : global)->reachEnd();
        QCoreApplication::processEvents();
        QVERIFY(view->state().isUsPronPlaying);
        token->release();
        QTRY_COMPARE(QUrlQuery(QUrl(lastOpened(global))).queryItemValue("voice"), QStringLiteral("annie"));
        QTRY_VERIFY(global->isPlaying());
        QVERIFY(view->state().isUsPronPlaying);

        // The sound now playing still clears its mark when it ends.
        global->reachEnd();
        QTRY_VERIFY(!view->state().isUsPronPlaying);
    }

    // The cloud request: a fresh token each time, the text whole, and a failed token call still
    // makes the request (with an empty token).
    void textToSpeechRequest() {
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        f.api.server.clearRequests();
        view->playWordPronunciation(QStringLiteral("美"), QStringLiteral("a&b c"), QStringLiteral("annie"));
        auto* global = qobject_cast<FakePlayer*>(view->globalPlayer());
        QTRY_VERIFY(lastOpened(global).contains(QLatin1String("annie")));
        QUrlQuery query(QUrl(lastOpened(global)));
        QCOMPARE(query.queryItemValue("text", QUrl::FullyDecoded), QStringLiteral("a&b c"));
        QCOMPARE(query.queryItemValue("voice"), QStringLiteral("annie"));
        QCOMPARE(query.queryItemValue("volume"), QStringLiteral("20"));
        QCOMPARE(query.queryItemValue("token"), QStringLiteral("standin-speech-token"));
        QCOMPARE(query.queryItemValue("appkey"), QStringLiteral("standin-app-key"));
        QVERIFY(view->state().isUsPronPlaying);

        f.api.server.route("GET", "/apic/sys/speech/synthesis/token", answer(500, R"({"message":"坏了"})"));
        view->playWord(QStringLiteral("hello"));
        QTRY_VERIFY(QUrlQuery(QUrl(lastOpened(global))).queryItemValue("voice") == QLatin1String("abby"));
        query = QUrlQuery(QUrl(lastOpened(global)));
        QCOMPARE(query.queryItemValue("token"), QString());
        QCOMPARE(query.queryItemValue("volume"), QStringLiteral("50"));
        QCOMPARE(f.requests("/apic/sys/speech/synthesis/token").size(), size_t(2));
    }

    // A sound that does not start clears its own mark; one a tap asked for says so in a toast,
    // the word spoken by itself does not.
    void failedStartClearsItsMark() {
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        view->playWord(QStringLiteral("hello"));
        auto* global = qobject_cast<FakePlayer*>(view->globalPlayer());
        QTRY_VERIFY(global->isPlaying());
        global->failNextOpen = QStringLiteral("打不开");
        view->playWordPronunciation(QStringLiteral("英"), QStringLiteral("hello"), QStringLiteral("luna"));
        QVERIFY(view->state().isUkPronPlaying);
        QTRY_VERIFY(!view->state().isUkPronPlaying);
        QTRY_COMPARE(f.sink.errors, QStringList{QStringLiteral("发音播放失败")});

        global->failNextOpen = QStringLiteral("打不开");
        view->playWord(QStringLiteral("hello"));
        QTRY_VERIFY(!view->state().isWordPlaying);
        QCOMPARE(f.sink.errors.size(), 1);
        global->failNextOpen = QStringLiteral("打不开");
        view->playWord(QStringLiteral("hello"), true); // a tap on the headword
        QTRY_COMPARE(f.sink.errors.size(), 2);
    }

    // The engine answers the request to play before it reports playing: the tapped pronunciation
    // has started, keeps its mark and is no failure; the console says so once the player
    // reports its voice playing.
    void playingReportedAfterTheAnswer() {
        PanelFixture f;
        TranslationView::setPlayerFactory([](QObject*) -> Player* { return new LatePlayingReport; });
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        auto* global = dynamic_cast<LatePlayingReport*>(view->globalPlayer());
        QVERIFY(global);
        Log::setDebugEnabled(true);
        const auto quiet = qScopeGuard([] { Log::setDebugEnabled(false); });
        StderrCapture capture;
        const qsizetype before = global->calls.size();
        view->playWordPronunciation(QStringLiteral("英"), QStringLiteral("hello"), QStringLiteral("luna"));
        // The word spoken by itself when the panel opened may still be on its way and play first:
        // wait for the tapped voice's own open, then its play.
        QTRY_COMPARE(QUrlQuery(QUrl(lastOpened(global))).queryItemValue("voice"), QStringLiteral("luna"));
        const qsizetype opened =
            global->calls.lastIndexOf(QRegularExpression(QStringLiteral("open .*voice=luna.*")));
        QVERIFY(opened >= before);
        QTRY_VERIFY(global->calls.mid(opened).contains(QStringLiteral("play")));
        QCoreApplication::processEvents();
        QVERIFY(view->state().isUkPronPlaying);
        QVERIFY(f.sink.errors.isEmpty());
        QVERIFY(!capture.text().contains(QStringLiteral("发音播放中")));
        StderrCapture afterReport;
        global->reportPlaying();
        QVERIFY(afterReport.text().contains(QStringLiteral("发音播放中: luna")));
    }

    // With no speech gateway configured the word's sound fails as a player failure does: logged,
    // its mark cleared, nothing handed to the player.
    void noSpeechServiceClearsTheMark() {
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        auto* global = qobject_cast<FakePlayer*>(view->globalPlayer());
        QVERIFY(global);
        const QString openedBefore = lastOpened(global);
        qputenv("ORVAN_TTS_ENDPOINT", "");
        StderrCapture capture;
        view->playWordPronunciation(QStringLiteral("英"), QStringLiteral("hello"), QStringLiteral("luna"));
        QTRY_VERIFY(!view->state().isUkPronPlaying);
        QCOMPARE(lastOpened(global), openedBefore);
        QVERIFY(capture.text().contains(QStringLiteral("播放失败: 未配置语音服务地址")));
        QCOMPARE(f.sink.errors, QStringList{QStringLiteral("发音播放失败")});
    }

    // AI lines: downloaded once into the media container, played from there; a failed download
    // says so.
    void aiLinesThroughTheContainer() {
        PanelFixture f;
        // The container is the process's: opened once, in this case's data folder.
        OSSApi::setMediaStore(OSSApi::containerMediaStore());
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        f.api.server.clearRequests();
        const QString line =
            QStringLiteral("Hello & welcome, friend #%1").arg(QCoreApplication::applicationPid());
        view->playSimpleExplanation(line, 0);
        QCOMPARE(view->state().simplePlayingIndex, 0);
        auto* global = qobject_cast<FakePlayer*>(view->globalPlayer());
        QTRY_VERIFY2(lastOpened(global).contains(QLatin1String("/file/")), qPrintable(lastOpened(global)));
        const auto first = f.requests("/apic/sys/texttospeech");
        QCOMPARE(first.size(), size_t(1));
        QCOMPARE(QString::fromStdString(first[0].queryValue("text")), line);
        QVERIFY(first[0].header("Authorization").empty());
        const QString played = lastOpened(global);
        global->calls.clear();
        view->playSentenceExplanation(line, 1);
        QTRY_VERIFY(!lastOpened(global).isEmpty());
        QCOMPARE(lastOpened(global), played);
        QCOMPARE(f.requests("/apic/sys/texttospeech").size(), size_t(1)); // not downloaded again

        f.api.server.route("GET", "/apic/sys/texttospeech", answer(500, "{}"));
        view->playSimpleExplanation(QStringLiteral("a line never heard"), 1);
        auto dialogShown = [] {
            for (QWidget* o : OverlayHost::overlays())
                for (QLabel* l : o->findChildren<QLabel*>())
                    if (l->text() == QStringLiteral("下载失败，请重试")) return true;
            return false;
        };
        QTRY_VERIFY(dialogShown());
        QCOMPARE(view->state().simplePlayingIndex, 1); // the mark stays until the next stop
    }

    void logCarriesNoSecret() {
        PanelFixture f;
        TranslationView* view = openLoaded(f, QStringLiteral("hello"));
        QVERIFY(view);
        StderrCapture capture;
        view->playWord(QStringLiteral("hello"));
        auto* global = qobject_cast<FakePlayer*>(view->globalPlayer());
        QTRY_VERIFY(lastOpened(global).contains(QLatin1String("abby")));
        view->playWordPronunciation(QStringLiteral("英"), QStringLiteral("hello"), QStringLiteral("luna"));
        QTRY_VERIFY(lastOpened(global).contains(QLatin1String("luna")));
        QTest::qWait(300);
        const QString log = capture.text();
        QVERIFY(log.contains(QLatin1String("playAudio")));
        QVERIFY2(!log.contains(QLatin1String("standin-speech-token")), qPrintable(log.right(2000)));
        QVERIFY(!log.contains(QLatin1String("standin-app-key")));
    }
};

QTEST_MAIN(TestTranslationAudio)
#include "test_translation_audio.moc"
