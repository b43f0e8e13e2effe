#pragma once
#include "stand_in_server.h"

namespace orvan::test {

// The typing-practice site's stand-in: "<base>/typing/spell" serves a spelling practice that
// uses the application's bridge as the real site is assumed to (window.hostHandler(...) with a
// Promise; receiveHostData and the "hostData" window event). The page keeps every exchange in
// window.typingLog for tests. The site's base address is "<server>/typing".
void installTypingRoutes(StandInServer& server);

inline constexpr const char* kTypingSitePath = "/typing";

} // namespace orvan::test
