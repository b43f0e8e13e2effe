#include "local_file_server.h"

#include "aes_ctr.h"
#include "file_server_protocol.h"
#include "virtual_file_system.h"

#include "core/base/log.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orvan {

using json = nlohmann::ordered_json;
using namespace file_server;

namespace {

constexpr int kMaxConnections = 64;
// How long a connection may wait without a byte (the send and receive time-out as well).
constexpr int kIdleMs = 30000;

std::atomic<int>& headDeadlineMs() {
    static std::atomic<int> ms{LocalFileServer::kDefaultHeadDeadlineMs};
    return ms;
}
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

std::int64_t number(const json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number()) return std::int64_t(v.get<double>());
    throw std::runtime_error("条目数值无效");
}

QByteArray ivOf(const json& entry) {
    if (!entry.contains("iv") || !entry["iv"].is_string()) return {};
    return QByteArray::fromBase64(QByteArray::fromStdString(entry["iv"].get<std::string>()));
}

std::int64_t containerSize() {
    return QFileInfo(VirtualFileSystem::containerPath()).size();
}

// The pieces holding bytes start..end (inclusive, in the file's own positions) of a chunked or
// segmented entry. Raises when a piece lies outside the container.
std::vector<Piece> assembledPieces(const json& entry, std::int64_t start, std::int64_t end) {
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
        for (const json& chunk : entry["chunks"]) {
            if (p > end) break;
            const std::int64_t length = number(chunk["length"]);
            if (length <= 0) continue;
            addOverlap(p, length, number(chunk["offset"]), ivOf(chunk));
            p += length;
        }
        return pieces;
    }
    if (entry.contains("segments") && entry["segments"].is_array()) {
        std::int64_t p = 0;
        for (const json& segment : entry["segments"]) {
            const std::int64_t plainLen = segment.contains("plainLen") ? number(segment["plainLen"]) : 0;
            if (plainLen <= 0) continue;
            if (p + plainLen - 1 < start) {
                p += plainLen;
                continue;
            }
            if (p > end) break;
            const QByteArray iv =
                segment.value("kind", std::string()) == "enc" ? ivOf(segment) : QByteArray();
            addOverlap(p, std::min(plainLen, number(segment["containerLen"])),
                       number(segment["containerOffset"]), iv);
            p += plainLen;
        }
    }
    return pieces;
}

Answer wholeEntryAnswer(const Request& request, const json& entry, const std::string& mime) {
    const std::int64_t offset = number(entry["offset"]);
    const std::int64_t length = number(entry["length"]);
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

Answer assembledEntryAnswer(const Request& request, const json& entry, const std::string& mime) {
    std::int64_t total = 0;
    if (entry.contains("totalPlainSize") && number(entry["totalPlainSize"]) != 0)
        total = number(entry["totalPlainSize"]);
    else if (entry.contains("length"))
        total = number(entry["length"]);
    else if (entry.contains("chunks") && entry["chunks"].is_array())
        for (const json& c : entry["chunks"])
            total += c.contains("length") ? number(c["length"]) : 0;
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
                size = number(entry["totalPlainSize"]);
            else if (entry.contains("length"))
                size = number(entry["length"]);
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
    Log::debug(QStringLiteral("[VFS] file route: ") + printable(storedPath));
    try {
        std::optional<json> entry = VirtualFileSystem::entryFor(storedPath);
        // A single name is decoded twice; a stored name holding "%" is reached by its own list
        // link (encoded once) through the name decoded once.
        if (!entry && onceDecoded && *onceDecoded != stored)
            entry = VirtualFileSystem::entryFor(QString::fromStdString(*onceDecoded));
        if (!entry) return textAnswer(404, QStringLiteral("文件不存在: ") + storedPath);
        QStringList keys;
        for (const auto& [k, v] : entry->items())
            keys << QString::fromStdString(k);
        Log::debug(QStringLiteral("[VFS] meta keys: ") + keys.join(QStringLiteral(", ")));
        const std::string mime = mimeTypeFor(stored);
        if (entry->contains("offset") && entry->contains("length"))
            return wholeEntryAnswer(request, *entry, mime);
        return assembledEntryAnswer(request, *entry, mime);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("[VFS] 文件访问错误: ") + printable(QString::fromUtf8(e.what())));
        return textAnswer(500, QStringLiteral("文件访问错误: ") + QString::fromUtf8(e.what()));
    }
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool sendFileRange(int fd, int fileFd, std::int64_t offset, std::int64_t length) {
    off_t position = offset;
    while (length > 0) {
        const ssize_t n =
            ::sendfile(fd, fileFd, &position, std::size_t(std::min<std::int64_t>(length, 1 << 30)));
        if (n <= 0) return false;
        length -= n;
    }
    return true;
}

// Deciphers and sends an enciphered piece a bounded block at a time.
bool sendEnciphered(int fd, int fileFd, const Piece& piece) {
    const QByteArray key = VirtualFileSystem::key();
    QByteArray block;
    for (std::int64_t done = 0; done < piece.length;) {
        const std::int64_t size = std::min(kStreamBlock, piece.length - done);
        block.resize(size);
        for (std::int64_t got = 0; got < size;) {
            const ssize_t n = ::pread(fileFd, block.data() + got, std::size_t(size - got),
                                      off_t(piece.offset + done + got));
            if (n <= 0) return false;
            got += n;
        }
        const QByteArray plain = aes_ctr::apply(key, piece.iv, block, piece.position + done);
        if (!sendAll(fd, plain.constData(), std::size_t(plain.size()))) return false;
        done += size;
    }
    return true;
}

bool writeAnswer(int fd, const Request* request, const Answer& a, int& containerFd, bool keepAlive) {
    const std::int64_t bodyLength = a.stream ? a.length() : std::int64_t(a.body.size());
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + statusText(a.status) + "\r\n";
    for (const auto& [k, v] : a.headers)
        head += k + ": " + v + "\r\n";
    head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!sendAll(fd, head.data(), head.size())) return false;
    if (request && request->method == "HEAD") return true;
    if (!a.stream) return sendAll(fd, a.body.data(), a.body.size());
    if (containerFd < 0) {
        containerFd =
            ::open(QFile::encodeName(VirtualFileSystem::containerPath()).constData(), O_RDONLY | O_CLOEXEC);
        if (containerFd < 0) return false;
    }
    for (const Piece& piece : a.pieces) {
        const bool sent = piece.iv.isEmpty() ? sendFileRange(fd, containerFd, piece.offset, piece.length)
                                             : sendEnciphered(fd, containerFd, piece);
        if (!sent) return false;
    }
    return true;
}

// One open connection: its socket (closed by its thread, -1 then) and its thread.
struct Connection {
    std::mutex mutex;
    int fd = -1;
    std::atomic<bool> finished{false};
    std::thread thread;
};

struct ServerState {
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};
    std::thread acceptor;
    std::mutex connectionsMutex;
    std::list<std::shared_ptr<Connection>> open; // joined when finished or at stop
};

// Appends what the peer sent next; false when the connection ended, timed out or the deadline
// passed. A peer sending a byte now and then does not hold its slot past the deadline.
bool receiveMore(int fd, std::string& buffer, const QDeadlineTimer& deadline) {
    const qint64 left = deadline.remainingTime();
    if (left == 0) return false;
    pollfd waitFor{fd, POLLIN, 0};
    if (::poll(&waitFor, 1, int(std::min<qint64>(left < 0 ? kIdleMs : left, kIdleMs))) <= 0) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, std::size_t(n));
    return true;
}

void serveConnection(std::shared_ptr<Connection> connection, int port, std::shared_ptr<ServerState> server) {
    const int fd = connection->fd;
    timeval timeout{30, 0};
    // A peer that stops sending or reading does not keep its thread for ever.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Players ask for megabytes at a time; a larger send buffer means fewer wake-ups per range.
    int sendBuffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    int containerFd = -1;
    std::string buffer;
    while (!server->stopping.load()) {
        std::size_t headEnd;
        bool closed = false;
        // Once a request has begun, its whole head (and small body) must arrive within the
        // deadline; an idle keep-alive connection waits for the next request as before.
        std::optional<QDeadlineTimer> started;
        if (!buffer.empty()) started = QDeadlineTimer(headDeadlineMs().load());
        auto deadline = [&started] { return started ? *started : QDeadlineTimer(kIdleMs); };
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeadSize) {
                writeAnswer(fd, nullptr, textAnswer(431, QStringLiteral("请求头过大")), containerFd, false);
                closed = true;
                break;
            }
            if (!receiveMore(fd, buffer, deadline())) {
                closed = true;
                break;
            }
            if (!started) started = QDeadlineTimer(headDeadlineMs().load());
        }
        if (!closed && headEnd > kMaxHeadSize) {
            writeAnswer(fd, nullptr, textAnswer(431, QStringLiteral("请求头过大")), containerFd, false);
            closed = true;
        }
        if (closed) break;
        const std::optional<Request> request = parseRequestHead(std::string_view(buffer).substr(0, headEnd));
        buffer.erase(0, headEnd + 4);
        if (!request || request->header("Transfer-Encoding")) {
            writeAnswer(fd, nullptr, textAnswer(400, QStringLiteral("请求无效")), containerFd, false);
            break;
        }
        // A body is read and dropped; the server takes no uploads.
        std::int64_t body = 0;
        if (const auto length = request->header("Content-Length")) {
            body = std::atoll(length->c_str());
            if (body < 0 || body > kMaxRequestBody) {
                writeAnswer(fd, nullptr, textAnswer(400, QStringLiteral("请求无效")), containerFd, false);
                break;
            }
        }
        while (!closed && std::int64_t(buffer.size()) < body)
            closed = !receiveMore(fd, buffer, deadline());
        if (closed) break;
        buffer.erase(0, std::size_t(body));

        QElapsedTimer timer;
        timer.start();
        Answer answer;
        try {
            answer = answerFor(*request, port);
        } catch (const std::exception& e) {
            answer = textAnswer(500, QStringLiteral("文件访问错误: ") + QString::fromUtf8(e.what()));
        }
        const bool keepAlive = request->keepAlive();
        const bool sent = writeAnswer(fd, &*request, answer, containerFd, keepAlive);
        Log::debug(QStringLiteral("[VFS] %1 %2 %3 %4ms")
                       .arg(printable(request->method), printable(request->target))
                       .arg(answer.status)
                       .arg(timer.elapsed()));
        if (!sent || !keepAlive) break;
    }
    if (containerFd >= 0) ::close(containerFd);
    {
        std::lock_guard lock(connection->mutex);
        ::close(fd);
        connection->fd = -1;
    }
    server->connections.fetch_sub(1);
    connection->finished.store(true);
}

// Joins the threads of connections that have ended.
void joinFinished(ServerState& server) {
    std::list<std::shared_ptr<Connection>> done;
    {
        std::lock_guard lock(server.connectionsMutex);
        for (auto it = server.open.begin(); it != server.open.end();) {
            if ((*it)->finished.load()) {
                done.push_back(*it);
                it = server.open.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done)
        if (c->thread.joinable()) c->thread.join();
}

void acceptLoop(std::shared_ptr<ServerState> server) {
    while (!server->stopping.load()) {
        const int fd = ::accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (server->stopping.load()) break;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (server->connections.fetch_add(1) >= kMaxConnections) {
            server->connections.fetch_sub(1);
            ::close(fd);
            continue;
        }
        joinFinished(*server);
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        {
            std::lock_guard lock(server->connectionsMutex);
            server->open.push_back(connection);
            connection->thread = std::thread(serveConnection, connection, server->port, server);
        }
    }
}

std::mutex& serverMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ServerState>& current() {
    // Never destroyed: a running server is stopped by stop() at shut-down, not by a static
    // destructor (a joinable thread there would end the process).
    static auto* s = new std::shared_ptr<ServerState>;
    return *s;
}

} // namespace

namespace {
QString urlOf(int port) {
    return QStringLiteral("http://localhost:") + QString::number(port);
}
} // namespace

QString LocalFileServer::start() {
    std::lock_guard lock(serverMutex());
    if (current()) return urlOf(current()->port);
    auto server = std::make_shared<ServerState>();
    server->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listenFd < 0) throw std::runtime_error("无法创建HTTP服务器");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(server->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server->listenFd, 64) != 0 ||
        ::getsockname(server->listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const std::string error = std::strerror(errno);
        ::close(server->listenFd);
        throw std::runtime_error("HTTP服务器启动失败: " + error);
    }
    server->port = ntohs(address.sin_port);
    server->acceptor = std::thread(acceptLoop, server);
    current() = server;
    const QString url = urlOf(server->port);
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

void LocalFileServer::setHeadDeadlineMs(int ms) {
    headDeadlineMs().store(ms);
}

void LocalFileServer::stop() {
    std::shared_ptr<ServerState> server;
    {
        std::lock_guard lock(serverMutex());
        server = std::move(current());
        current().reset();
    }
    if (!server) return;
    server->stopping.store(true);
    ::shutdown(server->listenFd, SHUT_RDWR);
    if (server->acceptor.joinable()) server->acceptor.join();
    ::close(server->listenFd);
    // No new connections now; end the open ones and wait for their threads.
    std::list<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(server->connectionsMutex);
        open.swap(server->open);
    }
    for (auto& c : open) {
        std::lock_guard lock(c->mutex);
        if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& c : open)
        if (c->thread.joinable()) c->thread.join();
    Log::info(QStringLiteral("HTTP服务器已停止"));
}

void LocalFileServer::stopForTest() {
    stop();
}

} // namespace orvan
