// How an event loop reads a connection's requests: the head, a body it drops, and the answer it
// starts for each.
#include "file_server_event_loop.h"

#include "core/base/log.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace orvan::file_server {

namespace {

constexpr std::int64_t kMaxRequestBody = 1024 * 1024;
// How much of a refused request's first line its log line shows.
constexpr std::size_t kMaxLoggedTarget = 512;

} // namespace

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

} // namespace orvan::file_server
