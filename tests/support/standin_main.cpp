// The stand-in server as a small program, for running the application without the maker's
// server: every operation answers with a few records. It prints its address and serves until
// stopped.
#include "stand_in_defaults.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}
} // namespace

int main() {
    orvan::test::StandInServer server;
    orvan::test::installDefaultRoutes(server);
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
