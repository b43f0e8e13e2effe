#include "silent_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace orvan::test {

SilentListener::SilentListener(bool refuseConnections) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(fd_, refuseConnections ? 0 : 16);
    // Port 0 let the kernel choose at bind; reading the address back gives both the port to report
    // and the fillers' target.
    socklen_t len = sizeof(addr);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (!refuseConnections) return;
    // Fill the accept queue; later connection attempts are dropped by the kernel and hang.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a filler that finds the queue full would otherwise hang here
        // itself.
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(c, F_SETFL, O_NONBLOCK);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        fillers_.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

SilentListener::~SilentListener() {
    for (int c : fillers_)
        ::close(c);
    if (fd_ >= 0) ::close(fd_);
}

} // namespace orvan::test
