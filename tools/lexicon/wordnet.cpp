/*
 * Loads WordNet's database files into memory and answers lookups from them. The constructor reads,
 * per part of speech, the data file as one string, the index as a list of entries with a lemma
 * lookup, and the exception list in both directions. Synsets are not parsed up front: an index
 * entry carries byte offsets into the data string, and a synset is decoded from its line when
 * asked for. The base-form search combines the exception lists with suffix rules and keeps a
 * candidate when the index knows it.
 */
#include "wordnet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvan::lexicon {
namespace {

// Binary mode matters for the data files: synset offsets count bytes, and a translation of line
// ends would shift them.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The blank-separated fields of one line.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The text is copied because strtol needs a terminated string and a view has no terminator. Text
// that does not start with a number gives 0.
int number(std::string_view text, int base = 10) {
    return int(std::strtol(std::string(text).c_str(), nullptr, base));
}

Pos posOfLetter(char letter) {
    switch (letter) {
    case 'n':
        return Pos::noun;
    case 'v':
        return Pos::verb;
    // Satellite adjectives ('s') live in the same file as other adjectives, so both letters lead
    // to one part of speech.
    case 'a':
    case 's':
        return Pos::adjective;
    case 'r':
        return Pos::adverb;
    default:
        throw std::runtime_error(std::string("unknown part of speech ") + letter);
    }
}

// The detachment rules of WordNet's base-form search, by part of speech.
struct Rule {
    const char* ending;
    const char* replacement;
};
// Several rules may fit one word, and their results are only guesses until checked against the
// index. For the noun "boxes", "s" gives "boxe" and "xes" gives "box". Adverbs have no rules and
// get the empty list.
const std::vector<Rule>& rules(Pos pos) {
    static const std::vector<Rule> noun{{"s", ""},      {"ses", "s"},   {"xes", "x"},   {"zes", "z"},
                                        {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
    static const std::vector<Rule> verb{{"s", ""},   {"ies", "y"}, {"es", "e"},  {"es", ""},
                                        {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
    static const std::vector<Rule> adjective{{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};
    static const std::vector<Rule> none;
    switch (pos) {
    case Pos::noun:
        return noun;
    case Pos::verb:
        return verb;
    case Pos::adjective:
        return adjective;
    case Pos::adverb:
        break;
    }
    return none;
}

// Keeps the order of first appearance, so earlier and more direct finds stay in front.
void addUnique(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

} // namespace

char posLetter(Pos pos) {
    // Indexed by the enum's integer value, as are the three name tables below, so the order here
    // must follow the values of Pos.
    static const char letters[] = {'n', 'v', 'a', 'r'};
    return letters[static_cast<int>(pos)];
}

const char* posFileName(Pos pos) {
    static const char* names[] = {"noun", "verb", "adj", "adv"};
    return names[static_cast<int>(pos)];
}

const char* posName(Pos pos) {
    static const char* names[] = {"noun", "verb", "adjective", "adverb"};
    return names[static_cast<int>(pos)];
}

const char* posAbbreviation(Pos pos) {
    static const char* names[] = {"n.", "v.", "adj.", "adv."};
    return names[static_cast<int>(pos)];
}

std::string displayLemma(const std::string& lemma) {
    std::string out = lemma;
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// Brings text into the form of the index keys: lower case, with one underscore between words. A
// separator is remembered and written only when another character follows, so "  Give  Up "
// becomes "give_up" with nothing at either end.
std::string indexLemma(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '_' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += '_';
        blank = false;
        // The cast keeps bytes above 127 from reaching tolower as negative values, which would be
        // undefined behaviour.
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Splits at underscores or blanks and keeps the case; repeated separators give no empty words.
std::vector<std::string> lemmaWords(const std::string& lemma) {
    std::vector<std::string> out;
    std::string word;
    for (char c : lemma) {
        if (c == '_' || c == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

WordNet::WordNet(const std::string& folder) : folder_(folder) {
    for (Pos pos : kAllPos) {
        PerPos& p = parts_[static_cast<int>(pos)];
        const std::string base = folder + "/";
        p.data = readWhole(base + "data." + posFileName(pos));
        const std::string index = readWhole(base + "index." + posFileName(pos));
        size_t start = 0;
        while (start < index.size()) {
            size_t end = index.find('\n', start);
            if (end == std::string::npos) end = index.size();
            const std::string_view line(index.data() + start, end - start);
            start = end + 1;
            if (line.empty() || line[0] == ' ') continue; // the licence at the top
            const std::vector<std::string_view> f = fields(line);
            if (f.size() < 6) continue;
            IndexEntry e;
            e.lemma = std::string(f[0]);
            e.pos = pos;
            const size_t pointerCount = size_t(number(f[3]));
            // The pointer symbols take a variable number of fields from position 4, so the sense
            // count comes right after them. With one symbol, the sense count is field 5, the tag
            // count field 6, and the offsets start at field 7.
            const size_t senseAt = 4 + pointerCount;
            if (f.size() < senseAt + 2) continue;
            const size_t senses = size_t(number(f[senseAt]));
            e.tagCount = number(f[senseAt + 1]);
            for (size_t i = senseAt + 2; i < f.size() && e.offsets.size() < senses; ++i)
                e.offsets.push_back(uint32_t(std::strtoul(std::string(f[i]).c_str(), nullptr, 10)));
            // The size before the push is the position the entry is about to get. Positions are
            // stored rather than pointers because the vector moves its entries as it grows.
            p.byLemma.emplace(e.lemma, p.entries.size());
            p.entries.push_back(std::move(e));
        }
        std::ifstream exc(base + posFileName(pos) + ".exc");
        // An unreadable list has to be reported here, as the loop below would otherwise treat it
        // as an empty one.
        if (!exc) throw std::runtime_error("cannot read " + base + posFileName(pos) + ".exc");
        std::string line;
        while (std::getline(exc, line)) {
            const std::vector<std::string_view> f = fields(line);
            if (f.size() < 2) continue;
            const std::string form(f[0]);
            for (size_t i = 1; i < f.size(); ++i) {
                const std::string baseForm(f[i]);
                if (baseForm == form) continue;
                // Both directions are filled from the same line: "gave give" lets "gave" lead to
                // "give" when looking up a form, and "give" lead to "gave" when inflecting.
                addUnique(p.exceptionBases[form], baseForm);
                addUnique(p.exceptionForms[baseForm], form);
            }
        }
    }
}

// Normalises its argument, so "Give up" and "give_up" find the same entry. The result is null for
// an unknown lemma and otherwise points into this object's own list.
const IndexEntry* WordNet::entry(const std::string& lemma, Pos pos) const {
    const PerPos& p = part(pos);
    auto it = p.byLemma.find(indexLemma(lemma));
    return it == p.byLemma.end() ? nullptr : &p.entries[it->second];
}

const std::vector<IndexEntry>& WordNet::entries(Pos pos) const {
    return part(pos).entries;
}

Synset WordNet::synset(Pos pos, uint32_t offset) const {
    const std::string& data = part(pos).data;
    // A valid offset is the first byte of a line: either 0 or right after a line break. This
    // catches an offset that belongs to another part of speech's file when it lands inside a line.
    if (offset >= data.size() || (offset > 0 && data[offset - 1] != '\n'))
        throw std::runtime_error("bad synset offset");
    size_t end = data.find('\n', offset);
    if (end == std::string::npos) end = data.size();
    const std::string_view line(data.data() + offset, end - offset);
    const size_t bar = line.find(" | ");
    // Only the part before the bar is split into fields, so words of the gloss cannot be taken for
    // pointers. Without a bar, npos makes substr take the whole line.
    const std::vector<std::string_view> f = fields(line.substr(0, bar));
    if (f.size() < 4) throw std::runtime_error("bad synset line");
    Synset s;
    s.offset = offset;
    s.pos = pos;
    s.satellite = f[2] == "s";
    size_t i = 3;
    // The word count is hexadecimal, unlike the pointer and frame counts: "0a" means ten words.
    const int wordCount = number(f[i++], 16);
    // Words come in pairs with a number that is not kept, hence the step of two. `i` carries on
    // from here through the pointers and frames, so each loop must consume exactly its own fields.
    for (int w = 0; w < wordCount && i + 1 < f.size(); ++w, i += 2) {
        std::string word(f[i]);
        // Adjectives may carry a syntactic marker: "galore(ip)".
        const size_t paren = word.find('(');
        if (paren != std::string::npos && word.back() == ')') word.resize(paren);
        s.words.push_back(word);
    }
    const int pointerCount = i < f.size() ? number(f[i++]) : 0;
    for (int k = 0; k < pointerCount && i + 3 < f.size(); ++k, i += 4) {
        Pointer p;
        p.symbol = std::string(f[i]);
        p.offset = uint32_t(std::strtoul(std::string(f[i + 1]).c_str(), nullptr, 10));
        p.pos = posOfLetter(f[i + 2].empty() ? 'n' : f[i + 2][0]);
        const std::string st(f[i + 3]);
        // The four digits hold two hexadecimal word numbers: "0a01" gives source 10 and target 1.
        // Text of another length leaves the pointer's initial values.
        if (st.size() == 4) {
            p.source = int(std::strtol(st.substr(0, 2).c_str(), nullptr, 16));
            p.target = int(std::strtol(st.substr(2, 2).c_str(), nullptr, 16));
        }
        s.pointers.push_back(p);
    }
    // Only verb lines have frames after the pointers. Each takes three fields, a plus sign, the
    // frame number and a word number; the last is dropped, so a frame given for two words appears
    // twice.
    if (pos == Pos::verb && i < f.size()) {
        const int frameCount = number(f[i++]);
        for (int k = 0; k < frameCount && i + 2 < f.size(); ++k, i += 3)
            if (f[i] == "+") s.frames.push_back(number(f[i + 1]));
    }
    if (bar != std::string_view::npos) {
        // The gloss: definitions and examples separated by "; ", examples in double quotes.
        std::string_view gloss = line.substr(bar + 3);
        while (!gloss.empty() && gloss.back() == ' ')
            gloss.remove_suffix(1);
        std::vector<std::string> definitions;
        size_t at = 0;
        // Walks the gloss piece by piece. For the gloss: a; b; "c d" the definitions are "a" and
        // "b", joined later as "a; b", and the example is "c d" without its quotes.
        while (at < gloss.size()) {
            while (at < gloss.size() && (gloss[at] == ' ' || gloss[at] == ';'))
                ++at;
            if (at >= gloss.size()) break;
            if (gloss[at] == '"') {
                const size_t close = gloss.find('"', at + 1);
                // A quote that is not closed runs to the end of the gloss, and the next position
                // then lies past the end and stops the loop.
                const size_t stop = close == std::string_view::npos ? gloss.size() : close;
                s.examples.emplace_back(gloss.substr(at + 1, stop - at - 1));
                at = stop + 1;
                continue;
            }
            // The blank is part of the separator, so a semicolon directly followed by text stays
            // inside the definition.
            size_t stop = gloss.find("; ", at);
            if (stop == std::string_view::npos) stop = gloss.size();
            std::string piece(gloss.substr(at, stop - at));
            while (!piece.empty() && (piece.back() == ';' || piece.back() == ' '))
                piece.pop_back();
            if (!piece.empty()) definitions.push_back(piece);
            at = stop;
        }
        for (const std::string& d : definitions) {
            if (!s.definition.empty()) s.definition += "; ";
            s.definition += d;
        }
    }
    return s;
}

// Keeps the order of the offsets in the index line. One bad offset throws, and no partial list is
// returned.
std::vector<Synset> WordNet::synsets(const IndexEntry& entry) const {
    std::vector<Synset> out;
    out.reserve(entry.offsets.size());
    for (uint32_t offset : entry.offsets)
        out.push_back(synset(entry.pos, offset));
    return out;
}

// Looks up the key as given, without the normalising that entry() does, so callers pass lower case
// with underscores. Null means the form is not listed.
const std::vector<std::string>* WordNet::basesOfException(const std::string& form, Pos pos) const {
    const PerPos& p = part(pos);
    auto it = p.exceptionBases.find(form);
    return it == p.exceptionBases.end() ? nullptr : &it->second;
}

const std::vector<std::string>* WordNet::exceptionFormsOf(const std::string& base, Pos pos) const {
    const PerPos& p = part(pos);
    auto it = p.exceptionForms.find(base);
    return it == p.exceptionForms.end() ? nullptr : &it->second;
}

// Collects candidates in a fixed order: the word itself, its exception bases, then the suffix
// rules. For "glasses" as a noun, "ses" gives "glass", which is kept if the index has it. More
// than one base may come back, and an empty list means none was found.
std::vector<std::string> WordNet::baseFormsOfWord(const std::string& word, Pos pos) const {
    std::vector<std::string> out;
    if (entry(word, pos)) out.push_back(word);
    if (const auto* bases = basesOfException(word, pos))
        for (const std::string& b : *bases)
            if (entry(b, pos)) addUnique(out, b);
    for (const Rule& r : rules(pos)) {
        const std::string ending = r.ending;
        // The word must be longer than the ending, so a rule cannot consume it whole: "men" is not
        // turned into "man" here. The test also keeps the subtraction in compare from wrapping
        // around.
        if (word.size() <= ending.size() ||
            word.compare(word.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        const std::string candidate = word.substr(0, word.size() - ending.size()) + r.replacement;
        if (entry(candidate, pos)) addUnique(out, candidate);
    }
    return out;
}

std::vector<std::string> WordNet::baseForms(const std::string& form, Pos pos) const {
    const std::string lemma = indexLemma(form);
    if (lemma.empty()) return {};
    // The whole lemma is tried first, which covers uninflected phrases and those whose ending is
    // on the last word.
    std::vector<std::string> out = baseFormsOfWord(lemma, pos);
    const size_t first = lemma.find('_');
    if (first != std::string::npos) {
        // A multi-word form: its first word inflected ("gave_up", "looking_forward").
        const std::string rest = lemma.substr(first);
        std::vector<std::string> heads;
        const std::string firstWord = lemma.substr(0, first);
        // Heads are not checked against the index on their own; what counts is whether the joined
        // phrase is there. "gave_up" gets the head "give" from the exceptions, and
        // "looking_forward" gets "looke" and "look" from the rules, of which a head survives if
        // its phrase is an entry.
        if (const auto* bases = basesOfException(firstWord, pos)) heads = *bases;
        for (const Rule& r : rules(pos)) {
            const std::string ending = r.ending;
            if (firstWord.size() > ending.size() &&
                firstWord.compare(firstWord.size() - ending.size(), ending.size(), ending) == 0)
                heads.push_back(firstWord.substr(0, firstWord.size() - ending.size()) + r.replacement);
        }
        for (const std::string& head : heads)
            if (entry(head + rest, pos)) addUnique(out, head + rest);
    }
    return out;
}

} // namespace orvan::lexicon
