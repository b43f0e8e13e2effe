#pragma once
// The relation graph of a word: its nodes and edges, how the kind of a node follows from the
// edges, the categories with their colours, the pointer highlight as a small state machine, and
// the rebuild that keeps only relations occurring in the user's own material.
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

struct RelationNode {
    QString id;
    QString label;
    std::optional<QString> color; // "#rrggbb", categories only
};

struct RelationEdge {
    QString from;
    QString to;
};

enum class RelationNodeKind { centre, category, leaf };

// "#" and six or eight hexadecimal digits (alpha first); none for anything else.
std::optional<QColor> parseHexColor(const QString& text);

struct RelationGraph {
    QList<RelationNode> nodes;
    QList<RelationEdge> edges;
    std::optional<QString> prototypeWord;

    bool isEmpty() const { return nodes.isEmpty(); }
    const RelationNode* node(const QString& id) const;
    // The centre has no edge leading to it; a category has one leading to it and one leaving it;
    // every other node is a related word.
    RelationNodeKind kindOf(const QString& id) const;
    // The `from` of the first edge leading to the node ("" for the centre).
    QString parentOf(const QString& id) const;
    std::optional<QColor> colorOf(const QString& id) const;
};

// One relation category of the word-relation library.
struct RelationCategory {
    QString name;
    QString color;
    QString column;  // words_couplet column its list comes from
    bool byAnalysis; // kept by the analysis rows (single words), else by the full-text index
};
const QList<RelationCategory>& relationCategories();

// Which node the pointer highlights. Events arrive per node; the rules keep a branch lit while
// the pointer moves from a related word onto its category, and while a pressed node is left.
enum class PointerEvent { enter, leave, down, up, cancel };

struct RelationHighlight {
    std::optional<QString> activeCategory;
    std::optional<QString> hoveredLeaf;
    std::optional<QString> pressedNode;
    bool isPointerDown = false;

    void onCategory(PointerEvent event, const QString& id);
    void onLeaf(PointerEvent event, const QString& id, const QString& parent);
    bool dimming() const { return activeCategory || hoveredLeaf; }
    bool isHighlighted(const RelationGraph& graph, const QString& id) const;
    bool operator==(const RelationHighlight&) const = default;
};

// Builds the graph of a word from the word-relation library and the user's material.
class RelationGraphBuilder {
public:
    // Trims each item, removes one "'" at its start and one at its end, and drops empty items.
    static QStringList cleanItems(const QStringList& items);
    // The relation library's type of a part-of-speech abbreviation ("n." noun, "v." verb, "a." or
    // "adj." adjective, "d." or "adv." adverb), none for any other.
    static std::optional<QString> typeOfAbbr(const std::optional<QString>& abbr);
    // Raises when a query fails. An empty graph means "无词联数据".
    static QCoro::Task<RelationGraph> build(QString word, std::optional<QString> abbr,
                                            std::optional<QString> prototypeWord, QString userId);
};

} // namespace orvan
