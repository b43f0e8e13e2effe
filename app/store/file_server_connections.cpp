#include "file_server_connections.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvan::file_server {

namespace {

// Whether bytes from the peer wait in the socket, not yet read by the connection's loop.
bool hasUnreadInput(int fd) {
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
}

} // namespace

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Registry::admit(Connection* c, const LocalFileServer::Limits& limits, std::int64_t now) {
    std::lock_guard lock(mutex_);
    int sameAddress = 0;
    for (const Connection* other : all_)
        sameAddress += other->address == c->address;
    const bool addressFull = sameAddress >= limits.perAddress;
    if (addressFull || int(all_.size()) >= limits.total) {
        const bool spoke = c->stage.load() != Stage::silent;
        // The best candidate: the lowest rank, then the lowest key.
        auto chosen = all_.end();
        std::pair<int, std::int64_t> best{std::numeric_limits<int>::max(), 0};
        for (auto it = all_.begin(); it != all_.end(); ++it) {
            const Connection* other = *it;
            if (addressFull && other->address != c->address) continue;
            const std::int64_t waiting = other->waitingSince.load();
            std::pair<int, std::int64_t> rank;
            Stage stage = other->stage.load();
            // A request that has arrived but that its loop has not read yet (a busy machine) is
            // not silence: the peer spoke.
            if (stage == Stage::silent && hasUnreadInput(other->fd)) stage = Stage::request;
            switch (stage) {
            case Stage::silent:
                if (now - other->acceptedAt >= limits.requestGraceMs)
                    rank = {0, waiting}; // idle from the start: the longest silent first
                else if (spoke)
                    rank = {1, -other->acceptedAt}; // may still speak: the newest first
                else
                    continue;
                break;
            case Stage::idle:
            case Stage::request:
                if (!spoke || waiting == kNever) continue; // never for one that sent nothing
                rank = {2, waiting};
                break;
            }
            if (rank < best) {
                best = rank;
                chosen = it;
            }
        }
        if (chosen == all_.end()) return false;
        // Its loop sees the connection end and closes it.
        (*chosen)->dropped = true;
        ::shutdown((*chosen)->fd, SHUT_RDWR);
        all_.erase(chosen);
    }
    all_.push_back(c);
    return true;
}

int Registry::waiting() {
    std::lock_guard lock(mutex_);
    return int(std::count_if(all_.begin(), all_.end(),
                             [](const Connection* c) { return c->waitingSince.load() != kNever; }));
}

int Registry::size() {
    std::lock_guard lock(mutex_);
    return int(all_.size());
}

void Registry::remove(Connection* c) {
    std::lock_guard lock(mutex_);
    all_.remove(c);
}

} // namespace orvan::file_server
