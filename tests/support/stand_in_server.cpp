#include "stand_in_server.h"

#include "unused_connections.h"

#include <httplib.h>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvan::test {

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

std::string RecordedRequest::queryValue(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

void StandInGate::release() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

int StandInGate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

int StandInGate::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool StandInGate::waitForHeld(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_ >= n; });
}

void StandInGate::pass() {
    std::unique_lock lock(mutex_);
    if (open_) return;
    ++waiting_;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
}

namespace {
// What the server library would compress: text, JSON, XML, scripts and SVG.
bool compressible(const std::string& contentType) {
    const std::string type = contentType.substr(0, contentType.find(';'));
    return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/javascript" ||
           type == "application/xml" || type == "image/svg+xml";
}

// The body as one gzip stream at zlib's fastest level, which takes a 5,000-video list (2 MB) in a
// few milliseconds; empty when zlib fails.
std::string gzipFast(const std::string& body) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, uLong(body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = uInt(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}
} // namespace

StandInServer::StandInServer() : StandInServer(0) {}

StandInServer::StandInServer(int preferredPort) {
    start(preferredPort, false);
}

void StandInServer::restart() {
    stop();
    start(port_, true);
}

void StandInServer::start(int port, bool samePort) {
    server_ = std::make_unique<httplib::Server>();
    // Reusing an address in TIME_WAIT (a stand-in started again on its former port) but never a
    // port another process listens on: the library's default, SO_REUSEPORT, would let two servers
    // share one port.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // One request per connection: a client that keeps its connections open (the shared network
    // manager does) would otherwise hold stop() until the keep-alive time-out.
    server_->set_keep_alive_max_count(1);
    auto respond = [this](RecordedRequest r, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            log_.push_back(r);
        }
        ScriptedResponse out = dispatch(r);
        // Text answers go compressed to a client that takes gzip, as the maker's server sends them,
        // compressed here at a level the learner never notices (the server library's own Brotli
        // at its highest level took a second for a 5,000-video list) and before any gate holds the
        // answer, so whoever times a held answer times its transfer and its reading only.
        std::string gzipped;
        if (r.header("Range").empty() && r.header("Accept-Encoding").find("gzip") != std::string::npos &&
            compressible(out.contentType) && !out.body.empty() && !out.dropConnection)
            gzipped = gzipFast(out.body);
        std::vector<std::shared_ptr<StandInGate>> gates;
        {
            std::lock_guard lock(mutex_);
            for (const auto& g : gates_)
                if (g.method == r.method && g.path == r.path && (!g.match || g.match(r)))
                    gates.push_back(g.gate);
        }
        for (const auto& gate : gates)
            gate->pass();
        if (out.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(out.delayMs));
        if (out.dropConnection) {
            res.status = 500;
            res.set_header("Connection", "close");
            // Closing the socket is not exposed; an empty malformed answer is the nearest.
            return;
        }
        // A 200 is left to the server, which answers a "Range" request with 206 and the bytes asked.
        res.status = out.status == 200 ? -1 : out.status;
        for (const auto& [k, v] : out.headers)
            res.set_header(k.c_str(), v.c_str());
        if (!gzipped.empty()) {
            // Given as a provider of known length: the library compresses only bodies it holds.
            res.set_header("Content-Encoding", "gzip");
            auto bytes = std::make_shared<std::string>(std::move(gzipped));
            res.set_content_provider(bytes->size(), out.contentType.c_str(),
                                     [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(bytes->data() + offset, length);
                                     });
        } else if (!out.body.empty() || out.status != 204) {
            res.set_content(out.body, out.contentType.c_str());
        }
    };
    auto record = [](const httplib::Request& req) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& [k, v] : req.params)
            r.query.emplace(k, v);
        for (const auto& [k, v] : req.headers)
            r.headers.emplace(k, v);
        return r;
    };
    auto handle = [respond, record](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r = record(req);
        r.body = req.body;
        respond(std::move(r), res);
    };
    // Bodies are read here so that the parts of a form keep their order.
    auto handleWithBody = [respond, record](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) {
        RecordedRequest r = record(req);
        if (req.is_multipart_form_data()) {
            reader(
                [&r](const httplib::MultipartFormData& part) {
                    r.formParts.push_back({part.name, part.filename, {}});
                    return true;
                },
                [&r](const char* data, size_t length) {
                    r.formParts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&r](const char* data, size_t length) {
                r.body.append(data, length);
                return true;
            });
        }
        respond(std::move(r), res);
    };
    server_->Get(".*", handle);
    server_->Post(".*", handleWithBody);
    server_->Put(".*", handleWithBody);
    server_->Delete(".*", handleWithBody);
    server_->Patch(".*", handleWithBody);
    server_->Options(".*", handle);
    server_->set_payload_max_length(64 * 1024 * 1024);
    if (samePort) {
        // The same address again: the port was just released, and another may hold it for a
        // moment (it is retried for a few seconds).
        bool bound = false;
        for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
            bound = server_->bind_to_port("127.0.0.1", port);
            if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!bound) throw std::runtime_error("stand-in: the port cannot be taken again");
        port_ = port;
    } else if (port > 0 && port < 65536 && server_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    } else {
        port_ = server_->bind_to_any_port("127.0.0.1");
    }
    std::promise<void> ended;
    listenEnded_ = ended.get_future();
    thread_ = std::thread([this, ended = std::move(ended)]() mutable {
        server_->listen_after_bind();
        ended.set_value();
    });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandInServer::~StandInServer() {
    stop();
}

void StandInServer::stop() {
    {
        std::lock_guard lock(mutex_);
        for (const auto& g : gates_)
            g.gate->release();
    }
    if (server_) server_->stop();
    if (!thread_.joinable()) return;
    // The server library, stopped, still waits up to its keep-alive time (5 s) for the first request
    // of every connection it accepted, and the network manager opens connections it then leaves
    // unused. Those end here; a request already under way is still answered. Again until the server
    // thread ends, for a connection accepted while it stopped.
    do
        endUnusedConnections(port_);
    while (listenEnded_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    thread_.join();
}

std::string StandInServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void StandInServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(handler);
}

void StandInServer::route(const std::string& method, const std::string& path, ScriptedResponse response) {
    route(method, path, [response](const RecordedRequest&) { return response; });
}

void StandInServer::routePrefix(const std::string& method, const std::string& prefix, Handler handler) {
    std::lock_guard lock(mutex_);
    prefixRoutes_[{method, prefix}] = std::move(handler);
}

void StandInServer::clearRoutes() {
    std::lock_guard lock(mutex_);
    routes_.clear();
    prefixRoutes_.clear();
}

std::shared_ptr<StandInGate> StandInServer::hold(const std::string& method, const std::string& path,
                                                 Match match) {
    auto gate = std::make_shared<StandInGate>();
    std::lock_guard lock(mutex_);
    gates_.push_back({method, path, std::move(match), gate});
    return gate;
}

ScriptedResponse StandInServer::dispatch(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find({request.method, request.path});
        if (it != routes_.end()) {
            handler = it->second;
        } else {
            size_t best = 0;
            for (const auto& [key, h] : prefixRoutes_) {
                if (key.first == request.method && request.path.rfind(key.second, 0) == 0 &&
                    key.second.size() >= best) {
                    best = key.second.size();
                    handler = h;
                }
            }
        }
    }
    if (handler) return handler(request);
    ScriptedResponse notFound;
    notFound.status = 404;
    notFound.body = R"({"status":404,"message":"接口不存在"})";
    return notFound;
}

std::vector<RecordedRequest> StandInServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RecordedRequest> StandInServer::requestsTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : log_)
        if (r.path == path) out.push_back(r);
    return out;
}

void StandInServer::clearRequests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

int StandInServer::unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

} // namespace orvan::test
