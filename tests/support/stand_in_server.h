#pragma once
// A stand-in for the maker's server on 127.0.0.1: cpp-httplib in its own thread, a port chosen
// by the system, routes scripted by each test, and a log of every request.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace orvan::test {

// One part of a multipart/form-data body, in the order it arrived.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // path with the query as sent
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;
    std::string body; // empty for a multipart body, whose parts are in formParts
    std::vector<FormPart> formParts;
    std::string header(const std::string& name) const;
    std::string queryValue(const std::string& name) const;
};

struct ScriptedResponse {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;
    int delayMs = 0;             // wait before answering (bounded by the test)
    bool dropConnection = false; // close without answering
};

// Holds the answers of the requests it matches until a test releases it, so that a test can
// let a later request overtake an earlier one. A released gate lets everything through.
class StandInGate {
public:
    // Lets every held answer go, and every later one pass at once.
    void release();
    // How many requests are waiting at the gate now, and how many it has held in all.
    int waiting() const;
    int held() const;
    // Waits (bounded) until at least n requests have arrived at the gate; false on time-out.
    bool waitForHeld(int n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    friend class StandInServer;
    void pass(); // called on the server thread: blocks while the gate is closed
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
    int held_ = 0;
};

class StandInServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    StandInServer();
    // Listens on the preferred port when it is free (0: none), else on one the system chooses.
    explicit StandInServer(int preferredPort);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // A route answers every request with this method and exact path (query ignored).
    void route(const std::string& method, const std::string& path, Handler handler);
    void route(const std::string& method, const std::string& path, ScriptedResponse response);
    // Answers requests whose path starts with the prefix (longest prefix wins after exact routes).
    void routePrefix(const std::string& method, const std::string& prefix, Handler handler);
    void clearRoutes();

    // A gate for the requests with this method and path whose query passes the match (none:
    // all of them). The answer is computed when the request arrives and sent on release. The
    // server releases its gates when it stops.
    using Match = std::function<bool(const RecordedRequest&)>;
    std::shared_ptr<StandInGate> hold(const std::string& method, const std::string& path, Match match = {});

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    void clearRequests();

    void stop();
    // Serves again on the same address after stop(), with the same routes (an outage ends).
    void restart();

    // A loopback port with nothing listening, for refused connections.
    static int unusedPort();

private:
    // samePort: the address must be port (an outage ends), else port is only preferred.
    void start(int port, bool samePort);
    ScriptedResponse dispatch(const RecordedRequest& request);
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::future<void> listenEnded_; // ready once the server thread has served its last connection
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::map<std::pair<std::string, std::string>, Handler> prefixRoutes_;
    std::vector<RecordedRequest> log_;
    struct HeldRoute {
        std::string method;
        std::string path;
        Match match;
        std::shared_ptr<StandInGate> gate;
    };
    std::vector<HeldRoute> gates_;
};

} // namespace orvan::test
