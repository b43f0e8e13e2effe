/*
 * Exercises the translation panel from the check of its text through opening, placing, closing and
 * late loads. A test that opens a panel builds a Window, calls open() with a counter for the close
 * callback, and fetches the panel from the static TranslationView::openPanel(). That slot holds
 * one panel and is shared by the whole process, so the Window destructor closes whatever a test
 * left behind. Closing empties the slot at once but tells the caller later, so the tests check the
 * counter before settle() and again after it.
 */
#include "../shell/shell_fixture.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/slide_popup.h"
#include "wordstudy/translation_view.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

using namespace orvan;

namespace {

// Lets queued callbacks and deferred deletes run.
void settle() {
    // One pass is not enough: a callback run in one round can queue another callback or a
    // deleteLater(), which the next round then picks up.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // Deferred deletes stay pending when processEvents() is called outside a running event
        // loop, so they are sent by hand. A null receiver means the events of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The overlay host's window; closing it runs the queued close callbacks while the test's
// counters still live.
struct Window {
    test::OverlayWindow host;
    explicit Window(QSize size = QSize(1280, 720)) : host(size) {}
    // The body runs before the member host is destroyed, so the panel closes while its window
    // still exists.
    ~Window() {
        TranslationView::closeTranslationOverlay();
        settle();
    }
};

// The panel's parent is the dim layer around it, which frameBox() checks to be as large as the
// window. A null panel gives null.
QWidget* overlayOf(TranslationView* view) {
    return view ? view->parentWidget() : nullptr;
}

// The sentence and video path are fixed here and read back in openingKeepsTheArguments(). The
// callback keeps the bare pointer, so the counter must live until the close has been delivered.
void open(const QString& text, int* calls, TranslationOptions options = {}) {
    TranslationView::showTranslationDialog(
        text, nullptr, [calls] { ++*calls; }, QStringLiteral("He gave it up."),
        QStringLiteral("/tmp/clip.mp4"), std::move(options));
}

// Suspends on its own timer, so the caller gets a task that is still unfinished. The answer 7
// differs from the 0 the tests start from, which tells an applied load from an ignored one.
QCoro::Task<int> answerLater(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return 7;
}

} // namespace

class TestTranslationView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In these rows a reason comes with an empty cleaned text. Both empty means there was nothing
    // to translate and nothing to explain, as for blanks alone.
    void cleaning_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("cleaned");
        QTest::addColumn<QString>("reason");
        // 100 letters, one blank and 99 letters make exactly 200 characters, so the inner blank
        // counts towards the length.
        const QString a200 =
            QString(100, QLatin1Char('a')) + QLatin1Char(' ') + QString(99, QLatin1Char('b'));
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("three blanks") << "   "
                                      << ""
                                      << "";
        // The blanks around the letter are gone from the reason, while the lone hyphen below is
        // quoted with its blanks.
        QTest::newRow("single letter") << " a "
                                       << "" << QStringLiteral("单个英文字符不允许翻译: a");
        QTest::newRow("single digit") << "5"
                                      << "" << QStringLiteral("内容不包含英文字母: 5");
        // The full stop is dropped first and the length is taken from what is left, hence 1 and
        // not 2 in the reason.
        QTest::newRow("letter and full stop") << "a."
                                              << "" << QStringLiteral("内容长度不符合要求: 1");
        QTest::newRow("trailing comma") << "Hello,"
                                        << "Hello"
                                        << "";
        QTest::newRow("curly double quotes") << QStringLiteral("\u201CHello there\u201D") << "Hello there"
                                             << "";
        QTest::newRow("straight apostrophe") << "don't"
                                             << "don't"
                                             << "";
        // Unlike the straight apostrophe above, the curly one is removed and the letters close up.
        QTest::newRow("curly apostrophe") << QStringLiteral("don\u2019t") << "dont"
                                          << "";
        QTest::newRow("hyphenated word") << "well-known"
                                         << "well-known"
                                         << "";
        QTest::newRow("lone hyphen") << " - "
                                     << "" << QStringLiteral("过滤后内容为空:  - ");
        QTest::newRow("accented letter") << QStringLiteral("café") << QStringLiteral("café") << "";
        QTest::newRow("Chinese before English") << QStringLiteral("你好 hello") << "hello"
                                                << "";
        QTest::newRow("inner blank") << "look up"
                                     << "look up"
                                     << "";
        // A wide blank becomes an ordinary one; dropping it would join the two words into
        // "lookup".
        QTest::newRow("ideographic blank") << QStringLiteral("look\u3000up") << "look up"
                                           << "";
        QTest::newRow("no-break blank and tab") << QStringLiteral("look\u00A0\t up") << "look up"
                                                << "";
        // Taking out the emoji leaves a blank on either side of the gap, and the two shrink to
        // one.
        QTest::newRow("emoji") << QStringLiteral("hi \U0001F600 there") << "hi there"
                               << "";
        // This one goes without leaving a blank, so the halves form one word again.
        QTest::newRow("zero-width space") << QStringLiteral("hel\u200Blo") << "hello"
                                          << "";
        QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFword") << "word"
                                         << "";
        // The commas are separators between chosen tokens and the blanks are tokens themselves, so
        // removing just the commas restores the phrase.
        QTest::newRow("tokens joined with commas") << "gave, ,it, ,up"
                                                   << "gave it up"
                                                   << "";
        QTest::newRow("joined contraction") << "don,',t"
                                            << "don't"
                                            << "";
        // The longest text accepted; the next row adds one character and is refused with its
        // length.
        QTest::newRow("200 characters") << a200 << a200 << "";
        QTest::newRow("201 characters")
            << a200 + QLatin1Char('c') << "" << QStringLiteral("内容长度不符合要求: 201");
        // Digits stay when a letter is present, whereas "5" alone is refused above.
        QTest::newRow("digits and a word") << "(3 cats!)"
                                           << "3 cats"
                                           << "";
        QTest::newRow("only punctuation") << "?!"
                                          << "" << QStringLiteral("过滤后内容为空: ?!");
    }
    void cleaning() {
        QFETCH(QString, input);
        QFETCH(QString, cleaned);
        QFETCH(QString, reason);
        const TranslationContentCheck check = checkTranslationContent(input);
        QCOMPARE(check.text, cleaned);
        QCOMPARE(check.reason, reason);
        // The second entry point must give the same text, without the reason.
        QCOMPARE(validateAndProcessTranslationContent(input), cleaned);
    }

    // The boxes follow from a margin of 300 at the sides and 100 above and below, then the limits,
    // then centring. 1280 x 720 gives 680 x 520. At 1920 x 1200 the 1320 x 1000 left over is cut
    // to 1000 x 600, placed at (460, 300). At 900 wide the 300 left over is raised to 500, placed
    // at x 200.
    void frameBox_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRect>("box");
        QTest::newRow("1280 x 720") << QSize(1280, 720) << QRect(300, 100, 680, 520);
        QTest::newRow("large window: at most 1000 x 600") << QSize(1920, 1200) << QRect(460, 300, 1000, 600);
        QTest::newRow("narrow window: at least 500 wide") << QSize(900, 600) << QRect(200, 100, 500, 400);
    }
    void frameBox() {
        QFETCH(QSize, window);
        QFETCH(QRect, box);
        Window w(window);
        int calls = 0;
        open(QStringLiteral("look up"), &calls);
        TranslationView* view = TranslationView::openPanel();
        QVERIFY(view);
        QCOMPARE(view->geometry(), box);
        QCOMPARE(overlayOf(view)->geometry(), QRect(QPoint(), window));
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("translationHeadword"))->text(),
                 QStringLiteral("look up"));
    }

    void openingKeepsTheArguments() {
        Window w;
        int calls = 0;
        Subtitle line;
        line.id = QStringLiteral("42");
        open(QStringLiteral("gave, ,it, ,up"), &calls,
             {line, true, QStringLiteral("v."), /*canCollection*/ false});
        TranslationView* view = TranslationView::openPanel();
        QVERIFY(view);
        // The panel holds the cleaned text, not the comma-joined one passed in.
        QCOMPARE(view->text(), QStringLiteral("gave it up"));
        QCOMPARE(view->sentence(), QStringLiteral("He gave it up."));
        QCOMPARE(view->videoPath(), QStringLiteral("/tmp/clip.mp4"));
        // The expected value is an optional too, so a missing id fails the comparison instead of
        // being dereferenced.
        QCOMPARE(view->subtitle()->id, std::optional<QString>(QStringLiteral("42")));
        QCOMPARE(view->abbr(), std::optional<QString>(QStringLiteral("v.")));
        QCOMPARE(view->isSentence(), std::optional<bool>(true));
        QVERIFY(!view->canCollection());
        // The first load runs after the first frame and derives the looked-up word.
        QTRY_VERIFY(view->firstLoadStarted());
        QCOMPARE(view->state().currentWord, QStringLiteral("gave it up"));
        QCOMPARE(view->state().selectedWord, std::optional<QString>(QStringLiteral("gave it up")));
        QCOMPARE(view->state().fontSize, 14.0);
    }

    // Each way of closing tells the caller exactly once, on a later turn of the event loop.
    void closePaths_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("dim layer") << "layer";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("from outside") << "outside";
        QTest::newRow("from outside with the panel's popup open") << "popup";
        QTest::newRow("from outside twice") << "twice";
        QTest::newRow("layer, then from outside") << "layerThenOutside";
    }
    void closePaths() {
        QFETCH(QString, how);
        Window w;
        int calls = 0;
        open(QStringLiteral("give up"), &calls);
        TranslationView* view = TranslationView::openPanel();
        QVERIFY(view);
        // Guarded pointers turn null when their object is deleted, which is how the end of the
        // test sees that layer and popup are gone.
        QPointer<QWidget> overlay = overlayOf(view);
        QPointer<SlidePopupRoute> popup;
        if (how == QLatin1String("popup")) {
            QWidget* anchor = view->findChild<QLabel*>(QStringLiteral("translationHeadword"));
            popup = SlidePopup::show([](auto) { return new QLabel(QStringLiteral("设置")); }, anchor,
                                     PopupDirection::below, 200, 8, 240, {}, 0);
            QVERIFY(popup);
            // Once adopted, the popup must go down with the panel. In the other rows the pointer
            // is null from the start.
            view->adoptPopup(popup);
        }

        // In the default 1280 x 720 window the panel begins at (300, 100), so a click at (10, 10)
        // lands on the dim layer.
        if (how == QLatin1String("layer") || how == QLatin1String("layerThenOutside"))
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
        else if (how == QLatin1String("esc"))
            QTest::keyClick(view, Qt::Key_Escape);
        else
            TranslationView::closeTranslationOverlay();
        // The second close finds the slot already empty and must not queue a second callback.
        if (how == QLatin1String("twice") || how == QLatin1String("layerThenOutside"))
            TranslationView::closeTranslationOverlay();

        QCOMPARE(calls, 0); // delivered on a later turn, never inside the closing call
        QVERIFY(!TranslationView::openPanel());
        settle();
        QCOMPARE(calls, 1);
        QVERIFY(!overlay);
        QVERIFY(!popup);
        QVERIFY(OverlayHost::overlays().isEmpty());
        // Closing with nothing open leaves the count at 1.
        TranslationView::closeTranslationOverlay();
        settle();
        QCOMPARE(calls, 1);
    }

    void nothingOpenOrRejectedTellsNobody() {
        Window w;
        TranslationView::closeTranslationOverlay();
        int calls = 0;
        // Empty, blank, too short and without English letters: each is refused before a layer is
        // put up, so there is no close to report either.
        for (const QString& text :
             {QString(), QStringLiteral("   "), QStringLiteral("a"), QStringLiteral("你好")})
            open(text, &calls);
        QVERIFY(!TranslationView::openPanel());
        QVERIFY(OverlayHost::overlays().isEmpty());
        TranslationView::closeTranslationOverlay();
        settle();
        QCOMPARE(calls, 0);
    }

    void secondPanelClosesTheFirst() {
        Window w;
        int first = 0, second = 0;
        open(QStringLiteral("give"), &first);
        // Guarded, because this panel is deleted while the test still looks at it.
        QPointer<TranslationView> one = TranslationView::openPanel();
        open(QStringLiteral("up"), &second);
        TranslationView* two = TranslationView::openPanel();
        QVERIFY(two && two != one);
        QCOMPARE(two->text(), QStringLiteral("up"));
        settle();
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        QVERIFY(!one);
        QCOMPARE(OverlayHost::overlays().size(), 1);
        // The first panel's late completion does not empty the slot that now holds the second.
        QCOMPARE(TranslationView::openPanel(), two);
        TranslationView::closeTranslationOverlay();
        settle();
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    void loadAfterReleaseChangesNothing() {
        Window w;
        int calls = 0;
        open(QStringLiteral("look up"), &calls);
        TranslationView* view = TranslationView::openPanel();
        // Shared with the callbacks, so the number outlives the test function should a load finish
        // late.
        auto applied = std::make_shared<int>(0);
        view->load<int>(
            answerLater(std::chrono::milliseconds(30)), [applied](TranslationView&, int& v) { *applied = v; },
            QStringLiteral("测试加载"));
        TranslationView::closeTranslationOverlay();
        settle();
        // The 80 ms outlast the load's 30 ms, so the answer has arrived by now and was ignored,
        // not merely late.
        QTest::qWait(80);
        settle();
        QCOMPARE(*applied, 0);
        QCOMPARE(calls, 1);

        // The same load on a panel that stays open is applied.
        open(QStringLiteral("look up"), &calls);
        view = TranslationView::openPanel();
        // Loads belong to the loading pass that started them: the first pass starts after the
        // first frame.
        QTRY_VERIFY(view->firstLoadStarted());
        view->load<int>(
            answerLater(std::chrono::milliseconds(10)), [applied](TranslationView&, int& v) { *applied = v; },
            QStringLiteral("测试加载"));
        // The counterpart to the check above: without it, a load() that applied nothing at all
        // would pass.
        QTRY_COMPARE(*applied, 7);
    }
};

QTEST_MAIN(TestTranslationView)
#include "test_translation_view.moc"
