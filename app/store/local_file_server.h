#pragma once
// The small HTTP server that streams the media container's files to the players. It listens on
// 127.0.0.1 only, on a port the system picks, and answers on event-loop threads of its own (one
// per processor, up to eight, long answers spread among them; all but one start with the first
// connection), so reading the container never blocks the user interface and a peer that is slow
// to send its request or to take its answer holds no thread. It runs until the process ends.
#include <QString>

namespace orvan {

class LocalFileServer {
public:
    // How long the server waits on its peers, and how many connections it keeps. The product's
    // values are the defaults; tests shorten them.
    struct Limits {
        // Once a request has begun, its head (and small body) must arrive within this time, so
        // a peer sending a byte now and then does not keep its connection.
        int headDeadlineMs = 5000;
        // A connection with no request begun (new, or kept alive after an answer).
        int idleMs = 30000;
        // An answer the peer takes nothing of for this long is abandoned.
        int sendDeadlineMs = 10000;
        // Connections from one peer address, and in all. When one is full, a new connection
        // takes the place of another, chosen so that a connection that sent its request is never
        // dropped for one that has sent nothing: first a connection that has sent nothing
        // for requestGraceMs (the one that waited longest); then, for a newcomer that has sent
        // bytes, the newest connection that has sent nothing yet, then the one that has waited
        // longest on its peer (for its next request, or to take bytes of its answer). A newcomer
        // that has sent nothing and finds none of the first kind is turned away.
        int perAddress = 64;
        int total = 256;
        // How long a new connection may take to begin its request before it counts as idle.
        int requestGraceMs = 1000;
        // The system holds a connection back from the server until its first bytes arrive, for
        // this many seconds (then passes it on): a storm of connections that send nothing
        // never reaches the server's caps. 0: every connection is taken at once.
        int deferAcceptSeconds = 1;
    };
    static Limits limits();
    // Applies to connections from then on (tests).
    static void setLimits(const Limits& limits);

    // Starts listening (once per process); the base URL. Throws when the port cannot be bound.
    static QString start();
    static bool isStarted();
    static int port();
    static QString baseUrl();
    // Stops listening, ends the open connections and waits for their threads (shut-down).
    // The next start binds again.
    static void stop();
    // Tests: the open connections that wait on their peer (for a request or to take more).
    static int waitingConnections();
    // Tests: every open connection.
    static int openConnections();
    // Tests: the loop threads running; one until the first connection, then all of them.
    static int runningLoops();
    // Tests: the same as stop().
    static void stopForTest();
};

} // namespace orvan
