#pragma once
// The label tables of the analysis rows: fine-grained tags, coarse parts of speech and the
// learner's abbreviations with their Chinese labels, and the rule that turns a word's
// dependency label and tag into its abbreviation.
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace orvan {

class NlpLabels {
public:
    static std::optional<QString> tagZh(const QString& tag);
    static std::optional<QString> tagAbbr(const QString& tag);
    static std::optional<QString> posZh(const QString& pos);
    static std::optional<QString> abbrZh(const QString& abbr);
    // (abbr, abbrZh) of a word from its dependency label and tag (both may be empty). A
    // subordinating conjunction ("because", "while", "as" before a clause) is a conjunction for the
    // learner, although its tag (IN) is the prepositions' one: an IN word that joins clauses
    // (`subordinators`) and that the tagger marks as one (coarse part of speech SCONJ, or the label
    // "mark"). A preposition that the treebank marks so before a gerund ("for coming") stays a
    // preposition, and so does the infinitive's "to" (TO).
    static std::pair<QString, QString> actualFunctionByDep(const QString& dep, const QString& tag,
                                                           const QString& pos = QString(),
                                                           const QString& word = QString());
    // The words that can join a clause to another, lower-case.
    static const QSet<QString>& subordinators();

    // The word-relation library names parts of speech ("noun", "verb", "adjective", "adverb");
    // the word lists write adjectives and adverbs "a." and "d." while the analysis rows hold
    // "adj." and "adv.". These two map between them.
    static std::optional<QString> coupletTypeOfAbbr(const QString& abbr);
    static std::optional<QString> analysisAbbrOfCoupletType(const QString& type);
};

} // namespace orvan
