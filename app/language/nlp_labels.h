#pragma once
// The label tables of the analysis rows: fine-grained tags, coarse parts of speech and the
// learner's abbreviations with their Chinese labels, and the rule that turns a word's
// dependency label and tag into its abbreviation.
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
    // (abbr, abbrZh) of a word from its dependency label and tag (both may be empty).
    static std::pair<QString, QString> actualFunctionByDep(const QString& dep, const QString& tag);

    // The word-relation library names parts of speech ("noun", "verb", "adjective", "adverb");
    // the word lists write adjectives and adverbs "a." and "d." while the analysis rows hold
    // "adj." and "adv.". These two map between them.
    static std::optional<QString> coupletTypeOfAbbr(const QString& abbr);
    static std::optional<QString> analysisAbbrOfCoupletType(const QString& type);
};

} // namespace orvan
