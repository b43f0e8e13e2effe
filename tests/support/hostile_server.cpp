/*
 * Serves HTTP on the loopback interface with answers that try a client's patience: exact ones,
 * slow drips, silence after the first bytes, or floods of data. One thread accepts connections and
 * gives each its own thread, which reads one request head, looks up the answer by path, sends it
 * and closes. `mutex_` guards the routes, the counters and the lists of connections, as tests use
 * them while requests are running. The loops watch `stopping_` between waits so that the
 * destructor can join the threads.
 */
#include "hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace orvan::test {

namespace {

// A status outside the list still gets a valid line: 503 gives "HTTP/1.1 503 Status".
std::string statusLine(int status) {
    const char* text = status == 200   ? "OK"
                       : status == 404 ? "Not Found"
                       : status == 500 ? "Internal Server Error"
                       : status == 502 ? "Bad Gateway"
                                       : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + text + "\r\n";
}

} // namespace

HostileAnswer HostileAnswer::exactly(int status, std::string contentType, std::string body) {
    HostileAnswer a;
    a.status = status;
    a.contentType = std::move(contentType);
    a.body = std::move(body);
    return a;
}

HostileAnswer HostileAnswer::trickling(int intervalMs) {
    HostileAnswer a;
    a.kind = Kind::trickle;
    a.intervalMs = intervalMs;
    return a;
}

HostileAnswer HostileAnswer::stalling() {
    HostileAnswer a;
    a.kind = Kind::stall;
    return a;
}

// Without an announced length the client learns the size only when the connection closes.
HostileAnswer HostileAnswer::flooding(std::int64_t bytes, bool announceLength) {
    HostileAnswer a;
    a.kind = Kind::flood;
    a.floodBytes = bytes;
    a.announceLength = announceLength;
    return a;
}

// Depth 2 gives {"a":{"a":1}} and depth 0 just 1. The depth must not be negative, since the cast
// would turn it into a huge count of braces.
std::string HostileAnswer::deepJson(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(std::size_t(depth), '}');
    return text;
}

HostileServer::HostileServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one. getsockname() reads it back for baseUrl(),
    // and servers in parallel runs do not compete for a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error(std::string("hostile server: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);
    // Started only once the socket listens, so a failed setup throws with no thread running.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The accept thread is joined first, so no connection can be added after the
// lists are read. The shutdowns then wake connection threads that wait on their peers. The threads
// are joined outside the lock because serve() takes the mutex before it ends, and joining under it
// would deadlock.
HostileServer::~HostileServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(connections_);
    }
    for (std::thread& t : threads)
        t.join();
    ::close(listenFd_);
}

std::string HostileServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Replaces an earlier answer for the path. A request already being answered keeps the copy it
// took.
void HostileServer::route(const std::string& path, HostileAnswer answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
}

int HostileServer::requestsTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = stats_.find(path);
    return it == stats_.end() ? 0 : it->second.requests;
}

// Counts what the system accepted for sending, without the head; the client may have read less.
std::int64_t HostileServer::bodyBytesSent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = stats_.find(path);
    return it == stats_.end() ? 0 : it->second.bodyBytes;
}

int HostileServer::abandoned(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = stats_.find(path);
    return it == stats_.end() ? 0 : it->second.abandoned;
}

void HostileServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The time limit brings the loop back to `stopping_` at least every 100 ms.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            break;
        }
        openFds_.push_back(fd);
        // The thread object stays in the list after its connection ends, until the destructor
        // joins it.
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

bool HostileServer::sendAll(int fd, const char* data, std::size_t size, const std::string& path, bool body) {
    while (size > 0) {
        // Bounded waits, so a server being stopped does not wait on a peer that takes nothing.
        pollfd p{fd, POLLOUT, 0};
        if (stopping_) return false;
        if (::poll(&p, 1, 100) <= 0) continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        if (body) {
            // Counted piece by piece, so a test can watch a long answer grow, and a broken one
            // still shows how far it got.
            std::lock_guard lock(mutex_);
            stats_[path].bodyBytes += n;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void HostileServer::serve(int fd) {
    std::string in;
    char buffer[8192];
    std::size_t headEnd = std::string::npos;
    while (!stopping_ && headEnd == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, std::size_t(n));
        // Searches all the text so far, because the blank line that ends the head may be split
        // between two reads.
        headEnd = in.find("\r\n\r\n");
    }
    std::string path;
    HostileAnswer answer = HostileAnswer::exactly(404, "application/json", R"({"message":"没有这个地址"})");
    if (headEnd != std::string::npos) {
        const std::size_t start = in.find(' ') + 1;
        // "GET /a/b?x=1 HTTP/1.1" gives "/a/b": routes and counters ignore the query.
        path = in.substr(start, in.find_first_of(" ?", start) - start);
        std::lock_guard lock(mutex_);
        ++stats_[path].requests;
        // Copied under the lock, so sending needs no lock and a later route() cannot change this
        // answer midway. An unknown path keeps the 404.
        if (auto it = routes_.find(path); it != routes_.end()) answer = it->second;
    }
    // Runs on the connection's thread, after the request was counted and before any byte is sent.
    // The mutex is free here, so the callback may call route() or read the counters.
    if (headEnd != std::string::npos && answer.onRequest) answer.onRequest();
    // A connection that ended before a whole head arrived counts neither as a request nor as
    // abandoned.
    bool complete = headEnd == std::string::npos;
    if (!complete) {
        std::string head = statusLine(answer.status) + "Content-Type: " + answer.contentType + "\r\n";
        switch (answer.kind) {
        case HostileAnswer::Kind::exact:
            head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
            complete = sendAll(fd, head.data(), head.size(), path, false) &&
                       sendAll(fd, answer.body.data(), answer.body.size(), path, true);
            break;
        case HostileAnswer::Kind::trickle:
        case HostileAnswer::Kind::stall: {
            // No length: the body would end with the connection, which the server never ends.
            head += "Connection: close\r\n\r\n";
            if (!sendAll(fd, head.data(), head.size(), path, false)) break;
            // Opens a JSON array and a string that are not closed, so what arrives is never a
            // whole document.
            const std::string start = "[\"";
            if (!sendAll(fd, start.data(), start.size(), path, true)) break;
            // Until the peer gives up (or the server stops).
            while (!stopping_) {
                pollfd p{fd, POLLRDHUP, 0};
                // For a trickle the poll's timeout is also the clock: each interval without a
                // hang-up sends one more byte. A stall only wakes to look at `stopping_`.
                const int wait = answer.kind == HostileAnswer::Kind::trickle ? answer.intervalMs : 100;
                if (::poll(&p, 1, wait) > 0) break;
                if (answer.kind == HostileAnswer::Kind::trickle && !sendAll(fd, "a", 1, path, true)) break;
            }
            // `complete` is still false here, so each trickle or stall counts as abandoned, even
            // when the server's stop ended it.
            break;
        }
        case HostileAnswer::Kind::flood: {
            if (answer.announceLength)
                head += "Content-Length: " + std::to_string(answer.floodBytes) + "\r\n";
            head += "Connection: close\r\n\r\n";
            if (!sendAll(fd, head.data(), head.size(), path, false)) break;
            const std::string piece(64 * 1024, 'a');
            std::int64_t left = answer.floodBytes;
            complete = true;
            while (left > 0 && complete) {
                // 150000 bytes go out as 65536, 65536 and 18928. The same piece is sent again and
                // again, so a large flood needs little memory.
                const std::size_t n = std::size_t(std::min<std::int64_t>(left, std::int64_t(piece.size())));
                complete = sendAll(fd, piece.data(), n, path, true);
                left -= std::int64_t(n);
            }
            break;
        }
        }
        if (!complete) {
            std::lock_guard lock(mutex_);
            ++stats_[path].abandoned;
        }
    }
    {
        // Taken off the list before it is closed: the system may reuse the number at once, and the
        // destructor would then shut down a descriptor that belongs to something else.
        std::lock_guard lock(mutex_);
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace orvan::test
