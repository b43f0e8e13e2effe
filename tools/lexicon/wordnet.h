#pragma once
// Read-only access to a WordNet 3.0 database folder (Debian's wordnet-base installs one in
// /usr/share/wordnet): the index and data files of the four parts of speech and their exception
// lists. The data files are kept in memory as they are; a synset is parsed when it is asked for.
// Plain C++, no Qt: the stand-in server and the package generator both use it.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvan::lexicon {

// WordNet's part-of-speech letters: n, v, a (adjective; satellites are 's' in the data), r.
enum class Pos { noun, verb, adjective, adverb };

constexpr Pos kAllPos[] = {Pos::noun, Pos::verb, Pos::adjective, Pos::adverb};

char posLetter(Pos pos);              // n v a r
const char* posFileName(Pos pos);     // noun verb adj adv
const char* posName(Pos pos);         // noun verb adjective adverb (the word-couplet "pos" values)
const char* posAbbreviation(Pos pos); // n. v. adj. adv.

struct Pointer {
    std::string symbol; // "!" antonym, "+" derivation, "\\" pertainym, "@" hypernym, ...
    uint32_t offset = 0;
    Pos pos = Pos::noun;
    int source = 0; // 1-based word of this synset, 0 for the whole synset
    int target = 0; // 1-based word of the target synset, 0 for the whole synset
};

struct Synset {
    uint32_t offset = 0;
    Pos pos = Pos::noun;
    bool satellite = false;
    std::vector<std::string> words; // as written in the data (case kept, "_" between words)
    std::vector<Pointer> pointers;
    std::vector<int> frames; // verb frame numbers of any of its words
    std::string definition;  // the gloss without its examples
    std::vector<std::string> examples;
};

struct IndexEntry {
    std::string lemma; // lower case, "_" between words
    Pos pos = Pos::noun;
    int tagCount = 0; // senses of the lemma tagged in the semantic concordance
    std::vector<uint32_t> offsets;
};

class WordNet {
public:
    // Loads the folder; raises std::runtime_error when a file is missing.
    explicit WordNet(const std::string& folder);

    const std::string& folder() const { return folder_; }

    // The index entry of a lemma ("_" between words, any case), or none.
    const IndexEntry* entry(const std::string& lemma, Pos pos) const;
    // Every index entry of one part of speech, in file order.
    const std::vector<IndexEntry>& entries(Pos pos) const;
    // The synset at a byte offset of the data file; raises on a bad offset.
    Synset synset(Pos pos, uint32_t offset) const;
    // The lemma's synsets in sense order.
    std::vector<Synset> synsets(const IndexEntry& entry) const;

    // Irregular forms: inflected form -> its base forms, and base -> its inflected forms.
    const std::vector<std::string>* basesOfException(const std::string& form, Pos pos) const;
    const std::vector<std::string>* exceptionFormsOf(const std::string& base, Pos pos) const;

    // WordNet's own base-form rules (the exception list first, then the detachment rules): the
    // lemmas of this part of speech that the form may be an inflection of, the form itself
    // included when it is a lemma. Multi-word forms change their first word ("looking_forward").
    std::vector<std::string> baseForms(const std::string& form, Pos pos) const;

private:
    struct PerPos {
        std::string data;
        std::vector<IndexEntry> entries;
        std::unordered_map<std::string, size_t> byLemma;
        std::unordered_map<std::string, std::vector<std::string>> exceptionBases;
        std::unordered_map<std::string, std::vector<std::string>> exceptionForms;
    };
    const PerPos& part(Pos pos) const { return parts_[static_cast<int>(pos)]; }
    std::vector<std::string> baseFormsOfWord(const std::string& word, Pos pos) const;

    std::string folder_;
    PerPos parts_[4];
};

// The lemma as a learner reads it: "_" become blanks.
std::string displayLemma(const std::string& lemma);
// The lemma in index form: lower case, blanks become "_".
std::string indexLemma(const std::string& text);
// The words of a lemma (split at "_" or blanks).
std::vector<std::string> lemmaWords(const std::string& lemma);

} // namespace orvan::lexicon
