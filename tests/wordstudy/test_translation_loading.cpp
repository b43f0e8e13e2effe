// The translation panel's loads and pages against the stand-in: the look-ups side by side, the
// page list and the forced move to the main page, navigation, swipes and word switches.
#include "panel_fixture.h"

#include "server/api_client.h"
#include "wordstudy/translation_page_widgets.h"
#include "wordstudy/translation_sections.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <memory>

using namespace orvan;
using namespace orvan::test;

namespace {

void drag(QWidget* area, QPoint from, const QList<QPoint>& steps) {
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    for (const QPoint& p : steps) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), area->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
    }
    QTest::mouseRelease(area, Qt::LeftButton, {}, steps.isEmpty() ? from : steps.last());
}

} // namespace

class TestTranslationLoading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The panel's senses follow the part of speech it shows: the Chinese meanings and the AI
    // lines of that part first, the others after, still marked; with no part, or one the answer
    // does not have, the server's order. The sentence look-up carries the line's own Chinese
    // subtitle and the part shown.
    void sensesOfTheShownPartComeFirst_data() {
        QTest::addColumn<QString>("abbr"); // "" for none
        QTest::addColumn<QString>("firstPart");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("adjective") << "adj."
                                   << "adj."
                                   << "(adj.) moving fast";
        QTest::newRow("adjective, short form") << "a."
                                               << "adj."
                                               << "(adj.) moving fast";
        QTest::newRow("adverb") << "adv."
                                << "adv."
                                << "(adv.) with speed";
        QTest::newRow("noun, already first") << "n."
                                             << "n."
                                             << "(n.) the sensitive flesh";
        QTest::newRow("no part") << ""
                                 << "n."
                                 << "(n.) the sensitive flesh";
        QTest::newRow("a part the word lacks") << "v."
                                               << "n."
                                               << "(n.) the sensitive flesh";
    }
    void sensesOfTheShownPartComeFirst() {
        QFETCH(QString, abbr);
        QFETCH(QString, firstPart);
        QFETCH(QString, firstLine);
        PanelFixture f;
        f.api.server.route("GET", "/apic/sys/translate", [](const RecordedRequest&) {
            ScriptedResponse r;
            r.body =
                R"({"dict":{"base":{"explain":{"word_means":[{"part":"n.","means":["活肉"]},)"
                R"({"part":"adj.","means":["快的","迅速的"]},{"part":"adv.","means":["快"]}]}}},"Types":"word"})";
            return r;
        });
        f.api.server.route("GET", "/apic/sys/ai/explain", [](const RecordedRequest&) {
            ScriptedResponse r;
            r.body =
                R"(["(n.) the sensitive flesh","(adj.) moving fast","(adv.) with speed","(adj.) quick to learn"])";
            return r;
        });
        Subtitle line;
        line.id = QStringLiteral("7");
        line.english = QStringLiteral("The quick fox.");
        line.chinese = QStringLiteral("敏捷的狐狸。");
        TranslationOptions options{line, false, std::nullopt, true};
        if (!abbr.isEmpty()) options.abbr = abbr;
        TranslationView* view = f.open(QStringLiteral("quick"), QString(), options);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->state().translateDogLoaded && view->state().aiExplainLoaded, 20000);
        const TranslationViewState& s = view->state();
        QCOMPARE(s.wordMeans.size(), size_t(3));
        QCOMPARE(s.wordMeans.front().part, firstPart);
        QCOMPARE(s.simpleExplanations.size(), 4);
        QCOMPARE(s.simpleExplanations.first(), firstLine);
        // Nothing is lost and the others keep their order.
        QStringList parts;
        for (const WordMean& m : s.wordMeans)
            parts << m.part;
        QCOMPARE(QSet<QString>(parts.begin(), parts.end()), (QSet<QString>{"n.", "adj.", "adv."}));
        if (firstPart == QLatin1String("adj."))
            QCOMPARE(s.simpleExplanations[1], QStringLiteral("(adj.) quick to learn"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.requests("/apic/sys/WordSentenceTranslate").empty(), 20000);
        const RecordedRequest sentence = f.requests("/apic/sys/WordSentenceTranslate").back();
        QCOMPARE(sentence.queryValue("chinese"), std::string("敏捷的狐狸。"));
        QCOMPARE(sentence.queryValue("pos"), abbr.toStdString());
    }

    void everySectionAndPageLoads() {
        PanelFixture f;
        Subtitle line;
        line.id = QStringLiteral("7");
        line.english = QStringLiteral("Say hello to her.");
        f.api.setToken(QStringLiteral("standin-token-1"));
        TranslationView* view =
            f.open(QStringLiteral("Hello,"), QString(), {line, false, QStringLiteral("int."), true});
        QVERIFY(view);
        QCOMPARE(view->state().pageCount, 0); // no page until a load answers
        QVERIFY(PanelFixture::waitLoaded(view));
        const TranslationViewState& s = view->state();
        QCOMPARE(s.currentWord, QStringLiteral("hello"));
        QCOMPARE(TranslationView::presentPages(s),
                 QStringList({"spelling", "translationIndex", "pict", "words"}));
        QCOMPARE(view->translationIndexRealIndex(), 1);
        // The forced move lands on the main page; the content is the main page's everywhere.
        QCOMPARE(s.currentPage, 1.0);
        QVERIFY(!s.userNavigated);
        QCOMPARE(view->currentPageWidget(), static_cast<QWidget*>(view->mainPage()));
        QCOMPARE(s.simpleExplanations.size(), 2); // the empty line is dropped
        QCOMPARE(s.sentenceExplanations.size(), 2);
        QCOMPARE(s.wordMeans.size(), size_t(3));
        QCOMPARE(s.pronEn->text, QStringLiteral("həˈləʊ"));
        QCOMPARE(s.syllables.size(), 2);
        QCOMPARE(s.firstSyllable->start, 0.0);
        QCOMPARE(s.lastSyllable->start, 1000.0);
        QCOMPARE(s.currentSyllable->end, 200.0);
        QCOMPARE(s.syllableAudioUrl, std::optional<QString>(qEnvironmentVariable("ORVAN_OSS_BASE_URL") +
                                                            QStringLiteral("syllable/hello.wav")));
        QCOMPARE(s.prototypeWord, std::optional<QString>(QStringLiteral("hello")));
        QCOMPARE(QString::fromStdString(s.dictionaryData["rank"].get<std::string>()), QStringLiteral("1520"));
        // The sentence comes from the subtitle line, with the panel's text.
        const RecordedRequest sentence = last(f.api.server, "/apic/sys/WordSentenceTranslate");
        QCOMPARE(sentence.queryValue("sentence"), std::string("Say hello to her."));
        QCOMPARE(sentence.queryValue("word"), std::string("Hello"));
        // The server's look-ups carry the token; the storage's syllable document does not.
        QVERIFY(!last(f.api.server, "/apic/sys/translate").header("Authorization").empty());
        QVERIFY(last(f.api.server, "/oss/syllable/hello.json").header("Authorization").empty());
        // Spoken after the dictionary answer and again on arriving at the main page.
        QTRY_VERIFY(f.requests("/apic/sys/speech/synthesis/token").size() >= 2);
        // Every section is built, in key order, open.
        QTRY_VERIFY(view->mainPage()->sectionHeader(TranslationKey::Simple_Explanation));
        for (int k = 0; k < kTranslationKeyCount; ++k)
            QVERIFY2(view->mainPage()->sectionHeader(TranslationKey(k)), qPrintable(QString::number(k)));
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("examTag_cet4")));
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("examTag_tem4")));
        QCOMPARE(view->findChildren<QWidget*>(QStringLiteral("levelDotOn")).size(), 3);
        // The five level dots stand whole inside their card, clear of its edges.
        const QList<QWidget*> dots =
            view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^levelDot(On|Off)$")));
        QCOMPARE(dots.size(), 5);
        for (QWidget* dot : dots) {
            QWidget* card = dot->parentWidget();
            while (card && card->objectName() != QLatin1String("frequencyCard"))
                card = card->parentWidget();
            QVERIFY(card);
            const QRect r(dot->mapTo(card, QPoint(0, 0)), dot->size());
            QVERIFY2(card->rect().adjusted(0, 4, 0, -4).contains(r),
                     qPrintable(
                         QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        }
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("translationPronUk")));
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("translationPronUs")));
        // Line numbering: the line's own number goes, "2.50" stays.
        auto* simple2 = view->findChild<QLabel*>(QStringLiteral("simpleText_1"));
        QVERIFY(simple2);
        QCOMPARE(simple2->text(), QStringLiteral("The card costs 2.50 and says hello."));
        auto* simple1 = view->findChild<QLabel*>(QStringLiteral("simpleText_0"));
        QCOMPARE(simple1->text(), QStringLiteral("Hello is what you say when you meet someone."));
    }

    // While the section list is on its way the page says it is loading, also once the headword
    // and the pronunciations are shown (never a blank body); the sign goes when the sections
    // come, and when their load fails.
    void sectionsShowTheirLoadingState_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("answered") << 200;
        QTest::newRow("failed") << 500;
    }
    void sectionsShowTheirLoadingState() {
        QFETCH(int, status);
        PanelFixture f;
        if (status != 200) f.api.server.route("GET", "/apic/sys/WordFrequency", answer(status, "{}"));
        auto gate = f.api.server.hold("GET", "/apic/sys/WordFrequency");
        TranslationView* view = f.open(QStringLiteral("hello"), QString());
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(gate->held() == 1 && view->state().pronEn &&
                                     view->currentPageWidget() == static_cast<QWidget*>(view->mainPage()),
                                 15000);
        // The answer is held, so the sign stays until it is released: waited for, since a loaded
        // machine may show it a turn of the event loop later.
        auto loadingShown = [view] {
            QWidget* loading =
                view->mainPage()->findChild<QWidget*>(QStringLiteral("translationSectionsLoading"));
            return loading && loading->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(loadingShown(), 15000);
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!view->state().sectionsLoading, 15000);
        QTRY_VERIFY(!view->mainPage()->findChild<QWidget*>(QStringLiteral("translationSectionsLoading")));
        if (status == 200) QTRY_VERIFY(view->mainPage()->sectionHeader(TranslationKey::Chinese_Explanation));
    }

    // One look-up fails, others answer null or nothing; the syllable document has a whole-number
    // start. The pages that exist stay, the rest of the entry goes on.
    void failedAndEmptyLoads() {
        PanelFixture f;
        f.api.server.route("GET", "/apic/resource/search/spelling", answer(500, R"({"message":"坏了"})"));
        f.api.server.route("GET", "/apic/resource/search/pict", answer(200, "null"));
        f.api.server.route("GET", "/apic/resource/search/wrods", answer(200, "null"));
        f.api.server.route("GET", "/apic/sys/ai/explain", answer(200, R"({"not":"a list"})"));
        TranslationView* view = f.open(QStringLiteral("integral"));
        QVERIFY(PanelFixture::waitLoaded(view));
        const TranslationViewState& s = view->state();
        QCOMPARE(TranslationView::presentPages(s), QStringList({"translationIndex"}));
        QCOMPARE(s.pageCount, 1);
        QCOMPARE(s.currentPage, 0.0);
        QVERIFY(s.simpleExplanations.isEmpty());
        // The syllable section alone is left out.
        QVERIFY(!s.currentSyllable);
        QVERIFY(!s.syllableData);
        QVERIFY(s.sectionsBuilt);
        QCOMPARE(s.wordMeans.size(), size_t(1));
        QVERIFY(s.pronAm);
        QTRY_VERIFY(view->mainPage()->sectionHeader(TranslationKey::Chinese_Explanation));
        QVERIFY(!view->mainPage()->sectionHeader(TranslationKey::Syllable_Dictionary));
        // The simple section keeps its placeholder; one page, so no previous or next button.
        auto* placeholder = view->findChild<QWidget*>(QStringLiteral("sectionBody_Simple_Explanation"))
                                ->findChild<QLabel*>(QStringLiteral("sectionPlaceholder"));
        QVERIFY(placeholder);
        QCOMPARE(placeholder->text(), QStringLiteral("加载AI释义中..."));
        auto* nav = view->findChild<TranslationNavRow*>();
        QCOMPARE(nav->pageCount(), 1);
        QVERIFY(nav->previousRect().isNull());
    }

    void emptySentenceKeepsTheTimerRunning() {
        PanelFixture f;
        TranslationView* view = f.open(QStringLiteral("hello"), QString());
        QVERIFY(QTest::qWaitFor([view] { return view->state().dictionaryLoaded; }, 8000));
        QTest::qWait(400);
        QVERIFY(!view->state().sentenceLoaded);
        QVERIFY(view->forceTimerRunning());
        QVERIFY(f.requests("/apic/sys/WordSentenceTranslate").empty());
        QCOMPARE(view->state().currentPage, 0.0); // never moved by itself
    }

    // A word switch while the first word's look-ups are still out: their answers never show.
    void wordSwitchDropsOldAnswers() {
        PanelFixture f;
        f.api.server.route("GET", "/apic/sys/ai/explain", [](const RecordedRequest& r) {
            ScriptedResponse a;
            if (r.queryValue("word") == "running") {
                a.body = R"(["running: the late answer"])";
                a.delayMs = 900;
            } else {
                a.body = R"(["run: the answer"])";
            }
            return a;
        });
        f.api.server.route("GET", "/apic/sys/WordFrequency", [](const RecordedRequest& r) {
            ScriptedResponse a;
            a.body = r.queryValue("word") == "running" ? R"({"rank":"old","level":1})"
                                                       : R"({"rank":"new","level":4})";
            if (r.queryValue("word") == "running") a.delayMs = 900;
            return a;
        });
        TranslationView* view = f.open(QStringLiteral("running"));
        QVERIFY(QTest::qWaitFor([view] { return view->state().translateDogLoaded; }, 8000));
        QCOMPARE(view->state().newWord, std::optional<QString>(QStringLiteral("run")));
        const quint64 first = view->generation();
        QTRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("translationNewWord")));
        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("translationNewWord")), Qt::LeftButton);
        QVERIFY(view->generation() > first);
        QVERIFY(PanelFixture::waitLoaded(view));
        // The first word's answers, the slow one included, have arrived and been dropped.
        QTRY_COMPARE_WITH_TIMEOUT(ApiClient::callsUnderWay(), 0, 10000);
        settleEvents();
        const TranslationViewState& s = view->state();
        QCOMPARE(view->text(), QStringLiteral("run"));
        QCOMPARE(s.currentWord, QStringLiteral("run"));
        QCOMPARE(s.simpleExplanations, QStringList({"run: the answer"}));
        QCOMPARE(QString::fromStdString(s.dictionaryData["rank"].get<std::string>()), QStringLiteral("new"));
        // The link offers the word looked up before; the selected word stays.
        QCOMPARE(s.newWord, std::optional<QString>(QStringLiteral("running")));
        QCOMPARE(s.selectedWord, std::optional<QString>(QStringLiteral("running")));
        QCOMPARE(s.prototypeWord, std::optional<QString>(QStringLiteral("run")));
        QCOMPARE(s.currentPage, 1.0); // back on the main page
    }

    void navigationAndSwipes() {
        PanelFixture f;
        TranslationView* view = f.open(QStringLiteral("hello"));
        QVERIFY(PanelFixture::waitLoaded(view));
        auto* nav = view->findChild<TranslationNavRow*>();
        QCOMPARE(nav->pageCount(), 4);
        // A dot alone moves the page but not the content.
        QTest::mouseClick(nav, Qt::LeftButton, {}, nav->dotRect(2).center());
        QCOMPARE(view->state().currentPage, 2.0);
        QVERIFY(!view->state().userNavigated);
        QCOMPARE(view->currentPageWidget(), static_cast<QWidget*>(view->mainPage()));
        QTest::mouseClick(nav, Qt::LeftButton, {}, nav->nextRect().center());
        QCOMPARE(view->state().currentPage, 3.0);
        QVERIFY(view->state().userNavigated);
        QCOMPARE(view->currentPageWidget()->objectName(), QStringLiteral("translationVideoPage_words"));
        // Next on the last page moves nothing.
        QTest::mouseClick(nav, Qt::LeftButton, {}, nav->nextRect().center());
        QCOMPARE(view->state().currentPage, 3.0);
        QWidget* area = view->findChild<QWidget*>(QStringLiteral("translationPageArea"));
        // Right swipe: back one page, however far it goes.
        drag(area, QPoint(200, 200),
             {QPoint(230, 201), QPoint(270, 202), QPoint(330, 203), QPoint(450, 204)});
        QCOMPARE(view->state().currentPage, 2.0);
        // Mostly vertical: nothing.
        drag(area, QPoint(200, 100), {QPoint(205, 160), QPoint(210, 220), QPoint(215, 300)});
        QCOMPARE(view->state().currentPage, 2.0);
        // Not far enough: nothing.
        drag(area, QPoint(300, 200), {QPoint(270, 200), QPoint(255, 200)});
        QCOMPARE(view->state().currentPage, 2.0);
        // Left swipe: forward one page.
        drag(area, QPoint(400, 200), {QPoint(370, 200), QPoint(330, 200)});
        QCOMPARE(view->state().currentPage, 3.0);
        QTest::mouseClick(nav, Qt::LeftButton, {}, nav->previousRect().center());
        QTest::mouseClick(nav, Qt::LeftButton, {}, nav->previousRect().center());
        QCOMPARE(view->state().currentPage, 1.0);
        QCOMPARE(view->currentPageWidget(), static_cast<QWidget*>(view->mainPage()));
    }

    // A phrase that fits the headword row stays on one line; unfolding the last section scrolls
    // it into view whole, above the page's edge and the pager.
    void aPhraseHeadwordAndTheLastSectionShowWhole() {
        PanelFixture f;
        TranslationView* view = f.open(QStringLiteral("green grass grows"));
        QVERIFY(PanelFixture::waitLoaded(view));
        auto* headword = view->findChild<QLabel*>(QStringLiteral("translationHeadword"));
        QVERIFY(headword);
        QTRY_VERIFY(headword->isVisible());
        QVERIFY2(headword->height() < 2 * headword->fontMetrics().lineSpacing(),
                 qPrintable(QString::number(headword->height())));

        const TranslationKey last = view->state().settingItems.last().key;
        view->toggleFold(last); // folded
        QTest::qWait(100);
        view->toggleFold(last); // open again: brought into view
        QScrollArea* scroll = view->mainPage()->scrollArea();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QTRY_COMPARE(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
        const QString name = QStringLiteral("sectionBody_") + translationKeyName(last);
        QWidget* body = view->findChild<QWidget*>(name);
        QVERIFY(body);
        const QRect inViewport(body->mapTo(scroll->viewport(), QPoint()), body->size());
        QVERIFY2(scroll->viewport()->rect().contains(inViewport), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                                 .arg(inViewport.x())
                                                                                 .arg(inViewport.y())
                                                                                 .arg(inViewport.width())
                                                                                 .arg(inViewport.height())));
    }

    // A video page's player is made when the page first shows, paused when another page shows,
    // resumed when it shows again, never made anew by a refresh; pages never shown make none.
    void videoPagesAndTheirPlayers() {
        PanelFixture f;
        QList<QPointer<FakePlayer>> videoPlayers;
        TranslationVideoPage::setPlayerViewFactory([&videoPlayers](const QString& url, QWidget* parent) {
            VideoPlayWidget::Options options;
            options.player = [&videoPlayers] {
                auto p = std::make_unique<FakePlayer>();
                videoPlayers << p.get();
                return std::unique_ptr<Player>(std::move(p));
            };
            options.videoOutput = [](Player*, QWidget* p) { return new QWidget(p); };
            return TranslationVideoPage::smallPlayer(url, parent, std::move(options));
        });
        TranslationView* view = f.open(QStringLiteral("hello"));
        QVERIFY(PanelFixture::waitLoaded(view));
        QVERIFY(videoPlayers.isEmpty());
        view->navigateToNextPage(); // pict
        auto* pict = view->findChild<QWidget*>(QStringLiteral("translationVideoPlayer_pict"));
        QVERIFY(pict);
        QTRY_COMPARE(videoPlayers.size(), 1);
        QTRY_VERIFY(videoPlayers[0]->isPlaying());
        QCOMPARE(videoPlayers[0]->source(),
                 qEnvironmentVariable("ORVAN_OSS_BASE_URL") + QStringLiteral("video/pict_hello.mp4"));
        view->navigateToNextPage(); // words
        QTRY_COMPARE(videoPlayers.size(), 2);
        QTRY_VERIFY(!videoPlayers[0]->isPlaying());
        QTRY_VERIFY(videoPlayers[1]->isPlaying());
        view->setFontSizeFromSlider(20); // a refresh
        QTest::qWait(100);
        QCOMPARE(videoPlayers.size(), 2);
        view->navigateToPreviousPage(); // pict again: the same player resumes
        QTRY_VERIFY(videoPlayers[0]->isPlaying());
        QTRY_VERIFY(!videoPlayers[1]->isPlaying());
        QCOMPARE(view->findChild<QWidget*>(QStringLiteral("translationVideoPlayer_pict")), pict);
        QCOMPARE(videoPlayers.size(), 2);
        QVERIFY(!view->findChild<QWidget*>(QStringLiteral("translationVideoPlayer_spelling")));
        TranslationVideoPage::setPlayerViewFactory(nullptr);
    }

    // A jump before the page area is laid out is tried once more a moment later (the retry's
    // delay is the panel's own; the steps below wait for the retry, never for a time).
    void jumpRetry_data() {
        QTest::addColumn<bool>("showInTime");
        QTest::newRow("laid out in time") << true;
        QTest::newRow("still hidden: given up") << false;
    }
    void jumpRetry() {
        QFETCH(bool, showInTime);
        PanelFixture f;
        TranslationView* view = f.open(QStringLiteral("hello"));
        QVERIFY(PanelFixture::waitLoaded(view));
        QWidget* area = view->findChild<QWidget*>(QStringLiteral("translationPageArea"));
        area->hide();
        view->safeJumpToPage(3);
        QCOMPARE(view->state().currentPage, 1.0);
        QVERIFY(view->jumpRetryPending());
        // Shown before the retry, however slow the machine: nothing ran in between.
        if (showInTime) area->show();
        QTRY_VERIFY(!view->jumpRetryPending());
        QCOMPARE(view->state().currentPage, showInTime ? 3.0 : 1.0);
        // No third attempt: nothing waits any more, and showing the area now changes nothing.
        area->show();
        QVERIFY(!view->jumpRetryPending());
        settleEvents();
        QCOMPARE(view->state().currentPage, showInTime ? 3.0 : 1.0);
    }
};

QTEST_MAIN(TestTranslationLoading)
#include "test_translation_loading.moc"
