#pragma once
// Loopback clients for the file server benches: a connection, one range request read to its
// end, and the first-byte time of a range on a fresh connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvan::bench {

// A connected socket, or -1.
inline int connectLoopback(int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::string rangeRequest(int port, const std::string& path, std::int64_t start, std::int64_t end,
                                bool close = false) {
    return "GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
           "\r\nRange: bytes=" + std::to_string(start) + "-" + std::to_string(end) + "\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n";
}

// Reads one answer of `body` bytes on a kept-alive connection: the head, then exactly the
// body. The number of body bytes, or -1 when the connection failed. `firstBody`, when given,
// receives the moment the first body byte arrived.
inline std::int64_t readAnswer(int fd, std::int64_t body, std::vector<char>& buffer,
                               std::chrono::steady_clock::time_point* firstBody = nullptr) {
    std::string head;
    std::int64_t got = 0;
    while (true) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return -1;
        head.append(buffer.data(), std::size_t(n));
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        got = std::int64_t(head.size() - end - 4);
        break;
    }
    if (firstBody && got > 0) *firstBody = std::chrono::steady_clock::now();
    while (got < body) {
        const ssize_t n =
            ::recv(fd, buffer.data(),
                   std::size_t(std::min<std::int64_t>(std::int64_t(buffer.size()), body - got)), 0);
        if (n <= 0) return -1;
        if (firstBody && got == 0) *firstBody = std::chrono::steady_clock::now();
        got += n;
    }
    return got;
}

} // namespace orvan::bench
