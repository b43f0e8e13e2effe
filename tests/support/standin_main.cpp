// The stand-in server as a small program, for running the application without the maker's
// server: the local default of stand_in_local_default.h (sample records, real media, the
// dictionary, speech and packages made from WordNet and espeak-ng, the accounts it was told of).
// It takes the port it had at its last start when that port is free, so that a program still
// running against a restarted stand-in keeps working; it prints its address at once and serves
// until stopped, making its media meanwhile.
#include "stand_in_accounts.h"
#include "stand_in_local_default.h"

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
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}
} // namespace

int main() {
    auto accounts =
        std::make_shared<orvan::test::StandInAccounts>(orvan::test::StandInAccounts::defaultFolder());
    orvan::test::StandInServer server(accounts->rememberedPort());
    accounts->rememberPort(server.port());
    orvan::test::LocalDefaultOptions options;
    options.accounts = accounts;
    options.lexiconFolder = environment("ORVAN_STANDIN_LEXICON_DIR");
    options.wordnetFolder = environment("ORVAN_WORDNET_DIR");
    // The application reads the same key from its environment (run.sh sets one per run).
    options.speechAppKey = environment("ORVAN_TTS_APP_KEY");
    for (const std::string& line : orvan::test::installLocalDefaultRoutes(server, options))
        std::fprintf(stderr, "本地模拟服务器：%s\n", line.c_str());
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
