// The subtitle overlay: tokens and their boxes, hit testing, the drag selection with its report,
// the phrase test, the part of speech by occurrence, the highlight words and the hover display.
#include "../store/store_fixture.h"
#include "language/short_sentence_helper.h"
#include "player/subtitle_widget.h"

#include <QEnterEvent>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

using namespace orvan;

namespace {

using Rows = QList<QVariantMap>;

// Builds one row per prototype with a null regex and installs the resulting buckets in
// ShortSentenceHelper. They belong to the helper and not to a widget, so they outlive the test's
// objects until cleanup() replaces them. The tests call this before they build an Overlay, because
// its constructor already hands the line to the widget.
void loadPhrases(const QStringList& prototypes) {
    Rows rows;
    for (const QString& p : prototypes)
        rows << QVariantMap{{QStringLiteral("prototype"), p}, {QStringLiteral("regex"), QVariant()}};
    ShortSentenceHelper::installBuckets(ShortSentenceHelper::buildBuckets(rows));
}

QStringList words(const QList<EnglishWord>& tokens) {
    QStringList out;
    for (const EnglishWord& t : tokens)
        out << t.word;
    return out;
}

// A QSet iterates in no defined order, so the marks are put in ascending order before they can be
// compared with a written list.
QList<int> sorted(QSet<int> set) {
    QList<int> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

// What the widget's callbacks delivered. The counters show whether and how often a callback ran;
// the other fields hold the values of the latest selection end and are overwritten by the next
// one.
struct Report {
    int panStarts = 0, panEnds = 0, ends = 0;
    QStringList texts;
    bool isSentence = false;
    std::optional<QString> abbr;
};

// An overlay in a window of the given width, wired to a report.
struct Overlay {
    // Owns the widget: the SubtitleWidget is created as its child, so Qt deletes it together with
    // the window and the raw pointer below must not be deleted by hand.
    QWidget window;
    SubtitleWidget* widget = nullptr;
    // Shared between the overlay, the three callbacks and any test that copies it, so a report can
    // still be read after the Overlay has been destroyed, as releasedWhileQueryPending does.
    std::shared_ptr<Report> report = std::make_shared<Report>();

    // The order matters. The callbacks are in place before the first arguments arrive, and the
    // height is asked for after setArguments because it depends on the lines shown. The window is
    // shown last; without that, isVisible() would be false for the lines whatever their state.
    explicit Overlay(const SubtitleArguments& args, int width = 900) {
        window.resize(width, 400);
        widget = new SubtitleWidget(&window);
        // Captures a copy of the shared pointer and not the Overlay itself, so the callback refers
        // to nothing that dies with the Overlay.
        widget->setOnPanStart([r = report] { ++r->panStarts; });
        widget->setOnPanEnd([r = report] { ++r->panEnds; });
        widget->setOnSelectionEnd(
            [r = report](QStringList texts, bool sentence, std::optional<QString> abbr) {
                ++r->ends;
                r->texts = texts;
                r->isSentence = sentence;
                r->abbr = abbr;
            });
        widget->setArguments(args);
        widget->setGeometry(0, 0, width, widget->heightForWidth(width));
        window.show();
    }
    // Centre of token i in the English line's coordinates.
    QPoint tokenCentre(int i) const {
        // Token boxes are relative to tokenOrigin(), while mouse events need positions in the
        // English line widget, hence the shift. The handlePan methods take the unshifted box
        // centres instead, so the two kinds of point must not be mixed.
        return (widget->tokenOrigin() + widget->tokens()[i].rect().center()).toPoint();
    }
    // Plays a whole left-button drag on the English line: press, a short step, a jump to the
    // target, release. Points are in that widget's coordinates, as tokenCentre() gives them. All
    // events are delivered synchronously, so the widget has handled the release when this returns.
    void drag(QPoint from, QPoint to) {
        QWidget* line = widget->englishLine();
        QTest::mousePress(line, Qt::LeftButton, {}, from);
        // The first move goes six pixels to the right of the press. When from and to are the same
        // point, as in a drag over a single token, this step is the one movement that tells the
        // drag from a plain click. Move events name no button of their own, so the held left
        // button is passed in the buttons argument.
        QMouseEvent step(QEvent::MouseMove, from + QPoint(6, 0), line->mapToGlobal(from + QPoint(6, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &step);
        QMouseEvent move(QEvent::MouseMove, to, line->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(line, &move);
        QTest::mouseRelease(line, Qt::LeftButton, {}, to);
    }
};

// Leaves subtitleId unset, so a drag on such a line asks for no analysis rows and reports no part
// of speech. Tests that need a query set the id on the returned value.
SubtitleArguments line(const QString& english, const QString& chinese = QStringLiteral("他放弃了。"),
                       qreal fontSize = 20) {
    SubtitleArguments a;
    a.english = english;
    a.chinese = chinese;
    a.fontSize = fontSize;
    return a;
}

// Stands in for a slow query: the rows are delivered after ms milliseconds. They are taken by
// value so that they live in the coroutine's frame across the wait. The timer needs a running
// event loop, so a test must wait with QTRY_COMPARE or qWait before it sees the answer.
QCoro::Task<QList<AnalysisRow>> rowsLater(QList<AnalysisRow> rows, int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return rows;
}

// Must stay long enough to wrap at a width of 1100 with the smallest font size: layoutFitsThePanel
// requires a second row in each of its cases, and selectionAcrossRows needs a row 1 to select
// into.
const QString kLong = QStringLiteral("I never thought that we would end up here again, standing in the rain "
                                     "and waiting for a train that never comes.");

} // namespace

// The tests work at two levels. Some call the static functions of SubtitleTokens on a list of
// tokens, without a widget; the others build an Overlay and drive it with mouse events or with the
// handlePan methods directly. Qt Test runs a slot once for each row of the slot that has the same
// name plus "_data", and QFETCH reads the columns by name and type, so both sides must be changed
// together.
class TestSubtitleWidget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test function and after every data row. Emptying the buckets
    // keeps the phrases of one test from marking tokens in the next.
    void cleanup() { ShortSentenceHelper::installBuckets({}); }

    // A run of ASCII letters is one token and so is a run of blanks, while the apostrophe, the
    // hyphen and the closing marks stand alone. The other tests count tokens by these rules: "He
    // gave it up." gives He 0, blank 1, gave 2, blank 3, it 4, blank 5, up 6 and the full stop 7.
    void split_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("sentence") << "He gave it up."
                                  << QStringList{"He", " ", "gave", " ", "it", " ", "up", "."};
        QTest::newRow("hyphen") << "well-known" << QStringList{"well", "-", "known"};
        QTest::newRow("apostrophe and blanks run")
            << "don't  stop!" << QStringList{"don", "'", "t", "  ", "stop", "!"};
        // The é ends the run of ASCII letters, so café becomes two tokens with no blank between
        // them.
        QTest::newRow("letters outside ASCII")
            << QStringLiteral("café 好")
            << QStringList{"caf", QStringLiteral("é"), " ", QStringLiteral("好")};
        QTest::newRow("empty") << "" << QStringList{};
    }
    // Besides the texts, this checks that index equals the position in the list. Selections, marks
    // and hit tests pass bare indices around, and the tests use them directly as subscripts.
    void split() {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        const QList<EnglishWord> split = SubtitleTokens::split(text);
        QCOMPARE(words(split), tokens);
        for (int i = 0; i < split.size(); ++i)
            QCOMPARE(split[i].index, i);
    }

    // The phrase "gave it up" covers tokens 2 to 6 with the blanks between its words, while He (0)
    // and the full stop (7) stay unmarked.
    void phraseIsUnderlined() {
        loadPhrases({QStringLiteral("gave it up")});
        Overlay o(line(QStringLiteral("He gave it up.")));
        QCOMPARE(o.widget->phraseText(), std::optional<QString>(QStringLiteral("gave it up")));
        QList<int> marked;
        for (const EnglishWord& t : o.widget->tokens())
            if (t.isSentence) marked << t.index;
        QCOMPARE(marked, (QList<int>{2, 3, 4, 5, 6}));
        // Another line drops the phrase of the one before.
        o.widget->setArguments(line(QStringLiteral("Nothing here.")));
        QVERIFY(!o.widget->phraseText());
        for (const EnglishWord& t : o.widget->tokens())
            QVERIFY(!t.isSentence);
    }

    // Every token box lies inside the English panel, rows are numbered, and the Chinese panel
    // holds its text, at the smallest and the largest font size.
    void layoutFitsThePanel_data() {
        QTest::addColumn<qreal>("fontSize");
        QTest::addColumn<int>("width");
        QTest::newRow("15, wide") << 15.0 << 1100;
        QTest::newRow("30, wide") << 30.0 << 1100;
        QTest::newRow("15, narrow") << 15.0 << 500;
        QTest::newRow("30, narrow") << 30.0 << 500;
    }
    void layoutFitsThePanel() {
        QFETCH(qreal, fontSize);
        QFETCH(int, width);
        Overlay o(line(kLong,
                       QStringLiteral("我从没想过我们会再次回到这里，站在雨中等待一列永远不会来的火车。"),
                       fontSize),
                  width);
        QWidget* english = o.widget->englishLine();
        QWidget* chinese = o.widget->chineseLine();
        QVERIFY(english && chinese);
        QVERIFY(o.widget->rect().contains(english->geometry()));
        QVERIFY(o.widget->rect().contains(chinese->geometry()));
        // QRect::bottom() is top plus height minus one, so the comparison asks for at least seven
        // free pixel rows: an English panel covering rows 0 to 99 has bottom() 99, and the Chinese
        // one may begin at 107 or lower.
        QVERIFY(chinese->geometry().top() >= english->geometry().bottom() + 8);
        const QRectF panel(QPointF(), english->size());
        int row = 0;
        qreal rowY = 0;
        for (const EnglishWord& t : o.widget->tokens()) {
            // Boxes are moved from token coordinates into the English line before they are
            // compared with the panel, which starts at the line's own origin.
            const QRectF box = t.rect().translated(o.widget->tokenOrigin());
            QVERIFY2(panel.contains(box), qPrintable(QStringLiteral("token %1 outside").arg(t.index)));
            QCOMPARE(t.height, SubtitleTokens::tokenHeight(SubtitleTokens::englishFont(fontSize)));
            // Counts rows independently of the layout: a new one begins when y grows by more than
            // one pixel, so small rounding differences within a row do not count. The first token
            // is left out because rowY has no earlier token to refer to yet.
            if (t.index > 0 && t.y - rowY > 1) ++row;
            rowY = t.y;
            QCOMPARE(t.wordRow, row);
        }
        QVERIFY(row >= 1); // the long line wraps at every width here
        // The pixel size is the font size plus ten, so the two sizes tested, 15 and 30, give 25
        // and 40, which are exactly the limits checked in fontSizeIsClamped.
        QCOMPARE(SubtitleTokens::englishFont(fontSize).pixelSize(), int(fontSize + 10));
    }

    // The result is kept between 25 and 40: 10 would give 20 and is raised to 25, 22 gives 32
    // unchanged, and 45 would give 55 and is lowered to 40.
    void fontSizeIsClamped() {
        QCOMPARE(SubtitleTokens::englishPixelSize(10), 25.0);
        QCOMPARE(SubtitleTokens::englishPixelSize(22), 32.0);
        QCOMPARE(SubtitleTokens::englishPixelSize(45), 40.0);
    }

    // Hit testing works on the boxes that layout() fills in, so layout must follow split. The
    // width of 1000 leaves the short sentence on one row; a point just below the first token's
    // height therefore hits nothing, like a point left of the line or any point in an empty list.
    void hitTest() {
        QList<EnglishWord> tokens = SubtitleTokens::split(QStringLiteral("He gave it up."));
        SubtitleTokens::layout(tokens, SubtitleTokens::englishFont(20), 1000);
        for (const EnglishWord& t : tokens) {
            QCOMPARE(SubtitleTokens::hitTest(tokens, t.rect().center()), std::optional<int>(t.index));
        }
        // Edges are inside: the shared edge of two tokens belongs to the first.
        QCOMPARE(SubtitleTokens::hitTest(tokens, QPointF(tokens[2].x + tokens[2].width, tokens[2].y)),
                 std::optional<int>(2));
        QCOMPARE(SubtitleTokens::hitTest(tokens, QPointF(-1, 1)), std::nullopt);
        QCOMPARE(SubtitleTokens::hitTest(tokens, QPointF(5, tokens[0].height + 1)), std::nullopt);
        QCOMPARE(SubtitleTokens::hitTest({}, QPointF(0, 0)), std::nullopt);
    }

    void selectionAcrossRows() {
        Overlay o(line(kLong), 600);
        const QList<EnglishWord>& tokens = o.widget->tokens();
        int firstOfRow1 = -1;
        for (const EnglishWord& t : tokens)
            if (t.wordRow == 1) {
                firstOfRow1 = t.index;
                break;
            }
        // At least three tokens must lie on row 0: two of them are selected, and token 0 has to
        // remain in front of the anchor for the backward drag at the end.
        QVERIFY(firstOfRow1 > 2);
        const int from = firstOfRow1 - 2, to = firstOfRow1 + 2;
        o.widget->handlePanStart(tokens[from].rect().center());
        o.widget->handlePanUpdate(tokens[to].rect().center());
        QCOMPARE(o.widget->selection().size(), to - from + 1);
        // The selection covers five tokens, two on row 0 and three on row 1, and is drawn as one
        // rectangle per row. The first ends with the last token of row 0 and the second starts
        // with the first token of row 1.
        const QList<QRectF> rects = SubtitleTokens::selectionRects(tokens, o.widget->selection());
        QCOMPARE(rects.size(), 2);
        QCOMPARE(rects[0].topLeft(), QPointF(tokens[from].x, tokens[from].y));
        QCOMPARE(rects[0].right(), tokens[firstOfRow1 - 1].x + tokens[firstOfRow1 - 1].width);
        QCOMPARE(rects[1].topLeft(), QPointF(tokens[firstOfRow1].x, tokens[firstOfRow1].y));
        QCOMPARE(rects[1].bottomRight(),
                 QPointF(tokens[to].x + tokens[to].width, tokens[to].y + tokens[to].height));
        // Backwards from the anchor the selection runs downwards from it.
        o.widget->handlePanUpdate(tokens[0].rect().center());
        // The selection is a list in the order of dragging and not a sorted set. With the anchor
        // at 10 it would read 10, 9, 8 and so on to 0, so code that needs the order of the line
        // must not take it from first() and last().
        QCOMPARE(o.widget->selection().first(), from);
        QCOMPARE(o.widget->selection().last(), 0);
    }

    // A drag with the mouse reports the tokens, the phrase test and no part of speech without a
    // stored line; the selection is cleared afterwards.
    void dragReports_data() {
        // The backwards case expects the texts in the order of the line although the selection
        // itself runs down from the anchor. The full stop does not spoil the phrase test, because
        // punctuation is ignored there. A drag begun beside the tokens still reports from token 0
        // and ends normally, but the pan start callback does not run.
        QTest::addColumn<int>("from"); // -1: the panel's padding left of the first token
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("isSentence");
        QTest::addColumn<int>("panStarts");
        QTest::newRow("the phrase") << 2 << 6 << QStringList{"gave", " ", "it", " ", "up"} << true << 1;
        QTest::newRow("part of the phrase") << 2 << 4 << QStringList{"gave", " ", "it"} << false << 1;
        QTest::newRow("backwards") << 6 << 2 << QStringList{"gave", " ", "it", " ", "up"} << true << 1;
        QTest::newRow("with the full stop")
            << 2 << 7 << QStringList{"gave", " ", "it", " ", "up", "."} << true << 1;
        QTest::newRow("begun beside the tokens") << -1 << 2 << QStringList{"He", " ", "gave"} << false << 0;
    }
    void dragReports() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, texts);
        QFETCH(bool, isSentence);
        QFETCH(int, panStarts);
        loadPhrases({QStringLiteral("gave it up")});
        Overlay o(line(QStringLiteral("He gave it up.")));
        // For -1 the press lands four pixels from the panel's left edge, at the height of the
        // first row of tokens, so that the drag enters the text sideways.
        const QPoint start = from < 0 ? QPoint(4, o.tokenCentre(0).y()) : o.tokenCentre(from);
        o.drag(start, o.tokenCentre(to));
        QCOMPARE(o.report->panStarts, panStarts);
        QCOMPARE(o.report->panEnds, 1);
        // The line has no subtitleId, so no query stands between the release and the report. It
        // has to be there as soon as drag() returns, which is why there is no waiting here.
        QCOMPARE(o.report->ends, 1);
        QCOMPARE(o.report->texts, texts);
        QCOMPARE(o.report->isSentence, isSentence);
        QCOMPARE(o.report->abbr, std::nullopt);
        QVERIFY(o.widget->selection().isEmpty());
        for (const EnglishWord& t : o.widget->tokens())
            QVERIFY(!t.isStart);
    }

    void plainClickSelectsNothing() {
        Overlay o(line(QStringLiteral("He gave it up.")));
        QTest::mouseClick(o.widget->englishLine(), Qt::LeftButton, {}, o.tokenCentre(2));
        // The counters only grow, so a sum of zero proves that none of the three callbacks ran.
        QCOMPARE(o.report->panStarts + o.report->panEnds + o.report->ends, 0);
        QVERIFY(o.widget->selection().isEmpty());
    }

    // The token texts are joined and compared with the phrase as a whole, so "gave it" is not
    // enough for "gave it up". Case and punctuation are dropped, but the apostrophe counts as part
    // of a word: don, ' and t must still spell "don't".
    void isSentence_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("phrase"); // "<none>": no phrase in the line
        QTest::addColumn<bool>("expected");
        QTest::newRow("equal") << QStringList{"gave", " ", "it", " ", "up"} << "gave it up" << true;
        QTest::newRow("case and punctuation ignored")
            << QStringList{"Gave", " ", "it", " ", "up", "!"} << "gave it up" << true;
        QTest::newRow("shorter") << QStringList{"gave", " ", "it"} << "gave it up" << false;
        QTest::newRow("no phrase") << QStringList{"gave"} << "<none>" << false;
        QTest::newRow("apostrophe kept") << QStringList{"don", "'", "t", " ", "go"} << "don't go" << true;
    }
    void isSentence() {
        QFETCH(QStringList, texts);
        QFETCH(QString, phrase);
        QFETCH(bool, expected);
        const std::optional<QString> p =
            phrase == QLatin1String("<none>") ? std::nullopt : std::optional(phrase);
        QCOMPARE(SubtitleTokens::isSentence(texts, p), expected);
    }

    // Several parts form a phrase: they must appear in order, with nothing but blanks or
    // punctuation between them, and everything from the first to the last is marked. A token
    // matches when it contains the part, so "gives" matches "give", but "gave" does not, as no
    // base form is looked up. A single part is stricter: trimmed and without regard to case, it
    // must equal the token.
    void highlight_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("highlight");
        QTest::addColumn<QList<int>>("marked");
        QTest::newRow("give + up marks gives up through the blank")
            << "He gives up now." << QStringList{"give", "up"} << QList<int>{2, 3, 4};
        QTest::newRow("gave up is not marked")
            << "He gave up now." << QStringList{"give", "up"} << QList<int>{};
        QTest::newRow("single part marks every equal token")
            << "Up, up and away" << QStringList{" up "} << QList<int>{0, 3};
        QTest::newRow("phrase across a comma")
            << "look, up there" << QStringList{"look", "up"} << QList<int>{0, 1, 2, 3};
        QTest::newRow("a word between breaks the phrase")
            << "give it up" << QStringList{"give", "up"} << QList<int>{};
        // The tokens are give 0, blank 1, up 2, blank 3, or 4, blank 5, give 6, blank 7 and up 8.
        // The search goes on after the first hit, and the tokens 3 to 5 between the two hits stay
        // unmarked.
        QTest::newRow("two occurrences")
            << "give up or give up" << QStringList{"give", "up"} << QList<int>{0, 1, 2, 6, 7, 8};
        QTest::newRow("one token holds two parts")
            << "giveup now" << QStringList{"give", "up"} << QList<int>{0};
        QTest::newRow("empty and punctuation-only parts mark nothing")
            << "a - b" << QStringList{" ", "-"} << QList<int>{};
    }
    void highlight() {
        QFETCH(QString, text);
        QFETCH(QStringList, highlight);
        QFETCH(QList<int>, marked);
        const QList<EnglishWord> tokens = SubtitleTokens::split(text);
        QCOMPARE(sorted(SubtitleTokens::highlightMarks(tokens, highlight)), marked);
    }

    // The marks are the same in each check; highlightRects leaves out the selected tokens when it
    // builds the bands. That way a token is not painted in both colours, and the selection takes
    // precedence over the highlight.
    void selectedTokenShowsOnlyAmber() {
        QList<EnglishWord> tokens = SubtitleTokens::split(QStringLiteral("He gives up now."));
        SubtitleTokens::layout(tokens, SubtitleTokens::englishFont(20), 1000);
        const QSet<int> marks =
            SubtitleTokens::highlightMarks(tokens, {QStringLiteral("give"), QStringLiteral("up")});
        // Without a selection: one red band from gives to up.
        QCOMPARE(SubtitleTokens::highlightRects(tokens, marks, {}),
                 (QList<QRectF>{QRectF(QPointF(tokens[2].x, tokens[2].y),
                                       QPointF(tokens[4].x + tokens[4].width, tokens[4].height))}));
        // With "gives" selected the red covers only the rest; the amber covers gives.
        QCOMPARE(SubtitleTokens::highlightRects(tokens, marks, {2}),
                 (QList<QRectF>{QRectF(QPointF(tokens[3].x, tokens[3].y),
                                       QPointF(tokens[4].x + tokens[4].width, tokens[4].height))}));
        QCOMPARE(SubtitleTokens::selectionRects(tokens, {2}), (QList<QRectF>{tokens[2].rect()}));
        // A selected token in the middle splits the band.
        QCOMPARE(SubtitleTokens::highlightRects(tokens, marks, {3}).size(), 2);
    }

    void abbreviationByOccurrence_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<QPair<QString, QString>>>("rows"); // "<null>" for a missing value
        QTest::addColumn<QString>("expected");                    // "<none>" for none
        using Rows2 = QList<QPair<QString, QString>>;
        // Rows are matched without regard to case and the result is in lower case. In "It is it"
        // token 4 is the second "it", so it takes the second row of that word and gives "n.",
        // while token 0 takes the first and gives "pron." from "PRON.".
        const Rows2 twoIts{{"It", "PRON."}, {"is", "v."}, {"it", "n."}};
        QTest::newRow("first occurrence") << "It is it" << 0 << twoIts << "pron.";
        QTest::newRow("second occurrence") << "It is it" << 4 << twoIts << "n.";
        // The word of the row carries a leading blank and a zero-width space, and both must be
        // ignored for it to match "gave".
        QTest::newRow("single row of the word")
            << "He gave it up" << 2 << Rows2{{"he", "pron."}, {" gave\u200B", "v."}} << "v.";
        // Token 8 is the third "it" but there are only two rows for it. The result is none and not
        // the last row, since a guess could show a wrong part of speech.
        QTest::newRow("occurrence beyond the rows")
            << "it is it or it" << 8 << Rows2{{"it", "pron."}, {"it", "n."}} << "<none>";
        QTest::newRow("no row for the word") << "He gave" << 2 << Rows2{{"he", "pron."}} << "<none>";
        QTest::newRow("no rows") << "He gave" << 2 << Rows2{} << "<none>";
        // Rows with a null or empty abbreviation are dropped before counting. Token 4 is the
        // second "it", so it takes the second usable row, "n.", and not the second row of the
        // list, which is empty.
        QTest::newRow("rows without abbreviation are not usable")
            << "it is it" << 4 << Rows2{{"it", "<null>"}, {"it", ""}, {"it", "pron."}, {"it", "n."}} << "n.";
        QTest::newRow("punctuation looked up like a word")
            << "Stop!" << 1 << Rows2{{"stop", "v."}, {"!", "punct."}} << "punct.";
    }
    void abbreviationByOccurrence() {
        QFETCH(QString, text);
        QFETCH(int, selected);
        using Rows2 = QList<QPair<QString, QString>>;
        QFETCH(Rows2, rows);
        QFETCH(QString, expected);
        QList<AnalysisRow> analysis;
        for (const auto& [w, a] : rows) {
            AnalysisRow r;
            // The marker leaves the optional unset, which is different from an empty string; both
            // occur in stored rows.
            if (w != QLatin1String("<null>")) r.word = w;
            if (a != QLatin1String("<null>")) r.abbr = a;
            analysis << r;
        }
        const std::optional<QString> got =
            SubtitleTokens::pickAbbreviation(analysis, SubtitleTokens::split(text), selected);
        QCOMPARE(got.value_or(QStringLiteral("<none>")), expected);
    }

    // A word the overlay shows as several tokens ("can" "'" "t") or the analysis split into
    // several rows ("ca" "n't", "gon" "na") takes its first row that is no clitic; the n-th such
    // word of the line the n-th run of rows that spells it; a selection beyond one word none.
    void abbreviationOfShownWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<QPair<QString, QString>>>("rows");
        QTest::addColumn<QString>("expected"); // "<none>" for none
        using Rows2 = QList<QPair<QString, QString>>;
        // No single row spells "can't", but "ca" and "n't" together do. That run belongs to tokens
        // 2 to 4, and its first row supplies the result. Selecting just "can" or just "t" is
        // widened to the shown word and gives the same answer.
        const Rows2 cant{{"i", "pron."}, {"ca", "modal"}, {"n't", "adv."}, {"go", "v."}};
        // "I can't go": I, blank, can, ', t, blank, go
        QTest::newRow("can't whole") << "I can't go" << 2 << 4 << cant << "modal";
        QTest::newRow("can of can't") << "I can't go" << 2 << 2 << cant << "modal";
        QTest::newRow("t of can't") << "I can't go" << 4 << 4 << cant << "modal";
        QTest::newRow("beyond the word") << "I can't go" << 2 << 6 << cant << "<none>";
        QTest::newRow("a word of one row still by occurrence") << "I can't go" << 6 << 6 << cant << "v.";
        // The row "s" lacks the apostrophe that the line has, so a run must also be recognised
        // when the two differ in apostrophes.
        QTest::newRow("possessive") << "John's car" << 0 << 2
                                    << Rows2{{"john", "n."}, {"s", "poss."}, {"car", "n."}} << "n.";
        QTest::newRow("curly apostrophe")
            << "We’re here" << 0 << 2 << Rows2{{"we", "pron."}, {"’re", "v."}, {"here", "adv."}} << "pron.";
        // "it's fine and it's good": the second it's is tokens 8 to 10.
        const Rows2 twoIts{{"it", "pron."}, {"s", "v."}, {"fine", "adj."}, {"and", "conj."},
                           {"it", "x"},     {"s", "v."}, {"good", "adj."}};
        // The abbreviation "x" has no meaning of its own; it differs from "pron." so that the test
        // can tell which of the two runs was taken.
        QTest::newRow("first it's") << "it's fine and it's good" << 0 << 2 << twoIts << "pron.";
        QTest::newRow("second it's") << "it's fine and it's good" << 8 << 10 << twoIts << "x";
        // The reverse of "can't": the line shows one token, 4, where the analysis has the two rows
        // "gon" and "na".
        QTest::newRow("gonna in one token")
            << "I'm gonna go" << 4 << 4
            << Rows2{{"i", "pron."}, {"m", "v."}, {"gon", "v."}, {"na", "part."}, {"go", "v."}} << "v.";
        QTest::newRow("no run spells it")
            << "I can't go" << 2 << 4 << Rows2{{"i", "pron."}, {"go", "v."}} << "<none>";
        // The second "can't", tokens 6 to 8, would need a second run of rows. There is just one,
        // so the result is none, not the rows of the first.
        QTest::newRow("more words than runs")
            << "can't and can't" << 6 << 8 << Rows2{{"ca", "modal"}, {"n't", "adv."}} << "<none>";
        // "see www.example.com now": www is token 2, com token 6.
        const Rows2 address{{"see", "v."}, {"www.example.com", "n."}, {"now", "adv."}};
        QTest::newRow("piece of an address") << "see www.example.com now" << 6 << 6 << address << "n.";
        QTest::newRow("piece of a hyphenated word")
            << "my e-mail box" << 4 << 4 << Rows2{{"my", "pron."}, {"e-mail", "n."}, {"box", "n."}} << "n.";
    }
    void abbreviationOfShownWord() {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        using Rows2 = QList<QPair<QString, QString>>;
        QFETCH(Rows2, rows);
        QFETCH(QString, expected);
        QList<AnalysisRow> analysis;
        for (const auto& [w, a] : rows)
            analysis << AnalysisRow{w, a};
        QList<int> selection;
        for (int i = from; i <= to; ++i)
            selection << i;
        const std::optional<QString> got =
            SubtitleTokens::pickSelectionAbbreviation(analysis, SubtitleTokens::split(text), selection);
        QCOMPARE(got.value_or(QStringLiteral("<none>")), expected);
    }

    // The drag of one word of a stored line asks the analysis rows (one token, or the tokens of a
    // word such as "can't"); a blank, tokens of several words or a line without id do not; a
    // failing query still reports (without abbreviation) and clears.
    void partOfSpeechOnDrag_data() {
        QTest::addColumn<QString>("subtitleId");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("queries");
        QTest::addColumn<QString>("expected");
        QTest::newRow("second it") << "7" << 4 << 4 << false << 1 << "n.";
        QTest::newRow("first it") << "7" << 0 << 0 << false << 1 << "pron.";
        QTest::newRow("two words") << "7" << 0 << 2 << false << 0 << "<none>";
        QTest::newRow("a blank") << "7" << 1 << 1 << false << 0 << "<none>";
        QTest::newRow("no stored line") << "" << 4 << 4 << false << 0 << "<none>";
        QTest::newRow("query fails") << "7" << 4 << 4 << true << 1 << "<none>";
        QTest::newRow("can't") << "7" << 6 << 8 << false << 1 << "modal";
        QTest::newRow("a word and the blank after it") << "7" << 4 << 5 << false << 1 << "n.";
    }
    void partOfSpeechOnDrag() {
        QFETCH(QString, subtitleId);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, fails);
        QFETCH(int, queries);
        QFETCH(QString, expected);
        // The tokens are It 0, blank 1, is 2, blank 3, it 4, blank 5, can 6, the apostrophe 7 and
        // t 8; the from and to columns refer to these.
        SubtitleArguments args = line(QStringLiteral("It is it can't"));
        if (!subtitleId.isEmpty()) args.subtitleId = subtitleId;
        Overlay o(args);
        // The counter is shared because the query function is handed over to the widget while the
        // test still reads the count.
        auto asked = std::make_shared<int>(0);
        // This lambda is not a coroutine, as it returns the task of rowsLater and has no co_await
        // or co_return. Its exceptions therefore leave the call itself, before any task exists, so
        // the widget must guard the call as well as the wait for its result.
        o.widget->setAnalysisQuery([asked, fails](QString id) -> QCoro::Task<QList<AnalysisRow>> {
            ++*asked;
            if (id != QLatin1String("7")) throw std::runtime_error("wrong id");
            if (fails) throw std::runtime_error("database is locked");
            QList<AnalysisRow> rows{{QStringLiteral("it"), QStringLiteral("pron.")},
                                    {QStringLiteral("is"), QStringLiteral("aux.")},
                                    {QStringLiteral("it"), QStringLiteral("n.")},
                                    {QStringLiteral("ca"), QStringLiteral("modal")},
                                    {QStringLiteral("n't"), QStringLiteral("adv.")}};
            return rowsLater(rows, 5);
        });
        const QList<EnglishWord>& tokens = o.widget->tokens();
        o.widget->handlePanStart(tokens[from].rect().center());
        o.widget->handlePanUpdate(tokens[to].rect().center());
        o.widget->handlePanEnd();
        // The rows arrive about five milliseconds later, so the event loop has to run until the
        // report is in. The checks after this rely on it, above all the one that the selection has
        // been cleared.
        QTRY_COMPARE(o.report->ends, 1);
        QCOMPARE(*asked, queries);
        QCOMPARE(o.report->abbr.value_or(QStringLiteral("<none>")), expected);
        QVERIFY(o.widget->selection().isEmpty());
    }

    // A mouse drag seldom ends exactly on a word's last letter: a drag that overshoots into the
    // blank or the full stop after the word, or starts in the blank before it, still shows the
    // word's part of speech (the panel's badge); a drag over two words shows none.
    void badgeOfLooseDrags_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected"); // "<none>" for no badge
        // "The fox jumps over the dog.": The, blank, fox, blank, jumps, blank, over, blank, the,
        // blank, dog, "."
        QTest::newRow("exact") << 4 << 4 << "v.";
        QTest::newRow("trailing space") << 4 << 5 << "v.";
        QTest::newRow("trailing mark") << 10 << 11 << "n.";
        QTest::newRow("leading space") << 3 << 4 << "v.";
        QTest::newRow("space on both sides") << 3 << 5 << "v.";
        // The second "the" has its own abbreviation, "det2", so this case fails if the trailing
        // blank makes the lookup lose count of the occurrence and take the first row.
        QTest::newRow("second the, trailing space") << 8 << 9 << "det2";
        QTest::newRow("two words") << 4 << 6 << "<none>";
        QTest::newRow("two words and a mark") << 8 << 11 << "<none>";
        QTest::newRow("a blank alone") << 5 << 5 << "<none>";
    }
    void badgeOfLooseDrags() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        SubtitleArguments args = line(QStringLiteral("The fox jumps over the dog."));
        args.subtitleId = QStringLiteral("9");
        Overlay o(args);
        o.widget->setAnalysisQuery([](QString) {
            return rowsLater({{QStringLiteral("the"), QStringLiteral("det.")},
                              {QStringLiteral("fox"), QStringLiteral("n.")},
                              {QStringLiteral("jumps"), QStringLiteral("v.")},
                              {QStringLiteral("over"), QStringLiteral("prep.")},
                              {QStringLiteral("the"), QStringLiteral("det2")},
                              {QStringLiteral("dog"), QStringLiteral("n.")}},
                             1);
        });
        const QList<EnglishWord>& tokens = o.widget->tokens();
        // Guards the numbers in the data rows: if splitting changed, the from and to columns would
        // point at other tokens and the results would mislead.
        QCOMPARE(tokens.size(), 12);
        // Uses real mouse events and not the handlePan methods, so the conversion of positions and
        // the start of a drag are covered too.
        o.drag(o.tokenCentre(from), o.tokenCentre(to));
        QTRY_COMPARE(o.report->ends, 1);
        QCOMPARE(o.report->abbr.value_or(QStringLiteral("<none>")), expected);
        // The texts reported keep what was dragged over.
        QCOMPARE(o.report->texts.size(), to - from + 1);
    }

    // The rows come from the store, of the given line only and in the store's order, missing
    // values kept missing; a drag of the second "it" of the line takes the second row of "it".
    void analysisRowsFromTheStore() {
        test::StoreFixture store;
        const QList<QStringList> rows{{"a1", "7", "it", "pron."},
                                      {"a2", "8", "it", "v."},
                                      {"a3", "7", "is", ""},
                                      {"a4", "7", "it", "n."},
                                      {"a5", "7", "stop", "<null>"}};
        for (const QStringList& r : rows) {
            QVariantMap values{{QStringLiteral("id"), r[0]},
                               {QStringLiteral("subtitle_id"), r[1]},
                               {QStringLiteral("word"), r[2]}};
            // Leaving the column out of the insert stores a missing value, whereas row a3 stores
            // an empty string. The comparison of seen below requires that reading keeps the two
            // apart.
            if (r[3] != QLatin1String("<null>")) values.insert(QStringLiteral("abbr"), r[3]);
            test::sync(DatabaseHelper::instance().insert(QStringLiteral("subtitle_nlp_analysis"), values));
        }
        const QList<AnalysisRow> got = test::sync(SubtitleWidget::queryAnalysisRows(QStringLiteral("7")));
        QCOMPARE(got.size(), 4);
        QStringList seen;
        for (const AnalysisRow& r : got)
            seen << r.word.value_or(QStringLiteral("<null>")) + QLatin1Char('/') +
                        r.abbr.value_or(QStringLiteral("<null>"));
        QCOMPARE(seen, (QStringList{"it/pron.", "is/", "it/n.", "stop/<null>"}));
        // The id is compared as one plain value, quotes included, and no row has such an id, so
        // the result must be empty.
        QVERIFY(test::sync(SubtitleWidget::queryAnalysisRows(QStringLiteral("7' OR '1'='1"))).isEmpty());

        SubtitleArguments args = line(QStringLiteral("It is it"));
        args.subtitleId = QStringLiteral("7");
        Overlay o(args);
        const QList<EnglishWord>& tokens = o.widget->tokens();
        // A pan that starts and ends without an update selects the one token under the start
        // point. No query is set on this widget, so the rows come from its own access to the
        // store.
        o.widget->handlePanStart(tokens[4].rect().center());
        o.widget->handlePanEnd();
        QTRY_COMPARE(o.report->ends, 1);
        QCOMPARE(o.report->abbr, std::optional<QString>(QStringLiteral("n.")));
    }

    // A drag end waiting for its query does not clear the selection of a drag begun meanwhile.
    void newerDragKeepsItsSelection() {
        SubtitleArguments args = line(QStringLiteral("It is it"));
        args.subtitleId = QStringLiteral("7");
        Overlay o(args);
        o.widget->setAnalysisQuery([](QString) {
            return rowsLater({{QStringLiteral("it"), QStringLiteral("pron.")}}, 30);
        });
        const QList<EnglishWord>& tokens = o.widget->tokens();
        o.widget->handlePanStart(tokens[0].rect().center());
        o.widget->handlePanEnd();
        // The event loop has not run since the first pan ended, so its query, which takes 30
        // milliseconds, is still pending when the second drag begins. The second drag is left
        // open, which is why one report is expected, with the text "It" captured from the first.
        o.widget->handlePanStart(tokens[2].rect().center());
        o.widget->handlePanUpdate(tokens[4].rect().center());
        QTRY_COMPARE(o.report->ends, 1);
        QCOMPARE(o.report->texts, QStringList{QStringLiteral("It")});
        QCOMPARE(o.widget->selection(), (QList<int>{2, 3, 4}));
    }

    void releasedWhileQueryPending() {
        // Held by a unique_ptr so that the test can destroy the window and its widget at a chosen
        // moment, while the query is still waiting.
        auto o = std::make_unique<Overlay>([] {
            SubtitleArguments a = line(QStringLiteral("It is it"));
            a.subtitleId = QStringLiteral("7");
            return a;
        }());
        o->widget->setAnalysisQuery([](QString) { return rowsLater({}, 20); });
        // This copy keeps the report readable after the Overlay is gone.
        const auto report = o->report;
        o->widget->handlePanStart(o->widget->tokens()[0].rect().center());
        o->widget->handlePanEnd();
        o.reset();
        QTest::qWait(60); // past the query's answer: nothing reaches the widget that is gone
        QCOMPARE(report->ends, 0);
    }

    // The mode is a plain number and not a pair of bits: "0" shows Chinese alone and "2" shows
    // neither line. The pair returned has English first and Chinese second.
    void modes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("0 Chinese") << "0" << false << true;
        QTest::newRow("1 English") << "1" << true << false;
        QTest::newRow("2 none") << "2" << false << false;
        QTest::newRow("3 both") << "3" << true << true;
    }
    void modes() {
        QFETCH(QString, mode);
        QFETCH(bool, english);
        QFETCH(bool, chinese);
        QCOMPARE(subtitleModeFlags(mode), std::make_pair(english, chinese));
    }

    // A line hidden by its flag is not drawn but stays in place taking the pointer; the pointer
    // over either line shows both.
    void hoverShowsHiddenLines() {
        SubtitleArguments args = line(QStringLiteral("He gave it up."));
        args.showEnglish = false;
        args.showChinese = true;
        Overlay o(args);
        QWidget* english = o.widget->englishLine();
        QWidget* chinese = o.widget->chineseLine();
        // Being visible to Qt and being drawn are separate here: the hidden line's widget must
        // stay visible, because Qt delivers no pointer events to a widget that is hidden.
        QVERIFY(english->isVisible());
        QVERIFY(!o.widget->englishDrawn());
        QVERIFY(o.widget->chineseDrawn());

        // Enter and leave events are built by hand and sent directly to the line, so the result
        // does not depend on where the real pointer is. sendEvent does not take ownership, which
        // lets the leave event on the stack be used again below.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), chinese->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(chinese, &enter);
        QVERIFY(o.widget->englishDrawn());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(chinese, &leave);
        QVERIFY(!o.widget->englishDrawn());

        // Both hidden: the pointer on the (transparent) English line shows both.
        args.showChinese = false;
        o.widget->setArguments(args);
        QVERIFY(!o.widget->chineseDrawn());
        QEnterEvent onEnglish(QPointF(5, 5), QPointF(5, 5), english->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(english, &onEnglish);
        QVERIFY(o.widget->englishDrawn() && o.widget->chineseDrawn());
        QCoreApplication::sendEvent(english, &leave);
        QVERIFY(!o.widget->englishDrawn() && !o.widget->chineseDrawn());
    }

    void emptyLines_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("only Chinese") << "" << QStringLiteral("你好");
        QTest::newRow("only English") << "Hello"
                                      << "";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void emptyLines() {
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        Overlay o(line(english, chinese));
        // An empty text gets no line widget at all and its accessor returns null, so callers must
        // check before using it. This differs from a line switched off by its flag, which keeps
        // its widget.
        QCOMPARE(o.widget->englishLine() != nullptr, !english.isEmpty());
        QCOMPARE(o.widget->chineseLine() != nullptr, !chinese.isEmpty());
        // Counts the visible descendants of the overlay, so a panel left behind for an empty text,
        // or an extra helper widget, would also be noticed. With both texts empty the count is
        // zero and the overlay asks for no height.
        const QList<QWidget*> shown = o.widget->findChildren<QWidget*>();
        int visible = 0;
        for (QWidget* w : shown)
            visible += w->isVisible();
        QCOMPARE(visible, int(!english.isEmpty()) + int(!chinese.isEmpty()));
        if (english.isEmpty() && chinese.isEmpty()) QCOMPARE(o.widget->heightForWidth(900), 0);
    }
};

// Supplies main() with the application object that widgets need. The generated moc code is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSubtitleWidget)
#include "test_subtitle_widget.moc"
