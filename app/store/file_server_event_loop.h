#pragma once
// The threads of the local file server: each runs an event loop that accepts connections, reads
// their requests and sends the answers without blocking on a peer, and hands long answers to a
// less loaded loop.
#include "file_server_answer.h"
#include "file_server_connections.h"
#include "local_file_server.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace orvan::file_server {

// The limits in force (LocalFileServer::setLimits changes them, under limitsMutex()).
std::mutex& limitsMutex();
LocalFileServer::Limits& currentLimits();
// Raised with every change of the limits, so a loop takes the lock only when they changed
// rather than at each wake-up, which comes for every few hundred KB a streaming answer sends.
extern std::atomic<unsigned> limitsGeneration;

struct ServerState;

// One thread with its epoll set. The listening socket is in every loop's set, each new
// connection waking one loop, which then reads its requests and sends its answers without
// ever blocking on the peer. Which loop takes a connection is the kernel's choice, and one loop
// may take a whole burst of them: an answer that turns out long (a stream) is handed to the
// loop with the fewest streams when its own has two more, so players streaming at once do not
// share a thread while another stands idle. Short answers, a seek's first bytes among them,
// stay where they were accepted and go out at once.
class EventLoop {
public:
    explicit EventLoop(ServerState& server);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool running() const { return thread_.joinable(); }
    // Answers being streamed: those that have sent more than a turn's worth.
    int streams() const { return streams_.load(); }

private:
    void run();
    void acceptAll();
    void refreshLimits();
    bool openContainer();
    // Gives a streaming connection to a loop with fewer streams, when there is one; false when
    // the connection left this loop.
    bool balance(Connection* c);
    void takeOver(std::unique_ptr<Connection> c);
    void adoptArrivals();
    // Each of these returns false when the connection was closed (and deleted) or handed to
    // another loop.
    bool receive(Connection* c);
    bool handleInput(Connection* c);
    bool startAnswer(Connection* c, Answer answer, bool keepAlive, bool headOnly);
    // Answers a request that cannot be served (malformed, head too large) and ends the connection.
    bool refuseRequest(Connection* c, int status, const QString& text);
    bool send(Connection* c);
    bool decipherNext(Connection* c);
    bool finishAnswer(Connection* c);
    void close(Connection* c);
    void watch(Connection* c, std::uint32_t events);
    void noteDeadline(const Connection* c) { nextDeadline_ = std::min(nextDeadline_, c->deadline(limits_)); }
    void sweep(std::int64_t now);

    ServerState& server_;
    int epoll_ = -1, wakeFd_ = -1, container_ = -1;
    std::thread thread_;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
    LocalFileServer::Limits limits_;
    unsigned limitsSeen_ = 0;
    std::int64_t nextDeadline_ = kNever;
    // Streams of this loop, those handed to it and not yet taken included.
    std::atomic<int> streams_{0};
    std::mutex arrivalsMutex_;
    std::vector<std::unique_ptr<Connection>> arrivals_;
};

struct ServerState {
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    Registry registry;
    // Every loop exists from the start (its epoll set holds the listening socket), but only the
    // first runs until the first connection comes: a program that never plays stored media
    // keeps one idle thread rather than eight. The first loop starts the others before it
    // accepts, so a stream is only ever handed to a running loop.
    std::vector<std::unique_ptr<EventLoop>> loops;
    // Starts the loops that are not running yet, unless the server is stopping.
    void startAllLoops();
    // Set once every loop runs; under startMutex, stop() waits for a start in progress.
    std::atomic<bool> allLoopsStarted{false};
    std::mutex startMutex;
    ~ServerState() {
        loops.clear();
        if (listenFd >= 0) ::close(listenFd);
    }
};

} // namespace orvan::file_server
