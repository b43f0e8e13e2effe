#pragma once
// The translation panel's look-ups answered from WordNet (Debian's wordnet-base) and espeak-ng:
// the word's parts of speech, its English senses with examples, its British and American IPA.
// WordNet has no Chinese: the Chinese meaning says "暂无中文释义". A word WordNet does not
// know gets the dictionary's "not found" answer (a translation result saying so).
#include "stand_in_server.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvan::lexicon {
class WordNet;
enum class Pos;
} // namespace orvan::lexicon

namespace orvan::test {

class StandInDictionary {
public:
    // Loads the WordNet folder; raises when it cannot be read.
    explicit StandInDictionary(const std::string& wordnetDir);
    ~StandInDictionary();

    // The lemmas WordNet has for a selected text, by part of speech (an inflected form gives its
    // base form, "looking forward to" gives "look forward"); empty when it knows none.
    std::vector<std::pair<lexicon::Pos, std::string>> lemmasOf(const std::string& text) const;

    // The answers of the look-ups, as JSON text.
    std::string translateAnswer(const std::string& word) const; // "/apic/sys/translate"
    std::string explainAnswer(const std::string& word) const;   // "/apic/sys/ai/explain"
    static std::string chineseAnswer();                         // "/apic/sys/ai/zh"
    static std::string sentenceAnswer();                        // "/apic/sys/WordSentenceTranslate"
    static std::string frequencyAnswer();                       // "/apic/sys/WordFrequency"

    // The IPA of a text from espeak-ng ("" when it cannot be made).
    std::string ipa(const std::string& text, bool british) const;

    static const char* noChineseMeaning;  // "暂无中文释义"
    static const char* notFound;          // "本地词典未收录该词"
    static const char* unreadableMessage; // "本地词典无法读取"

private:
    std::unique_ptr<lexicon::WordNet> wordnet_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::string> ipaCache_;
};

// Installs the look-up routes above on the server; the dictionary lives as long as the routes.
void installDictionaryRoutes(StandInServer& server, std::shared_ptr<const StandInDictionary> dictionary);
// The same for a dictionary still being read (WordNet takes a second or two): the server serves
// everything else at once, and a word look-up waits until the dictionary is there. Without one
// (null: it could not be read) a look-up answers status 500 with `unreadableMessage`.
// `needed`, when given, runs at each look-up before it waits (to start a deferred reading now).
void installDictionaryRoutes(StandInServer& server,
                             std::shared_future<std::shared_ptr<const StandInDictionary>> dictionary,
                             std::function<void()> needed = {});

} // namespace orvan::test
