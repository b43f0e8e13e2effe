/*
 * Builds two kinds of data from WordNet: phrase rows, each with a regular expression, and word
 * entries with inflections, collocations, synonyms, antonyms and word family. The constructor
 * first gathers the multi-word lemmas, then mines WordNet's own texts for prepositions that tend
 * to follow the verb phrases; the second step reads what the first one stored. After that
 * phrases(), laterPhrases(), rankedWords() and couplet() only read this state. Phrase rows share a
 * set of prototypes that keeps out duplicates, and they get their ids last, after sorting. The two
 * JSON functions at the end turn one finished row or word into text.
 */
#include "lexicon.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace orvan::lexicon {
namespace {

// Decides which noun lemmas count as phrases: "point of view" has "of" after its first word and
// becomes one, while "ice cream" has no such word and serves only as a collocation.
const std::set<std::string>& functionWords() {
    static const std::set<std::string> words{"of",   "in",   "the",  "a",  "an",   "to",   "on",    "for",
                                             "and",  "at",   "with", "by", "out",  "up",   "off",   "under",
                                             "over", "from", "into", "as", "down", "away", "about", "one's"};
    return words;
}

// Particles that may stand after an object: "give it up", "put the book down".
const std::set<std::string>& separableParticles() {
    // Being in this set only makes a two-word verb a candidate; its WordNet frames then decide
    // whether an object may stand in between.
    static const std::set<std::string> words{"up",    "down",     "out",     "off",    "away",   "back",
                                             "over",  "in",       "on",      "around", "about",  "aside",
                                             "apart", "together", "through", "along",  "forward"};
    return words;
}

// The only words that mineFollowingPrepositions may append to a verb phrase. Other words seen
// after the phrase are counted but cannot win.
const std::set<std::string>& followingPrepositions() {
    static const std::set<std::string> words{"to",    "of",   "for",  "with", "on",   "at",      "in",
                                             "about", "from", "into", "onto", "upon", "against", "like"};
    return words;
}

// Verb frames with an object right after the verb ("Somebody ----s something", ...).
bool transitiveFrame(int frame) {
    // A verb with none of these frames in any of its senses gets no object slot in its pattern.
    static const std::set<int> frames{8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 30, 31};
    return frames.count(frame) > 0;
}

// A short object between a verb and its particle.
const char* kObjectSlot = "(?:(?:it|them|him|her|me|us|you|this|that|these|those|something|someone|somebody)|"
                          "(?:the|a|an|my|your|his|her|its|our|their)\\s+[a-z]+)\\s+";

// Accepts lower-case letters, hyphens and apostrophes, with a letter first. Capitals, digits, full
// stops, underscores and the empty string are refused, so a lemma must be split into words before
// this test.
bool lettersOnly(const std::string& word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!std::islower(static_cast<unsigned char>(c)) && c != '-' && c != '\'') return false;
    return std::isalpha(static_cast<unsigned char>(word.front())) != 0;
}

// Leaves out 'y', because the spelling rules below ask whether a final 'y' follows a consonant.
// vowelGroups adds 'y' itself.
bool isVowel(char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// The size test must come first: with a shorter s the subtraction would wrap round to a huge
// position.
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Estimates syllables by counting runs of vowels, so "cold" gives 1 and "happy" gives 2.
int vowelGroups(const std::string& word) {
    int groups = 0;
    bool inGroup = false;
    for (char c : word) {
        const bool v = isVowel(c) || c == 'y';
        if (v && !inGroup) ++groups;
        inGroup = v;
    }
    // A final "e" is taken as silent: "nice" counts 2 runs and drops to 1. "simple" keeps its 2
    // because of the "le", and "the" keeps its 1 because the count must not fall to 0.
    if (endsWith(word, "e") && groups > 1 && !endsWith(word, "le")) --groups;
    return groups;
}

// Regular plural of a noun and third person of a verb: "box" gives "boxes", "carry" gives
// "carries", "play" gives "plays", "go" gives "goes". The size tests protect the look at the last
// letter but one.
std::string sForm(const std::string& w) {
    if (endsWith(w, "s") || endsWith(w, "x") || endsWith(w, "z") || endsWith(w, "ch") || endsWith(w, "sh"))
        return w + "es";
    if (w.size() > 1 && w.back() == 'y' && !isVowel(w[w.size() - 2]))
        return w.substr(0, w.size() - 1) + "ies";
    if (w.size() > 1 && w.back() == 'o' && !isVowel(w[w.size() - 2])) return w + "es";
    return w + "s";
}

// "die" gives "dying", "make" gives "making", "see" gives "seeing", and "be" is too short to lose
// its "e". No consonant is doubled here; such a form can come only from WordNet's exception list.
std::string ingForm(const std::string& w) {
    if (endsWith(w, "ie")) return w.substr(0, w.size() - 2) + "ying";
    if (w.size() > 2 && w.back() == 'e' && !endsWith(w, "ee") && !endsWith(w, "ye") && !endsWith(w, "oe"))
        return w.substr(0, w.size() - 1) + "ing";
    return w + "ing";
}

// "move" gives "moved", "carry" gives "carried", "play" gives "played". As with ingForm, doubled
// consonants are left to the exception list.
std::string edForm(const std::string& w) {
    if (endsWith(w, "e")) return w + "d";
    if (w.size() > 1 && w.back() == 'y' && !isVowel(w[w.size() - 2]))
        return w.substr(0, w.size() - 1) + "ied";
    return w + "ed";
}

// The stem rule of the phrase matcher, which picks the bucket a sentence word looks in.
std::string matcherStem(const std::string& w) {
    const size_t n = w.size();
    if (n < 4) return w;
    // Longer endings are tested before shorter ones, or "carries" would lose only "es" and not
    // become "carry". The length limits keep short words whole: "ties" and "going" stay as they
    // are. The result need not be a word: "moves", "moved" and "moving" all give "mov", while
    // "move" stays "move". addPhraseRows depends on exactly this split.
    if (endsWith(w, "ies") && n >= 5) return w.substr(0, n - 3) + "y";
    if (endsWith(w, "ing") && n >= 6) return w.substr(0, n - 3);
    if (endsWith(w, "ed") && n >= 5) return w.substr(0, n - 2);
    if (endsWith(w, "es") && n >= 5) return w.substr(0, n - 2);
    if (endsWith(w, "s") && n >= 5) return w.substr(0, n - 1);
    return w;
}

// Puts a backslash before each character that has a meaning in a regular expression. The result
// may be longer than the word, which matters where addPhraseRows cuts a pattern by length.
std::string escapeRegex(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (std::string(".^$*+?()[]{}|\\").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string join(const std::vector<std::string>& words, const std::string& with) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += with;
        out += w;
    }
    return out;
}

// Keeps the order of first arrival, so callers add the best values first. Once the list holds
// `cap` values, later ones are dropped silently. The search is linear, which suits the short lists
// used here.
void addUnique(std::vector<std::string>& list, const std::string& value, size_t cap = SIZE_MAX) {
    if (list.size() >= cap) return;
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The lemma's own spelling in its synsets is all lower case (not a name).
bool commonLemma(const WordNet& wn, const IndexEntry& e) {
    for (uint32_t offset : e.offsets) {
        const Synset s = wn.synset(e.pos, offset);
        for (const std::string& w : s.words) {
            std::string lowered = w;
            for (char& c : lowered)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // The first test finds this lemma among the synset's words, the second refuses a
            // spelling with capitals. One plain spelling in any synset is enough, so a lemma that
            // is a name in one sense and an ordinary word in another passes.
            if (lowered == e.lemma && w == lowered) return true;
        }
    }
    return false;
}

// Multi-word prepositions and conjunctions: WordNet holds no function words.
const std::vector<std::string>& ownPrepositionalPhrases() {
    // phrases() adds these after the WordNet lemmas, as fixed wording without verb forms. One
    // whose prototype is already there adds no row.
    static const std::vector<std::string> phrases{"in spite of",
                                                  "because of",
                                                  "instead of",
                                                  "according to",
                                                  "in front of",
                                                  "as well as",
                                                  "in order to",
                                                  "in addition to",
                                                  "on behalf of",
                                                  "out of",
                                                  "next to",
                                                  "due to",
                                                  "thanks to",
                                                  "apart from",
                                                  "as far as",
                                                  "as long as",
                                                  "as soon as",
                                                  "even though",
                                                  "in case of",
                                                  "by means of",
                                                  "in terms of",
                                                  "with regard to",
                                                  "with respect to",
                                                  "regardless of",
                                                  "rather than",
                                                  "such as",
                                                  "as though",
                                                  "in favour of",
                                                  "in favor of",
                                                  "on top of",
                                                  "in place of",
                                                  "ahead of",
                                                  "along with",
                                                  "together with",
                                                  "close to",
                                                  "far from",
                                                  "prior to",
                                                  "owing to",
                                                  "in the middle of",
                                                  "at the end of",
                                                  "at the beginning of",
                                                  "as a result of",
                                                  "in charge of",
                                                  "in the face of",
                                                  "for the sake of",
                                                  "in the event of",
                                                  "with the exception of",
                                                  "in contrast to",
                                                  "in relation to",
                                                  "on account of"};
    return phrases;
}

// Everyday expressions of the later package.
const std::vector<std::string>& ownEverydayPhrases() {
    static const std::vector<std::string> phrases{
        "no big deal", "see you later", "hang in there", "what's up",  "my bad",     "for real",
        "no way",      "not at all",    "you know what", "never mind", "by the way", "make sense"};
    return phrases;
}

} // namespace

// The order matters: the mining step walks phraseLemmas_, which is empty until the lemmas have
// been collected.
Lexicon::Lexicon(const WordNet& wordnet) : wn_(wordnet) {
    collectMultiWordLemmas();
    mineFollowingPrepositions();
}

// Lists the forms of a lemma without the lemma itself. WordNet's exception list comes first in
// authority, and spelling rules fill only the gaps. The order of the result matters, since
// addPhraseRows shows the first form of each stem group as the prototype.
std::vector<std::string> inflectionsOf(const WordNet& wordnet, const std::string& lemma, Pos pos) {
    std::vector<std::string> out;
    const std::vector<std::string>* irregular = wordnet.exceptionFormsOf(lemma, pos);
    auto has = [&](auto predicate) {
        if (!irregular) return false;
        return std::any_of(irregular->begin(), irregular->end(), predicate);
    };
    switch (pos) {
    case Pos::noun:
        // Listed plurals replace the regular one, so a noun with an exception gets no added "-s"
        // form.
        if (irregular)
            for (const std::string& f : *irregular)
                addUnique(out, f);
        else
            addUnique(out, sForm(lemma));
        break;
    case Pos::verb: {
        // The exception list does not say which form is which, so the ending decides. An "s" form
        // counts as third person only when it is at most two letters longer than the lemma: "has"
        // for "have" passes and keeps "haves" out.
        const bool irregularS =
            has([&](const std::string& f) { return endsWith(f, "s") && f.size() <= lemma.size() + 2; });
        const bool irregularIng = has([](const std::string& f) { return endsWith(f, "ing"); });
        // Whatever is neither an "-ing" form nor a third person counts as a past form. A verb
        // whose only listed form is "-ing" therefore still gets its regular past.
        const bool irregularPast = has([&](const std::string& f) {
            return !endsWith(f, "ing") && !(endsWith(f, "s") && f.size() <= lemma.size() + 2);
        });
        if (!irregularS) addUnique(out, sForm(lemma));
        if (irregular)
            for (const std::string& f : *irregular)
                addUnique(out, f);
        if (!irregularPast) addUnique(out, edForm(lemma));
        if (!irregularIng) addUnique(out, ingForm(lemma));
        break;
    }
    case Pos::adjective:
        if (irregular) {
            // Without listed forms, only adjectives of one vowel group take endings: "nice" gives
            // "nicer" and "nicest", "dry" gives "drier" and "driest", "cold" gives "colder" and
            // "coldest". Longer ones, hyphenated ones and those in "-ed" get none.
            for (const std::string& f : *irregular)
                addUnique(out, f);
        } else if (vowelGroups(lemma) == 1 && !endsWith(lemma, "ed") && lettersOnly(lemma) &&
                   lemma.find('-') == std::string::npos) {
            if (endsWith(lemma, "e")) {
                addUnique(out, lemma + "r");
                addUnique(out, lemma + "st");
            } else if (lemma.size() > 1 && lemma.back() == 'y' && !isVowel(lemma[lemma.size() - 2])) {
                addUnique(out, lemma.substr(0, lemma.size() - 1) + "ier");
                addUnique(out, lemma.substr(0, lemma.size() - 1) + "iest");
            } else {
                addUnique(out, lemma + "er");
                addUnique(out, lemma + "est");
            }
        }
        break;
    // Adverbs have no spelling rule; without listed forms the result is empty.
    case Pos::adverb:
        if (irregular)
            for (const std::string& f : *irregular)
                addUnique(out, f);
        break;
    }
    // A listed form can equal the lemma, as with a past that does not change. Callers put the
    // lemma in front themselves, so leaving it here would repeat it in their patterns.
    out.erase(std::remove(out.begin(), out.end(), lemma), out.end());
    return out;
}

// Fills three maps in one pass: lemmasByWord_ for collocations, phraseLemmas_ for phrase rows and
// separableVerbs_ for verbs that may take an object in the middle.
void Lexicon::collectMultiWordLemmas() {
    for (Pos pos : kAllPos) {
        for (const IndexEntry& e : wn_.entries(pos)) {
            const std::vector<std::string> words = lemmaWords(e.lemma);
            if (words.size() < 2) continue;
            if (!std::all_of(words.begin(), words.end(), lettersOnly)) continue;
            if (!commonLemma(wn_, e)) continue;
            // Done before the phrase test, so that plain compounds also become collocations. A
            // lemma that holds a word twice is entered twice under it; collocationsOf removes the
            // repeat.
            for (const std::string& w : words)
                lemmasByWord_[w].emplace_back(e.lemma, pos);
            // A lemma of any other part of speech is a phrase at once. A noun needs a function
            // word after its first word.
            bool phrase = pos != Pos::noun;
            if (pos == Pos::noun)
                phrase = std::any_of(words.begin() + 1, words.end(),
                                     [](const std::string& w) { return functionWords().count(w) > 0; });
            // A lemma found under several parts of speech keeps the first one met in kAllPos, and
            // only that one decides whether it is treated as a verb.
            if (!phrase || phraseLemmas_.count(e.lemma)) continue;
            phraseLemmas_[e.lemma] = pos;
            if (pos == Pos::verb && words.size() == 2 && separableParticles().count(words[1])) {
                bool transitive = false;
                // One sense with a transitive frame is enough. The flag covers the whole lemma,
                // not the single sense.
                for (uint32_t offset : e.offsets)
                    for (int frame : wn_.synset(pos, offset).frames)
                        transitive = transitive || transitiveFrame(frame);
                separableVerbs_[e.lemma] = transitive;
            }
        }
    }
}

// Finds the preposition that usually follows a verb phrase, such as "to" after "look forward". It
// turns WordNet's texts into word numbers, indexes each pair of neighbours by position, then looks
// up every form of each verb phrase and counts the word that comes next.
void Lexicon::mineFollowingPrepositions() {
    // WordNet's glosses and examples as one stream of words; -1 between two texts.
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
    std::vector<int> tokens;
    auto idOf = [&](const std::string& w) {
        // The new number is the current size of `names`, so names[id] gives the word back. For a
        // known word emplace changes nothing and returns the old number.
        auto [it, fresh] = ids.emplace(w, int(names.size()));
        if (fresh) names.push_back(w);
        return it->second;
    };
    auto addText = [&](const std::string& text) {
        std::string word;
        for (char c : text) {
            const char l = char(std::tolower(static_cast<unsigned char>(c)));
            if (std::isalpha(static_cast<unsigned char>(l)) || ((l == '\'' || l == '-') && !word.empty())) {
                word += l;
            } else if (!word.empty()) {
                // Punctuation ends a word but leaves no mark in the stream, so the words on both
                // sides of a comma count as neighbours. Apostrophes and hyphens inside a word stay
                // part of it.
                tokens.push_back(idOf(word));
                word.clear();
            }
        }
        // The last word has no character after it to end it, so it is added here. The -1 that
        // follows keeps pairs from reaching into the next text.
        if (!word.empty()) tokens.push_back(idOf(word));
        tokens.push_back(-1);
    };
    // Each synset once, reached through the index.
    std::set<std::pair<Pos, uint32_t>> seen;
    for (Pos pos : kAllPos)
        for (const IndexEntry& e : wn_.entries(pos))
            for (uint32_t offset : e.offsets) {
                // A synset is reached once for each of its lemmas. Without this test a single
                // example could be counted several times and meet the minimum of two below. The
                // part of speech belongs to the key because offsets are positions in separate
                // files, one per part.
                if (!seen.emplace(pos, offset).second) continue;
                const Synset s = wn_.synset(pos, offset);
                addText(s.definition);
                for (const std::string& x : s.examples)
                    addText(x);
            }
    // The key holds the first word's number in the upper 32 bits and the second's in the lower 32;
    // the value lists the positions of the first word.
    std::unordered_map<uint64_t, std::vector<uint32_t>> bigrams;
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i] >= 0 && tokens[i + 1] >= 0)
            bigrams[(uint64_t(uint32_t(tokens[i])) << 32) | uint32_t(tokens[i + 1])].push_back(uint32_t(i));

    for (const auto& [lemma, pos] : phraseLemmas_) {
        if (pos != Pos::verb) continue;
        const std::vector<std::string> words = lemmaWords(lemma);
        // Only the first word is inflected; the rest of the phrase must appear exactly as written.
        std::vector<std::string> heads{words[0]};
        for (const std::string& f : inflections(words[0], Pos::verb))
            heads.push_back(f);
        std::vector<int> rest;
        bool known = true;
        for (size_t k = 1; k < words.size(); ++k) {
            auto it = ids.find(words[k]);
            if (it == ids.end()) known = false;
            rest.push_back(known ? it->second : -2);
        }
        // A word that occurs nowhere in the texts rules out the whole phrase, so the -2 entries
        // are not searched for.
        if (!known) continue;
        std::map<std::string, int> following;
        int total = 0;
        for (const std::string& head : heads) {
            auto h = ids.find(head);
            if (h == ids.end()) continue;
            auto b = bigrams.find((uint64_t(uint32_t(h->second)) << 32) | uint32_t(rest[0]));
            if (b == bigrams.end()) continue;
            for (uint32_t at : b->second) {
                // Starts at 1 because the pair index has already matched rest[0]. The word rest[k]
                // belongs at position at + 1 + k.
                size_t k = 1;
                while (k < rest.size() && at + 1 + k < tokens.size() && tokens[at + 1 + k] == rest[k])
                    ++k;
                if (k < rest.size()) continue;
                // Counts each occurrence, even one at the end of a text with nothing after it.
                // Such occurrences lower the share of every following word.
                ++total;
                // With the verb at position 10 and one further word, the phrase fills 10 and 11
                // and the next word is at 12.
                const size_t next = at + 1 + rest.size();
                if (next < tokens.size() && tokens[next] >= 0) ++following[names[size_t(tokens[next])]];
            }
        }
        std::string best;
        int bestCount = 0;
        // The map runs in alphabetical order and only a higher count replaces the best, so a tie
        // goes to the alphabetically first preposition.
        for (const auto& [word, count] : following)
            if (followingPrepositions().count(word) && count > bestCount) {
                best = word;
                bestCount = count;
            }
        // The preposition must occur at least twice and after at least half of the occurrences: 3
        // of 5 passes (6 >= 5), 3 of 7 does not (6 < 7). A phrase that already ends in that word
        // is not extended.
        if (bestCount >= 2 && bestCount * 2 >= total && words.back() != best) extendedVerbs_[lemma] = best;
    }
}

// Joins the words with \s+ so that any run of white space matches. With `verb` the first word
// becomes a choice of all its forms. The word list must not be empty, and the pattern has no
// anchors or word boundaries of its own.
std::string Lexicon::phrasePattern(const std::vector<std::string>& words, bool verb, bool separable) const {
    std::string pattern;
    if (verb) {
        std::vector<std::string> forms{words[0]};
        for (const std::string& f : inflections(words[0], Pos::verb))
            forms.push_back(f);
        std::vector<std::string> escaped;
        for (const std::string& f : forms)
            escaped.push_back(escapeRegex(f));
        pattern = "(?:" + join(escaped, "|") + ")";
    } else {
        pattern = escapeRegex(words[0]);
    }
    for (size_t i = 1; i < words.size(); ++i) {
        pattern += "\\s+";
        // The optional slot stands before the last word and brings its own trailing space, so
        // "give up", "give it up" and "give the book up" all match. After an article or possessive
        // it takes exactly one word.
        if (separable && i == words.size() - 1) pattern += std::string("(?:") + kObjectSlot + ")?";
        pattern += escapeRegex(words[i]);
    }
    return pattern;
}

namespace {

// One row per bucket of the matcher: a sentence word finds a phrase only through the stem of the
// phrase's first word, so each group of forms that share a stem gets a row of its own.
// True when a row was added.
bool addPhraseRows(std::vector<PhraseEntry>& out, std::set<std::string>& prototypes, const Lexicon& lexicon,
                   const std::vector<std::string>& words, bool verb, bool separable) {
    if (!verb) {
        const std::string prototype = join(words, " ");
        // The set is shared by all calls for one package, so the first phrase with a given
        // prototype wins.
        if (!prototypes.insert(prototype).second) return false;
        out.push_back({{}, prototype, lexicon.phrasePattern(words, false, separable)});
        return true;
    }
    const size_t before = out.size();
    std::vector<std::string> forms{words[0]};
    for (const std::string& f : lexicon.inflections(words[0], Pos::verb))
        forms.push_back(f);
    // For a regular verb like "move", the forms fall into two groups: "move" alone, and "moves",
    // "moved", "moving" under "mov". "move on" thus becomes two rows, "move on" and "moves on".
    std::map<std::string, std::vector<std::string>> byStem;
    std::vector<std::string> stemOrder;
    for (const std::string& f : forms) {
        const std::string stem = matcherStem(f);
        if (!byStem.count(stem)) stemOrder.push_back(stem);
        byStem[stem].push_back(f);
    }
    for (const std::string& stem : stemOrder) {
        const std::vector<std::string>& group = byStem[stem];
        std::vector<std::string> shown = words;
        // The prototype starts with a form from the group itself, so its stem leads to the bucket
        // that this group's forms look in.
        shown[0] = group.front();
        const std::string prototype = join(shown, " ");
        // Skips only this group; the verb's other stem groups may still be new.
        if (!prototypes.insert(prototype).second) continue;
        std::string pattern = "(?:" + join(group, "|") + ")";
        // Builds the pattern with the first word fixed, then cuts that word off and puts the
        // group's forms in its place. The cut uses the escaped length, because that is what the
        // pattern starts with.
        const std::string whole = lexicon.phrasePattern(words, false, separable);
        pattern += whole.substr(escapeRegex(words[0]).size());
        out.push_back({{}, prototype, pattern});
    }
    return out.size() > before;
}

// Numbers the rows from 1 in the order of their prototypes, so row 12 gets the prefix and
// "000012". Adding or removing one phrase shifts the ids of all rows that sort after it.
void numberRows(std::vector<PhraseEntry>& rows, const std::string& prefix) {
    std::sort(rows.begin(), rows.end(),
              [](const PhraseEntry& a, const PhraseEntry& b) { return a.prototype < b.prototype; });
    for (size_t i = 0; i < rows.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof(number), "%06zu", i + 1);
        rows[i].id = prefix + number;
    }
}

} // namespace

// `expressions`, when given, receives the number of phrases that added at least one row. It can be
// smaller than the number of rows, since one verb phrase may give several.
std::vector<PhraseEntry> Lexicon::phrases(size_t* expressions) const {
    std::vector<PhraseEntry> rows;
    size_t count = 0;
    std::set<std::string> prototypes;
    for (const auto& [lemma, pos] : phraseLemmas_) {
        const std::vector<std::string> words = lemmaWords(lemma);
        // A verb lemma is inflected only if its first word is itself a verb in WordNet; otherwise
        // the phrase keeps its fixed wording.
        const bool verb = pos == Pos::verb && wn_.entry(words[0], Pos::verb);
        auto sep = separableVerbs_.find(lemma);
        const bool separable = sep != separableVerbs_.end() && sep->second;
        count += addPhraseRows(rows, prototypes, *this, words, verb, separable) ? 1 : 0;
        auto ext = extendedVerbs_.find(lemma);
        if (ext != extendedVerbs_.end()) {
            std::vector<std::string> longer = words;
            longer.push_back(ext->second);
            // The longer phrase is not separable: the slot goes before the last word, which is now
            // the preposition and no longer the particle.
            count += addPhraseRows(rows, prototypes, *this, longer, verb, false) ? 1 : 0;
        }
    }
    for (const std::string& phrase : ownPrepositionalPhrases())
        count += addPhraseRows(rows, prototypes, *this, lemmaWords(phrase), false, false) ? 1 : 0;
    if (expressions) *expressions = count;
    numberRows(rows, "wordnet-");
    return rows;
}

// Builds the whole base package again to learn its prototypes, so that the later package holds
// none of them. The call is therefore as costly as phrases() itself.
std::vector<PhraseEntry> Lexicon::laterPhrases() const {
    std::set<std::string> known;
    for (const PhraseEntry& e : phrases())
        known.insert(e.prototype);
    std::vector<PhraseEntry> rows;
    for (const std::string& phrase : ownEverydayPhrases()) {
        if (known.count(phrase)) continue;
        const std::vector<std::string> words = lemmaWords(phrase);
        // A phrase that starts with a verb gets rows for its other forms too, such as "makes
        // sense". "no" is kept fixed whatever the index says.
        addPhraseRows(rows, known, *this, words, wn_.entry(words[0], Pos::verb) && words[0] != "no", false);
    }
    numberRows(rows, "everyday-");
    return rows;
}

// Ranks single words by their tag counts summed over all parts of speech, then by their number of
// senses. Words equal in both stay in alphabetical order, because the list comes from a sorted map
// and the sort is stable.
std::vector<std::string> Lexicon::rankedWords() const {
    struct Score {
        int tagged = 0;
        size_t senses = 0;
    };
    std::map<std::string, Score> scores;
    for (Pos pos : kAllPos)
        for (const IndexEntry& e : wn_.entries(pos)) {
            if (e.lemma.find('_') != std::string::npos || !lettersOnly(e.lemma)) continue;
            Score& s = scores[e.lemma];
            s.tagged += e.tagCount;
            s.senses += e.offsets.size();
        }
    std::vector<std::pair<std::string, Score>> list(scores.begin(), scores.end());
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a.second.tagged != b.second.tagged) return a.second.tagged > b.second.tagged;
        return a.second.senses > b.second.senses;
    });
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& [word, score] : list) {
        bool common = false;
        for (Pos pos : kAllPos)
            if (const IndexEntry* e = wn_.entry(word, pos)) common = common || commonLemma(wn_, *e);
        // One part of speech with a plain lower-case spelling is enough to keep the word; words
        // that WordNet writes only with capitals drop out.
        if (common) out.push_back(word);
    }
    return out;
}

std::vector<std::string> Lexicon::collocationsOf(const std::string& word, Pos pos,
                                                 const std::set<Pos>& wordPositions) const {
    std::vector<std::string> out;
    auto it = lemmasByWord_.find(word);
    if (it == lemmasByWord_.end()) return out;
    // A multi-word lemma goes to the word's entry of the same part of speech, or to its first
    // entry when the word has no such part of speech.
    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [lemma, lemmaPos] : it->second) {
        // `wordPositions` must not be empty, since begin() is dereferenced. For a word that is
        // only a verb, a noun lemma containing it goes to the verb entry, so no collocation is
        // lost and none appears under two parts.
        const Pos home = wordPositions.count(lemmaPos) ? lemmaPos : *wordPositions.begin();
        if (home != pos) continue;
        const IndexEntry* e = wn_.entry(lemma, lemmaPos);
        // The count is negated so that an ascending sort puts the most used lemma first. Equal
        // counts keep the order in which the lemmas were collected.
        ranked.emplace_back(e ? -e->tagCount : 0, displayLemma(lemma));
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [score, lemma] : ranked)
        addUnique(out, lemma, 20);
    return out;
}

// Makes one sense block per part of speech, merging all synsets of that part. A word that WordNet
// does not have comes back with no senses.
CoupletWord Lexicon::couplet(const std::string& word) const {
    CoupletWord out;
    out.word = word;
    // Collected in full before the main loop, because collocationsOf needs to know all parts of
    // the word to place each lemma.
    std::set<Pos> positions;
    for (Pos pos : kAllPos)
        if (wn_.entry(word, pos)) positions.insert(pos);
    for (Pos pos : kAllPos) {
        const IndexEntry* e = wn_.entry(word, pos);
        if (!e) continue;
        CoupletSense sense;
        sense.pos = pos;
        sense.inflections = inflections(word, pos);
        for (const Synset& s : wn_.synsets(*e)) {
            // The word's place in the synset, counted from 1 as WordNet's pointers count it; 0
            // means it was not found.
            int self = 0;
            for (size_t i = 0; i < s.words.size(); ++i) {
                std::string lowered = s.words[i];
                for (char& c : lowered)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                if (lowered == word) self = int(i + 1);
            }
            for (const std::string& w : s.words) {
                const std::string lemma = indexLemma(w);
                const std::vector<std::string> parts = lemmaWords(lemma);
                // Keeps a synonym only if the synset spells it exactly as its index form, which
                // leaves out names with capitals, and only if all its parts are plain letters.
                if (lemma != word && w == lemma && std::all_of(parts.begin(), parts.end(), lettersOnly))
                    addUnique(sense.synonyms, displayLemma(w), 20);
            }
            for (const Pointer& p : s.pointers) {
                // Source 0 means that the pointer belongs to the whole synset. Any other number
                // names one word, and relations of the other words in the synset do not apply
                // here.
                if (p.source != 0 && p.source != self) continue;
                const bool antonym = p.symbol == "!";
                const bool family = p.symbol == "+" || p.symbol == "\\";
                if (!antonym && !family) continue;
                const Synset target = wn_.synset(p.pos, p.offset);
                std::vector<std::string> targets;
                // Targets also count from 1. With target 0 the pointer means the whole synset: for
                // an antonym all its words are taken, for the word family none.
                if (p.target > 0 && size_t(p.target) <= target.words.size())
                    targets.push_back(target.words[size_t(p.target) - 1]);
                else if (antonym)
                    targets = target.words;
                for (const std::string& t : targets) {
                    // Drops the word itself, which a noun and verb of the same spelling would
                    // otherwise list as family, and spellings with capitals.
                    if (indexLemma(t) == word || t != indexLemma(t)) continue;
                    addUnique(antonym ? sense.antonyms : sense.wordFamily, displayLemma(t), 20);
                }
            }
        }
        sense.collocations = collocationsOf(word, pos, positions);
        out.senses.push_back(std::move(sense));
    }
    return out;
}

// The ordered JSON type writes the keys in the order they are set here. All values besides the
// entry's own are constant, so the same entry gives the same text on each run. dump() throws if a
// string is not valid UTF-8.
std::string phraseFileJson(const PhraseEntry& entry) {
    nlohmann::ordered_json j;
    j["id"] = entry.id;
    j["prototype"] = entry.prototype;
    j["regex"] = entry.regex;
    j["create_time"] = "2024-01-01 00:00:00";
    j["user_id"] = nullptr;
    j["update_time"] = nullptr;
    return j.dump();
}

std::string coupletFileJson(const CoupletWord& word) {
    nlohmann::ordered_json j;
    j["word"] = word.word;
    j["valid"] = true;
    // Made an array explicitly, so that a word without senses is written with [] and not null.
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (const CoupletSense& s : word.senses) {
        nlohmann::ordered_json d;
        d["pos"] = posName(s.pos);
        d["inflections"] = s.inflections;
        d["collocations"] = s.collocations;
        d["synonyms"] = s.synonyms;
        d["antonyms"] = s.antonyms;
        d["word_family"] = s.wordFamily;
        data.push_back(std::move(d));
    }
    j["data"] = std::move(data);
    return j.dump();
}

} // namespace orvan::lexicon
