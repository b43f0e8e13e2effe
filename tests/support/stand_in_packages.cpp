/*
 * Serves numbered zip packages under two storage prefixes, each from its own subfolder of the
 * lexicon folder. The requested name passes packageName before the disk is read, and a refused
 * name and a file without bytes end in the same 404. The default folders are fixed when the
 * program is built.
 */
#include "stand_in_packages.h"

#include "stand_in_process.h"

namespace orvan::test {
namespace {

// "<digits>.zip" and nothing else: no other name reaches the file system.
bool packageName(const std::string& name) {
    const std::string suffix = ".zip";
    // Allows one to nine digits before the ending. With the leading zero refused below, "12.zip"
    // passes while "0.zip" and "012.zip" do not, so a number has one spelling.
    if (name.size() <= suffix.size() || name.size() > suffix.size() + 9) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string digits = name.substr(0, name.size() - suffix.size());
    return digits.find_first_not_of("0123456789") == std::string::npos && digits.front() != '0';
}

void servePackages(StandInServer& server, const std::string& prefix, const std::string& folder) {
    for (const char* method : {"GET", "HEAD"})
        server.routePrefix(method, prefix, [prefix, folder](const RecordedRequest& r) {
            // The handler runs after this function has returned, so prefix and folder are captured
            // by value.
            ScriptedResponse out;
            const std::string name = r.path.substr(prefix.size());
            const std::string bytes = packageName(name) ? readFileBytes(folder + "/" + name) : std::string();
            if (bytes.empty()) {
                out.status = 404;
                out.body = "<Error><Code>NoSuchKey</Code></Error>";
                out.contentType = "application/xml";
                return out;
            }
            out.body = bytes;
            out.contentType = "application/zip";
            return out;
        });
}

} // namespace

std::string builtLexiconFolder() {
#ifdef ORVAN_LEXICON_DIR
    return ORVAN_LEXICON_DIR;
#else
    return {};
#endif
}

std::string builtWordNetFolder() {
#ifdef ORVAN_WORDNET_DIR
    return ORVAN_WORDNET_DIR;
#else
    return "/usr/share/wordnet";
#endif
}

void installPackageRoutes(StandInServer& server, const std::string& lexiconFolder) {
    servePackages(server, "/oss/短语俚语变形词语/", lexiconFolder + "/phrases");
    servePackages(server, "/oss/OrvanEngDesktop/词联数据/", lexiconFolder + "/couplets");
}

} // namespace orvan::test
