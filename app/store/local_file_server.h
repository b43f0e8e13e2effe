#pragma once
// The small HTTP server that streams the media container's files to the players. It listens on
// 127.0.0.1 only, on a port the system picks, and answers on threads of its own, so reading
// the container never blocks the user interface. It runs until the process ends.
#include <QString>

namespace orvan {

class LocalFileServer {
public:
    // Starts listening (once per process); the base URL. Throws when the port cannot be bound.
    static QString start();
    static bool isStarted();
    static int port();
    static QString baseUrl();
    // Once a request has begun, its head must arrive within this time (a connection sending a
    // byte now and then would otherwise hold one of the few slots).
    static constexpr int kDefaultHeadDeadlineMs = 10000;
    static void setHeadDeadlineMs(int ms);
    // Stops listening, ends the open connections and waits for their threads (shut-down).
    // The next start binds again.
    static void stop();
    // Tests: the same as stop().
    static void stopForTest();
};

} // namespace orvan
