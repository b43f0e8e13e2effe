#include "local_file_server.h"

#include "file_server_event_loop.h"

#include "core/base/log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvan {

namespace file_server {

std::mutex& limitsMutex() {
    static std::mutex m;
    return m;
}
LocalFileServer::Limits& currentLimits() {
    static LocalFileServer::Limits limits;
    return limits;
}
std::atomic<unsigned> limitsGeneration{0};

} // namespace file_server

using file_server::ServerState;

namespace {

std::mutex& serverMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<ServerState>& current() {
    // Never destroyed: a running server is stopped by stop() at shut-down, not by a static
    // destructor (a joinable thread there would end the process).
    static auto* s = new std::unique_ptr<ServerState>;
    return *s;
}

QString urlOf(int port) {
    return QStringLiteral("http://localhost:") + QString::number(port);
}

// Connections that have sent nothing stay with the system for `seconds` before they are
// accepted; a server without the option takes them at once.
void deferAccept(int listenFd, int seconds) {
    const int value = std::max(0, seconds);
    ::setsockopt(listenFd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &value, sizeof value);
}

// One loop per processor, up to eight: players streaming at once each have a thread, as many as
// can run side by side.
int loopCount() {
    return std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
}

} // namespace

LocalFileServer::Limits LocalFileServer::limits() {
    std::lock_guard lock(file_server::limitsMutex());
    return file_server::currentLimits();
}

void LocalFileServer::setLimits(const Limits& limits) {
    {
        std::lock_guard lock(file_server::limitsMutex());
        file_server::currentLimits() = limits;
        ++file_server::limitsGeneration;
    }
    std::lock_guard lock(serverMutex());
    if (current()) deferAccept(current()->listenFd, limits.deferAcceptSeconds);
}

QString LocalFileServer::start() {
    std::lock_guard lock(serverMutex());
    if (current()) return urlOf(current()->port);
    auto server = std::make_unique<ServerState>();
    server->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (server->listenFd < 0) throw std::runtime_error("无法创建HTTP服务器");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // A deep queue: under a storm of connections a player's is not refused (its retry would
    // come a second later).
    if (::bind(server->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server->listenFd, SOMAXCONN) != 0 ||
        ::getsockname(server->listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error(std::string("HTTP服务器启动失败: ") + std::strerror(errno));
    server->port = ntohs(address.sin_port);
    deferAccept(server->listenFd, limits().deferAcceptSeconds);
    for (int i = 0; i < loopCount(); ++i)
        server->loops.push_back(std::make_unique<file_server::EventLoop>(*server));
    {
        // The others start with the first connection (ServerState::startAllLoops); the first
        // loop reads its own thread there only once this start has set it.
        std::lock_guard started(server->startMutex);
        server->loops.front()->start();
    }
    current() = std::move(server);
    const QString url = urlOf(current()->port);
    Log::info(QStringLiteral("HTTP服务器已启动: ") + url);
    return url;
}

bool LocalFileServer::isStarted() {
    std::lock_guard lock(serverMutex());
    return bool(current());
}

int LocalFileServer::port() {
    std::lock_guard lock(serverMutex());
    return current() ? current()->port : 0;
}

QString LocalFileServer::baseUrl() {
    std::lock_guard lock(serverMutex());
    return current() ? urlOf(current()->port) : QString();
}

void LocalFileServer::stop() {
    std::unique_ptr<ServerState> server;
    {
        std::lock_guard lock(serverMutex());
        server = std::move(current());
    }
    if (!server) return;
    server->stopping.store(true);
    // A start of the other loops that is under way ends before they are woken; none follows.
    { std::lock_guard wait(server->startMutex); }
    for (auto& loop : server->loops)
        loop->wake();
    // Each loop closes its connections as it ends; then the listening socket closes.
    for (auto& loop : server->loops)
        loop->join();
    server.reset();
    Log::info(QStringLiteral("HTTP服务器已停止"));
}

int LocalFileServer::waitingConnections() {
    std::lock_guard lock(serverMutex());
    return current() ? current()->registry.waiting() : 0;
}

int LocalFileServer::runningLoops() {
    std::lock_guard lock(serverMutex());
    if (!current()) return 0;
    std::lock_guard started(current()->startMutex);
    return int(std::count_if(current()->loops.begin(), current()->loops.end(),
                             [](const auto& loop) { return loop->running(); }));
}

int LocalFileServer::openConnections() {
    std::lock_guard lock(serverMutex());
    return current() ? current()->registry.size() : 0;
}

void LocalFileServer::stopForTest() {
    stop();
}

} // namespace orvan
