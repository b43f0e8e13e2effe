// The translation panel's section settings: stored rows read back, a corrupt row, the index
// repair, reordering, visibility, folding and the font size by slider and Control-wheel.
#include "panel_fixture.h"

#include "wordstudy/translation_pictures.h"
#include "wordstudy/translation_sections.h"
#include "wordstudy/translation_settings_popup.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using namespace orvan;
using namespace orvan::test;

namespace {

using Items = QList<TranslationSettingItem>;

// Starts from the key's defaults and overrides the index and the two flags, so whatever else an
// item carries stays as the defaults set it. Shown and open are the usual case, which is why only
// the exceptions are spelled out by callers.
TranslationSettingItem item(TranslationKey key, int index, bool show = true, bool fold = false) {
    TranslationSettingItem i = TranslationSettingItem::defaults(key);
    i.index = index;
    i.isShow = show;
    i.isFold = fold;
    return i;
}

// Flattens items to strings so that one QCOMPARE covers position, index and both flags. A shown,
// folded item with index 0 becomes "Simple_Explanation:0 folded"; a hidden, open one with index 4
// becomes "Syllable_Dictionary:4 hidden". Position in the list and the printed index are separate
// facts and may disagree.
QStringList order(const Items& items) {
    QStringList out;
    for (const TranslationSettingItem& i : items)
        out << QStringLiteral("%1:%2%3%4")
                   .arg(translationKeyName(i.key))
                   .arg(i.index)
                   .arg(i.isShow ? "" : " hidden")
                   .arg(i.isFold ? " folded" : "");
    return out;
}

// Reports failure as a null pointer, because a QVERIFY in here would leave only this helper and
// not the test. Callers therefore have to QVERIFY the result before using it.
TranslationView* openLoaded(PanelFixture& f, const QString& word = QStringLiteral("hello")) {
    TranslationView* view = f.open(word);
    if (!view || !PanelFixture::waitLoaded(view)) return nullptr;
    return view;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data feeds rows to the slot of
// the same name. The reading, repair and reorder tests work on plain values; the panel tests each
// create their own PanelFixture and check both the view's state and the stored rows.
class TestTranslationSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The comparison is on text, not on parsed JSON: the member order isFold, index, isShow and
    // the absence of spaces are part of what is checked, and later tests compare stored rows with
    // the same exact strings.
    void storedForm() {
        QCOMPARE(item(TranslationKey::Chinese_Explanation, 2).storedValue(),
                 QStringLiteral(R"({"isFold":false,"index":2,"isShow":true})"));
        QCOMPARE(item(TranslationKey::Syllable_Dictionary, 4, false, true).storedValue(),
                 QStringLiteral(R"({"isFold":true,"index":4,"isShow":false})"));
        // An unknown name gives an empty description but still a real key,
        // Word_Frequency_Dictionary. The key alone therefore does not tell a caller whether the
        // name was known.
        QCOMPARE(TranslationSettingItem::getDescription(QStringLiteral("nope")), QString());
        QCOMPARE(TranslationSettingItem::stringToTranslationKey(QStringLiteral("nope")),
                 TranslationKey::Word_Frequency_Dictionary);
        // This form carries the "TranslationKey." prefix; the rows in the store use the bare name
        // instead.
        QCOMPARE(translationKeyText(TranslationKey::Simple_Explanation),
                 QStringLiteral("TranslationKey.Simple_Explanation"));
        // 17.53125 is 17 + 17/32, which a double holds exactly, so it survives the trip through
        // text and can be compared without tolerance. A whole size is written without a decimal
        // point.
        QCOMPARE(TranslationFontSize::text(17.53125), QStringLiteral("17.53125"));
        QCOMPARE(TranslationFontSize::text(18), QStringLiteral("18"));
        // A half goes up. The wheel's save depends on this: 16.53125 is stored as 17.
        QCOMPARE(TranslationFontSize::rounded(16.5), 17.0);
        QCOMPARE(TranslationFontSize::rounded(16.49), 16.0);
    }

    // Rows as stored, and what the panel makes of them (in the map's order: names sorted).
    void readingRows_data() {
        // Column names and types have to match the QFETCH calls in readingRows. The map holds
        // QVariant values, which the test turns into strings before parsing.
        QTest::addColumn<QVariantMap>("rows");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<double>("fontSize");
        // With nothing stored, the defaults apply: the five sections numbered 0 to 4, and font
        // size 14.
        QTest::newRow("no rows") << QVariantMap{}
                                 << QStringList{"Syllable_Dictionary:0", "Word_Frequency_Dictionary:1",
                                                "Chinese_Explanation:2", "Sentence_Explanation:3",
                                                "Simple_Explanation:4"}
                                 << 14.0;
        // Keys without a row come first in default order, then the keys with a row in sorted
        // order, so Simple precedes Syllable. Reading does not sort by index: Simple_Explanation
        // has index 0 yet stands fourth. The fontsize and autoPlayAfter rows produce no section
        // item.
        QTest::newRow("stored rows move to the end")
            << QVariantMap{{"Simple_Explanation", R"({"isFold":true,"index":0,"isShow":true})"},
                           {"Syllable_Dictionary", R"({"isFold":false,"index":4,"isShow":false})"},
                           {"fontsize", "17.53125"},
                           {"autoPlayAfter", "1"}}
            << QStringList{"Word_Frequency_Dictionary:1", "Chinese_Explanation:2", "Sentence_Explanation:3",
                           "Simple_Explanation:0 folded", "Syllable_Dictionary:4 hidden"}
            << 17.53125;
        // A row that does not parse falls back for its key only: its own index, shown, open.
        QTest::newRow("corrupt row") << QVariantMap{{"Chinese_Explanation", "abc"},
                                                    {"Sentence_Explanation", R"({"isFold":true,"index":9})"}}
                                     << QStringList{"Syllable_Dictionary:0", "Word_Frequency_Dictionary:1",
                                                    "Simple_Explanation:4", "Chinese_Explanation:2",
                                                    "Sentence_Explanation:9 folded"}
                                     << 14.0;
        // The string "yes" is not accepted as true: the section comes out open. It still moves to
        // the end, because having a row decides the position, whether or not the row is usable.
        QTest::newRow("member of the wrong type")
            << QVariantMap{{"Word_Frequency_Dictionary", R"({"isFold":"yes","index":1,"isShow":true})"}}
            << QStringList{"Syllable_Dictionary:0", "Chinese_Explanation:2", "Sentence_Explanation:3",
                           "Simple_Explanation:4", "Word_Frequency_Dictionary:1"}
            << 14.0;
        // A number above the range is brought to the limit, 30, and does not fall back to the
        // default.
        QTest::newRow("font size clamped high")
            << QVariantMap{{"fontsize", "44"}}
            << QStringList{"Syllable_Dictionary:0", "Word_Frequency_Dictionary:1", "Chinese_Explanation:2",
                           "Sentence_Explanation:3", "Simple_Explanation:4"}
            << 30.0;
        // Text that is no number has no nearest limit, so the default of 14 is used.
        QTest::newRow("font size not a number")
            << QVariantMap{{"fontsize", "big"}}
            << QStringList{"Syllable_Dictionary:0", "Word_Frequency_Dictionary:1", "Chinese_Explanation:2",
                           "Sentence_Explanation:3", "Simple_Explanation:4"}
            << 14.0;
    }
    void readingRows() {
        QFETCH(QVariantMap, rows);
        QFETCH(QStringList, items);
        QFETCH(double, fontSize);
        QMap<QString, QString> stored;
        for (auto it = rows.begin(); it != rows.end(); ++it)
            stored.insert(it.key(), it.value().toString());
        // Parsing takes a plain map, so these cases need neither a panel nor the store.
        const TranslationSettings settings = TranslationSettings::fromRows(stored);
        QCOMPARE(order(settings.items), items);
        QCOMPARE(settings.fontSize, fontSize);
    }

    // The worked example: Chinese_Explanation read as index 0 beside the defaults.
    void duplicateRepair() {
        // The indexes are 0, 1, 3, 4, 0. Both holders of 0 are moved, not just the second, and 0
        // itself is not handed out again: Syllable_Dictionary gets the lowest free index, 2, and
        // Chinese_Explanation the next free one, 5.
        Items items{
            item(TranslationKey::Syllable_Dictionary, 0), item(TranslationKey::Word_Frequency_Dictionary, 1),
            item(TranslationKey::Sentence_Explanation, 3), item(TranslationKey::Simple_Explanation, 4),
            item(TranslationKey::Chinese_Explanation, 0)};
        const QList<IndexRepair> repairs = fixDuplicateIndexes(items);
        // One repair for each item whose index changed.
        QCOMPARE(repairs.size(), 2);
        QCOMPARE(order(items),
                 QStringList({"Syllable_Dictionary:2", "Word_Frequency_Dictionary:1",
                              "Sentence_Explanation:3", "Simple_Explanation:4", "Chinese_Explanation:5"}));
        // The repair changes indexes but leaves the list order alone, so sorting has to follow it.
        // Gaps are kept: the sorted list runs from 1 to 5 and is not renumbered from 0.
        sortByIndex(items);
        QCOMPARE(order(items),
                 QStringList({"Word_Frequency_Dictionary:1", "Syllable_Dictionary:2",
                              "Sentence_Explanation:3", "Simple_Explanation:4", "Chinese_Explanation:5"}));
        // Unique indexes yield no repairs.
        Items unique = TranslationSettingItem::defaultItems();
        QVERIFY(fixDuplicateIndexes(unique).isEmpty());
    }

    // "from" is a row's position; "to" is the gap it is dropped into, counted while the row is
    // still in the list. With five rows the gaps therefore run from 0, above the first, to 5,
    // below the last.
    void reorderTable_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("keys");
        // Taking out row 0 shifts the rest up by one, so gap 5 becomes position 4, the end of the
        // list.
        QTest::newRow("first below the last")
            << 0 << 5
            << QStringList{"Word_Frequency_Dictionary", "Chinese_Explanation", "Sentence_Explanation",
                           "Simple_Explanation", "Syllable_Dictionary"};
        // Moving up needs no such correction, since the rows above the dragged one do not shift:
        // gap 0 is position 0.
        QTest::newRow("last to the top")
            << 4 << 0
            << QStringList{"Simple_Explanation", "Syllable_Dictionary", "Word_Frequency_Dictionary",
                           "Chinese_Explanation", "Sentence_Explanation"};
        // Gap 3 lies below Chinese_Explanation at position 2. Once row 1 is removed it becomes
        // position 2, so the two rows swap places.
        QTest::newRow("one down") << 1 << 3
                                  << QStringList{"Syllable_Dictionary", "Chinese_Explanation",
                                                 "Word_Frequency_Dictionary", "Sentence_Explanation",
                                                 "Simple_Explanation"};
        // There is no row 7, so the list has to come back unchanged.
        QTest::newRow("out of bounds")
            << 7 << 0
            << QStringList{"Syllable_Dictionary", "Word_Frequency_Dictionary", "Chinese_Explanation",
                           "Sentence_Explanation", "Simple_Explanation"};
    }
    void reorderTable() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, keys);
        Items items = TranslationSettingItem::defaultItems();
        reorderItems(items, from, to);
        QStringList got;
        // Whatever the move, each index equals its position afterwards, so the order can be
        // rebuilt from the stored indexes alone.
        for (int i = 0; i < items.size(); ++i) {
            got << translationKeyName(items[i].key);
            QCOMPARE(items[i].index, i);
        }
        QCOMPARE(got, keys);
    }

    // A stored corrupt row and a duplicate are shown repaired and saved back.
    void panelRepairsAndSaves() {
        // The rows are stored before the panel opens, because they are read on opening. Index 0
        // collides with the default index of Syllable_Dictionary, which has no row of its own
        // here.
        PanelFixture f;
        PanelFixture::store(QStringLiteral("Chinese_Explanation"),
                            QStringLiteral(R"({"isFold":false,"index":0,"isShow":true})"));
        PanelFixture::store(QStringLiteral("Simple_Explanation"), QStringLiteral("abc"));
        TranslationView* view = openLoaded(f);
        QVERIFY(view);
        // Same result as in duplicateRepair, already sorted: Syllable_Dictionary went from 0 to 2
        // and Chinese_Explanation from 0 to 5, while the unreadable Simple_Explanation took its
        // default index, 4.
        QCOMPARE(order(view->state().reorderItems),
                 QStringList({"Word_Frequency_Dictionary:1", "Syllable_Dictionary:2",
                              "Sentence_Explanation:3", "Simple_Explanation:4", "Chinese_Explanation:5"}));
        // Saving finishes some time after loading, hence the retry. This section had no row
        // before; the repair creates one.
        QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("Syllable_Dictionary")),
                     QStringLiteral(R"({"isFold":false,"index":2,"isShow":true})"));
        // The unreadable text is replaced by a valid row even though index 4 itself needed no
        // repair.
        QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("Simple_Explanation")),
                     QStringLiteral(R"({"isFold":false,"index":4,"isShow":true})"));
    }

    // Fold, visibility and order made in the panel are stored and shown by the next panel.
    void roundTripThroughThePanel() {
        // One fixture serves both openings, so the second panel reads what the first one saved.
        PanelFixture f;
        {
            TranslationView* view = openLoaded(f);
            QVERIFY(view);
            // The header is waited for separately, as the page may still be building when loading
            // is reported.
            QTRY_VERIFY(view->mainPage()->sectionHeader(TranslationKey::Chinese_Explanation));
            QTest::mouseClick(view->mainPage()->sectionHeader(TranslationKey::Chinese_Explanation),
                              Qt::LeftButton);
            QVERIFY(view->findChild<QWidget*>(QStringLiteral("section_Chinese_Explanation")));
            // findChild also finds hidden widgets, so a null result means the body of a folded
            // section is absent, not merely invisible.
            QVERIFY(!view->findChild<QWidget*>(QStringLiteral("sectionBody_Chinese_Explanation")));
            QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("translationSettingsIcon")),
                              Qt::LeftButton);
            // A QPointer turns null when its object is deleted, which is what gives the second
            // QVERIFY(panel) below its meaning.
            QPointer<TranslationSettingsPanel> panel = view->window()->findChild<TranslationSettingsPanel*>();
            QVERIFY(panel);
            QCOMPARE(panel->rows().size(), 5);
            // Hide the word-frequency section with its switch.
            QWidget* sw =
                panel->findChild<QWidget*>(QStringLiteral("sectionSwitch_Word_Frequency_Dictionary"));
            QTest::mouseClick(sw, Qt::LeftButton);
            QTRY_VERIFY(!view->findChild<QWidget*>(QStringLiteral("section_Word_Frequency_Dictionary")));
            QVERIFY(panel); // the popup stays open while the page behind it is rebuilt
            // Drag the first row (syllables) below the last.
            QTRY_VERIFY(panel->rows().size() == 5 && panel->rows().first());
            // The handle is looked up only now, after the switch has taken effect, so that it
            // belongs to the current rows. The hidden section keeps its row, which is why five are
            // still expected.
            QWidget* handle = panel->rows().first()->findChild<QWidget*>(QStringLiteral("dragHandle"));
            QVERIFY(handle);
            QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 5));
            // Built by hand so that the move reports the left button as held: the button that
            // caused the event is none, the buttons that are down include the left one. The 200
            // pixels carry the pointer past the last row.
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5 + 200), handle->mapToGlobal(QPointF(5, 205)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(5, 205));
            // The drop updates the state at once; only the stored rows need waiting for.
            QCOMPARE(translationKeyName(view->state().reorderItems.last().key),
                     QStringLiteral("Syllable_Dictionary"));
            QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("Syllable_Dictionary")),
                         QStringLiteral(R"({"isFold":false,"index":4,"isShow":true})"));
            // Starting from 0 to 4, moving the first row to the end lowers the other four by one,
            // so this section goes from 2 to 1. Its fold from the start of the test has to survive
            // the rewrite.
            QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("Chinese_Explanation")),
                         QStringLiteral(R"({"isFold":true,"index":1,"isShow":true})"));
            // A hidden section still takes part in the numbering and holds index 0.
            QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("Word_Frequency_Dictionary")),
                         QStringLiteral(R"({"isFold":false,"index":0,"isShow":false})"));
            TranslationView::closeTranslationOverlay();
            settleEvents();
        }
        TranslationView* again = openLoaded(f);
        QVERIFY(again);
        QCOMPARE(order(again->state().reorderItems),
                 QStringList({"Word_Frequency_Dictionary:0 hidden", "Chinese_Explanation:1 folded",
                              "Sentence_Explanation:2", "Simple_Explanation:3", "Syllable_Dictionary:4"}));
    }

    void fontSizeBySliderAndWheel() {
        PanelFixture f;
        TranslationView* view = openLoaded(f);
        QVERIFY(view);
        // The slider path stores the exact fraction; only the wheel path rounds on saving.
        view->setFontSizeFromSlider(17.53125);
        QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("fontsize")),
                     QStringLiteral("17.53125"));
        QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("translationSettingsIcon")),
                          Qt::LeftButton);
        auto* panel = view->window()->findChild<TranslationSettingsPanel*>();
        QVERIFY(panel);
        // The label cuts the fraction off: 17.53125 shows as 17, where rounding would show 18.
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("translationFontSizeValue"))->text(),
                 QStringLiteral("17"));
        // Dragging the slider gives any value between the steps, stored as its shortest text.
        RealSlider* slider = panel->slider();
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 3, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 3, slider->height() / 2));
        // The value is read back from the slider instead of being worked out, so the test does not
        // depend on the slider's width.
        const double dragged = slider->value();
        QCOMPARE(view->state().fontSize, dragged);
        QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("fontsize")),
                     TranslationFontSize::text(dragged));
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("translationFontSizeValue"))->text(),
                 QString::number(int(dragged)));
        // Returns to a known fraction for the second half. The wait matters, because closing the
        // panel can drop a save that is still pending.
        view->setFontSizeFromSlider(17.53125);
        QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("fontsize")),
                     QStringLiteral("17.53125"));
        TranslationView::closeTranslationOverlay();
        settleEvents();

        view = openLoaded(f);
        QCOMPARE(view->state().fontSize, 17.53125);
        QWidget* target = view->mainPage()->scrollArea()->viewport();
        // The lambda takes the angle first, whereas QWheelEvent wants the pixel distance first. A
        // mouse notch is an angle of 120 with no pixel distance; a touchpad is imitated by giving
        // both.
        auto wheel = [&](QPoint angle, QPoint pixels, Qt::KeyboardModifiers mods) {
            QWheelEvent e(QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), pixels, angle, Qt::NoButton,
                          mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &e);
        };
        // Without Control nothing changes.
        wheel(QPoint(0, -120), QPoint(), Qt::NoModifier);
        QCOMPARE(view->state().fontSize, 17.53125);
        // One notch down: one point smaller, saved rounded 400 ms later.
        wheel(QPoint(0, -120), QPoint(), Qt::ControlModifier);
        QCOMPARE(view->state().fontSize, 16.53125);
        // Checked at once, without a retry, to show that the save is delayed and the old value is
        // still stored.
        QCOMPARE(PanelFixture::storedSettings().value(QStringLiteral("fontsize")),
                 QStringLiteral("17.53125"));
        QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("fontsize")), QStringLiteral("17"));
        // 39 touchpad pixels do nothing; after a pause of 150 ms the distance starts again.
        wheel(QPoint(0, -39), QPoint(0, -39), Qt::ControlModifier);
        // Rounding touches the stored text only; the size in use keeps its fraction.
        QCOMPARE(view->state().fontSize, 16.53125);
        // The wait for zero is essential: if the first 39 pixels were still counted, the next 39
        // would make 78 and pass the 40 needed for a step.
        QTRY_COMPARE(view->state().wheelAccumulator, 0.0);
        wheel(QPoint(0, -39), QPoint(0, -39), Qt::ControlModifier);
        QCOMPARE(view->state().fontSize, 16.53125);
        // 39 + 1 reaches 40, so exactly one point is taken off: 16.53125 becomes 15.53125.
        wheel(QPoint(0, -1), QPoint(0, -1), Qt::ControlModifier);
        QCOMPARE(view->state().fontSize, 15.53125);
        // Up at the largest size stays there, and is still saved.
        view->setFontSizeFromSlider(30);
        for (int i = 0; i < 3; ++i)
            wheel(QPoint(0, 120), QPoint(), Qt::ControlModifier);
        QCOMPARE(view->state().fontSize, 30.0);
        QTRY_COMPARE(PanelFixture::storedSettings().value(QStringLiteral("fontsize")), QStringLiteral("30"));
        // Control-wheel over a video page changes nothing.
        view->navigateToNextPage();
        wheel(QPoint(0, -120), QPoint(), Qt::ControlModifier);
        QCOMPARE(view->state().fontSize, 30.0);
    }

    // Unfolding the last visible section scrolls to the end; folding and unfolding any other do
    // not scroll. Content laid out while the scroll runs (later still on a busy machine, where the
    // page may not even be laid out when the panel says it has loaded) moves the end it scrolls
    // to. The scroll's time is driven by hand.
    void unfoldingScrolls() {
        PanelFixture f;
        TranslationView* view = openLoaded(f);
        QVERIFY(view);
        TranslationMainPage* page = view->mainPage();
        QScrollArea* area = page->scrollArea();
        QScrollBar* bar = area->verticalScrollBar();
        // Looks the animation up afresh on each call; null means no scroll is present.
        auto scroll = [page] { return page->findChild<QAbstractAnimation*>(QStringLiteral("unfoldScroll")); };
        // Simple_Explanation is the last section in the default order. Folding it must not scroll
        // either, which the check after both folds covers.
        view->toggleFold(TranslationKey::Simple_Explanation);
        view->toggleFold(TranslationKey::Chinese_Explanation);
        QVERIFY(!scroll());
        // Lets the folded layout settle first, so that the position set next is not changed by it.
        QCoreApplication::processEvents();
        bar->setValue(0);
        view->toggleFold(TranslationKey::Chinese_Explanation); // not the last: stays
        QVERIFY(!scroll());
        QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("chineseLine_0")) &&
                    page->findChild<QWidget*>(QStringLiteral("chineseLine_0"))->isVisible());
        // Meaningful only once the unfolded lines are visible, which the wait above ensures.
        QCOMPARE(bar->value(), 0);

        view->toggleFold(TranslationKey::Simple_Explanation); // the last visible one
        QAbstractAnimation* anim = scroll();
        QVERIFY(anim);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
        // Stops the clock from finishing the scroll while the content is still growing.
        anim->pause();
        // Adding it to the layout gives it a parent, which then owns it. The wait below asks for a
        // range reaching its lower edge: with that edge at 1000 and a viewport 600 high, the
        // maximum has to be at least 400.
        auto* late = new QWidget;
        late->setFixedHeight(300);
        page->findChild<QWidget*>(QStringLiteral("translationMainBody"))->layout()->addWidget(late);
        // Laid out when the late part can be scrolled wholly into view.
        QTRY_VERIFY(late->isVisible() &&
                    bar->maximum() >= late->mapTo(area->widget(), QPoint(0, late->height())).y() -
                                          area->viewport()->height());
        // Jumps to the end of the paused scroll. The target has to be the maximum as it is now,
        // not as it was when the scroll began.
        anim->setCurrentTime(anim->totalDuration());
        // Without this, a page too short to scroll would pass the next comparison as 0 against 0.
        QVERIFY(bar->value() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Hovered and playing lines take the accent colour; the playing line's speaker moves.
    void lineMarks() {
        PanelFixture f;
        TranslationView* view = openLoaded(f);
        QVERIFY(view);
        // The label has to exist, since the result of findChild is used unchecked. The colour is
        // recognised by its hex digits in the style sheet.
        auto colourOf = [view](const QString& name) {
            return view->findChild<QLabel*>(name)->styleSheet().contains(QLatin1String("448aff"));
        };
        QVERIFY(!colourOf(QStringLiteral("simpleText_0")));
        view->setHover(QStringLiteral("simple"), 0);
        QVERIFY(colourOf(QStringLiteral("simpleText_0")));
        // The second argument is the line's index, matching the _1 in the label and speaker names.
        view->playSentenceExplanation(QStringLiteral("1. 这里"), 1);
        QVERIFY(!colourOf(QStringLiteral("simpleText_0"))); // every mark cleared first
        QVERIFY(colourOf(QStringLiteral("sentenceText_1")));
        QVERIFY(view->findChild<SpeakerIcon*>(QStringLiteral("sentenceSpeaker_1"))->isPlaying());
        QVERIFY(!view->findChild<SpeakerIcon*>(QStringLiteral("sentenceSpeaker_0"))->isPlaying());
        // Hovering works in another section while a line is playing.
        view->setHover(QStringLiteral("chinese"), 1);
        QVERIFY(colourOf(QStringLiteral("chineseLine_1")));
    }

    // Closing the panel drops a font-size save still waiting.
    void releaseDropsPendingSave() {
        PanelFixture f;
        TranslationView* view = openLoaded(f);
        QVERIFY(view);
        // Sent to the view itself, which records Control as held; the wheel step that follows
        // relies on that state.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QVERIFY(view->state().isControlPressed);
        // A positive distance makes the text smaller, and 40 is one full step: 14 becomes 13.
        view->wheelFontStep(40);
        QCOMPARE(view->state().fontSize, 13.0);
        TranslationView::closeTranslationOverlay();
        settleEvents();
        // Longer than the 400 ms save delay, so a save that outlived the panel would have been
        // written by now. The final check also relies on the test starting with no fontsize row.
        QTest::qWait(600);
        QVERIFY(!PanelFixture::storedSettings().contains(QStringLiteral("fontsize")));
    }
};

// Supplies main() and the application object that the widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTranslationSettings)
#include "test_translation_settings.moc"
