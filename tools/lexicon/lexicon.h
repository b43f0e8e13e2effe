#pragma once
// What the phrase and word-couplet packages hold, made from WordNet: phrases with patterns that
// find their inflected forms, and per word and part of speech its inflections, synonyms,
// antonyms, word family and collocations.
#include "wordnet.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvan::lexicon {

// One row of the phrase library as a package file holds it.
struct PhraseEntry {
    std::string id;
    std::string prototype; // as a learner reads it: "give up"
    std::string regex;     // finds its inflected forms: "(?:give|gives|gave|given|giving)\s+..."
};

// One part of speech of a word.
struct CoupletSense {
    Pos pos = Pos::noun;
    std::vector<std::string> inflections, collocations, synonyms, antonyms, wordFamily;
};

struct CoupletWord {
    std::string word;
    std::vector<CoupletSense> senses;
};

// The inflected forms of a lemma (the lemma itself not included), from the exception lists and
// the regular rules: plural; third person, past, participles; comparative, superlative.
std::vector<std::string> inflectionsOf(const WordNet& wordnet, const std::string& lemma, Pos pos);

class Lexicon {
public:
    explicit Lexicon(const WordNet& wordnet);

    std::vector<std::string> inflections(const std::string& lemma, Pos pos) const {
        return inflectionsOf(wn_, lemma, pos);
    }

    // The phrases of package 1: WordNet's multi-word verbs, adjectives, adverbs and idiomatic
    // nouns, the verbs extended by the preposition that follows them in WordNet's own glosses and
    // examples ("look forward" -> "look forward to"), and the multi-word prepositions and
    // conjunctions WordNet leaves out (it has no function words). A verb's forms that fall in
    // different buckets of the matcher get a row each. Sorted by prototype; `expressions` gets the
    // number of expressions (before the split into rows).
    std::vector<PhraseEntry> phrases(size_t* expressions = nullptr) const;
    // Package 2: a few everyday expressions that package 1 does not hold.
    std::vector<PhraseEntry> laterPhrases() const;

    // The pattern of a phrase: its first word in every inflected form when it is a verb, a short
    // object allowed between a transitive verb and its one particle ("give it up").
    std::string phrasePattern(const std::vector<std::string>& words, bool verb, bool separable) const;

    // The single words worth an entry, most used first (tagged senses, then number of senses).
    std::vector<std::string> rankedWords() const;
    // The word's entry (no senses when WordNet does not know it).
    CoupletWord couplet(const std::string& word) const;

private:
    struct VerbPhrase {
        std::string lemma;
        bool separable = false;
    };
    void collectMultiWordLemmas();
    void mineFollowingPrepositions();
    std::vector<std::string> collocationsOf(const std::string& word, Pos pos,
                                            const std::set<Pos>& wordPositions) const;

    const WordNet& wn_;
    // Multi-word lemmas by part of speech, with whether they are a learner's phrase.
    std::map<std::string, Pos> phraseLemmas_;
    std::map<std::string, bool> separableVerbs_;
    std::map<std::string, std::string> extendedVerbs_; // "look_forward" -> "to"
    // Each word of a multi-word lemma -> the lemmas it is in (with their part of speech).
    std::unordered_map<std::string, std::vector<std::pair<std::string, Pos>>> lemmasByWord_;
};

// The JSON file of one phrase (the six keys of the phrase library's rows).
std::string phraseFileJson(const PhraseEntry& entry);
// The JSON file of one word ("word", "valid", "data" with one object per part of speech).
std::string coupletFileJson(const CoupletWord& word);

} // namespace orvan::lexicon
