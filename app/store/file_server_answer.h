#pragma once
// What the local file server answers to one request: a status, headers, and either a small body
// or an entry's bytes as they lie in the media container. The routes choose the answer; the
// event loops send it.
#include "file_server_protocol.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvan::file_server {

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

// A plain-text answer (an error page or a refusal).
Answer textAnswer(int status, const QString& text);

// The answer to a parsed request: the file list, an entry's bytes, or an error page. `port` is
// the server's own, which the Host header must name.
Answer answerFor(const Request& request, int port);

// A request path as it may appear in a console line: control characters are escaped, so a
// "%0A" in a path cannot start a forged line.
QString printable(const QString& text);
QString printable(const std::string& text);

} // namespace orvan::file_server
