#pragma once
// A server on 127.0.0.1 that answers badly on purpose, one kind of answer per request path: an
// answer trickled a byte at a time, one that stalls after its head, a body far larger than any
// record, and exact bytes of any kind (an HTML error page, a captive portal's page, invalid
// UTF-8, JSON nested too deep, records of the wrong shape). The program's own calls are pointed
// at it. Raw sockets, a thread per connection; every connection ends after its answer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvan::test {

struct HostileAnswer {
    enum class Kind {
        exact,   // the status, content type and body as given
        trickle, // a head without a length, then one byte of the body per interval, for ever
        stall,   // a head without a length, the first bytes of the body, then nothing
        flood,   // a body of floodBytes, sent as fast as the peer takes it
    };
    Kind kind = Kind::exact;
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    int intervalMs = 50;         // trickle
    std::int64_t floodBytes = 0; // flood
    bool announceLength = true;  // flood: a Content-Length head (otherwise the body ends with the connection)
    // Run on the server's thread when the request has arrived, before the answer goes out.
    std::function<void()> onRequest;

    static HostileAnswer exactly(int status, std::string contentType, std::string body);
    static HostileAnswer json(std::string body) { return exactly(200, "application/json", std::move(body)); }
    static HostileAnswer trickling(int intervalMs);
    static HostileAnswer stalling();
    static HostileAnswer flooding(std::int64_t bytes, bool announceLength);
    // An object nested `depth` levels deep.
    static std::string deepJson(int depth);
};

class HostileServer {
public:
    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string baseUrl() const; // "http://127.0.0.1:<port>"
    int port() const { return port_; }

    // Requests to this path (any method, query ignored) get this answer; any other path a 404
    // with a JSON message.
    void route(const std::string& path, HostileAnswer answer);

    // Requests that arrived on the path.
    int requestsTo(const std::string& path) const;
    // Body bytes sent on the path, all requests together.
    std::int64_t bodyBytesSent(const std::string& path) const;
    // Requests on the path whose peer hung up before the answer was complete.
    int abandoned(const std::string& path) const;

private:
    struct Stats {
        int requests = 0;
        std::int64_t bodyBytes = 0;
        int abandoned = 0;
    };
    void acceptLoop();
    void serve(int fd);
    bool sendAll(int fd, const char* data, std::size_t size, const std::string& path, bool body);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::map<std::string, HostileAnswer> routes_;
    std::map<std::string, Stats> stats_;
    std::vector<std::thread> connections_;
    std::vector<int> openFds_;
};

} // namespace orvan::test
