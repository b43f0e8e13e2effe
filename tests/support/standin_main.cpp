// The stand-in server as a small program, for running the application without the maker's
// server. It prints its address and serves until stopped.
#include "stand_in_server.h"

#include <csignal>
#include <cstdio>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
} // namespace

int main() {
    orvan::test::StandInServer server;
    orvan::test::ScriptedResponse ok;
    ok.body = R"({"hasUpdate":false})";
    server.routePrefix("GET", "/apic/sys/version", [ok](const orvan::test::RecordedRequest&) { return ok; });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
