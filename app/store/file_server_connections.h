#pragma once
// The local file server's open connections: what each one has received and is sending, and the
// registry that holds the caps per peer address and in all, choosing which connection gives way
// to a newcomer.
#include "file_server_answer.h"
#include "file_server_protocol.h"
#include "local_file_server.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvan::file_server {

// Milliseconds of the steady clock.
std::int64_t nowMs();

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// One open connection. It belongs to one loop thread at a time (a stream may be handed to
// another); other loops read only its address, its waiting time and its socket, under the
// registry's lock, to choose one to drop.
// What a connection's peer has done so far, as the choice of a connection to drop sees it.
enum class Stage {
    silent,  // nothing received yet
    request, // a request begun or being answered
    idle,    // answered, waiting for the peer's next request
};

struct Connection {
    int fd = -1;
    std::uint32_t address = 0;
    std::int64_t acceptedAt = 0;
    std::atomic<Stage> stage{Stage::silent};
    // Since when the server waits on the peer, for a request or to take more of the answer (the
    // last bytes that went out); kNever while bytes are going out.
    std::atomic<std::int64_t> waitingSince{0};
    std::atomic<bool> dropped{false}; // dropped for a newer connection: close it
    std::uint32_t events = 0;         // what the epoll set watches

    // Reading requests.
    bool sending = false;
    std::string in;
    std::int64_t headStarted = -1;  // when the current request began, -1 before its first byte
    std::int64_t bodyToDrop = 0;    // bytes of a request body still to read and drop
    std::optional<Request> pending; // the request whose body is being dropped
    bool peerClosed = false;

    // Sending an answer: the head (with a small body), then the pieces of an entry.
    std::string out;
    std::size_t outSent = 0;
    std::vector<Piece> pieces;
    std::size_t piece = 0;
    std::int64_t pieceSent = 0;
    QByteArray key;
    // Deciphered bytes of an enciphered piece, one block at a time, in one buffer reused for
    // every block of every answer.
    std::unique_ptr<char[]> plain;
    std::int64_t plainSize = 0, plainSent = 0;
    // Body bytes of this answer sent so far; past a turn's worth the answer counts as a stream
    // in its loop's load.
    std::int64_t bodySent = 0;
    bool stream = false;
    bool keepAlive = false;
    std::int64_t blockedSince = -1; // nothing went out since then
    // For the request's log line.
    std::string method, target;
    int status = 0;
    std::int64_t answerStarted = 0;

    std::int64_t deadline(const LocalFileServer::Limits& limits) const {
        if (sending) return blockedSince < 0 ? kNever : blockedSince + limits.sendDeadlineMs;
        if (headStarted >= 0) return headStarted + limits.headDeadlineMs;
        return waitingSince.load() + limits.idleMs;
    }
};

// Every open connection of the server, for the caps per address and in all.
class Registry {
public:
    // Admits a new connection (its stage says whether its first bytes came with it). When its
    // address or the server is full, another gives way as LocalFileServer::Limits describes;
    // false when none may (the newcomer is turned away).
    bool admit(Connection* c, const LocalFileServer::Limits& limits, std::int64_t now);
    // The connections that wait on their peer, and all of them.
    int waiting();
    int size();
    // Before the connection's socket is closed: no other loop touches it afterwards.
    void remove(Connection* c);

private:
    std::mutex mutex_;
    std::list<Connection*> all_;
};

} // namespace orvan::file_server
