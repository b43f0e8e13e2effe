#include "file_server_event_loop.h"

#include "virtual_file_system.h"

#include <QFile>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvan::file_server {

namespace {

// Connections a loop accepts at one wake-up before it serves the others.
constexpr int kAcceptBurst = 64;

// sendfile takes no MSG_NOSIGNAL. The server's threads block SIGPIPE, so the signal a peer that
// closed mid-answer raises stays pending on the thread that wrote instead of ending the
// process; it is taken off again after the failed write.
void blockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Tags of the two descriptors in a loop's epoll set that are not connections.
char listenTag, wakeTag;

} // namespace

EventLoop::EventLoop(ServerState& server) : server_(server) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = &wakeTag;
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.ptr = &listenTag;
    if (epoll_ < 0 || wakeFd_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, server.listenFd, &listen) != 0)
        throw std::runtime_error(std::string("HTTP服务器启动失败: ") + std::strerror(errno));
    std::lock_guard lock(limitsMutex());
    limits_ = currentLimits();
    limitsSeen_ = limitsGeneration.load();
}

EventLoop::~EventLoop() {
    join();
    // Handed over by another loop as this one ended.
    for (auto& owned : arrivals_) {
        Connection* c = owned.get();
        connections_.emplace(c, std::move(owned));
        close(c);
    }
    if (epoll_ >= 0) ::close(epoll_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void EventLoop::refreshLimits() {
    if (limitsGeneration.load() == limitsSeen_) return;
    std::lock_guard lock(limitsMutex());
    limits_ = currentLimits();
    limitsSeen_ = limitsGeneration.load();
}

void EventLoop::run() {
    blockSigpipe();
    epoll_event events[64];
    while (!server_.stopping.load()) {
        const std::int64_t before = nowMs();
        const int timeout =
            nextDeadline_ == kNever ? -1 : int(std::clamp<std::int64_t>(nextDeadline_ - before, 0, 60000));
        const int n = ::epoll_wait(epoll_, events, 64, timeout);
        refreshLimits();
        for (int i = 0; i < n && !server_.stopping.load(); ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &wakeTag) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
                adoptArrivals();
                continue;
            }
            if (tag == &listenTag) {
                acceptAll();
                continue;
            }
            auto* c = static_cast<Connection*>(tag);
            if (c->dropped.load()) {
                close(c);
                continue;
            }
            const bool alive = c->sending ? send(c) && (c->sending || handleInput(c)) : receive(c);
            if (alive) noteDeadline(c);
        }
        if (const std::int64_t now = nowMs(); now >= nextDeadline_) sweep(now);
    }
    while (!connections_.empty())
        close(connections_.begin()->first);
    if (container_ >= 0) ::close(container_);
}

void ServerState::startAllLoops() {
    if (allLoopsStarted.load()) return;
    std::lock_guard lock(startMutex);
    if (allLoopsStarted.load() || stopping.load()) return;
    for (auto& loop : loops)
        if (!loop->running()) loop->start();
    allLoopsStarted.store(true);
}

void EventLoop::acceptAll() {
    // The first connection of the run: the other loops start before it is served.
    server_.startAllLoops();
    for (int i = 0; i < kAcceptBurst; ++i) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(server_.listenFd, reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: the waiting connections stay queued a moment.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Limits changed since this loop woke apply to connections that came since.
        refreshLimits();
        auto owned = std::make_unique<Connection>();
        Connection* c = owned.get();
        c->fd = fd;
        c->address = peer.sin_addr.s_addr;
        c->acceptedAt = nowMs();
        c->waitingSince = c->acceptedAt;
        c->events = EPOLLIN;
        // Whether the request came with the connection decides which connection may give way.
        char first = 0;
        const ssize_t peeked = ::recv(fd, &first, 1, MSG_PEEK);
        if (peeked == 0) { // gone already
            ::close(fd);
            continue;
        }
        if (peeked > 0) c->stage = Stage::request;
        epoll_event event{};
        event.events = c->events;
        event.data.ptr = c;
        if (!server_.registry.admit(c, limits_, c->acceptedAt)) {
            ::close(fd);
            continue;
        }
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
            server_.registry.remove(c);
            ::close(fd);
            continue;
        }
        connections_.emplace(c, std::move(owned));
        // The request usually came with the connection.
        if (receive(c)) noteDeadline(c);
    }
}

void EventLoop::watch(Connection* c, std::uint32_t events) {
    if (c->events == events) return;
    c->events = events;
    epoll_event event{};
    event.events = events;
    event.data.ptr = c;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c->fd, &event);
}

bool EventLoop::openContainer() {
    if (container_ < 0)
        container_ =
            ::open(QFile::encodeName(VirtualFileSystem::containerPath()).constData(), O_RDONLY | O_CLOEXEC);
    return container_ >= 0;
}

bool EventLoop::balance(Connection* c) {
    if (!c->stream) return true;
    EventLoop* lightest = this;
    for (const auto& loop : server_.loops)
        if (loop->streams() < lightest->streams()) lightest = loop.get();
    // Moved only while this loop has at least two streams more than the other, so a stream
    // moves once rather than back and forth.
    if (streams_.load() <= lightest->streams() + 1) return true;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    const auto it = connections_.find(c);
    std::unique_ptr<Connection> owned = std::move(it->second);
    connections_.erase(it);
    --streams_;
    lightest->takeOver(std::move(owned));
    return false;
}

void EventLoop::takeOver(std::unique_ptr<Connection> c) {
    ++streams_;
    {
        std::lock_guard lock(arrivalsMutex_);
        arrivals_.push_back(std::move(c));
    }
    wake();
}

void EventLoop::adoptArrivals() {
    std::vector<std::unique_ptr<Connection>> arrivals;
    {
        std::lock_guard lock(arrivalsMutex_);
        arrivals.swap(arrivals_);
    }
    for (auto& owned : arrivals) {
        Connection* c = owned.get();
        connections_.emplace(c, std::move(owned));
        epoll_event event{};
        event.events = c->events;
        event.data.ptr = c;
        if (!openContainer() || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event) != 0) {
            close(c);
            continue;
        }
        noteDeadline(c);
    }
}

void EventLoop::close(Connection* c) {
    server_.registry.remove(c);
    // An answer cut short is reset rather than ended: what the peer did not take is dropped at
    // once instead of staying queued in the kernel for a peer that may never take it.
    if (c->sending) {
        const linger reset{1, 0};
        ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (c->stream) --streams_;
    ::close(c->fd);
    connections_.erase(c);
}

void EventLoop::sweep(std::int64_t now) {
    nextDeadline_ = kNever;
    std::vector<Connection*> expired;
    for (const auto& [c, owned] : connections_) {
        const std::int64_t deadline = c->deadline(limits_);
        if (deadline <= now)
            expired.push_back(c);
        else
            nextDeadline_ = std::min(nextDeadline_, deadline);
    }
    for (Connection* c : expired)
        close(c);
}

} // namespace orvan::file_server
