// Builds the phrase and word-couplet packages from WordNet:
//   orvan-lexicon --wordnet /usr/share/wordnet --out <folder>
// writes <folder>/phrases/1.zip and 2.zip, <folder>/couplets/1.zip and 2.zip, the WordNet licence
// beside them, and <folder>/lexicon.json with what each package holds. Package 2 of each library
// is small: it lets a program that has package 1 see its update chain take a second step.
#include "lexicon.h"

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvan::lexicon;

namespace {

// Runs the whole build from one command line: it loads WordNet, asks the lexicon for phrases and
// word entries, turns each into a small JSON file in memory and packs those files into four
// archives. Phrases are written first, then words, which are split between two archives by rank.
// The licence text and lexicon.json follow last, so the summary is written after the archives it
// counts. A failure reported as an exception inside the try block ends the run with exit code 1,
// while a missing output folder gives 2.
struct NamedFile {
    std::string name;
    std::string content;
};

// Writes the files at the top level of a new archive, through a temporary name.
void writeZip(const fs::path& path, const std::vector<NamedFile>& files) {
    fs::create_directories(path.parent_path());
    // The archive is built beside its final place, so the rename at the end stays within one
    // folder and a failed build leaves an earlier archive under the final name untouched.
    const fs::path partial = path.string() + ".partial";
    fs::remove(partial);
    int error = 0;
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot create " + partial.string());
    for (const NamedFile& f : files) {
        // The last argument 0 leaves ownership of the bytes with the caller. libzip reads them
        // when the archive is closed, so `files` must stay alive and unchanged until zip_close
        // returns.
        zip_source_t* source = zip_source_buffer(archive, f.content.data(), f.content.size(), 0);
        if (!source || zip_file_add(archive, f.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // After a successful zip_file_add the archive owns the source. It is freed here
            // because the add failed and ownership did not pass on.
            if (source) zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + f.name);
        }
    }
    if (zip_close(archive) != 0) {
        // The message is copied before zip_discard, because the text belongs to the archive
        // handle. A failed zip_close leaves that handle open, so it still has to be discarded.
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("cannot write " + partial.string() + ": " + message);
    }
    fs::rename(partial, path);
}

// Gives an empty string when the file cannot be opened, which the licence step relies on to choose
// its fallback.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    std::string wordnetDir = "/usr/share/wordnet";
    std::string outDir;
    size_t words = 24000;
    size_t laterWords = 300;
    // Options are read in pairs of name and value. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--wordnet") == 0)
            wordnetDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--out") == 0)
            outDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--words") == 0)
            words = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--later-words") == 0)
            laterWords = std::stoul(argv[i + 1]);
    }
    if (outDir.empty()) {
        std::cerr << "usage: orvan-lexicon [--wordnet DIR] --out DIR [--words N] [--later-words N]\n";
        return 2;
    }
    try {
        const auto started = std::chrono::steady_clock::now();
        const WordNet wordnet(wordnetDir);
        // The lexicon keeps a reference to `wordnet`, so `wordnet` must be declared first and
        // outlive it.
        const Lexicon lexicon(wordnet);

        std::vector<NamedFile> files;
        size_t expressions = 0;
        const std::vector<PhraseEntry> first = lexicon.phrases(&expressions);
        for (const PhraseEntry& e : first)
            files.push_back({e.id + ".json", phraseFileJson(e)});
        writeZip(fs::path(outDir) / "phrases" / "1.zip", files);
        files.clear();
        const std::vector<PhraseEntry> later = lexicon.laterPhrases();
        for (const PhraseEntry& e : later)
            files.push_back({e.id + ".json", phraseFileJson(e)});
        writeZip(fs::path(outDir) / "phrases" / "2.zip", files);

        const std::vector<std::string> ranked = lexicon.rankedWords();
        size_t firstWords = 0;
        size_t secondWords = 0;
        std::vector<NamedFile> second;
        files.clear();
        for (const std::string& word : ranked) {
            // Stops as soon as both quotas are full, which saves building entries for the rest of
            // the ranking. With --words 2 and --later-words 1, the first two usable words go to
            // package 1 and the third to package 2.
            if (firstWords >= words && secondWords >= laterWords) break;
            const CoupletWord c = lexicon.couplet(word);
            // A word without senses uses up no place in either quota; the next ranked word takes
            // it.
            if (c.senses.empty()) continue;
            NamedFile f{word + ".json", coupletFileJson(c)};
            if (firstWords < words) {
                files.push_back(std::move(f));
                ++firstWords;
            } else {
                second.push_back(std::move(f));
                ++secondWords;
            }
        }
        writeZip(fs::path(outDir) / "couplets" / "1.zip", files);
        writeZip(fs::path(outDir) / "couplets" / "2.zip", second);

        // The data's licence travels beside it.
        std::string licence = readWhole("/usr/share/doc/wordnet-base/copyright");
        if (licence.empty()) licence = readWhole(fs::path(wordnetDir) / "index.noun").substr(0, 3000);
        std::ofstream(fs::path(outDir) / "WordNet-LICENSE.txt") << licence;

        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::ofstream(fs::path(outDir) / "lexicon.json")
            << "{\"phrases\":[" << first.size() << "," << later.size() << "],\"expressions\":" << expressions
            << ",\"words\":[" << firstWords << "," << secondWords << "],\"seconds\":" << seconds << "}\n";
        std::printf("phrases: %zu expressions in %zu rows + %zu rows, words %zu + %zu, %.1f s\n", expressions,
                    first.size(), later.size(), firstWords, secondWords, seconds);
    } catch (const std::exception& e) {
        std::cerr << "orvan-lexicon: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
