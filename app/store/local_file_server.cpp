#include "local_file_server.h"

#include "aes_ctr.h"
#include "file_server_protocol.h"
#include "virtual_file_system.h"

#include "core/base/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace orvan {

using OrderedJson = nlohmann::ordered_json;
using namespace file_server;

namespace {

constexpr std::int64_t kMaxRequestBody = 1024 * 1024;

// Part of an entry's bytes as they lie in the container: `length` bytes from `offset`, either
// plain or enciphered with `iv` from position `position` of its key stream.
struct Piece {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    QByteArray iv; // empty: plain bytes
    std::int64_t position = 0;
};

struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // An entry's bytes sent from the container instead of body, piece by piece: plain bytes
    // straight from the file, enciphered ones deciphered a bounded block at a time, so a whole
    // entry never sits in memory.
    bool stream = false;
    std::vector<Piece> pieces;
    std::int64_t length() const {
        std::int64_t total = 0;
        for (const Piece& p : pieces)
            total += p.length;
        return total;
    }
};

// How much of an enciphered entry is deciphered at a time.
constexpr std::int64_t kStreamBlock = 256 * 1024;

Answer textAnswer(int status, const QString& text) {
    Answer a;
    a.status = status;
    a.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    a.body = text.toStdString();
    return a;
}

std::vector<std::pair<std::string, std::string>> commonHeaders(const std::string& mime) {
    return {{"Content-Type", mime},
            {"Content-Disposition", "inline"},
            {"Cache-Control", "no-cache"},
            {"Accept-Ranges", "bytes"}};
}

std::string contentRange(std::int64_t start, std::int64_t end, const std::string& total) {
    return "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + total;
}

std::int64_t entryNumber(const OrderedJson& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number()) return std::int64_t(v.get<double>());
    throw std::runtime_error("条目数值无效");
}

QByteArray ivOf(const OrderedJson& entry) {
    if (!entry.contains("iv") || !entry["iv"].is_string()) return {};
    return QByteArray::fromBase64(QByteArray::fromStdString(entry["iv"].get<std::string>()));
}

std::int64_t containerSize() {
    return QFileInfo(VirtualFileSystem::containerPath()).size();
}

// The pieces holding bytes start..end (inclusive, in the file's own positions) of a chunked or
// segmented entry. Raises when a piece lies outside the container.
std::vector<Piece> assembledPieces(const OrderedJson& entry, std::int64_t start, std::int64_t end) {
    std::vector<Piece> pieces;
    const std::int64_t size = containerSize();
    // `available` bytes of a part that starts at file position p and container offset `offset`.
    auto addOverlap = [&](std::int64_t p, std::int64_t available, std::int64_t offset, const QByteArray& iv) {
        if (offset < 0 || available < 0 || offset + available > size)
            throw std::runtime_error("条目超出容器范围");
        const std::int64_t from = std::max(start, p), to = std::min<std::int64_t>(end, p + available - 1);
        if (from <= to) pieces.push_back({offset + (from - p), to - from + 1, iv, from - p});
    };
    if (entry.contains("chunks") && entry["chunks"].is_array()) {
        std::int64_t p = 0;
        for (const OrderedJson& chunk : entry["chunks"]) {
            if (p > end) break;
            const std::int64_t length = entryNumber(chunk["length"]);
            if (length <= 0) continue;
            addOverlap(p, length, entryNumber(chunk["offset"]), ivOf(chunk));
            p += length;
        }
        return pieces;
    }
    if (entry.contains("segments") && entry["segments"].is_array()) {
        std::int64_t p = 0;
        for (const OrderedJson& segment : entry["segments"]) {
            const std::int64_t plainLen = segment.contains("plainLen") ? entryNumber(segment["plainLen"]) : 0;
            if (plainLen <= 0) continue;
            if (p + plainLen - 1 < start) {
                p += plainLen;
                continue;
            }
            if (p > end) break;
            const QByteArray iv =
                segment.value("kind", std::string()) == "enc" ? ivOf(segment) : QByteArray();
            addOverlap(p, std::min(plainLen, entryNumber(segment["containerLen"])),
                       entryNumber(segment["containerOffset"]), iv);
            p += plainLen;
        }
    }
    return pieces;
}

Answer wholeEntryAnswer(const Request& request, const OrderedJson& entry, const std::string& mime) {
    const std::int64_t offset = entryNumber(entry["offset"]);
    const std::int64_t length = entryNumber(entry["length"]);
    if (offset < 0 || length < 0 || offset + length > containerSize())
        throw std::runtime_error("条目超出容器范围");
    const QByteArray iv = ivOf(entry);
    const bool enciphered = !iv.isEmpty();
    const Plan plan =
        planWholeEntry(request.header("Range"), length, mime.rfind("video/", 0) == 0, enciphered);
    Answer a;
    a.status = plan.status;
    a.headers = commonHeaders(mime);
    if (plan.status == 416) {
        a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(length));
        return a;
    }
    if (plan.status == 206)
        a.headers.emplace_back("Content-Range", contentRange(plan.start, plan.end, std::to_string(length)));
    a.stream = true;
    a.pieces.push_back({offset + plan.start, plan.end - plan.start + 1, iv, plan.start});
    return a;
}

Answer assembledEntryAnswer(const Request& request, const OrderedJson& entry, const std::string& mime) {
    std::int64_t total = 0;
    if (entry.contains("totalPlainSize") && entryNumber(entry["totalPlainSize"]) != 0)
        total = entryNumber(entry["totalPlainSize"]);
    else if (entry.contains("length"))
        total = entryNumber(entry["length"]);
    else if (entry.contains("chunks") && entry["chunks"].is_array())
        for (const OrderedJson& c : entry["chunks"])
            total += c.contains("length") ? entryNumber(c["length"]) : 0;
    const std::string totalText = total >= 1 ? std::to_string(total) : "*";
    AssembledPlan plan;
    std::vector<Piece> pieces;
    try {
        plan = planAssembledEntry(request.header("Range"), total);
        pieces = assembledPieces(entry, plan.start, plan.end);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("[VFS] range parse error: ") + QString::fromUtf8(e.what()));
        plan = planAssembledEntry(std::nullopt, total);
        pieces = assembledPieces(entry, plan.start, plan.end);
    }
    Answer a;
    a.headers = commonHeaders(mime);
    if (total >= 1 && plan.start >= total) {
        a.status = 416;
        a.headers.emplace_back("Content-Range", "bytes */" + totalText);
        return a;
    }
    a.status = 206;
    a.stream = true;
    a.pieces = std::move(pieces);
    // The range names the bytes actually sent when the entry ends early.
    const std::int64_t count = a.length();
    const std::int64_t last = count == 0 ? plan.start : plan.start + count - 1;
    a.headers.emplace_back("Content-Range", contentRange(plan.start, last, totalText));
    return a;
}

// A request path as it may appear in a console line: control characters are escaped, so a
// "%0A" in a path cannot start a forged line.
QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
QString printable(const std::string& text) {
    return printable(QString::fromStdString(text));
}

QString listPage() {
    const auto entries = VirtualFileSystem::entries();
    std::string items;
    const std::string epoch =
        QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    for (const auto& [path, entry] : entries) {
        const std::string url = VirtualFileSystem::getFileUrl(path).value_or(QString()).toStdString();
        const std::string name = path.section(QLatin1Char('/'), -1).toStdString();
        std::int64_t size = 0;
        try {
            if (entry.contains("totalPlainSize"))
                size = entryNumber(entry["totalPlainSize"]);
            else if (entry.contains("length"))
                size = entryNumber(entry["length"]);
        } catch (const std::exception&) {
        }
        items += "<li><a href=\"" + htmlEscape(url) + "\" target=\"_blank\">" + htmlEscape(name) +
                 "</a><div>路径: " + htmlEscape(path.toStdString()) +
                 " | 大小: " + std::to_string(size / 1024) + "KB | 创建: " + epoch + "</div></li>\n";
    }
    if (entries.empty()) items = "<li>暂无文件</li>\n";
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>虚拟文件系统浏览器</title></head>"
        "<body><h1>虚拟文件系统浏览器</h1><p>文件总数: " +
        std::to_string(entries.size()) + "</p><ul>\n" + items + "</ul></body></html>\n";
    return QString::fromStdString(page);
}

Answer answerFor(const Request& request, int port) {
    // A page in the user's browser reaching this port through another name (DNS rebinding)
    // must not read the user's media.
    if (!isAllowedHost(request.header("Host"), port)) return textAnswer(403, QStringLiteral("禁止访问"));
    const bool debug = Log::debugEnabled();
    if (debug)
        Log::debug(QStringLiteral("[VFS] ") + printable(request.method) + QLatin1Char(' ') +
                   printable(request.target) + QLatin1Char(' ') +
                   printable(request.header("Range").value_or("")));
    const std::string relativeUrl = request.target.substr(1);
    const std::string relative = relativeUrl.substr(0, relativeUrl.find('?'));
    if (relative.empty() || relative == "index" || relative == "list") {
        Answer a = textAnswer(200, listPage());
        a.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return a;
    }
    std::vector<std::string> segments;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = relative.find('/', from);
        const auto decoded = percentDecode(
            std::string_view(relative).substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (!decoded) return textAnswer(400, QStringLiteral("请求路径无效"));
        segments.push_back(*decoded);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    if (segments.front() != "file")
        return textAnswer(404, QStringLiteral("页面不存在: ") + QString::fromStdString(relativeUrl));
    if (segments.size() == 1) return textAnswer(404, QStringLiteral("文件路径缺失"));
    std::string stored;
    std::optional<std::string> onceDecoded;
    if (segments.size() == 2) {
        stored.push_back('/');
        stored.append(percentDecode(segments[1]).value_or(segments[1]));
        onceDecoded = "/" + segments[1];
    } else {
        for (std::size_t i = 1; i < segments.size(); ++i) {
            stored.push_back('/');
            stored.append(segments[i]);
        }
    }
    const QString storedPath = QString::fromStdString(stored);
    if (debug) Log::debug(QStringLiteral("[VFS] file route: ") + printable(storedPath));
    try {
        std::optional<OrderedJson> entry = VirtualFileSystem::entryFor(storedPath);
        // A single name is decoded twice; a stored name holding "%" is reached by its own list
        // link (encoded once) through the name decoded once.
        if (!entry && onceDecoded && *onceDecoded != stored)
            entry = VirtualFileSystem::entryFor(QString::fromStdString(*onceDecoded));
        if (!entry) return textAnswer(404, QStringLiteral("文件不存在: ") + storedPath);
        if (debug) {
            QStringList keys;
            for (const auto& [k, v] : entry->items())
                keys << QString::fromStdString(k);
            Log::debug(QStringLiteral("[VFS] meta keys: ") + keys.join(QStringLiteral(", ")));
        }
        const std::string mime = mimeTypeFor(stored);
        if (entry->contains("offset") && entry->contains("length"))
            return wholeEntryAnswer(request, *entry, mime);
        return assembledEntryAnswer(request, *entry, mime);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("[VFS] 文件访问错误: ") + printable(QString::fromUtf8(e.what())));
        return textAnswer(500, QStringLiteral("文件访问错误: ") + QString::fromUtf8(e.what()));
    }
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// How many bytes one connection may send before its loop turns to the others, so a fast reader
// of a long range does not keep a seeking player waiting.
constexpr std::int64_t kSendTurn = 1024 * 1024;
// Connections a loop accepts at one wake-up before it serves the others.
constexpr int kAcceptBurst = 64;
// How much of a refused request's first line its log line shows.
constexpr std::size_t kMaxLoggedTarget = 512;

std::mutex& limitsMutex() {
    static std::mutex m;
    return m;
}
LocalFileServer::Limits& currentLimits() {
    static LocalFileServer::Limits limits;
    return limits;
}
// Raised with every change of the limits, so a loop takes the lock only when they changed
// rather than at each wake-up, which comes for every few hundred KB a streaming answer sends.
std::atomic<unsigned> limitsGeneration{0};

// sendfile takes no MSG_NOSIGNAL. The server's threads block SIGPIPE, so the signal a peer that
// closed mid-answer raises stays pending on the thread that wrote instead of ending the
// process; it is taken off again after the failed write.
void blockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
void discardPendingSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) == SIGPIPE) {
    }
}

// One open connection. It belongs to one loop thread at a time (a stream may be handed to
// another); other loops read only its address, its waiting time and its socket, under the
// registry's lock, to choose one to drop.
// What a connection's peer has done so far, as the choice of a connection to drop sees it.
enum class Stage {
    silent,  // nothing received yet
    request, // a request begun or being answered
    idle,    // answered, waiting for the peer's next request
};

struct Connection {
    int fd = -1;
    std::uint32_t address = 0;
    std::int64_t acceptedAt = 0;
    std::atomic<Stage> stage{Stage::silent};
    // Since when the server waits on the peer, for a request or to take more of the answer (the
    // last bytes that went out); kNever while bytes are going out.
    std::atomic<std::int64_t> waitingSince{0};
    std::atomic<bool> dropped{false}; // dropped for a newer connection: close it
    std::uint32_t events = 0;         // what the epoll set watches

    // Reading requests.
    bool sending = false;
    std::string in;
    std::int64_t headStarted = -1;  // when the current request began, -1 before its first byte
    std::int64_t bodyToDrop = 0;    // bytes of a request body still to read and drop
    std::optional<Request> pending; // the request whose body is being dropped
    bool peerClosed = false;

    // Sending an answer: the head (with a small body), then the pieces of an entry.
    std::string out;
    std::size_t outSent = 0;
    std::vector<Piece> pieces;
    std::size_t piece = 0;
    std::int64_t pieceSent = 0;
    QByteArray key;
    // Deciphered bytes of an enciphered piece, one block at a time, in one buffer reused for
    // every block of every answer.
    std::unique_ptr<char[]> plain;
    std::int64_t plainSize = 0, plainSent = 0;
    // Body bytes of this answer sent so far; past a turn's worth the answer counts as a stream
    // in its loop's load.
    std::int64_t bodySent = 0;
    bool stream = false;
    bool keepAlive = false;
    std::int64_t blockedSince = -1; // nothing went out since then
    // For the request's log line.
    std::string method, target;
    int status = 0;
    std::int64_t answerStarted = 0;

    std::int64_t deadline(const LocalFileServer::Limits& limits) const {
        if (sending) return blockedSince < 0 ? kNever : blockedSince + limits.sendDeadlineMs;
        if (headStarted >= 0) return headStarted + limits.headDeadlineMs;
        return waitingSince.load() + limits.idleMs;
    }
};

// Every open connection of the server, for the caps per address and in all.
class Registry {
public:
    // Admits a new connection (its stage says whether its first bytes came with it). When its
    // address or the server is full, another gives way as LocalFileServer::Limits describes;
    // false when none may (the newcomer is turned away).
    bool admit(Connection* c, const LocalFileServer::Limits& limits, std::int64_t now) {
        std::lock_guard lock(mutex_);
        int sameAddress = 0;
        for (const Connection* other : all_)
            sameAddress += other->address == c->address;
        const bool addressFull = sameAddress >= limits.perAddress;
        if (addressFull || int(all_.size()) >= limits.total) {
            const bool spoke = c->stage.load() != Stage::silent;
            // The best candidate: the lowest rank, then the lowest key.
            auto chosen = all_.end();
            std::pair<int, std::int64_t> best{std::numeric_limits<int>::max(), 0};
            for (auto it = all_.begin(); it != all_.end(); ++it) {
                const Connection* other = *it;
                if (addressFull && other->address != c->address) continue;
                const std::int64_t waiting = other->waitingSince.load();
                std::pair<int, std::int64_t> rank;
                switch (other->stage.load()) {
                case Stage::silent:
                    if (now - other->acceptedAt >= limits.requestGraceMs)
                        rank = {0, waiting}; // idle from the start: the longest silent first
                    else if (spoke)
                        rank = {1, -other->acceptedAt}; // may still speak: the newest first
                    else
                        continue;
                    break;
                case Stage::idle:
                case Stage::request:
                    if (!spoke || waiting == kNever) continue; // never for one that sent nothing
                    rank = {2, waiting};
                    break;
                }
                if (rank < best) {
                    best = rank;
                    chosen = it;
                }
            }
            if (chosen == all_.end()) return false;
            // Its loop sees the connection end and closes it.
            (*chosen)->dropped = true;
            ::shutdown((*chosen)->fd, SHUT_RDWR);
            all_.erase(chosen);
        }
        all_.push_back(c);
        return true;
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return int(std::count_if(all_.begin(), all_.end(),
                                 [](const Connection* c) { return c->waitingSince.load() != kNever; }));
    }
    int size() {
        std::lock_guard lock(mutex_);
        return int(all_.size());
    }
    // Before the connection's socket is closed: no other loop touches it afterwards.
    void remove(Connection* c) {
        std::lock_guard lock(mutex_);
        all_.remove(c);
    }

private:
    std::mutex mutex_;
    std::list<Connection*> all_;
};

struct ServerState;

// One thread with its epoll set. The listening socket is in every loop's set, each new
// connection waking one loop, which then reads its requests and sends its answers without
// ever blocking on the peer. Which loop takes a connection is the kernel's choice, and one loop
// may take a whole burst of them: an answer that turns out long (a stream) is handed to the
// loop with the fewest streams when its own has two more, so players streaming at once do not
// share a thread while another stands idle. Short answers, a seek's first bytes among them,
// stay where they were accepted and go out at once.
class EventLoop {
public:
    explicit EventLoop(ServerState& server);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // Answers being streamed: those that have sent more than a turn's worth.
    int streams() const { return streams_.load(); }

private:
    void run();
    void acceptAll();
    void refreshLimits();
    bool openContainer();
    // Gives a streaming connection to a loop with fewer streams, when there is one; false when
    // the connection left this loop.
    bool balance(Connection* c);
    void takeOver(std::unique_ptr<Connection> c);
    void adoptArrivals();
    // Each of these returns false when the connection was closed (and deleted) or handed to
    // another loop.
    bool receive(Connection* c);
    bool handleInput(Connection* c);
    bool startAnswer(Connection* c, Answer answer, bool keepAlive, bool headOnly);
    // Answers a request that cannot be served (malformed, head too large) and ends the connection.
    bool refuseRequest(Connection* c, int status, const QString& text);
    bool send(Connection* c);
    bool decipherNext(Connection* c);
    bool finishAnswer(Connection* c);
    void close(Connection* c);
    void watch(Connection* c, std::uint32_t events);
    void noteDeadline(const Connection* c) { nextDeadline_ = std::min(nextDeadline_, c->deadline(limits_)); }
    void sweep(std::int64_t now);

    ServerState& server_;
    int epoll_ = -1, wakeFd_ = -1, container_ = -1;
    std::thread thread_;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
    LocalFileServer::Limits limits_;
    unsigned limitsSeen_ = 0;
    std::int64_t nextDeadline_ = kNever;
    // Streams of this loop, those handed to it and not yet taken included.
    std::atomic<int> streams_{0};
    std::mutex arrivalsMutex_;
    std::vector<std::unique_ptr<Connection>> arrivals_;
};

struct ServerState {
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    Registry registry;
    std::vector<std::unique_ptr<EventLoop>> loops;
    ~ServerState() {
        loops.clear();
        if (listenFd >= 0) ::close(listenFd);
    }
};

// Tags of the two descriptors in a loop's epoll set that are not connections.
char listenTag, wakeTag;

EventLoop::EventLoop(ServerState& server) : server_(server) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = &wakeTag;
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.ptr = &listenTag;
    if (epoll_ < 0 || wakeFd_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, server.listenFd, &listen) != 0)
        throw std::runtime_error(std::string("HTTP服务器启动失败: ") + std::strerror(errno));
    std::lock_guard lock(limitsMutex());
    limits_ = currentLimits();
    limitsSeen_ = limitsGeneration.load();
}

EventLoop::~EventLoop() {
    join();
    // Handed over by another loop as this one ended.
    for (auto& owned : arrivals_) {
        Connection* c = owned.get();
        connections_.emplace(c, std::move(owned));
        close(c);
    }
    if (epoll_ >= 0) ::close(epoll_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void EventLoop::refreshLimits() {
    if (limitsGeneration.load() == limitsSeen_) return;
    std::lock_guard lock(limitsMutex());
    limits_ = currentLimits();
    limitsSeen_ = limitsGeneration.load();
}

void EventLoop::run() {
    blockSigpipe();
    epoll_event events[64];
    while (!server_.stopping.load()) {
        const std::int64_t before = nowMs();
        const int timeout =
            nextDeadline_ == kNever ? -1 : int(std::clamp<std::int64_t>(nextDeadline_ - before, 0, 60000));
        const int n = ::epoll_wait(epoll_, events, 64, timeout);
        refreshLimits();
        for (int i = 0; i < n && !server_.stopping.load(); ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &wakeTag) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
                adoptArrivals();
                continue;
            }
            if (tag == &listenTag) {
                acceptAll();
                continue;
            }
            auto* c = static_cast<Connection*>(tag);
            if (c->dropped.load()) {
                close(c);
                continue;
            }
            const bool alive = c->sending ? send(c) && (c->sending || handleInput(c)) : receive(c);
            if (alive) noteDeadline(c);
        }
        if (const std::int64_t now = nowMs(); now >= nextDeadline_) sweep(now);
    }
    while (!connections_.empty())
        close(connections_.begin()->first);
    if (container_ >= 0) ::close(container_);
}

void EventLoop::acceptAll() {
    for (int i = 0; i < kAcceptBurst; ++i) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(server_.listenFd, reinterpret_cast<sockaddr*>(&peer), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: the waiting connections stay queued a moment.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Limits changed since this loop woke apply to connections that came since.
        refreshLimits();
        auto owned = std::make_unique<Connection>();
        Connection* c = owned.get();
        c->fd = fd;
        c->address = peer.sin_addr.s_addr;
        c->acceptedAt = nowMs();
        c->waitingSince = c->acceptedAt;
        c->events = EPOLLIN;
        // Whether the request came with the connection decides which connection may give way.
        char first = 0;
        const ssize_t peeked = ::recv(fd, &first, 1, MSG_PEEK);
        if (peeked == 0) { // gone already
            ::close(fd);
            continue;
        }
        if (peeked > 0) c->stage = Stage::request;
        epoll_event event{};
        event.events = c->events;
        event.data.ptr = c;
        if (!server_.registry.admit(c, limits_, c->acceptedAt)) {
            ::close(fd);
            continue;
        }
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
            server_.registry.remove(c);
            ::close(fd);
            continue;
        }
        connections_.emplace(c, std::move(owned));
        // The request usually came with the connection.
        if (receive(c)) noteDeadline(c);
    }
}

void EventLoop::watch(Connection* c, std::uint32_t events) {
    if (c->events == events) return;
    c->events = events;
    epoll_event event{};
    event.events = events;
    event.data.ptr = c;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c->fd, &event);
}

bool EventLoop::receive(Connection* c) {
    char chunk[16384];
    // A few reads at a time; the level-triggered set comes back for the rest.
    for (int i = 0; i < 4 && !c->sending; ++i) {
        const ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            close(c);
            return false;
        }
        if (n == 0) {
            // Requests that came before the end are still answered.
            c->peerClosed = true;
            return handleInput(c);
        }
        if (c->headStarted < 0) c->headStarted = nowMs();
        c->stage = Stage::request;
        c->in.append(chunk, std::size_t(n));
        if (!handleInput(c)) return false;
    }
    return true;
}

bool EventLoop::handleInput(Connection* c) {
    while (!c->sending) {
        if (c->bodyToDrop > 0) {
            const auto dropped = std::min<std::int64_t>(c->bodyToDrop, std::int64_t(c->in.size()));
            c->in.erase(0, std::size_t(dropped));
            c->bodyToDrop -= dropped;
        }
        if (c->bodyToDrop == 0 && c->pending) {
            const Request request = std::move(*c->pending);
            c->pending.reset();
            c->method = request.method;
            c->target = request.target;
            c->answerStarted = nowMs();
            Answer answer;
            try {
                answer = answerFor(request, server_.port);
            } catch (const std::exception& e) {
                answer = textAnswer(500, QStringLiteral("文件访问错误: ") + QString::fromUtf8(e.what()));
            }
            if (!startAnswer(c, std::move(answer), request.keepAlive(), request.method == "HEAD"))
                return false;
            continue;
        }
        const std::size_t headEnd = c->bodyToDrop > 0 ? std::string::npos : c->in.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            if (c->peerClosed) {
                close(c);
                return false;
            }
            if (c->in.size() > kMaxHeadSize) return refuseRequest(c, 431, QStringLiteral("请求头过大"));
            return true;
        }
        if (headEnd > kMaxHeadSize) return refuseRequest(c, 431, QStringLiteral("请求头过大"));
        std::optional<Request> request = parseRequestHead(std::string_view(c->in).substr(0, headEnd));
        // A body is read and dropped; the server takes no uploads.
        const std::int64_t body =
            request ? std::atoll(request->header("Content-Length").value_or("0").c_str()) : 0;
        if (!request || request->header("Transfer-Encoding") || body < 0 || body > kMaxRequestBody)
            return refuseRequest(c, 400, QStringLiteral("请求无效"));
        c->in.erase(0, headEnd + 4);
        c->bodyToDrop = body;
        c->pending = std::move(request);
    }
    return true;
}

bool EventLoop::refuseRequest(Connection* c, int status, const QString& text) {
    // The log line names this request as far as its first line goes, and the time since it began.
    const std::string_view in(c->in);
    const std::string_view line = in.substr(0, std::min({in.find("\r\n"), in.find('\n'), kMaxLoggedTarget}));
    const std::size_t space = line.find(' ');
    c->method = std::string(line.substr(0, std::min<std::size_t>(space, 16)));
    c->target.clear();
    if (space != std::string_view::npos) {
        const std::string_view rest = line.substr(space + 1);
        c->target = std::string(rest.substr(0, rest.find(' ')));
    }
    c->answerStarted = c->headStarted >= 0 ? c->headStarted : nowMs();
    return startAnswer(c, textAnswer(status, text), false, false);
}

bool EventLoop::openContainer() {
    if (container_ < 0)
        container_ =
            ::open(QFile::encodeName(VirtualFileSystem::containerPath()).constData(), O_RDONLY | O_CLOEXEC);
    return container_ >= 0;
}

bool EventLoop::startAnswer(Connection* c, Answer answer, bool keepAlive, bool headOnly) {
    if (answer.stream && !answer.pieces.empty() && !openContainer())
        answer = textAnswer(500, QStringLiteral("文件访问错误: 无法读取虚拟文件系统容器"));
    const std::int64_t bodyLength = answer.stream ? answer.length() : std::int64_t(answer.body.size());
    std::string& out = c->out;
    out = "HTTP/1.1 " + std::to_string(answer.status) + " " + statusText(answer.status) + "\r\n";
    for (const auto& [k, v] : answer.headers)
        out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    c->pieces.clear();
    if (!headOnly) {
        for (Piece& p : answer.pieces)
            if (p.length > 0) c->pieces.push_back(std::move(p));
        if (!answer.stream) out += answer.body;
    }
    c->key.clear();
    for (const Piece& p : c->pieces)
        if (!p.iv.isEmpty()) c->key = VirtualFileSystem::key();
    c->outSent = 0;
    c->piece = 0;
    c->pieceSent = 0;
    c->bodySent = 0;
    c->plainSize = c->plainSent = 0;
    c->status = answer.status;
    c->keepAlive = keepAlive;
    c->sending = true;
    c->blockedSince = -1;
    c->waitingSince = kNever;
    c->headStarted = -1;
    return send(c);
}

bool EventLoop::send(Connection* c) {
    std::int64_t turn = kSendTurn;
    while (true) {
        ssize_t n = 0;
        if (c->outSent < c->out.size()) {
            // The head goes out with the first bytes of the body.
            const int more = c->piece < c->pieces.size() ? MSG_MORE : 0;
            n = ::send(c->fd, c->out.data() + c->outSent, c->out.size() - c->outSent, MSG_NOSIGNAL | more);
            if (n > 0) c->outSent += std::size_t(n);
        } else if (c->piece < c->pieces.size()) {
            const Piece& p = c->pieces[c->piece];
            if (c->pieceSent == p.length) {
                ++c->piece;
                c->pieceSent = 0;
                c->plainSize = c->plainSent = 0;
                continue;
            }
            if (turn <= 0) break;
            if (p.iv.isEmpty()) {
                off_t position = off_t(p.offset + c->pieceSent);
                n = ::sendfile(c->fd, container_, &position,
                               std::size_t(std::min(p.length - c->pieceSent, turn)));
                // The container ends before the entry: the answer cannot be completed.
                if (n == 0) {
                    close(c);
                    return false;
                }
            } else {
                if (c->plainSent == c->plainSize && !decipherNext(c)) {
                    close(c);
                    return false;
                }
                n = ::send(c->fd, c->plain.get() + c->plainSent, std::size_t(c->plainSize - c->plainSent),
                           MSG_NOSIGNAL);
                if (n > 0) c->plainSent += n;
            }
            if (n > 0) {
                c->pieceSent += n;
                turn -= n;
                c->bodySent += n;
                if (!c->stream && c->bodySent >= kSendTurn) {
                    c->stream = true;
                    ++streams_;
                }
            }
        } else {
            return finishAnswer(c);
        }
        if (n > 0) {
            c->blockedSince = -1;
            c->waitingSince = kNever;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The peer takes nothing for now: the loop comes back when it does.
            if (c->blockedSince < 0) c->blockedSince = nowMs();
            c->waitingSince = c->blockedSince;
            watch(c, EPOLLOUT);
            return balance(c);
        }
        if (errno == EPIPE) discardPendingSigpipe();
        close(c);
        return false;
    }
    // This connection's turn is over; the loop comes back when the socket takes more. Until
    // it does, the peer is waited on from now.
    c->blockedSince = nowMs();
    c->waitingSince = c->blockedSince;
    watch(c, EPOLLOUT);
    // A stream's loop has used a turn: the threads waiting for a processor go first, so a
    // player's seek (a loop or a client just woken) is not kept behind the streams beside it
    // on a busy machine. The stream keeps its share; it only waits its place.
    sched_yield();
    return balance(c);
}

bool EventLoop::balance(Connection* c) {
    if (!c->stream) return true;
    EventLoop* lightest = this;
    for (const auto& loop : server_.loops)
        if (loop->streams() < lightest->streams()) lightest = loop.get();
    // Moved only while this loop has at least two streams more than the other, so a stream
    // moves once rather than back and forth.
    if (streams_.load() <= lightest->streams() + 1) return true;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    const auto it = connections_.find(c);
    std::unique_ptr<Connection> owned = std::move(it->second);
    connections_.erase(it);
    --streams_;
    lightest->takeOver(std::move(owned));
    return false;
}

void EventLoop::takeOver(std::unique_ptr<Connection> c) {
    ++streams_;
    {
        std::lock_guard lock(arrivalsMutex_);
        arrivals_.push_back(std::move(c));
    }
    wake();
}

void EventLoop::adoptArrivals() {
    std::vector<std::unique_ptr<Connection>> arrivals;
    {
        std::lock_guard lock(arrivalsMutex_);
        arrivals.swap(arrivals_);
    }
    for (auto& owned : arrivals) {
        Connection* c = owned.get();
        connections_.emplace(c, std::move(owned));
        epoll_event event{};
        event.events = c->events;
        event.data.ptr = c;
        if (!openContainer() || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event) != 0) {
            close(c);
            continue;
        }
        noteDeadline(c);
    }
}

bool EventLoop::decipherNext(Connection* c) {
    const Piece& p = c->pieces[c->piece];
    const std::int64_t size = std::min(kStreamBlock, p.length - c->pieceSent);
    if (!c->plain) c->plain = std::make_unique<char[]>(std::size_t(kStreamBlock));
    for (std::int64_t got = 0; got < size;) {
        const ssize_t n = ::pread(container_, c->plain.get() + got, std::size_t(size - got),
                                  off_t(p.offset + c->pieceSent + got));
        if (n <= 0) return false;
        got += n;
    }
    try {
        aes_ctr::applyInPlace(c->key, p.iv, c->plain.get(), size, p.position + c->pieceSent);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("[VFS] 文件访问错误: ") + QString::fromUtf8(e.what()));
        return false;
    }
    c->plainSize = size;
    c->plainSent = 0;
    return true;
}

bool EventLoop::finishAnswer(Connection* c) {
    if (Log::debugEnabled()) {
        // Joined, not formatted: a "%2" in the path must not take the status's place.
        Log::debug(QStringLiteral("[VFS] ") + printable(c->method) + QLatin1Char(' ') + printable(c->target) +
                   QLatin1Char(' ') + QString::number(c->status) + QLatin1Char(' ') +
                   QString::number(nowMs() - c->answerStarted) + QStringLiteral("ms"));
    }
    c->sending = false;
    if (c->stream) --streams_;
    c->stream = false;
    c->out.clear();
    c->pieces.clear();
    c->key.clear();
    if (!c->keepAlive) {
        close(c);
        return false;
    }
    const std::int64_t now = nowMs();
    c->waitingSince = now;
    c->blockedSince = -1;
    c->headStarted = c->in.empty() ? -1 : now;
    c->stage = c->in.empty() ? Stage::idle : Stage::request;
    watch(c, EPOLLIN);
    return true;
}

void EventLoop::close(Connection* c) {
    server_.registry.remove(c);
    // An answer cut short is reset rather than ended: what the peer did not take is dropped at
    // once instead of staying queued in the kernel for a peer that may never take it.
    if (c->sending) {
        const linger reset{1, 0};
        ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (c->stream) --streams_;
    ::close(c->fd);
    connections_.erase(c);
}

void EventLoop::sweep(std::int64_t now) {
    nextDeadline_ = kNever;
    std::vector<Connection*> expired;
    for (const auto& [c, owned] : connections_) {
        const std::int64_t deadline = c->deadline(limits_);
        if (deadline <= now)
            expired.push_back(c);
        else
            nextDeadline_ = std::min(nextDeadline_, deadline);
    }
    for (Connection* c : expired)
        close(c);
}

std::mutex& serverMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<ServerState>& current() {
    // Never destroyed: a running server is stopped by stop() at shut-down, not by a static
    // destructor (a joinable thread there would end the process).
    static auto* s = new std::unique_ptr<ServerState>;
    return *s;
}

QString urlOf(int port) {
    return QStringLiteral("http://localhost:") + QString::number(port);
}

// Connections that have sent nothing stay with the system for `seconds` before they are
// accepted; a server without the option takes them at once.
void deferAccept(int listenFd, int seconds) {
    const int value = std::max(0, seconds);
    ::setsockopt(listenFd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &value, sizeof value);
}

// One loop per processor, up to eight: players streaming at once each have a thread, as many as
// can run side by side.
int loopCount() {
    return std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
}

} // namespace

LocalFileServer::Limits LocalFileServer::limits() {
    std::lock_guard lock(limitsMutex());
    return currentLimits();
}

void LocalFileServer::setLimits(const Limits& limits) {
    {
        std::lock_guard lock(limitsMutex());
        currentLimits() = limits;
        ++limitsGeneration;
    }
    std::lock_guard lock(serverMutex());
    if (current()) deferAccept(current()->listenFd, limits.deferAcceptSeconds);
}

QString LocalFileServer::start() {
    std::lock_guard lock(serverMutex());
    if (current()) return urlOf(current()->port);
    auto server = std::make_unique<ServerState>();
    server->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (server->listenFd < 0) throw std::runtime_error("无法创建HTTP服务器");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    // A deep queue: under a storm of connections a player's is not refused (its retry would
    // come a second later).
    if (::bind(server->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server->listenFd, SOMAXCONN) != 0 ||
        ::getsockname(server->listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error(std::string("HTTP服务器启动失败: ") + std::strerror(errno));
    server->port = ntohs(address.sin_port);
    deferAccept(server->listenFd, limits().deferAcceptSeconds);
    for (int i = 0; i < loopCount(); ++i)
        server->loops.push_back(std::make_unique<EventLoop>(*server));
    for (auto& loop : server->loops)
        loop->start();
    current() = std::move(server);
    const QString url = urlOf(current()->port);
    Log::info(QStringLiteral("HTTP服务器已启动: ") + url);
    return url;
}

bool LocalFileServer::isStarted() {
    std::lock_guard lock(serverMutex());
    return bool(current());
}

int LocalFileServer::port() {
    std::lock_guard lock(serverMutex());
    return current() ? current()->port : 0;
}

QString LocalFileServer::baseUrl() {
    std::lock_guard lock(serverMutex());
    return current() ? urlOf(current()->port) : QString();
}

void LocalFileServer::stop() {
    std::unique_ptr<ServerState> server;
    {
        std::lock_guard lock(serverMutex());
        server = std::move(current());
    }
    if (!server) return;
    server->stopping.store(true);
    for (auto& loop : server->loops)
        loop->wake();
    // Each loop closes its connections as it ends; then the listening socket closes.
    for (auto& loop : server->loops)
        loop->join();
    server.reset();
    Log::info(QStringLiteral("HTTP服务器已停止"));
}

int LocalFileServer::waitingConnections() {
    std::lock_guard lock(serverMutex());
    return current() ? current()->registry.waiting() : 0;
}

int LocalFileServer::openConnections() {
    std::lock_guard lock(serverMutex());
    return current() ? current()->registry.size() : 0;
}

void LocalFileServer::stopForTest() {
    stop();
}

} // namespace orvan
