// How an event loop sends an answer: the head, then an entry's pieces straight from the
// container (plain) or deciphered a block at a time, a turn's worth before the other
// connections, until the peer has it all.
#include "file_server_event_loop.h"

#include "aes_ctr.h"
#include "virtual_file_system.h"

#include "core/base/log.h"

#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sched.h>
#include <string>

namespace orvan::file_server {

namespace {

// How many bytes one connection may send before its loop turns to the others, so a fast reader
// of a long range does not keep a seeking player waiting.
constexpr std::int64_t kSendTurn = 1024 * 1024;

// How much of an enciphered entry is deciphered at a time.
constexpr std::int64_t kStreamBlock = 256 * 1024;

void discardPendingSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) == SIGPIPE) {
    }
}

} // namespace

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

} // namespace orvan::file_server
