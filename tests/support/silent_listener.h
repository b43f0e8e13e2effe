#pragma once
// A loopback port that never answers, for the client's time-outs. With a full accept queue
// a connection attempt hangs (connect time-out); otherwise connections are completed by the
// kernel but never read (send time-out for a large body, receive time-out for a small one).
#include <vector>

namespace orvan::test {

class SilentListener {
public:
    explicit SilentListener(bool refuseConnections);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

} // namespace orvan::test
