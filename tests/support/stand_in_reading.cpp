/*
 * Turns a fixed list of fables into timed tokens, the JSON of a detail answer and spoken WAV
 * files. tokenize() splits a paragraph, and lay() places the tokens on a time line, either from
 * estimated word lengths or from recorded samples. prepare() has the words spoken, joins them and
 * leaves the WAV files and one times file per text in a folder. text() takes its times from that
 * folder when they fit and estimates them otherwise, and detailJson() builds on text(). install()
 * serves the same folder, so the names made by wavName() tie the keys in the answer to the files
 * on disk.
 */
#include "stand_in_reading.h"

#include "stand_in_catalogue_media.h"
#include "stand_in_process.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace orvan::test {
namespace {
using Json = nlohmann::ordered_json;

// Items: "#" is a page picture, a leading "-" a paragraph without audio.
struct Source {
    const char* title;
    std::vector<const char*> items;
};

// A text's position here is the index used in file names and storage keys. Inserting or moving a
// text would leave files already made in a folder under the wrong text, so a new one belongs at
// the end.
const std::vector<Source>& sources() {
    static const std::vector<Source> all{
        {"The Fox and the Grapes",
         {"#",
          "One hot summer day, a hungry fox walked through an orchard. He saw a bunch of ripe grapes on a "
          "high branch.",
          "\"Just the thing for my thirst!\" said the fox. He jumped, but he missed the grapes.", "#",
          "He tried again and again……  At last he gave up. He said, \"I am sure they are sour.\" Then he "
          "walked away.",
          "-It is easy to hate what you cannot get."}},
        {"The Lion and the Mouse",
         {"#", "A lion was asleep in the sun. A little mouse ran over his nose and woke him up.",
          "The lion caught the mouse.  \"Please let me go!\" cried the mouse. \"One day I will help you.\"",
          "#", "Later the lion was caught in a net. The mouse came and bit the ropes. The lion was free."}},
        {"The Ant and the Grasshopper",
         {"#", "In the summer, the ant worked hard. The grasshopper sang all day.",
          "\"Why do you work so hard?\" asked the grasshopper. \"I am saving food for the winter,\" said the "
          "ant.",
          "#", "When winter came, the grasshopper had no food. Now he knew the ant was right.",
          "-Work today, and you will eat tomorrow."}},
        {"The Tortoise and the Hare",
         {"#", "The hare ran fast, but he took a nap. The slow tortoise kept going and won the race."}},
        {"The Boy Who Cried Wolf",
         {"#",
          "A boy cried \"Wolf!\" again and again as a joke. When a real wolf came, nobody believed him."}},
        {"The Town Mouse",
         {"#", "The town mouse had rich food but lived in fear. The country mouse chose a quiet life."}},
        {"The Crow and the Pitcher",
         {"#", "A thirsty crow dropped stones into a pitcher. The water rose, and the crow drank."}},
        {"The North Wind and the Sun",
         {"#",
          "The wind blew hard, but the man held his coat tight. The sun shone, and the man took it off."}},
    };
    return all;
}

// Samples per second, for the speech and the estimate alike. The positions in lay() are counted in
// these samples and become seconds only when a token is stored.
constexpr int kRate = 8000;
constexpr int kLead = kRate / 5; // silence before the first word

// Decides which tokens take time and are spoken: one letter or digit is enough. Blanks,
// punctuation and the ellipsis have none, so they get no length of their own.
bool isWord(const std::string& token) {
    for (unsigned char c : token)
        if (std::isalnum(c)) return true;
    return false;
}

// Silence after a token, in samples: longer after a sentence's end.
int pauseAfter(const std::string& token) {
    // The multiplication comes first to stay in whole numbers: 8000 * 35 / 100 is 2800 samples, or
    // 0.35 s. A comma gives 1200 samples, or 0.15 s.
    if (token == "." || token == "!" || token == "?" || token == "……") return kRate * 35 / 100;
    if (token == "," || token == ";" || token == ":") return kRate * 15 / 100;
    return 0;
}

std::string seconds(double s) {
    char buf[32];
    // One sample lasts 0.000125 s, so six decimals hold every sample position without rounding.
    std::snprintf(buf, sizeof buf, "%.6f", s);
    return buf;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // An empty file counts as missing, so prepare() makes it again.
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The item number counts page pictures too: the first paragraph of the first text follows a
// picture and is "reading-0-1.wav".
std::string wavName(int index, int item) {
    return "reading-" + std::to_string(index) + "-" + std::to_string(item) + ".wav";
}
std::string timesName(int index) {
    return "reading-" + std::to_string(index) + ".times.json";
}

// Token times from word lengths in samples (the same layout the real speech gets).
template <typename Length>
std::vector<StandInReading::Token> lay(const std::vector<std::string>& words, Length length,
                                       std::vector<int16_t>* pcm = nullptr,
                                       const std::map<std::string, std::vector<int16_t>>* speech = nullptr) {
    // With estimated lengths, "One hot" gives "One" 0.2 to 0.55 s, the blank 0.55 to 0.55 s and
    // "hot" 0.55 to 0.9 s: three letters take 1600 + 1200 = 2800 samples after the lead of 1600.
    std::vector<StandInReading::Token> out;
    int64_t at = kLead;
    if (pcm) pcm->assign(size_t(kLead), 0);
    for (const std::string& w : words) {
        // Start and end are equal at first; a token that is not a word stays so, and its pause
        // falls after its end.
        StandInReading::Token t{w, double(at) / kRate, double(at) / kRate};
        if (isWord(w)) {
            // The length must equal the number of samples appended below. Then the sound's size
            // and the position stay equal after each token, and the times match what is heard.
            const int64_t n = length(w);
            if (pcm && speech) {
                const auto& samples = speech->at(w);
                pcm->insert(pcm->end(), samples.begin(), samples.end());
            }
            at += n;
            t.end = double(at) / kRate;
        }
        const int pause = pauseAfter(w);
        if (pcm) pcm->insert(pcm->end(), size_t(pause), 0);
        at += pause;
        out.push_back(t);
    }
    // Half a second of silence closes the sound. No token covers it, so the last end lies before
    // the end of the file.
    if (pcm) pcm->insert(pcm->end(), size_t(kRate / 2), 0);
    return out;
}

bool writeWav(const std::string& path, const std::vector<int16_t>& pcm) {
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        // The numbers go out in the machine's own byte order, and WAV wants the low byte first, so
        // this relies on a little-endian machine.
        const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t bytes = uint32_t(pcm.size() * 2);
        out.write("RIFF", 4);
        // The size field leaves out the first 8 of the 44 header bytes, hence 36 plus the data.
        // One second of sound has 16000 data bytes and gives 16036 here.
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        // The format block: 16 bytes long, plain PCM, one channel, the sample rate, bytes per
        // second, bytes per sample and bits per sample. Changing the channels or the sample width
        // means changing the last four together with the data size.
        u32(16);
        u16(1);
        u16(1);
        u32(kRate);
        u32(kRate * 2);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int StandInReading::count() {
    return int(sources().size());
}

// Each branch stores exactly the bytes it steps over, so the tokens joined together give the
// paragraph back. "again……  At" becomes "again", "……", two blanks as one token, and "At".
std::vector<std::string> StandInReading::tokenize(const std::string& p) {
    std::vector<std::string> out;
    const std::string ellipsis = "……";
    size_t i = 0;
    while (i < p.size()) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        // Tested before the single-byte case, which would cut the six UTF-8 bytes of the ellipsis
        // into six tokens.
        if (p.compare(i, ellipsis.size(), ellipsis) == 0) {
            out.push_back(ellipsis);
            i += ellipsis.size();
        } else if (c == ' ') {
            size_t j = i;
            while (j < p.size() && p[j] == ' ')
                ++j;
            out.push_back(p.substr(i, j - i));
            i = j;
        } else if (std::isalnum(c) || c == '\'') {
            size_t j = i;
            while (j < p.size() && (std::isalnum(static_cast<unsigned char>(p[j])) || p[j] == '\''))
                ++j;
            out.push_back(p.substr(i, j - i));
            i = j;
        } else {
            // One byte is one token here, so two quotes in a row stay separate. The texts must be
            // ASCII apart from the ellipsis, or a character would be split.
            out.push_back(p.substr(i, 1));
            ++i;
        }
    }
    return out;
}

StandInReading::Text StandInReading::text(int index, const std::string& dir) {
    // at() throws for an index outside the list; a negative one becomes a huge size_t and throws
    // as well.
    const Source& source = sources().at(size_t(index));
    Text t;
    t.title = source.title;
    Json times;
    if (!dir.empty()) {
        std::ifstream in(dir + "/" + timesName(index));
        // Parsing without exceptions: a damaged file gives a discarded value, which is not an
        // object, and the estimate is used as if the file were absent.
        if (in) times = Json::parse(in, nullptr, false);
    }
    int n = 0;
    for (const char* raw : source.items) {
        Item item;
        const std::string s = raw;
        if (s == "#") {
            item.type = 1;
        } else {
            // The leading "-" is a mark and not part of the text, so it is cut off before the
            // paragraph is split.
            item.hasAudio = s[0] != '-';
            item.text = item.hasAudio ? s : s.substr(1);
            const std::vector<std::string> words = tokenize(item.text);
            const std::string key = std::to_string(n);
            // The times are looked up by the item's position, pictures included, as prepare()
            // stores them. The count must match the tokens, or the loop below would pair words
            // with times that do not exist; a file from a differently split text falls back to the
            // estimate.
            if (item.hasAudio && times.is_object() && times.contains(key) &&
                times[key].size() == words.size()) {
                for (size_t k = 0; k < words.size(); ++k)
                    item.tokens.push_back(
                        {words[k], times[key][k][0].get<double>(), times[key][k][1].get<double>()});
            } else {
                // A paragraph without audio also comes here, so it has token times as well. A word
                // lasts 0.2 s plus 0.05 s per letter: "fox" takes 1600 + 8000 * 3 / 20 = 2800
                // samples, or 0.35 s.
                item.tokens = lay(
                    words, [](const std::string& w) { return int64_t(kRate / 5 + kRate * w.size() / 20); });
            }
        }
        t.items.push_back(std::move(item));
        ++n;
    }
    return t;
}

// With "/oss/" in front this must give a path under the prefix that install() serves.
std::string StandInReading::audioKey(int index, int item) {
    return "catalogue/reading/" + wavName(index, item);
}

std::string StandInReading::pictureKey(int index, int item) {
    return std::string(catalogue_media::kCoverPrefix) + "reading-" + std::to_string(index) + "-" +
           std::to_string(item) + ".jpg";
}

std::string StandInReading::detailJson(int index, const std::string& id, const std::string& folderId,
                                       const std::string& dir) {
    const Text t = text(index, dir);
    Json contents = Json::array();
    for (size_t n = 0; n < t.items.size(); ++n) {
        const Item& item = t.items[n];
        Json c;
        c["readList"] = id;
        c["type"] = item.type;
        if (item.type == 1) {
            c["content"] = pictureKey(index, int(n));
        } else {
            c["content"] = item.text;
            // A paragraph without audio has no "audio" field at all, though "time" is still sent.
            if (item.hasAudio) c["audio"] = audioKey(index, int(n));
            Json words = Json::array();
            for (const Token& token : item.tokens)
                words.push_back(
                    {{"word", token.word}, {"start", seconds(token.start)}, {"end", seconds(token.end)}});
            // The word list is sent as a string that itself holds JSON, so the receiver has to
            // parse it a second time.
            c["time"] = words.dump();
        }
        // Follows the reading order in steps of ten: 10, 20, 30. It is set before the list is
        // reversed, so sorting by it restores the order.
        c["sort"] = int(n + 1) * 10;
        c["createBy"] = "admin";
        c["createTime"] = "2024-01-01 08:00:00";
        c["isDeleted"] = false;
        // The item's number from 1 follows a "0": under the id "7" the first item is "701" and the
        // second "702".
        c["id"] = id + "0" + std::to_string(n + 1);
        contents.push_back(c);
    }
    // The server does not promise the order: the page sorts by "sort".
    std::reverse(contents.begin(), contents.end());
    Json j;
    j["pId"] = folderId;
    j["name"] = t.title;
    // Item 0 serves as the cover, which relies on every text beginning with a page picture.
    j["cover"] = pictureKey(index, 0);
    j["sort"] = 1.0;
    j["id"] = id;
    j["contents"] = contents;
    return j.dump();
}

bool StandInReading::prepare(const std::string& dir) {
    static std::mutex mutex;
    // Two callers in one process take turns: the second finds the finished times files and returns
    // without another run. The folder must already exist, as nothing here creates it.
    std::lock_guard lock(mutex);
    // The texts still without speech, and their distinct words: all spoken by one ffmpeg run (its
    // start is what costs on a busy machine, not the speech).
    std::vector<int> missing;
    std::vector<std::string> distinct;
    for (int index = 0; index < count(); ++index) {
        // Tests presence, not content: after an edit to a text its times file has to be removed
        // before the text is spoken again.
        if (fileExists(dir + "/" + timesName(index))) continue;
        missing.push_back(index);
        // The empty folder name asks for estimated times. Just the words matter here, and they are
        // the same tokens that are laid out further down.
        for (const Item& item : text(index, {}).items)
            if (item.type == 2 && item.hasAudio)
                for (const Token& token : item.tokens)
                    if (isWord(token.word) &&
                        std::find(distinct.begin(), distinct.end(), token.word) == distinct.end())
                        distinct.push_back(token.word);
    }
    if (missing.empty()) return true;
    ScratchFolder scratch;
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    for (size_t k = 0; k < distinct.size(); ++k) {
        const std::string file = scratch.file("w" + std::to_string(k) + ".txt");
        // The word goes through a file, so an apostrophe in it needs no escaping in the filter
        // description.
        std::ofstream(file) << distinct[k];
        args.insert(args.end(), {"-f", "lavfi", "-i", "flite=textfile=" + file});
    }
    // Output k takes the sound of input k, so both loops must go through the words in the same
    // order. ffmpeg applies output options to the next output file alone, hence the rate, channel
    // and format are repeated for each.
    for (size_t k = 0; k < distinct.size(); ++k)
        args.insert(args.end(), {"-map", std::to_string(k) + ":a", "-ac", "1", "-ar", std::to_string(kRate),
                                 "-f", "s16le", scratch.file("w" + std::to_string(k) + ".raw")});
    // Also true when ffmpeg could not be started (-1). Nothing has been written to the folder yet,
    // so a later call tries the same texts again.
    if (runProgram(args).exitCode != 0) {
        std::fprintf(stderr, "stand-in reading: flite speech failed\n");
        return false;
    }
    std::map<std::string, std::vector<int16_t>> speech;
    for (size_t k = 0; k < distinct.size(); ++k) {
        const std::string bytes = readFileBytes(scratch.file("w" + std::to_string(k) + ".raw"));
        // Two bytes make one sample, and an odd last byte is dropped. The raw data has no header,
        // so the size alone gives the word's length.
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        speech[distinct[k]] = std::move(samples);
    }
    bool ok = true;
    for (int index : missing) {
        const Text t = text(index, {});
        Json times = Json::object();
        bool written = true;
        for (size_t n = 0; n < t.items.size(); ++n) {
            const Item& item = t.items[n];
            if (item.type != 2 || !item.hasAudio) continue;
            std::vector<std::string> words;
            for (const Token& token : item.tokens)
                words.push_back(token.word);
            std::vector<int16_t> pcm;
            // lay() asks for the length of words alone, and each of them was collected above, so
            // at() finds it. The sound and the times come out of the same pass.
            const auto tokens = lay(
                words, [&](const std::string& w) { return int64_t(speech.at(w).size()); }, &pcm, &speech);
            Json list = Json::array();
            for (const Token& token : tokens)
                list.push_back({token.start, token.end});
            times[std::to_string(n)] = list;
            // The write stands before "&&", so the remaining paragraphs are still written after a
            // failure, while the failure is remembered.
            written = writeWav(dir + "/" + wavName(index, int(n)), pcm) && written;
        }
        // The times file last: its presence says the text's speech is complete.
        const std::string path = dir + "/" + timesName(index);
        // After a failed paragraph the text gets no times file, so the next call makes all its
        // sounds again.
        if (written) {
            std::ofstream(path + ".part") << times.dump();
            written = std::rename((path + ".part").c_str(), path.c_str()) == 0;
        }
        // One text's failure does not stop the others, but it makes the whole call return false.
        ok = written && ok;
    }
    return ok;
}

void StandInReading::install(StandInServer& server, const std::string& dir) {
    const std::string prefix = "/oss/catalogue/reading/";
    // The folder and prefix are captured by value, because the server keeps this handler after
    // install() has returned. Files are opened at each request, so prepare() may also run later.
    auto serve = [dir, prefix](const RecordedRequest& r) {
        ScriptedResponse out;
        // The route matches just paths that begin with the prefix, so substr() stays in range; the
        // bare prefix gives an empty name and a 404.
        const std::string name = r.path.substr(prefix.size());
        std::ifstream in(dir + "/" + name, std::ios::binary);
        // A name with a slash or ".." is answered like a missing file, so what is served lies
        // directly in the folder.
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
            !in) {
            out.status = 404;
            out.body = "<Error><Code>NoSuchKey</Code></Error>";
            out.contentType = "application/xml";
            return out;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out.body = bytes.str();
        out.contentType = "audio/wav";
        return out;
    };
    // The server looks routes up by exact method, so HEAD needs its own entry beside GET.
    for (const char* method : {"GET", "HEAD"})
        server.routePrefix(method, prefix, serve);
}

} // namespace orvan::test
