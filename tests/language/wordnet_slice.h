/*
 * Collects synsets, sense counts and exception forms in memory, then writes them out as a WordNet
 * folder. Data lines refer to each other by byte offset, so write() goes over the synsets twice:
 * first to measure each line and fix its offset, then to produce the text and gather the offsets
 * per lemma for the index. line() serves both passes and must give the same length in each. The
 * order of add() calls decides both the order of data lines and the order of a lemma's senses.
 */
#pragma once
// A small WordNet database folder written at test time: a few synsets per part of speech in the
// real file formats (byte offsets, pointers, verb frames, glosses with examples), their index
// lines and exception lists.
#include <QDir>
#include <QFile>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace orvan::test {

struct SliceSynset {
    // Must be unique: offsets are stored by key, so a second synset with the same key would
    // replace the offset of the first.
    std::string key; // names the synset for pointers
    char pos;        // n v a s r
    std::vector<std::string> words;
    struct Link {
        // The target is another synset's key, and it may be added later than the synset that
        // points to it. An unknown target raises no error but is written as offset 00000000 with
        // the letter n.
        std::string symbol, target, words; // words: "0000" or source/target in hex
    };
    std::vector<Link> links;
    // Written for verbs only; ignored for the other parts of speech.
    std::vector<int> frames;
    std::string gloss;
};

class WordNetSlice {
public:
    void add(SliceSynset s) { synsets_.push_back(std::move(s)); }
    // How many of the lemma's senses are tagged in the concordance (its most used part of speech
    // has the most); 1 when not given.
    void tagCount(char file, const std::string& lemma, int count) { tagCounts_[{file, lemma}] = count; }
    void exception(char file, const std::string& form, const std::string& base) {
        exceptions_[file] += form + " " + base + "\n";
    }

    // Writes index.*, data.* and *.exc into the folder.
    bool write(const QString& folder) const {
        static const std::map<char, std::string> files{
            {'n', "noun"}, {'v', "verb"}, {'a', "adj"}, {'r', "adv"}};
        // Satellite adjectives (s) live in the adj files beside a, though their data line keeps
        // the letter s.
        auto fileOf = [](char pos) { return pos == 's' ? 'a' : pos; };
        const std::string header = "  1 This is a slice of WordNet made by a test.\n";
        // Offsets: every line is as long with the real offsets as with zeros (eight digits).
        std::map<std::string, unsigned> offsets;
        std::map<char, unsigned> length;
        for (auto& [letter, name] : files)
            length[letter] = unsigned(header.size());
        // A synset's offset is the length of its file before its line is added. The header is 47
        // bytes long, so the first synset of each file sits at 00000047.
        for (const SliceSynset& s : synsets_) {
            offsets[s.key] = length[fileOf(s.pos)];
            length[fileOf(s.pos)] += unsigned(line(s, {}).size());
        }
        std::map<char, std::string> data, index;
        std::map<char, std::map<std::string, std::vector<unsigned>>> lemmas;
        for (auto& [letter, name] : files)
            data[letter] = header;
        for (const SliceSynset& s : synsets_) {
            data[fileOf(s.pos)] += line(s, offsets);
            for (const std::string& w : s.words) {
                std::string lemma;
                for (char c : w)
                    lemma += char(std::tolower(static_cast<unsigned char>(c)));
                // Index lemmas are lowercase while the data line keeps the word as given. A
                // tagCount() lemma must therefore be lowercase to be found below.
                lemmas[fileOf(s.pos)][lemma].push_back(offsets[s.key]);
            }
        }
        for (auto& [letter, name] : files) {
            std::string text = header;
            // The map yields lemmas in byte order, which WordNet's binary search of an index file
            // depends on.
            for (const auto& [lemma, list] : lemmas[letter]) {
                const auto tagged = tagCounts_.find({letter, lemma});
                // Two noun synsets of run without a tagCount() give "run n 2 0 2 1" followed by
                // their two offsets.
                text += lemma + " " + std::string(1, letter) + " " + std::to_string(list.size()) + " 0 " +
                        std::to_string(list.size()) + " " +
                        std::to_string(tagged == tagCounts_.end() ? 1 : tagged->second);
                for (unsigned o : list)
                    text += " " + pad(o);
                text += "  \n";
            }
            // Stops at the first file that fails and leaves those already written. An .exc file is
            // written even when it has no entries.
            if (!put(folder, "index." + name, text) || !put(folder, "data." + name, data[letter]) ||
                !put(folder, name + ".exc",
                     exceptions_.count(letter) ? exceptions_.at(letter) : std::string()))
                return false;
        }
        return true;
    }

private:
    static std::string pad(unsigned offset) {
        char text[16];
        std::snprintf(text, sizeof(text), "%08u", offset);
        return text;
    }
    static bool put(const QString& folder, const std::string& name, const std::string& text) {
        QFile f(QDir(folder).filePath(QString::fromStdString(name)));
        // Opened without text mode, so no newline is translated on any platform and the computed
        // offsets stay true.
        if (!f.open(QIODevice::WriteOnly)) return false;
        return f.write(text.data(), qint64(text.size())) == qint64(text.size());
    }
    std::string line(const SliceSynset& s, const std::map<std::string, unsigned>& offsets) const {
        auto offsetOf = [&](const std::string& key) {
            auto it = offsets.find(key);
            return pad(it == offsets.end() ? 0 : it->second);
        };
        auto posOf = [this](const std::string& key) {
            for (const SliceSynset& t : synsets_)
                if (t.key == key) return t.pos == 's' ? 'a' : t.pos;
            return 'n';
        };
        char count[8];
        // The word count is two hex digits, so ten words give 0a; the link and frame counts
        // further down are decimal.
        std::snprintf(count, sizeof(count), "%02x", unsigned(s.words.size()));
        std::string out = offsetOf(s.key) + " 00 " + std::string(1, s.pos) + " " + count;
        for (const std::string& w : s.words)
            out += " " + w + " 0";
        std::snprintf(count, sizeof(count), "%03u", unsigned(s.links.size()));
        out += std::string(" ") + count;
        for (const SliceSynset::Link& l : s.links)
            out += " " + l.symbol + " " + offsetOf(l.target) + " " + std::string(1, posOf(l.target)) + " " +
                   l.words;
        if (s.pos == 'v') {
            std::snprintf(count, sizeof(count), "%02u", unsigned(s.frames.size()));
            out += std::string(" ") + count;
            for (int f : s.frames) {
                char frame[16];
                std::snprintf(frame, sizeof(frame), " + %02d 00", f);
                out += frame;
            }
        }
        return out + " | " + s.gloss + "  \n";
    }

    std::vector<SliceSynset> synsets_;
    std::map<char, std::string> exceptions_;
    std::map<std::pair<char, std::string>, int> tagCounts_;
};

} // namespace orvan::test
