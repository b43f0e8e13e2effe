#pragma once
// A stand-in for the maker's server on 127.0.0.1: cpp-httplib in its own thread, a port chosen
// by the system, routes scripted by each test, and a log of every request.
#include <chrono>
#include <functional>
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

class StandInServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    StandInServer();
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

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    void clearRequests();

    void stop();

    // A loopback port with nothing listening, for refused connections.
    static int unusedPort();

private:
    ScriptedResponse dispatch(const RecordedRequest& request);
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::map<std::pair<std::string, std::string>, Handler> prefixRoutes_;
    std::vector<RecordedRequest> log_;
};

} // namespace orvan::test
