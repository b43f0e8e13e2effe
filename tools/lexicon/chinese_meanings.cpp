/*
 * Turns CC-CEDICT, which leads from Chinese headwords to English glosses, into a table from
 * English words to ranked Chinese headwords. Raw file content is first unwrapped to plain
 * dictionary text, then read line by line: each entry is split into glosses, each gloss is reduced
 * to a single English word, WordNet confirms or supplies its part of speech, and a score decides
 * the headword's rank. An optional word list adds frequencies and tags to that scoring. The writer
 * and the reader of the tab-separated table share one line format and have to change together.
 */
#include "chinese_meanings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <tuple>
#include <unordered_map>

namespace orvan::lexicon {
namespace {

std::string trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    // A text of nothing but blanks ends here; past this point a last non-blank character is sure
    // to exist.
    if (start == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

bool startsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // never scanned.
    return text.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size check comes first because the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Characters (UTF-8 code points) of a text.
size_t characters(const std::string& text) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so "的", three bytes
    // long, counts as one.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Everything between round brackets removed (nested ones too), blanks folded.
std::string withoutBrackets(const std::string& text) {
    std::string out;
    int depth = 0;
    for (char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            depth = std::max(0, depth - 1);
        else if (depth == 0)
            out += c;
    }
    // Cutting a bracket out of "to eat (a meal) up" leaves two blanks in a row; they become one,
    // so the result can be compared with the gloss itself.
    std::string folded;
    for (char c : out)
        if (!(c == ' ' && (folded.empty() || folded.back() == ' '))) folded += c;
    return trim(folded);
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A plain lower-case English word: letters, and hyphens or an apostrophe inside.
bool plainWord(const std::string& w) {
    // Both ends must be letters, which rejects fragments such as "-like". Any capital fails the
    // test below, so names and words like "Chinese" yield nothing. The casts are needed because
    // islower is undefined for negative char values.
    if (w.empty() || !std::islower(static_cast<unsigned char>(w.front())) ||
        !std::islower(static_cast<unsigned char>(w.back())))
        return false;
    return std::all_of(w.begin(), w.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) || c == '-' || c == '\'';
    });
}

// Marks of a rendering a learner should not meet first: old, regional or special use.
bool marked(const std::string& gloss) {
    // The marks have no closing bracket so that longer labels match too: "(old" finds both "(old)"
    // and "(old-fashioned)". They count anywhere in the gloss.
    static const char* marks[] = {"(literary",   "(archaic",   "(old",      "(dialect", "(Cantonese",
                                  "(Tw",         "(Taiwan",    "(slang",    "(vulgar",  "(Internet",
                                  "(loanword",   "(onom",      "(Buddhism", "(TCM",     "(classical",
                                  "(formal",     "(euphemism", "(derog",    "(coll.",   "(Hong Kong",
                                  "(in Chinese", "(Chinese",   "(neologism"};
    for (const char* m : marks)
        if (gloss.find(m) != std::string::npos) return true;
    return false;
}

// Glosses that give no rendering of their own.
bool pointer(const std::string& gloss) {
    // These are matched only at the start of a gloss. The blank after some of them matters: "see "
    // must not swallow "seed", nor "radical " the plain gloss "radical".
    static const char* starts[] = {
        "surname ",  "variant of",     "old variant",  "see ",        "see also",      "used in",
        "abbr. for", "abbr. of",       "also written", "also pr.",    "erhua variant", "Japanese variant",
        "CL:",       "Kangxi radical", "radical ",     "used before", "used after",    "classifier for",
        "(used",     "(bound form",    "(prefix",      "(suffix",     "(particle",     "pr. "};
    for (const char* s : starts)
        if (startsWith(gloss, s)) return true;
    return false;
}

// Filled by candidateOf. While certain is false, pos is only the default, and reverseCedict has to
// settle it before use.
struct Candidate {
    std::string word;
    Pos pos = Pos::noun;
    bool certain = false; // the gloss itself told the part of speech
    bool exact = false;   // the gloss is the word alone
};

// What one gloss renders: a word and, where the gloss tells it, its part of speech.
bool candidateOf(const std::string& gloss, Candidate& c) {
    // Brackets go first, so "to eat (a meal)" still renders "eat". It then differs from the gloss,
    // which makes exact false.
    const std::string plain = withoutBrackets(gloss);
    std::vector<std::string> w = words(plain);
    if (w.empty()) return false;
    c.exact = plain == gloss;
    // Object placeholders are left out and exactly one word must remain: "to give sb sth" yields
    // the verb "give", while "to give up" leaves two words and is refused, as "give" alone would
    // mistranslate it.
    if (w.front() == "to" && w.size() >= 2) {
        std::vector<std::string> rest;
        static const char* objects[] = {"sb",    "sth",       "sb's",     "oneself",
                                        "one's", "something", "somebody", "sb/sth"};
        for (size_t i = 1; i < w.size(); ++i)
            if (std::find(std::begin(objects), std::end(objects), w[i]) == std::end(objects))
                rest.push_back(w[i]);
        if (rest.size() != 1 || !plainWord(rest.front())) return false;
        c.word = rest.front();
        c.pos = Pos::verb;
        c.certain = true;
        // "to eat" still counts as the word alone, but "to give sb" does not, because a
        // placeholder was dropped.
        c.exact = c.exact && w.size() == 2;
        return true;
    }
    // An article followed by one word tells a noun: "a dog" yields "dog".
    if ((w.front() == "a" || w.front() == "an" || w.front() == "the") && w.size() == 2 && plainWord(w[1])) {
        c.word = w[1];
        c.pos = Pos::noun;
        c.certain = true;
        c.exact = false;
        return true;
    }
    // Glosses of several words are refused here, since they describe the headword and don't render
    // one English word.
    if (w.size() != 1 || !plainWord(w.front())) return false;
    c.word = w.front();
    c.certain = false;
    return true;
}

using Key = std::pair<std::string, int>; // word, part of speech

struct Scored {
    std::string headword;
    int score = 0;
};

} // namespace

// Accepts the plain dictionary text, returned unchanged, or a JavaScript module that holds it in a
// template string. Content whose first word begins with "module" is taken as the latter.
std::string cedictText(const std::string& fileContent) {
    const size_t head = fileContent.find_first_not_of(" \t\r\n");
    if (head == std::string::npos || fileContent.compare(head, 6, "module") != 0) return fileContent;
    const size_t open = fileContent.find('`');
    const size_t close = fileContent.rfind('`');
    // With no backtick, or only one, there is no string to take out, and the empty result later
    // fails the header check in main.
    if (open == std::string::npos || close <= open) return {};
    std::string text;
    const std::string inner = fileContent.substr(open + 1, close - open - 1);
    for (size_t i = 0; i < inner.size(); ++i) {
        // A template string's escapes: "\`", "\\", "\$".
        if (inner[i] == '\\' && i + 1 < inner.size() &&
            (inner[i + 1] == '`' || inner[i + 1] == '\\' || inner[i + 1] == '$'))
            ++i;
        // For the three known escapes the backslash was skipped and only the character after it is
        // added. Other backslashes are kept as they stand.
        text += inner[i];
    }
    return text;
}

std::string cedictHeader(const std::string& text) {
    std::istringstream in(text);
    std::string header;
    // Only the unbroken run of "#" lines at the top belongs to the header; the first other line,
    // even an empty one, ends it.
    for (std::string line; std::getline(in, line) && startsWith(line, "#");)
        header += line + "\n";
    return header;
}

ChineseWordCounts parseChineseWordCounts(const std::string& text) {
    ChineseWordCounts out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word, count, tag;
        // Lines without a count, or with anything but digits in it, are skipped. That also keeps
        // signs and stray text away from stoll below.
        if (!(fields >> word >> count) || count.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The tag may be missing; it then stays empty and posOfTag has no answer for it. A word
        // listed twice keeps its last line.
        fields >> tag;
        out[word] = {std::stoll(count), tag};
    }
    return out;
}

namespace {
// The part of speech of a word list's tag, when it names one of WordNet's four.
std::optional<Pos> posOfTag(const std::string& tag) {
    if (tag == "a" || tag == "ad" || tag == "an" || tag == "b" || tag == "z") return Pos::adjective;
    if (tag == "v" || tag == "vn" || tag == "vd" || tag == "vi") return Pos::verb;
    if (tag == "d") return Pos::adverb;
    if (tag == "n" || tag == "ng") return Pos::noun;
    // Any other tag gives no answer, and the caller falls back on WordNet's own counts.
    return std::nullopt;
}
} // namespace

// Works in two passes: the first collects the best score of each headword under every English word
// and part of speech, the second ranks and cuts those lists. It must see the whole text before
// ranking, because a headword may return in a later entry with a better score.
ChineseMeanings reverseCedict(const std::string& text, const WordNet& wordnet, size_t perPos,
                              const ChineseWordCounts& counts) {
    std::map<Key, std::unordered_map<std::string, int>> found; // headword -> best score
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.back() == '\r') line.pop_back();
        // An entry looks like "貓 猫 [mao1] /cat/": traditional form, simplified form, reading,
        // glosses. The simplified form lies between the first two blanks. The slash is searched
        // from the closing bracket on, and a line lacking any of these parts is skipped.
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        const size_t slash = close == std::string::npos ? close : line.find('/', close);
        if (second == std::string::npos || open == std::string::npos || close == std::string::npos ||
            slash == std::string::npos)
            continue;
        const std::string simplified = line.substr(first + 1, second - first - 1);
        const std::string pinyin = line.substr(open + 1, close - open - 1);
        // Proper names (capitalised reading), headwords with Latin letters or digits, long ones.
        if (pinyin.empty() || std::isupper(static_cast<unsigned char>(pinyin[0]))) continue;
        if (std::any_of(simplified.begin(), simplified.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
            continue;
        // Counted in characters, not bytes, for the limit here and for the length bonus in the
        // score.
        const size_t length = characters(simplified);
        if (length > 4) continue;

        std::vector<std::string> glosses;
        std::vector<int> senseOf; // the place of each gloss's sense in the entry
        {
            std::string all = line.substr(slash + 1);
            if (!all.empty() && all.back() == '/') all.pop_back();
            std::istringstream parts(all);
            int sense = 0;
            for (std::string g; std::getline(parts, g, '/');) {
                // Dropped before the sense is counted, so "/surname Bai/white/" leaves "white" in
                // first place with no loss of rank.
                if (pointer(trim(g))) continue;
                // Newer editions separate the renderings of one sense with "; ".
                size_t at = 0;
                // Renderings within one sense share its number: "/cat; feline/pet/" gives "cat" 0,
                // "feline" 0 and "pet" 1.
                for (size_t semi; (semi = g.find("; ", at)) != std::string::npos; at = semi + 2) {
                    glosses.push_back(trim(g.substr(at, semi - at)));
                    senseOf.push_back(sense);
                }
                glosses.push_back(trim(g.substr(at)));
                senseOf.push_back(sense);
                ++sense;
            }
        }
        const auto listed = counts.find(simplified);
        const long long count = listed == counts.end() ? 0 : listed->second.count;
        const std::optional<Pos> tagged =
            listed == counts.end() ? std::nullopt : posOfTag(listed->second.tag);
        // Looked for in the raw line, because the "CL:" glosses have already been dropped from the
        // list.
        const bool classifier = line.find("/CL:") != std::string::npos;
        // One marked gloss lowers the whole entry, so its unmarked glosses lose points as well.
        bool entryMarked = false;
        for (const std::string& g : glosses)
            entryMarked = entryMarked || marked(g);

        for (size_t g = 0; g < glosses.size(); ++g) {
            const std::string& gloss = glosses[g];
            // The test is repeated because a part after "; " can be a pointer although the full
            // gloss did not start as one.
            if (gloss.empty() || pointer(gloss)) continue;
            const int at = senseOf[g];
            Candidate c;
            if (!candidateOf(gloss, c)) continue;
            if (!c.certain) {
                // The part of speech: a classifier makes a noun, 的 an adjective, 地 an adverb;
                // else the word list's tag of the headword; otherwise the word's most used part
                // other than the verb (verbs are glossed "to ...").
                std::optional<Pos> pos;
                // Each clue counts only if WordNet knows the word in that part; otherwise the next
                // clue is tried. The length checks below keep the single characters 的 and 地 from
                // being taken for endings.
                if (classifier && wordnet.entry(c.word, Pos::noun))
                    pos = Pos::noun;
                else if (length > 1 && endsWith(simplified, "的") && wordnet.entry(c.word, Pos::adjective))
                    pos = Pos::adjective;
                else if (length > 1 && endsWith(simplified, "地") && wordnet.entry(c.word, Pos::adverb))
                    pos = Pos::adverb;
                else if (tagged && wordnet.entry(c.word, *tagged))
                    pos = tagged;
                else {
                    // Starting at -1 lets an entry with a count of 0 still win. Only a higher
                    // count replaces the best, so a tie goes to the earlier part: noun, then
                    // adjective, then adverb.
                    int best = -1;
                    for (Pos p : {Pos::noun, Pos::adjective, Pos::adverb})
                        if (const IndexEntry* e = wordnet.entry(c.word, p); e && e->tagCount > best) {
                            best = e->tagCount;
                            pos = p;
                        }
                    // The verb is a last resort, for words WordNet has in none of the other three
                    // parts.
                    if (!pos && wordnet.entry(c.word, Pos::verb)) pos = Pos::verb;
                }
                // A word WordNet doesn't have at all is left out of the table.
                if (!pos) continue;
                c.pos = *pos;
            } else if (!wordnet.entry(c.word, c.pos)) {
                continue;
            }
            // The first senses of an entry, and headwords common in Chinese text, first.
            int score = 100 - 10 * std::min(at, 10);
            // The logarithm keeps very frequent headwords from drowning the order of senses: a
            // count of 999 adds 36, about three and a half senses' worth. Adding 1 makes a count
            // of 0 add nothing.
            score += int(std::lround(12 * std::log10(double(count) + 1)));
            // A headword the word list does not have at all is rare in Chinese text.
            if (!counts.empty() && count == 0) score -= 15;
            // Two characters are favoured, four pushed back. A two-character headword with count
            // 999 and the first gloss "to eat" scores 100 + 36 + 6 + 5 + 2 = 149; in the third
            // sense it would be 129.
            score += length == 2 ? 6 : length == 1 ? 2 : length == 3 ? 0 : -6;
            if (entryMarked) score -= 30;
            // Comes on top of the entry's 30, so the marked gloss itself loses 50 in all.
            if (marked(gloss)) score -= 20;
            if (c.exact) score += 5;
            if (c.certain) score += 2;
            // The same headword can come back through another sense or another reading, and its
            // best score stays. A new headword starts at 0, so a negative score is stored as 0.
            int& kept = found[{c.word, static_cast<int>(c.pos)}][simplified];
            kept = std::max(kept, score);
        }
    }

    ChineseMeanings out;
    for (auto& [key, headwords] : found) {
        std::vector<Scored> ranked;
        for (const auto& [h, score] : headwords)
            ranked.push_back({h, score});
        // Highest score first, equal scores by the headword's bytes. The second rule keeps the
        // output the same from run to run, as the unordered map promises no order.
        std::sort(ranked.begin(), ranked.end(), [](const Scored& a, const Scored& b) {
            return std::tie(b.score, a.headword) < std::tie(a.score, b.headword);
        });
        ChineseMeaning m;
        m.pos = static_cast<Pos>(key.second);
        for (size_t i = 0; i < ranked.size() && i < perPos; ++i)
            m.means.push_back(ranked[i].headword);
        out[key.first].push_back(std::move(m));
    }
    for (auto& [word, meanings] : out)
        std::sort(meanings.begin(), meanings.end(),
                  [](const ChineseMeaning& a, const ChineseMeaning& b) { return a.pos < b.pos; });
    return out;
}

// One line for each word and part of speech, so a word may fill several lines. Words from
// reverseCedict hold only letters, hyphens and apostrophes, which is why nothing is escaped.
std::string chineseMeaningsTsv(const ChineseMeanings& meanings) {
    std::string out;
    for (const auto& [word, list] : meanings)
        for (const ChineseMeaning& m : list) {
            out += word;
            out += '\t';
            out += posLetter(m.pos);
            out += '\t';
            for (size_t i = 0; i < m.means.size(); ++i)
                out += (i ? "；" : "") + m.means[i];
            out += '\n';
        }
    return out;
}

// Reads back what chineseMeaningsTsv writes. Malformed lines are skipped without an error, and
// lines of the same word are gathered in file order.
ChineseMeanings parseChineseMeaningsTsv(const std::string& tsv) {
    ChineseMeanings out;
    std::istringstream in(tsv);
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        // The second tab must come exactly two bytes after the first, so the field between them is
        // a single letter.
        if (b == std::string::npos || b != a + 2) continue;
        ChineseMeaning m;
        switch (line[a + 1]) {
        case 'n':
            m.pos = Pos::noun;
            break;
        case 'v':
            m.pos = Pos::verb;
            break;
        case 'a':
            m.pos = Pos::adjective;
            break;
        case 'r':
            m.pos = Pos::adverb;
            break;
        default:
            // Inside the switch this continues the line loop, so a line with an unknown letter is
            // dropped.
            continue;
        }
        const std::string list = line.substr(b + 1);
        const std::string sep = "；";
        size_t at = 0;
        // The separator is several bytes long in UTF-8, so the search moves on by its full size.
        // Empty items between two separators are passed over.
        for (size_t next; (next = list.find(sep, at)) != std::string::npos; at = next + sep.size())
            if (next > at) m.means.push_back(list.substr(at, next - at));
        if (at < list.size()) m.means.push_back(list.substr(at));
        // A line without any meaning adds nothing, so a word in the result has at least one
        // headword.
        if (!m.means.empty()) out[line.substr(0, a)].push_back(std::move(m));
    }
    return out;
}

} // namespace orvan::lexicon
