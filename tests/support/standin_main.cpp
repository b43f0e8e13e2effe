// The stand-in server as a small program, for running the application without the maker's
// server: every operation answers with a few records. It prints its address and serves until
// stopped.
#include "stand_in_defaults.h"

#include <csignal>
#include <cstdio>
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
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
