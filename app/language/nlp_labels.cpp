/*
 * Translates the labels of a language analysis into Chinese names and short abbreviations, and
 * picks the one abbreviation that a word is shown with. Three constant arrays are turned into hash
 * tables on first use, and the simple queries are exact, case-sensitive lookups in them. The
 * choice for a word goes through an ordered list of rules over its dependency label, tag, coarse
 * part of speech and text; the first rule that fits wins.
 */
#include "nlp_labels.h"

#include <QHash>
#include <QSet>

namespace orvan {

namespace {

// One tag with its Chinese label and its abbreviation. The strings are UTF-8 literals, decoded
// when the tables are built.
struct TagRow {
    const char* tag;
    const char* zh;
    const char* abbr;
};

// Feeds two tables, tag to label and tag to abbreviation. An abbreviation used here needs an entry
// in kAbbr as well, otherwise actualFunctionByDep() returns it with an empty Chinese label.
const TagRow kTags[] = {
    {"NN", "名词-单数", "n."},
    {"NNS", "名词-复数", "n."},
    {"NNP", "专有名词-单数", "n."},
    {"NNPS", "专有名词-复数", "n."},
    {"VB", "动词-原形", "v."},
    {"VBD", "动词-过去式", "v."},
    {"VBG", "动词-现在分词/动名词", "v."},
    {"VBN", "动词-过去分词", "v."},
    {"VBP", "动词-非三单现在", "v."},
    {"VBZ", "动词-三单现在", "v."},
    {"JJ", "形容词", "adj."},
    {"JJR", "形容词-比较级", "adj."},
    {"JJS", "形容词-最高级", "adj."},
    {"RB", "副词", "adv."},
    {"RBR", "副词-比较级", "adv."},
    {"RBS", "副词-最高级", "adv."},
    {"PRP", "人称代词", "pron."},
    {"PRP$", "物主代词", "pron."},
    {"WP", "疑问代词", "pron."},
    {"WP$", "疑问所有格", "pron."},
    {"DT", "限定词", "det."},
    {"PDT", "前限定词", "det."},
    {"WDT", "疑问限定词", "det."},
    {"CC", "并列连词", "conj."},
    {"IN", "介词/从属连词", "prep."},
    {"TO", "不定式标记to", "prep."},
    {"MD", "情态动词", "modal"},
    {"CD", "数词", "num."},
    {"EX", "存在句there", "exist."},
    {"FW", "外来词", "fw."},
    {"LS", "列表标记", "ls."},
    {"POS", "所有格标记", "poss."},
    {"RP", "小品词", "part."},
    {"SYM", "符号", "sym."},
    {"UH", "感叹词", "intj."},
    {".", "句号", "punc."},
    {",", "逗号", "punc."},
    {":", "冒号/分号", "punc."},
    {"``", "左引号", "quote"},
    {"''", "右引号", "quote"},
    {"-LRB-", "左圆括号", "punc."},
    {"-RRB-", "右圆括号", "punc."},
    {"-LSB-", "左方括号", "punc."},
    {"-RSB-", "右方括号", "punc."},
    {"-LCB-", "左花括号", "punc."},
    {"-RCB-", "右花括号", "punc."},
    {"$", "货币符号", "currency"},
    {"#", "井号/标签", "hash"},
    {"WRB", "疑问副词/关系副词", "adv."},
    {"NFP", "非词形标点片段", "punc."},
    {"_SP", "空格", "space"},
    {"AFX", "词缀/前缀", "affix"},
    {"HYPH", "连字符", "hyph."},
    {"ADD", "附加文本", "add."},
    {"GW", "多词合并标记", "gw"},
    {"XX", "未知/其他", "x"},
};

const char* const kPos[][2] = {
    {"ADJ", "形容词"},     {"ADP", "介词/后置词"},  {"ADV", "副词"},    {"AUX", "助动词"},
    {"CCONJ", "并列连词"}, {"DET", "限定词"},       {"INTJ", "感叹词"}, {"NOUN", "名词"},
    {"NUM", "数词"},       {"PART", "小品词/助词"}, {"PRON", "代词"},   {"PROPN", "专有名词"},
    {"PUNCT", "标点"},     {"SCONJ", "从属连词"},   {"SYM", "符号"},    {"VERB", "动词"},
    {"X", "其他"},
};

// Labels for the abbreviations of kTags and for the fallbacks written in actualFunctionByDep(). A
// new abbreviation in either place needs a row here.
const char* const kAbbr[][2] = {
    {"n.", "名词"},        {"v.", "动词"},           {"adj.", "形容词"},   {"adv.", "副词"},
    {"pron.", "代词"},     {"det.", "限定词"},       {"prep.", "介词"},    {"conj.", "连词"},
    {"modal", "情态动词"}, {"num.", "数词"},         {"exist.", "存在句"}, {"fw.", "外来词"},
    {"ls.", "列表标记"},   {"poss.", "所有格标记"},  {"part.", "小品词"},  {"sym.", "符号"},
    {"intj.", "感叹词"},   {"punc.", "标点"},        {"quote", "引号"},    {"space", "空格"},
    {"affix", "词缀"},     {"hyph.", "连字符"},      {"add.", "附加文本"}, {"gw", "多词合并标记"},
    {"x", "其他/未知"},    {"currency", "货币符号"}, {"hash", "井号"},
};

// Builds a table from any of the arrays; the two callables say which column is the key and which
// the value. If a key stood twice, the later row would replace the earlier one.
template <typename Row, size_t N, typename Key, typename Value>
QHash<QString, QString> tableOf(const Row (&rows)[N], Key key, Value value) {
    QHash<QString, QString> out;
    for (const Row& r : rows)
        out.insert(QString::fromUtf8(key(r)), QString::fromUtf8(value(r)));
    return out;
}

const QHash<QString, QString>& tagZhTable() {
    // Built once on first use and kept, so the returned reference stays valid; the other table
    // functions work the same way.
    static const auto t = tableOf(
        kTags, [](const TagRow& r) { return r.tag; }, [](const TagRow& r) { return r.zh; });
    return t;
}
const QHash<QString, QString>& tagAbbrTable() {
    static const auto t = tableOf(
        kTags, [](const TagRow& r) { return r.tag; }, [](const TagRow& r) { return r.abbr; });
    return t;
}
using Pair = const char* const[2];
const QHash<QString, QString>& posTable() {
    static const auto t = tableOf(
        kPos, [](Pair& r) { return r[0]; }, [](Pair& r) { return r[1]; });
    return t;
}
const QHash<QString, QString>& abbrTable() {
    static const auto t = tableOf(
        kAbbr, [](Pair& r) { return r[0]; }, [](Pair& r) { return r[1]; });
    return t;
}

// An unknown key gives nullopt rather than an empty string, which lets callers tell "no entry"
// apart and choose a fallback.
std::optional<QString> lookup(const QHash<QString, QString>& table, const QString& key) {
    auto it = table.constFind(key);
    if (it == table.cend()) return std::nullopt;
    return *it;
}

} // namespace

std::optional<QString> NlpLabels::tagZh(const QString& tag) {
    return lookup(tagZhTable(), tag);
}
std::optional<QString> NlpLabels::tagAbbr(const QString& tag) {
    return lookup(tagAbbrTable(), tag);
}
std::optional<QString> NlpLabels::posZh(const QString& pos) {
    return lookup(posTable(), pos);
}
std::optional<QString> NlpLabels::abbrZh(const QString& abbr) {
    return lookup(abbrTable(), abbr);
}

const QSet<QString>& NlpLabels::subordinators() {
    static const QSet<QString> words{
        "after",   "although", "as",      "because", "before", "if",     "lest",  "once", "since",    "so",
        "than",    "that",     "though",  "till",    "til",    "unless", "until", "when", "whenever", "where",
        "whereas", "wherever", "whether", "while",   "whilst", "cos",    "cause", "coz",  "bc",       "b/c"};
    return words;
}

// The order of the tests matters. "because" with tag IN and SCONJ leaves at the first rule as
// "conj."; "for" with tag IN and label "mark" is no subordinator, falls through to the "mark" rule
// and gets "prep." from its tag.
std::pair<QString, QString> NlpLabels::actualFunctionByDep(const QString& dep, const QString& tag,
                                                           const QString& pos, const QString& word) {
    auto fixed = [](const char* abbr) {
        const QString a = QString::fromUtf8(abbr);
        return std::pair<QString, QString>{a, abbrTable().value(a)};
    };
    // The tag's own abbreviation, or the row's fallback when the tag is not in the table.
    auto ofTag = [&](const char* fallback) {
        if (const std::optional<QString> a = tagAbbr(tag))
            return std::pair<QString, QString>{*a, abbrTable().value(*a)};
        return fixed(fallback);
    };
    // Roles that a noun phrase usually fills: subjects, objects and the object of a preposition.
    static const QSet<QString> argumentRoles{"nsubj", "nsubjpass", "csubj", "csubjpass",
                                             "dobj",  "iobj",      "pobj"};
    static const QSet<QString> nouns{"NN", "NNS", "NNP", "NNPS"};
    static const QSet<QString> pronouns{"PRP", "PRP$", "WP", "WP$"};
    static const QSet<QString> verbs{"VB", "VBD", "VBG", "VBN", "VBP", "VBZ"};
    // Must stand before the rules on dep: the tag table maps IN to "prep.", so a later test would
    // never give a conjunction for it. The word is lower-cased because the set is.
    if (tag == QLatin1String("IN") && (pos == QLatin1String("SCONJ") || dep == QLatin1String("mark")) &&
        subordinators().contains(word.toLower()))
        return fixed("conj.");
    if (dep.isEmpty()) return ofTag("x");
    // Here the role outweighs the tag: a participle (VBN) used as "amod" is shown as "adj.", not
    // "v.".
    if (dep == QLatin1String("amod") || dep == QLatin1String("acomp")) return fixed("adj.");
    if (argumentRoles.contains(dep)) {
        if (nouns.contains(tag)) return fixed("n.");
        if (pronouns.contains(tag)) return fixed("pron.");
        // A gerund as subject or object stands for a noun, so it must be caught before ofTag(),
        // which would give "v.".
        if (tag == QLatin1String("VBG")) return fixed("n.");
        return ofTag("x");
    }
    // In this and the next rules the abbreviation named is only the fallback for a tag missing
    // from the table. "advmod" with tag IN therefore still gives "prep.".
    if (dep == QLatin1String("advmod")) return ofTag("adv.");
    if (dep == QLatin1String("det")) return ofTag("det.");
    if (dep == QLatin1String("prep")) return ofTag("prep.");
    if (dep == QLatin1String("cc") || dep == QLatin1String("mark")) return ofTag("conj.");
    if (dep == QLatin1String("ROOT")) {
        if (verbs.contains(tag)) return fixed("v.");
        if (nouns.contains(tag)) return fixed("n.");
        return ofTag("x");
    }
    return ofTag("x");
}

// Accepts both spellings of adjectives and adverbs, so "a." and "adj." both give "adjective".
// Other abbreviations, "prep." for instance, give nullopt.
std::optional<QString> NlpLabels::coupletTypeOfAbbr(const QString& abbr) {
    static const QHash<QString, QString> types{{"n.", "noun"},        {"v.", "verb"},   {"a.", "adjective"},
                                               {"adj.", "adjective"}, {"d.", "adverb"}, {"adv.", "adverb"}};
    return lookup(types, abbr);
}

// Not a full inverse of coupletTypeOfAbbr(): "a." becomes "adjective" and comes back as "adj.",
// the spelling of the analysis rows.
std::optional<QString> NlpLabels::analysisAbbrOfCoupletType(const QString& type) {
    static const QHash<QString, QString> abbrs{
        {"noun", "n."}, {"verb", "v."}, {"adjective", "adj."}, {"adverb", "adv."}};
    return lookup(abbrs, type);
}

} // namespace orvan
