// The relation graph: node kinds from the edges, the colour parser, the pointer highlight as a
// table of event sequences, how nodes and edges are drawn in each state, the seeded layout's
// determinism and that its timer stops, taps, and the rebuild against a real database with the
// abbreviation mapping.
#include "../store/store_fixture.h"
#include "test_async.h"

#include "wordstudy/relation_graph_model.h"
#include "wordstudy/relation_graph_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvan;
using orvan::test::StoreFixture;

namespace {

// word -> 近义词 -> {quick, fast}; word -> 搭配 -> {look up}; a category without a colour.
RelationGraph sampleGraph() {
    // The order of the nodes matters as well as their content: the layout test reads positions by
    // index, with 0 the centre, 1 the category 近义词 and 2 its word "quick". An id joins category
    // and word with a hyphen, while the second field is the label reported on a tap. X has no
    // colour, to reach the fallback colours.
    RelationGraph g;
    g.nodes = {{"word", "word", std::nullopt},
               {"近义词", "近义词", QStringLiteral("#304d8a")},
               {"近义词-quick", "quick", std::nullopt},
               {"近义词-fast", "fast", std::nullopt},
               {"搭配", "搭配", QStringLiteral("#622c8a")},
               {"搭配-look up", "look up", std::nullopt},
               {"X", "X", std::nullopt},
               {"X-y", "y", std::nullopt}};
    // Kinds follow from these edges alone: "word" is only a source, the categories are both target
    // and source, and the leaves are only targets. Seven edges join the eight nodes into a tree.
    g.edges = {{"word", "近义词"}, {"近义词", "近义词-quick"}, {"近义词", "近义词-fast"},
               {"word", "搭配"},   {"搭配", "搭配-look up"},   {"word", "X"},
               {"X", "X-y"}};
    return g;
}

// One pointer event on one node. The id is a pointer to a UTF-8 string literal, so it stays valid
// while the test tables are copied about.
struct Step {
    const char* node;
    PointerEvent event;
};

// Puts the whole highlight state into one string, so a failing row shows all four fields together.
// An unset field prints as "-" and the flag as 0 or 1.
QString describe(const RelationHighlight& h) {
    return QStringLiteral("active=%1 leaf=%2 down=%3 pressed=%4")
        .arg(h.activeCategory.value_or("-"), h.hoveredLeaf.value_or("-"))
        .arg(h.isPointerDown)
        .arg(h.pressedNode.value_or("-"));
}

} // namespace

// Lets QTest carry a list of steps as a table column. It has to stand outside any namespace and
// ahead of the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(QList<Step>)

class TestRelationGraph : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nodeKindsFromEdges() {
        const RelationGraph g = sampleGraph();
        QCOMPARE(g.kindOf("word"), RelationNodeKind::centre);
        QCOMPARE(g.kindOf("近义词"), RelationNodeKind::category);
        QCOMPARE(g.kindOf("近义词-fast"), RelationNodeKind::leaf);
        QCOMPARE(g.parentOf("搭配-look up"), QStringLiteral("搭配"));
        // The centre is the target of no edge, so its parent is the empty string.
        QCOMPARE(g.parentOf("word"), QString());
    }

    void parsesColours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "#AARRGGBB" or "" for none
        // Surrounding spaces are dropped, and a colour without alpha becomes opaque: 304d8a gives
        // ff304d8a.
        QTest::newRow("six digits") << " #304d8a "
                                    << "#ff304d8a";
        // With eight digits the first pair is the alpha: 80, then 11, 22 and 33 for red, green and
        // blue.
        QTest::newRow("eight digits") << "80112233"
                                      << "#80112233";
        QTest::newRow("no hash") << "b14a3d"
                                 << "#ffb14a3d";
        QTest::newRow("empty") << ""
                               << "";
        // QColor itself would accept this three-digit form, so the parser has to refuse it by
        // length.
        QTest::newRow("short") << "#fff"
                               << "";
        QTest::newRow("not hex") << "#zz4a3d"
                                 << "";
        // Only one leading hash may be dropped. Stripping them all would leave six valid digits
        // and wrongly give a colour.
        QTest::newRow("two hashes") << "##304d8a"
                                    << "";
    }
    void parsesColours() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QColor> c = parseHexColor(text);
        // HexArgb prints lower case with the alpha first, which is why the expected texts are
        // written that way. No colour is shown as an empty string.
        QCOMPARE(c ? c->name(QColor::HexArgb) : QString(), expected);
    }

    void highlightSequences_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("expected");
        using E = PointerEvent;
        QTest::newRow("enter category")
            << QList<Step>{{"近义词", E::enter}} << "active=近义词 leaf=- down=0 pressed=-";
        QTest::newRow("enter and leave category")
            << QList<Step>{{"近义词", E::enter}, {"近义词", E::leave}} << "active=- leaf=- down=0 pressed=-";
        // Entering a word sets two fields: the word as the hovered leaf and its category as the
        // active one.
        QTest::newRow("enter leaf lights its parent")
            << QList<Step>{{"近义词-fast", E::enter}} << "active=近义词 leaf=近义词-fast down=0 pressed=-";
        QTest::newRow("leaf onto its category keeps the branch")
            << QList<Step>{{"近义词-fast", E::enter}, {"近义词-fast", E::leave}, {"近义词", E::enter}}
            << "active=近义词 leaf=- down=0 pressed=-";
        // The hovered word wins: entering its category must not clear the leaf.
        QTest::newRow("category entered while its word is hovered changes nothing")
            << QList<Step>{{"近义词-fast", E::enter}, {"近义词", E::enter}}
            << "active=近义词 leaf=近义词-fast down=0 pressed=-";
        // While the button is down, leaving is ignored, so the branch stays lit until the release.
        QTest::newRow("pressed category stays lit when left")
            << QList<Step>{{"搭配", E::enter}, {"搭配", E::down}, {"搭配", E::leave}}
            << "active=搭配 leaf=- down=1 pressed=搭配";
        // The release lands on another node than the press, so the active category is dropped
        // along with the pressed node. The node under the release is not lit either.
        QTest::newRow("released elsewhere clears")
            << QList<Step>{{"搭配", E::down}, {"近义词", E::up}} << "active=- leaf=- down=0 pressed=-";
        // There is no enter event here: the press alone lights the category. Releasing on the same
        // node clears only the flag and the pressed node.
        QTest::newRow("released on itself keeps")
            << QList<Step>{{"搭配", E::down}, {"搭配", E::up}} << "active=搭配 leaf=- down=0 pressed=-";
        QTest::newRow("pressed leaf left keeps both")
            << QList<Step>{{"搭配-look up", E::enter}, {"搭配-look up", E::down}, {"搭配-look up", E::leave}}
            << "active=搭配 leaf=搭配-look up down=1 pressed=搭配-look up";
        QTest::newRow("leaf up on another leaf clears")
            << QList<Step>{{"搭配-look up", E::down}, {"近义词-fast", E::up}}
            << "active=- leaf=- down=0 pressed=-";
        // Unlike a release elsewhere, a cancel ends the press but leaves category and word lit.
        QTest::newRow("cancel keeps the highlight")
            << QList<Step>{{"近义词-quick", E::down}, {"近义词-quick", E::cancel}}
            << "active=近义词 leaf=近义词-quick down=0 pressed=-";
        QTest::newRow("centre takes no pointer state")
            << QList<Step>{{"word", E::enter}, {"word", E::down}} << "active=- leaf=- down=0 pressed=-";
    }
    void highlightSequences() {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, expected);
        RelationGraphView view(nullptr, 1000);
        view.resize(400, 400);
        view.setGraph(sampleGraph());
        view.show();
        // No event loop runs between these calls and the check, so pointer() has to update the
        // highlight before it returns.
        for (const Step& s : steps)
            view.pointer(s.event, QString::fromUtf8(s.node));
        QCOMPARE(describe(view.highlight()), expected);
    }

    void drawsTheHighlightedBranch() {
        RelationGraphView view(nullptr, 1000);
        view.resize(400, 400);
        view.setGraph(sampleGraph());
        // Gives the centre its own border colour, so the dimming check below can show that such a
        // colour is dimmed too.
        view.setNodeHighlightColors({{QStringLiteral("word"), Qt::white}});
        view.show();
        // Nothing pointed at: plain borders, full opacity; the word's border is white.
        QCOMPARE(view.lookOf("近义词").border, QColor(0x19, 0x19, 0x19));
        QCOMPARE(view.lookOf("word").border, QColor(Qt::white));
        QCOMPARE(view.lookOf("近义词-fast").label.alphaF(), 1.0);
        view.pointer(PointerEvent::enter, "近义词-fast");
        // The category and its words take the category's colour; everything else is at 40 %.
        QCOMPARE(view.lookOf("近义词").border, QColor(0x30, 0x4d, 0x8a));
        QVERIFY(view.lookOf("近义词").bold);
        QCOMPARE(view.lookOf("近义词-quick").border, QColor(0x30, 0x4d, 0x8a));
        QCOMPARE(view.lookOf("近义词-fast").label, QColor(Qt::white));
        // QColor keeps alpha in limited steps, so 0.4 does not come back exactly; the rounded
        // percentage is compared instead.
        QCOMPARE(qRound(view.lookOf("搭配").background.alphaF() * 100), 40);
        QCOMPARE(qRound(view.lookOf("word").label.alphaF() * 100), 40);
        QCOMPARE(qRound(view.lookOf("word").border.alphaF() * 100), 40);
        // Edges from the lit category take its colour at 60 %, all others the base colour.
        QColor lit = view.edgeColor({"近义词", "近义词-fast"});
        // rgb() leaves the alpha out, so colour and opacity are checked separately.
        QCOMPARE(lit.rgb(), QColor(0x30, 0x4d, 0x8a).rgb());
        QCOMPARE(qRound(lit.alphaF() * 100), 60);
        QCOMPARE(view.edgeColor({"搭配", "搭配-look up"}).rgb(), QColor(0x27, 0x2E, 0x3B).rgb());
        // A category without a colour: its own fallback background, blue border when lit.
        view.pointer(PointerEvent::enter, "X-y");
        // No leave was sent for "fast", so entering "y" also has to move the highlight from one
        // branch to the other.
        QCOMPARE(view.lookOf("X").background.rgb(), QColor(0x27, 0x2E, 0x3B).rgb());
        QCOMPARE(view.lookOf("X").border, QColor(0x00, 0x82, 0xF9));
        QCOMPARE(view.lookOf("X-y").border, QColor(0x00, 0x82, 0xF9));
    }

    void tapsReportLabelsButNotCategories() {
        RelationGraphView view(nullptr, 1000);
        view.setGraph(sampleGraph());
        // The spy stands before the three taps. The category tap emits nothing, so the first
        // recorded signal is that of "look up", given by its label and not its id.
        QSignalSpy taps(&view, &RelationGraphView::nodeTapped);
        view.tap("近义词");
        view.tap("搭配-look up");
        view.tap("word");
        QCOMPARE(taps.size(), 2);
        QCOMPARE(taps[0][0].toString(), QStringLiteral("look up"));
        QCOMPARE(taps[1][0].toString(), QStringLiteral("word"));
    }

    void layoutIsDeterministicAndItsTimerStops() {
        // One complete layout for a seed, from a fresh view to the settled positions, listed in
        // the order of the graph's nodes.
        auto run = [](quint32 seed) {
            RelationGraphView view(nullptr, 1, seed);
            view.resize(400, 400);
            view.show();
            view.setGraph(sampleGraph());
            // On failure QVERIFY expands to a plain return, which does not compile in a lambda
            // that returns positions, so the checks sit in small void lambdas. A failure there is
            // recorded, but run() carries on.
            [&] { QVERIFY(view.isLayoutRunning()); }();
            // Connecting after setGraph misses nothing: the layout was just seen running, and the
            // event loop turns only in the wait below.
            QSignalSpy settled(&view, &RelationGraphView::layoutSettled);
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!view.isLayoutRunning(), 20000); }();
            [&] {
                QCOMPARE(settled.size(), 1);
                QVERIFY(view.layout().settled());
                QVERIFY(view.layout().steps() < 700); // settled by movement, not by the bound
            }();
            return view.layout().positions();
        };
        // The same seed must give the same picture, and another seed another one. Without the
        // second check, a layout that ignored its seed would pass.
        const QList<QPointF> a = run(5), b = run(5), c = run(6);
        QCOMPARE(a, b);
        QVERIFY(a != c);
        QCOMPARE(a.first(), QPointF(0, 0)); // the centre stays in the middle
        // Related words lie nearer their category than the centre does.
        const QPointF category = a[1], leaf = a[2];
        // The default QPointF is the origin, where the line above has just found the centre.
        QVERIFY(QLineF(category, leaf).length() < QLineF(QPointF(), leaf).length());
        // No two nodes on top of each other.
        for (int i = 0; i < a.size(); ++i)
            for (int j = i + 1; j < a.size(); ++j)
                QVERIFY2(QLineF(a[i], a[j]).length() > 20, qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
    }

    void rebuildRestartsTheLayoutAndZoomIsBounded() {
        RelationGraphView view(nullptr, 1);
        view.resize(400, 400);
        view.show();
        view.setGraph(sampleGraph());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isLayoutRunning(), 20000);
        // The graph is equal to the one already shown, yet setting it must start the layout
        // afresh.
        view.setGraph(sampleGraph());
        QVERIFY(view.isLayoutRunning());
        // Zoom is held between 1 and 3: 10 comes back as 3, and 0.2 as 1.
        view.setZoom(10);
        QCOMPARE(view.zoom(), 3.0);
        view.setZoom(0.2);
        QCOMPARE(view.zoom(), 1.0);
        // The layout restarted above is still running here, so an empty graph has to stop it, not
        // merely fail to start one.
        view.setGraph({});
        QVERIFY(!view.isLayoutRunning());
    }

    void cleansItems() {
        // Spaces go first, then quotes at the ends, even a single unpaired one as in 'x. An
        // apostrophe inside a word stays, and items left empty are dropped, so five inputs give
        // three.
        QCOMPARE(RelationGraphBuilder::cleanItems({" 'look up' ", "''", " ", "a'b", "'x"}),
                 (QStringList{"look up", "a'b", "x"}));
    }

    void abbreviationTypes_data() {
        QTest::addColumn<QString>("abbr");
        QTest::addColumn<QString>("type");
        QTest::newRow("n.") << "n."
                            << "noun";
        QTest::newRow("v.") << "v."
                            << "verb";
        QTest::newRow("a.") << "a."
                            << "adjective";
        QTest::newRow("adj.") << "adj."
                              << "adjective";
        QTest::newRow("d.") << "d."
                            << "adverb";
        QTest::newRow("adv.") << "adv."
                              << "adverb";
        // An abbreviation with no type gives no value, shown here as an empty string. The rebuild
        // then reads rows of every type.
        QTest::newRow("prep.") << "prep."
                               << "";
    }
    void abbreviationTypes() {
        QFETCH(QString, abbr);
        QFETCH(QString, type);
        QCOMPARE(RelationGraphBuilder::typeOfAbbr(abbr).value_or(QString()), type);
    }

    // The whole rebuild on seeded rows: the type narrows the library rows, the abbreviation the
    // analysis test (stored as "adj."), the full-text test keeps phrases, a word in two lists is
    // shown under each category.
    void buildsFromSeededRows() {
        StoreFixture f;
        const QString user = QStringLiteral("u1");
        // The tripled and doubled quotes are SQL escapes: the stored collocations read 'quick
        // fix',quick look. Those quotes and the space before "swift" make the rebuild clean its
        // items. The noun row c2 is there to be left out when an adjective is asked for.
        StoreFixture::exec("INSERT INTO words_couplet (id, word, type, synonyms, antonyms, inflections, "
                           "word_family, collocations) VALUES "
                           "('c1', 'quick', 'adjective', 'fast,rapid, swift', 'slow', 'quicker', 'fast', "
                           "'''quick fix'',quick look'), "
                           "('c2', 'quick', 'noun', 'core', '', '', '', '')"_sql);
        auto analysis = [&](const char* id, const char* word, const char* abbr, const QString& owner) {
            StoreFixture::exec(
                "INSERT INTO subtitle_nlp_analysis (id, user_id, subtitle_id, word, abbr) "
                "VALUES (?, ?, 's', ?, ?)"_sql,
                {QString::fromUtf8(id), owner, QString::fromUtf8(word), QString::fromUtf8(abbr)});
        };
        // Of these words only "fast" and "slow" pass for the adjective: "rapid" is stored as an
        // adverb, "swift" belongs to another user, and "core" is listed only in the noun row.
        analysis("a1", "fast", "adj.", user);
        analysis("a2", "rapid", "adv.", user);
        analysis("a3", "swift", "adj.", QStringLiteral("3000"));
        analysis("a4", "slow", "adj.", user);
        analysis("a5", "core", "n.", user);
        auto line = [&](const char* id, const char* english, const QString& owner) {
            StoreFixture::exec(
                "INSERT INTO subtitle_fts5 (id, user_id, english, chinese) VALUES (?, ?, ?, '')"_sql,
                {QString::fromUtf8(id), owner, QString::fromUtf8(english)});
        };
        line("s1", "a quick fix for it", user);
        line("s2", "so fast", user);
        // This line contains "quick look" but belongs to another user, so the phrase must not
        // appear in the graph.
        line("s3", "take a quick look", QStringLiteral("3000"));

        // The centre shows "quicker", while the library row is found through the prototype
        // "quick". The given "a." also has to match analysis rows stored as "adj.".
        const RelationGraph g = test::await(RelationGraphBuilder::build(
            QStringLiteral("quicker"), QStringLiteral("a."), QStringLiteral("quick"), user));
        QStringList ids;
        for (const RelationNode& n : g.nodes)
            ids << n.id;
        // "fast" appears twice, kept apart by the category in its id. The inflection "quicker" is
        // in no seeded line, so its category is missing altogether: a category without surviving
        // words gets no node.
        QCOMPARE(ids, (QStringList{"quicker", "近义词", "近义词-fast", "反义词", "反义词-slow", "词族",
                                   "词族-fast", "搭配", "搭配-quick fix"}));
        QCOMPARE(*g.prototypeWord, QStringLiteral("quick"));
        QCOMPARE(g.kindOf("词族-fast"), RelationNodeKind::leaf);
        QCOMPARE(g.node("近义词")->color.value_or(QString()), QStringLiteral("#304d8a"));

        // Without a known abbreviation every row of the word is read and synonyms are tested
        // without one.
        const RelationGraph all = test::await(RelationGraphBuilder::build(
            QStringLiteral("quick"), QStringLiteral("prep."), std::nullopt, user));
        // "core" comes from the noun row and "rapid" from an adverb analysis row; both were left
        // out when the adjective was asked for.
        QVERIFY(all.node("近义词-core"));
        QVERIFY(all.node("近义词-rapid"));
        // Nothing found: an empty graph ("无词联数据").
        QVERIFY(test::await(
                    RelationGraphBuilder::build(QStringLiteral("absent"), std::nullopt, std::nullopt, user))
                    .isEmpty());
        // The word exists, but only as adjective and noun, so asking for the verb leaves no
        // library row and an empty graph.
        QVERIFY(test::await(RelationGraphBuilder::build(QStringLiteral("quick"), QStringLiteral("v."),
                                                        std::nullopt, user))
                    .isEmpty());
    }
};

QTEST_MAIN(TestRelationGraph)
#include "test_relation_graph.moc"
