/*
 * Answers word look-ups as JSON built from WordNet, a table of Chinese meanings and the espeak-ng
 * program. The selected text is first turned into lemmas with their parts of speech; meanings,
 * senses and word forms are then found by lemma, while the pronunciation is made from the text as
 * asked. The meanings table is filled by the constructor and only read afterwards, whereas the IPA
 * cache grows inside const calls and needs its mutex. The routes wait on a shared future, so they
 * can be installed before the dictionary is loaded.
 */
#include "stand_in_dictionary.h"

#include "stand_in_process.h"

#include "chinese_meanings.h"
#include "lexicon.h"
#include "wordnet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>

namespace orvan::test {

using lexicon::Pos;

const char* StandInDictionary::noChineseMeaning = "暂无中文释义";
const char* StandInDictionary::notFound = "本地词典未收录该词";
const char* StandInDictionary::noSentenceTranslation = "离线时没有整句翻译";

namespace {

// Text of only whitespace gives "". Just these four ASCII characters count, so a full-width space
// stays.
std::string trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

const std::vector<std::string>& trailingWords() {
    static const std::vector<std::string> words{"to", "of", "for", "with", "on", "at", "in", "about", "from"};
    return words;
}

} // namespace

// WordNet is loaded in the initialiser, so when that throws, the table of meanings is not read at
// all.
StandInDictionary::StandInDictionary(const std::string& wordnetDir, const std::string& chineseMeaningsFile)
    : wordnet_(std::make_unique<lexicon::WordNet>(wordnetDir)) {
    if (chineseMeaningsFile.empty()) return;
    // The meaning lists are moved out of the parsed table, which is not used again; several
    // entries for one word are appended in the order the parser gives them.
    for (auto& [word, list] : lexicon::parseChineseMeaningsTsv(readFileBytes(chineseMeaningsFile)))
        for (auto& m : list)
            chinese_[word].emplace_back(m.pos, std::move(m.means));
}

// A meaning counts only when both the lemma and its part of speech match, so a word known only as
// a noun does not pick up the verb's meanings. The table's keys must be spelled like WordNet's
// lemmas, with underscores between words. One part can appear twice when the table has two entries
// for it.
std::vector<std::pair<Pos, std::vector<std::string>>>
StandInDictionary::chineseMeanings(const std::string& word) const {
    std::vector<std::pair<Pos, std::vector<std::string>>> out;
    for (const auto& [pos, lemma] : lemmasOf(word)) {
        auto it = chinese_.find(lemma);
        if (it == chinese_.end()) continue;
        for (const auto& [p, means] : it->second)
            if (p == pos) out.emplace_back(pos, means);
    }
    return out;
}

// Defined here because the header only declares WordNet, and unique_ptr needs the complete type to
// delete it.
StandInDictionary::~StandInDictionary() = default;

std::vector<std::pair<Pos, std::string>> StandInDictionary::lemmasOf(const std::string& text) const {
    std::string lemma = lexicon::indexLemma(trimmed(text));
    std::vector<std::pair<Pos, std::string>> out;
    // At most two tries: the whole text, then the text less one trailing preposition. "looking
    // forward to" finds nothing as "looking_forward_to", is cut to "looking_forward" and then
    // gives "look_forward".
    for (int attempt = 0; attempt < 2 && out.empty() && !lemma.empty(); ++attempt) {
        for (Pos pos : lexicon::kAllPos) {
            const std::vector<std::string> bases = wordnet_->baseForms(lemma, pos);
            // Only the first base form of each part is kept, so a part of speech appears at most
            // once.
            if (!bases.empty()) out.emplace_back(pos, bases.front());
        }
        // "look forward to": the phrase without the preposition that follows it.
        const size_t last = lemma.rfind('_');
        // A single word has nothing to cut, so "to" on its own is not reduced to an empty lemma.
        if (last == std::string::npos) break;
        const std::string tail = lemma.substr(last + 1);
        if (std::find(trailingWords().begin(), trailingWords().end(), tail) == trailingWords().end()) break;
        // This can also run after a hit; the loop condition then ends the search and the result
        // stays.
        lemma.resize(last);
    }
    return out;
}

std::string StandInDictionary::ipa(const std::string& text, bool british) const {
    // The voice is part of the key because the same text has a British and an American result.
    const std::string key = (british ? "gb:" : "us:") + text;
    {
        std::lock_guard lock(mutex_);
        auto it = ipaCache_.find(key);
        if (it != ipaCache_.end()) return it->second;
    }
    // No lock is held while the program runs, so a slow run does not hold up cached answers; two
    // threads may both make the same text, and the later one overwrites the entry. The text goes
    // in on standard input, so a leading dash cannot be taken for an option.
    const ProgramResult result = runProgram(
        {"espeak-ng", "-q", "-b", "1", "--ipa", "-v", british ? "en-gb" : "en-us", "--stdin"}, text);
    std::string out;
    if (result.exitCode == 0) {
        // Output of several lines is joined with spaces: "a\nb\n" becomes "a b" after trimming.
        for (char c : result.output)
            out += (c == '\n' || c == '\r') ? ' ' : c;
        out = trimmed(out);
    }
    std::lock_guard lock(mutex_);
    // A failure is cached as "" too, so the program is not started again for that text.
    ipaCache_[key] = out;
    return out;
}

std::string StandInDictionary::translateAnswer(const std::string& word) const {
    const std::string asked = trimmed(word);
    const auto lemmas = lemmasOf(asked);
    nlohmann::ordered_json answer;
    if (lemmas.empty()) {
        // This answer has transResult and no dict, which is how a client tells it from an entry.
        answer["transResult"] = notFound;
        return answer.dump();
    }
    nlohmann::ordered_json explain;
    // One group per part of speech that has Chinese meanings; none at all: every part, said so.
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const auto& [pos, means] : chineseMeanings(asked))
        groups.push_back({{"part", lexicon::posAbbreviation(pos)}, {"means", means}});
    if (groups.empty()) {
        std::string parts;
        for (const auto& [pos, lemma] : lemmas) {
            if (!parts.empty()) parts += " / ";
            parts += lexicon::posAbbreviation(pos);
        }
        // All parts of speech share this single group, joined with " / ", because there is no
        // meaning to tell them apart by.
        groups.push_back({{"part", parts}, {"means", {noChineseMeaning}}});
    }
    explain["word_means"] = groups;
    nlohmann::ordered_json forms = nlohmann::ordered_json::array();
    // The forms are those of the first lemma only, the same one newWord is taken from below.
    for (const std::string& f :
         lexicon::inflectionsOf(*wordnet_, lemmas.front().second, lemmas.front().first))
        forms.push_back(lexicon::displayLemma(f));
    explain["case_word"] = forms;
    nlohmann::ordered_json base;
    base["explain"] = explain;
    const std::string spoken = asked.empty() ? lexicon::displayLemma(lemmas.front().second) : asked;
    const std::string us = ipa(spoken, false);
    const std::string gb = ipa(spoken, true);
    // Without espeak-ng there is no pronunciation: the entry keeps its senses and leaves out both.
    if (!us.empty() && !gb.empty()) {
        base["pron_am"] = {{"text", us}};
        base["pron_en"] = {{"text", gb}};
    }
    answer["dict"] = {{"base", base}};
    // Both sides go through the same normalising, so a difference that indexLemma evens out does
    // not count as a new word. "running" with the lemma "run" gives newWord "run"; "run" itself
    // gives none.
    const std::string baseForm = lexicon::displayLemma(lemmas.front().second);
    std::string lowered = lexicon::displayLemma(lexicon::indexLemma(asked));
    if (baseForm != lowered) answer["newWord"] = baseForm;
    answer["Types"] = "word";
    return answer.dump();
}

std::string StandInDictionary::explainAnswer(const std::string& word) const {
    const auto lemmas = lemmasOf(word);
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    if (lemmas.empty()) {
        lines.push_back(std::string(notFound) + "，暂无英文释义");
        return lines.dump();
    }
    // The first senses of each part of speech in turn, at most eight lines.
    std::vector<std::vector<lexicon::Synset>> senses;
    // A lemma without an index entry is skipped, so senses may have fewer rows than lemmas.
    for (const auto& [pos, lemma] : lemmas)
        if (const lexicon::IndexEntry* e = wordnet_->entry(lemma, pos))
            senses.push_back(wordnet_->synsets(*e));
    // Here i is the rank of a sense and p the part of speech. With ten senses in one part and two
    // in another, the first two rounds give four lines and the next four rounds one each, which
    // makes eight.
    for (size_t i = 0; lines.size() < 8; ++i) {
        bool any = false;
        for (size_t p = 0; p < senses.size() && lines.size() < 8; ++p) {
            if (i >= senses[p].size()) continue;
            any = true;
            const lexicon::Synset& s = senses[p][i];
            std::string line = std::string("(") + lexicon::posAbbreviation(s.pos) + ") " + s.definition;
            if (!s.examples.empty()) line += ": \"" + s.examples.front() + "\"";
            lines.push_back(line);
        }
        // Without this the loop would never end for a word with fewer than eight senses in all.
        if (!any) break;
    }
    return lines.dump();
}

const char* StandInDictionary::unreadableMessage = "本地词典无法读取";

std::string StandInDictionary::chineseAnswer(const std::string& word) const {
    nlohmann::json means = nlohmann::json::array();
    // The cap of six counts across all parts of speech, so the earlier parts can use it up.
    for (const auto& [pos, list] : chineseMeanings(word))
        for (const std::string& m : list)
            if (means.size() < 6) means.push_back(m);
    if (means.empty()) means.push_back(noChineseMeaning);
    return means.dump();
}

std::string StandInDictionary::sentenceAnswer(const std::string& word, const std::string& chinese,
                                              const std::string& pos) const {
    const std::string line = trimmed(chinese);
    // The inner braces make a one-element array, so contents is an array here as in the answers
    // below.
    if (!line.empty()) return nlohmann::json{{"contents", {line}}}.dump();
    const auto meanings = chineseMeanings(word);
    // Two meanings a and b become the part's abbreviation, a space and "a；b".
    auto joined = [](Pos p, const std::vector<std::string>& means) {
        std::string text = std::string(lexicon::posAbbreviation(p)) + " ";
        for (size_t i = 0; i < means.size(); ++i)
            text += (i ? "；" : "") + means[i];
        return text;
    };
    nlohmann::json contents = nlohmann::json::array();
    // The part must match the abbreviation exactly; an empty or unknown one matches nothing and
    // leads to all meanings below.
    for (const auto& [p, means] : meanings)
        if (pos == lexicon::posAbbreviation(p)) contents.push_back(joined(p, means));
    if (contents.empty())
        for (const auto& [p, means] : meanings)
            contents.push_back(joined(p, means));
    if (contents.empty()) contents.push_back(noSentenceTranslation);
    return nlohmann::json{{"contents", contents}}.dump();
}

std::string StandInDictionary::frequencyAnswer() {
    // No frequency or level data: the section stays away rather than showing made-up figures.
    return "{}";
}

// Wraps the finished dictionary in a future that is already fulfilled, so both overloads share one
// set of handlers. A null pointer passes through and gives the status 500 answers.
void installDictionaryRoutes(StandInServer& server, std::shared_ptr<const StandInDictionary> dictionary) {
    std::promise<std::shared_ptr<const StandInDictionary>> ready;
    ready.set_value(std::move(dictionary));
    installDictionaryRoutes(server, ready.get_future().share());
}

void installDictionaryRoutes(StandInServer& server,
                             std::shared_future<std::shared_ptr<const StandInDictionary>> dictionary,
                             std::function<void()> needed) {
    auto json = [](std::string body) {
        ScriptedResponse r;
        r.body = std::move(body);
        return r;
    };
    // A look-up waits (on the server's worker thread) until the dictionary is read; one that
    // could not be read answers a server error that says so.
    const auto lookUp = [&server, dictionary, json, needed](const char* path, auto answer) {
        server.route("GET", path, [dictionary, json, answer, needed](const RecordedRequest& r) {
            // Must run before get(), which blocks: a deferred reading would otherwise never start.
            // It is called at every look-up, so it has to tolerate repeated calls.
            if (needed) needed();
            // A shared future can be read repeatedly. An exception stored in it would be rethrown
            // here, so a failed reading has to deliver null to reach the answer below.
            if (const std::shared_ptr<const StandInDictionary>& d = dictionary.get())
                return json(answer(*d, r));
            ScriptedResponse unreadable =
                json(nlohmann::json{{"message", StandInDictionary::unreadableMessage}}.dump());
            unreadable.status = 500;
            return unreadable;
        });
    };
    lookUp("/apic/sys/translate", [](const StandInDictionary& d, const RecordedRequest& r) {
        return d.translateAnswer(r.queryValue("word"));
    });
    lookUp("/apic/sys/ai/explain", [](const StandInDictionary& d, const RecordedRequest& r) {
        return d.explainAnswer(r.queryValue("word"));
    });
    lookUp("/apic/sys/ai/zh", [](const StandInDictionary& d, const RecordedRequest& r) {
        return d.chineseAnswer(r.queryValue("word"));
    });
    lookUp("/apic/sys/WordSentenceTranslate", [](const StandInDictionary& d, const RecordedRequest& r) {
        return d.sentenceAnswer(r.queryValue("word"), r.queryValue("chinese"), r.queryValue("pos"));
    });
    // Needs no dictionary, so it neither waits nor calls needed.
    server.route("GET", "/apic/sys/WordFrequency",
                 [json](const RecordedRequest&) { return json(StandInDictionary::frequencyAnswer()); });
}

} // namespace orvan::test
