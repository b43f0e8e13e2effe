#pragma once
// A free loopback port for a server that a program under test starts later.
#include <QtGlobal>

#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace orvan::test {

// A loopback port nothing listens on now, for a server the program starts later. It is taken
// below the system's range of ephemeral ports: a port the system hands out for bind(0) is also
// the one it gives the next outgoing connection, and between this choice and the server's own
// bind another test's connection took it ("already in use").
inline int freeLoopbackPort() {
    static std::minstd_rand pick(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int candidate = 20000 + int(pick() % 12000);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(candidate));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (free) return candidate;
    }
    return 0;
}

} // namespace orvan::test
