// Compiled alone: the kernel's tcp_info, with the count of bytes received, cannot share a
// translation unit with the C library's shorter one that the server library includes.
#include "unused_connections.h"

#include <linux/tcp.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdlib>

namespace orvan::test {

namespace {
constexpr __u8 kEstablished = 1; // the kernel's TCP_ESTABLISHED, which its user headers leave out
} // namespace

void endUnusedConnections(int port) {
    // The process's own descriptors: the server library keeps no list of the connections it
    // accepted, and a connection's server side is the one whose local port is the server's.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int listing = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == listing) continue;
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        tcp_info info{};
        length = sizeof(info);
        if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
            length < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received))
            continue;
        if (info.tcpi_state == kEstablished && info.tcpi_bytes_received == 0) ::shutdown(int(fd), SHUT_RD);
    }
    ::closedir(dir);
}

} // namespace orvan::test
