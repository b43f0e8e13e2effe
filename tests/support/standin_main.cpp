// The stand-in server as a small program, for running the application without the maker's
// server: every operation answers with a few records; the dictionary, the speech and the phrase
// and word-couplet packages come from WordNet and espeak-ng. It prints its address and serves
// until stopped.
#include "stand_in_defaults.h"
#include "stand_in_dictionary.h"
#include "stand_in_packages.h"
#include "stand_in_speech.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}
} // namespace

namespace {
std::string environment(const char* name, std::string fallback = {}) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}
} // namespace

int main() {
    orvan::test::StandInServer server;
    orvan::test::installDefaultRoutes(server);
    orvan::test::installPackageRoutes(
        server, environment("ORVAN_STANDIN_LEXICON_DIR", orvan::test::builtLexiconFolder()));
    try {
        orvan::test::installDictionaryRoutes(
            server, std::make_shared<orvan::test::StandInDictionary>(
                        environment("ORVAN_WORDNET_DIR", orvan::test::builtWordNetFolder())));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "本地模拟服务器：无法读取 WordNet（%s），词典使用示例词条\n", e.what());
    }
    // The application reads the same key from its environment (run.sh sets one per run).
    orvan::test::installSpeechRoutes(server, {environment("ORVAN_TTS_APP_KEY"), {}});
    // Analysis-runtime packages made by the run script, served from a folder by plain name.
    if (const char* dir = std::getenv("ORVAN_STANDIN_RUNTIME_DIR")) {
        const std::string root = dir;
        const std::string prefix = "/oss/OrvanEngDesktop/python-run-env/";
        for (const char* method : {"GET", "HEAD"})
            server.routePrefix(method, prefix, [root, prefix](const orvan::test::RecordedRequest& r) {
                orvan::test::ScriptedResponse out;
                const std::string name = r.path.substr(prefix.size());
                std::ifstream in(root + "/" + name, std::ios::binary);
                if (name.empty() || name.find('/') != std::string::npos ||
                    name.find("..") != std::string::npos || !in) {
                    out.status = 404;
                    out.body = "not found";
                    out.contentType = "text/plain";
                    return out;
                }
                std::ostringstream bytes;
                bytes << in.rdbuf();
                out.body = bytes.str();
                out.contentType = "application/zip";
                return out;
            });
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
