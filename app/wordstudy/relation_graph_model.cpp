/*
 * Turns a word's relation rows into a graph of centre, categories and leaves, and answers
 * questions about that graph from its edges. build() fetches the rows, filters each category's
 * items against the user's material and adds a branch for each category that has something left.
 * RelationHighlight keeps the pointer state apart from the graph and consults the graph only to
 * decide whether a node is lit.
 */
#include "relation_graph_model.h"

#include "language/nlp_labels.h"
#include "store/word_relation_queries.h"

namespace orvan {

// The "#" may be absent. Six digits get an opaque alpha in front, so "#304d8a" is read as
// "FF304d8a", the alpha-first order that QColor::fromRgba() takes.
std::optional<QColor> parseHexColor(const QString& text) {
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#'))) hex = hex.mid(1);
    if (hex.size() == 6) hex = QStringLiteral("FF") + hex;
    if (hex.size() != 8) return std::nullopt;
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgba(value);
}

const RelationNode* RelationGraph::node(const QString& id) const {
    for (const RelationNode& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

// Scans all edges on each call. An id that no edge leads to counts as the centre, even if the
// graph doesn't contain it.
RelationNodeKind RelationGraph::kindOf(const QString& id) const {
    bool hasIn = false, hasOut = false;
    for (const RelationEdge& e : edges) {
        hasIn = hasIn || e.to == id;
        hasOut = hasOut || e.from == id;
    }
    if (!hasIn) return RelationNodeKind::centre;
    if (hasOut) return RelationNodeKind::category;
    return RelationNodeKind::leaf;
}

QString RelationGraph::parentOf(const QString& id) const {
    for (const RelationEdge& e : edges)
        if (e.to == id) return e.from;
    return {};
}

std::optional<QColor> RelationGraph::colorOf(const QString& id) const {
    const RelationNode* n = node(id);
    if (!n || !n->color) return std::nullopt;
    return parseHexColor(*n->color);
}

// The order here is the order in which build() adds the branches. Each column string has to match
// a test in columnOf(), which treats any other string as the collocations.
const QList<RelationCategory>& relationCategories() {
    static const QList<RelationCategory> categories{
        {QStringLiteral("近义词"), QStringLiteral("#304d8a"), QStringLiteral("synonyms"), true},
        {QStringLiteral("反义词"), QStringLiteral("#b14a3d"), QStringLiteral("antonyms"), true},
        {QStringLiteral("变形"), QStringLiteral("#b79c3f"), QStringLiteral("inflections"), false},
        {QStringLiteral("词族"), QStringLiteral("#246a66"), QStringLiteral("word_family"), false},
        {QStringLiteral("搭配"), QStringLiteral("#622c8a"), QStringLiteral("collocations"), false},
    };
    return categories;
}

void RelationHighlight::onCategory(PointerEvent event, const QString& id) {
    switch (event) {
    case PointerEvent::enter:
        // Entering the category that is already active keeps hoveredLeaf; only a change of
        // category clears it.
        if (activeCategory != id) {
            activeCategory = id;
            hoveredLeaf.reset();
        }
        break;
    case PointerEvent::leave:
        // Leaving a node while it is pressed keeps its branch lit until the release.
        if (activeCategory == id && !(isPointerDown && pressedNode == id)) activeCategory.reset();
        break;
    case PointerEvent::down:
        isPointerDown = true;
        pressedNode = id;
        activeCategory = id;
        break;
    case PointerEvent::up:
        isPointerDown = false;
        pressedNode.reset();
        // The press made this node active, so its branch normally stays lit after the release; it
        // goes dark only if another category took over meanwhile.
        if (activeCategory != id) activeCategory.reset();
        break;
    case PointerEvent::cancel:
        isPointerDown = false;
        pressedNode.reset();
        break;
    }
}

// A leaf also activates its parent, which lights its siblings, because isHighlighted() lights
// every leaf whose parent is the active category.
void RelationHighlight::onLeaf(PointerEvent event, const QString& id, const QString& parent) {
    switch (event) {
    case PointerEvent::enter:
        if (hoveredLeaf != id) {
            hoveredLeaf = id;
            activeCategory = parent;
        }
        break;
    case PointerEvent::leave:
        if (hoveredLeaf == id && !(isPointerDown && pressedNode == id)) {
            hoveredLeaf.reset();
            activeCategory.reset();
        }
        break;
    case PointerEvent::down:
        isPointerDown = true;
        pressedNode = id;
        hoveredLeaf = id;
        activeCategory = parent;
        break;
    case PointerEvent::up:
        isPointerDown = false;
        pressedNode.reset();
        if (hoveredLeaf != id) {
            hoveredLeaf.reset();
            activeCategory.reset();
        }
        break;
    case PointerEvent::cancel:
        isPointerDown = false;
        pressedNode.reset();
        break;
    }
}

bool RelationHighlight::isHighlighted(const RelationGraph& graph, const QString& id) const {
    switch (graph.kindOf(id)) {
    case RelationNodeKind::centre:
        return false;
    case RelationNodeKind::category:
        return activeCategory == id || (hoveredLeaf && graph.parentOf(*hoveredLeaf) == id);
    case RelationNodeKind::leaf:
        return hoveredLeaf == id || (activeCategory && graph.parentOf(id) == *activeCategory);
    }
    return false;
}

// Trimming happens once, before the quotes are removed: " 'run' " gives "run". A lone "'" becomes
// empty and is dropped.
QStringList RelationGraphBuilder::cleanItems(const QStringList& items) {
    QStringList out;
    for (QString item : items) {
        item = item.trimmed();
        if (item.startsWith(QLatin1Char('\''))) item.remove(0, 1);
        if (item.endsWith(QLatin1Char('\''))) item.chop(1);
        if (!item.isEmpty()) out << item;
    }
    return out;
}

std::optional<QString> RelationGraphBuilder::typeOfAbbr(const std::optional<QString>& abbr) {
    if (!abbr) return std::nullopt;
    return NlpLabels::coupletTypeOfAbbr(*abbr);
}

namespace {
std::optional<QString> columnOf(const WordsCouplet& row, const QString& column) {
    if (column == QLatin1String("synonyms")) return row.synonyms;
    if (column == QLatin1String("antonyms")) return row.antonyms;
    if (column == QLatin1String("inflections")) return row.inflections;
    if (column == QLatin1String("word_family")) return row.word_family;
    return row.collocations;
}
} // namespace

// The parameters are taken by value because the coroutine still needs them after a co_await, when
// a caller's temporaries may be gone.
QCoro::Task<RelationGraph> RelationGraphBuilder::build(QString word, std::optional<QString> abbr,
                                                       std::optional<QString> prototypeWord, QString userId) {
    const std::optional<QString> type = typeOfAbbr(abbr);
    // A non-empty prototype replaces the word in this lookup only; the centre node still carries
    // the word itself.
    const QString lookup = prototypeWord && !prototypeWord->isEmpty() ? *prototypeWord : word;
    const QList<WordsCouplet> rows = co_await WordRelationQueries::coupletRows(lookup, type);
    RelationGraph graph;
    graph.prototypeWord = prototypeWord;
    // Returns before the centre is added, so isEmpty() holds for a word without rows.
    if (rows.isEmpty()) co_return graph;
    graph.nodes << RelationNode{word, word, std::nullopt};
    // The analysis rows store the long forms ("adj.", "adv."); the relation test asks for those.
    const std::optional<QString> analysisAbbr =
        type ? NlpLabels::analysisAbbrOfCoupletType(*type) : std::optional<QString>();
    int kept = 0;
    for (const RelationCategory& category : relationCategories()) {
        // The items of all rows are pooled first, so each category needs at most one query.
        QStringList items;
        for (const WordsCouplet& row : rows)
            if (const std::optional<QString> list = columnOf(row, category.column))
                items += list->split(QLatin1Char(','));
        items = cleanItems(items);
        if (items.isEmpty()) continue;
        QStringList found;
        if (category.byAnalysis)
            found = co_await WordRelationQueries::analysedWords(items, analysisAbbr, userId);
        else
            found = co_await WordRelationQueries::phrasesInSubtitles(items, userId);
        // A category without a hit gets no node. Every category node therefore has an edge leaving
        // it, which kindOf() needs to tell it from a leaf.
        if (found.isEmpty()) continue;
        graph.nodes << RelationNode{category.name, category.name, category.color};
        graph.edges << RelationEdge{word, category.name};
        for (const QString& value : found) {
            // The category prefix keeps the ids apart when the same value turns up in two
            // categories; each copy then has its own parent.
            const QString id = category.name + QLatin1Char('-') + value;
            graph.nodes << RelationNode{id, value, std::nullopt};
            graph.edges << RelationEdge{category.name, id};
        }
        kept += int(found.size());
    }
    // A centre without relations is removed too, so callers see an empty graph just as when there
    // are no rows.
    if (kept == 0) {
        graph.nodes.clear();
        graph.edges.clear();
    }
    co_return graph;
}

} // namespace orvan
