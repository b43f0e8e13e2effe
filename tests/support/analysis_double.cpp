// A stand-in for the local text-analysis service, started by the tests through a launcher
// double. It listens on $HOST:$PORT and behaves as the JSON file named by $ANALYSIS_DOUBLE_SCRIPT
// says (read again for every request, so a test can change it while the double runs):
//   {"readyAfterMs": 0, "healthStatus": 200, "exitAfterAnalyze": 0, "ignoreShutdown": false,
//    "status": 200, "contentType": "...", "body": "...", "delayMs": 0,
//    "rules": [{"contains": "text", "status": 500, "body": "...", "contentType": "...",
//               "delayMs": 0, "drop": false, "exit": false, "holdUntilSeen": "text", "holdMs": 20000}]}
// A rule with holdUntilSeen answers only once an /analyze request whose text contains that text
// has come in on any connection (at most holdMs), and logs "held until seen" or "hold ended
// unseen".
// Every request's raw request line is appended to $ANALYSIS_DOUBLE_LOG. Without a body of its
// own, /analyze answers one NOUN/NN token per blank-separated word of the decoded text. As the
// real service, it refuses with 403 a /shutdown without the X-Shutdown-Secret header holding
// $SHUTDOWN_SECRET, and an /analyze whose Host is not $HOST:$PORT or that carries an Origin.
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

std::mutex logMutex;
std::atomic<int> analyzeCount{0};
std::mutex seenMutex;
std::condition_variable seenChanged;
std::vector<std::string> seenTexts; // the decoded texts of the /analyze requests so far
const auto startedAt = std::chrono::steady_clock::now();

std::string env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

json script() {
    std::ifstream in(env("ANALYSIS_DOUBLE_SCRIPT"));
    if (!in) return json::object();
    try {
        return json::parse(in);
    } catch (...) {
        return json::object();
    }
}

void logLine(const std::string& line) {
    const std::string path = env("ANALYSIS_DOUBLE_LOG");
    if (path.empty()) return;
    std::lock_guard lock(logMutex);
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string formDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string queryText(const std::string& target) {
    const size_t q = target.find("?text=");
    if (q == std::string::npos) return {};
    std::string value = target.substr(q + 6);
    const size_t amp = value.find('&');
    if (amp != std::string::npos) value.resize(amp);
    return formDecode(value);
}

bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

bool respond(int fd, int status, const std::string& type, const std::string& body) {
    std::ostringstream head;
    head << "HTTP/1.1 " << status << " X\r\nContent-Type: " << type << "\r\nContent-Length: " << body.size()
         << "\r\nConnection: keep-alive\r\n\r\n";
    return sendAll(fd, head.str() + body);
}

std::string defaultAnalysis(const std::string& text) {
    json data = json::array();
    std::istringstream words(text);
    std::string w;
    while (words >> w) {
        const bool punct = w.find_first_not_of(".,!?;:") == std::string::npos;
        data.push_back(
            {{"token", w}, {"pos", punct ? "PUNCT" : "NOUN"}, {"tag", punct ? "." : "NN"}, {"dep", ""}});
    }
    return json{{"data", data}}.dump();
}

// The value of a header of the request head (names compared without case), or nothing.
std::optional<std::string> headerOf(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line); // the request line
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < colon && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (!same) continue;
        const size_t begin = line.find_first_not_of(' ', colon + 1);
        return begin == std::string::npos ? std::string() : line.substr(begin);
    }
    return std::nullopt;
}

// Handles one request; false closes the connection.
bool handle(int fd, const std::string& head) {
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    logLine(requestLine);
    std::istringstream parts(requestLine);
    std::string method, target;
    parts >> method >> target;
    const json s = script();
    const std::string path = target.substr(0, target.find('?'));
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt)
            .count();
    if (path == "/health") {
        const bool ready = elapsedMs >= s.value("readyAfterMs", 0);
        return respond(fd, ready ? s.value("healthStatus", 200) : 503, "application/json", "{}");
    }
    if (path == "/shutdown") {
        const std::string secret = env("SHUTDOWN_SECRET");
        if (secret.empty() || headerOf(head, "X-Shutdown-Secret") != secret) {
            logLine("refused: " + requestLine);
            return respond(fd, 403, "application/json", "{}");
        }
        respond(fd, 200, "application/json", "{}");
        if (!s.value("ignoreShutdown", false)) {
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            std::_Exit(0);
        }
        return false;
    }
    if (path != "/analyze") return respond(fd, 404, "text/plain", "not found");
    if (headerOf(head, "Origin") ||
        headerOf(head, "Host") != env("HOST", "127.0.0.1") + ":" + env("PORT", "39233")) {
        logLine("refused: " + requestLine);
        return respond(fd, 403, "application/json", "{}");
    }

    const int served = ++analyzeCount;
    {
        const std::lock_guard lock(seenMutex);
        seenTexts.push_back(queryText(target));
    }
    seenChanged.notify_all();
    json rule = s;
    for (const json& r : s.value("rules", json::array()))
        if (target.find(r.value("contains", std::string("\x01"))) != std::string::npos ||
            queryText(target).find(r.value("contains", std::string("\x01"))) != std::string::npos) {
            rule = r;
            break;
        }
    if (int delay = rule.value("delayMs", 0); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (const std::string awaited = rule.value("holdUntilSeen", std::string()); !awaited.empty()) {
        std::unique_lock lock(seenMutex);
        const bool seen =
            seenChanged.wait_for(lock, std::chrono::milliseconds(rule.value("holdMs", 20000)), [&] {
                for (const std::string& text : seenTexts)
                    if (text.find(awaited) != std::string::npos) return true;
                return false;
            });
        lock.unlock();
        logLine(seen ? "held until seen: " + awaited : "hold ended unseen: " + awaited);
    }
    if (rule.value("exit", false)) std::_Exit(1);
    if (rule.value("drop", false)) return false;
    const std::string body =
        rule.contains("body") ? rule["body"].get<std::string>() : defaultAnalysis(queryText(target));
    const bool ok = respond(fd, rule.value("status", 200),
                            rule.value("contentType", std::string("application/json; charset=utf-8")), body);
    const int exitAfter = s.value("exitAfterAnalyze", 0);
    if (exitAfter > 0 && served >= exitAfter) std::_Exit(1);
    return ok;
}

void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            buffer.append(chunk, size_t(n));
        }
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        if (!handle(fd, head)) {
            ::close(fd);
            return;
        }
    }
}

} // namespace

int main() {
    const std::string host = env("HOST", "127.0.0.1");
    const int port = std::atoi(env("PORT", "39233").c_str());
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 128) != 0) {
        std::fprintf(stderr, "analysis double: cannot listen on %s:%d\n", host.c_str(), port);
        return 2;
    }
    std::printf("analysis double listening on %s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::thread(serve, fd).detach();
    }
}
