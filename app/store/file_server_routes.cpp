/*
 * Chooses the answer for a parsed request: a refusal, the HTML list of the virtual file system, or
 * the content of one entry. answerFor checks the host first, then splits and decodes the path,
 * looks the entry up in VirtualFileSystem and hands it to wholeEntryAnswer or
 * assembledEntryAnswer. Failures in the file lookup and answer become a 500 here; an exception
 * thrown earlier, such as from listPage, is caught by EventLoop::handleInput.
 */
#include "file_server_answer.h"

#include "file_server_entries.h"
#include "virtual_file_system.h"

#include "core/base/log.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace orvan::file_server {

using OrderedJson = nlohmann::ordered_json;

Answer textAnswer(int status, const QString& text) {
    Answer a;
    a.status = status;
    a.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    a.body = text.toStdString();
    return a;
}

QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Control characters and the two Unicode line separators are written as escapes, so text
        // from a request cannot break its log line in two. A line feed becomes "\x0a"; U+2028
        // becomes "\x2028", as the width of 2 is only a minimum.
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

namespace {

QString listPage() {
    const auto entries = VirtualFileSystem::entries();
    std::string items;
    const std::string epoch =
        QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    for (const auto& [path, entry] : entries) {
        const std::string url = VirtualFileSystem::getFileUrl(path).value_or(QString()).toStdString();
        const std::string name = path.section(QLatin1Char('/'), -1).toStdString();
        std::int64_t size = 0;
        // A size that cannot be read leaves 0, and the entry is still listed; one bad entry must
        // not cost the whole page.
        try {
            if (entry.contains("totalPlainSize"))
                size = entryNumber(entry["totalPlainSize"]);
            else if (entry.contains("length"))
                size = entryNumber(entry["length"]);
        } catch (const std::exception&) {
        }
        // Paths may hold markup characters, so each text taken from an entry goes through
        // htmlEscape. The size is whole kilobytes rounded down: 1535 bytes show as 1KB, 1000 as
        // 0KB.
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

} // namespace

Answer answerFor(const Request& request, int port) {
    // A page in the user's browser reaching this port through another name (DNS rebinding)
    // must not read the user's media.
    if (!isAllowedHost(request.header("Host"), port)) return textAnswer(403, QStringLiteral("禁止访问"));
    // Asked once per request, so the log strings are not built when debugging is off.
    const bool debug = Log::debugEnabled();
    if (debug)
        Log::debug(QStringLiteral("[VFS] ") + printable(request.method) + QLatin1Char(' ') +
                   printable(request.target) + QLatin1Char(' ') +
                   printable(request.header("Range").value_or("")));
    // Dropping the first character relies on parseRequestHead having required a leading slash. The
    // query is cut off in the next step, but the 404 text below still shows it.
    const std::string relativeUrl = request.target.substr(1);
    const std::string relative = relativeUrl.substr(0, relativeUrl.find('?'));
    // Compared before decoding, so "/%6Cist" is not the list page; it decodes to the segment
    // "list" further down and gets a 404.
    if (relative.empty() || relative == "index" || relative == "list") {
        Answer a = textAnswer(200, listPage());
        // Replaces the header list, because appending would leave the text/plain type of
        // textAnswer in place as well.
        a.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return a;
    }
    // The path is split before it is decoded, so an escaped slash stays inside its segment:
    // "/file/a%2Fb" gives "file" and "a/b", not three segments.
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
        // "a%252Fb" arrives here as "a%2Fb" and is stored as "/a/b", with "/a%2Fb" kept for the
        // second lookup. When the second decoding fails, as for "100%.mp4", the name decoded once
        // is used.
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
        // An entry with both an offset and a length is answered as one whole piece; one lacking
        // either goes to the assembled path.
        if (entry->contains("offset") && entry->contains("length"))
            return wholeEntryAnswer(request, *entry, mime);
        return assembledEntryAnswer(request, *entry, mime);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("[VFS] 文件访问错误: ") + printable(QString::fromUtf8(e.what())));
        return textAnswer(500, QStringLiteral("文件访问错误: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace orvan::file_server
