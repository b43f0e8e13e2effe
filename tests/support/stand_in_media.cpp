/*
 * Makes sample covers, clips and subtitle files with ffmpeg in one folder and answers storage
 * requests from it. A request path becomes a storage key, fileFor turns the key into a file name,
 * and the handler from install reads that file. The set of folders in preparation, shared under a
 * mutex, links the two sides: while a folder is in it, waitForFile holds back requests for files
 * not made yet. So the background preparation has to be started before requests arrive, or they
 * get a 404 for missing files. Finished files appear under their final names by a rename, and
 * later runs skip them.
 */
#include "stand_in_media.h"

#include "stand_in_catalogue_media.h"
#include "stand_in_process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

// POSIX leaves this declaration to the program; run() hands the variable on, so ffmpeg is started
// with the same environment.
extern char** environ;

namespace orvan::test {

namespace {

// An empty file counts as missing, so it is made again instead of being served.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Creates a folder with its parents: "/a/b" makes "/a" at the second slash and "/a/b" in the extra
// round at i == path.size(). The results of mkdir are ignored because an existing folder is the
// normal case; a folder that could not be made shows up when the files in it fail.
void makeMediaDirs(const std::string& path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty()) ::mkdir(part.c_str(), 0755);
        }
        if (i < path.size()) part += path[i];
    }
}

// Runs a program with its arguments (no shell) and waits for it; true on exit code 0.
bool run(const std::vector<std::string>& args) {
    // The pointers borrow the strings of args, which must stay unchanged until the program is
    // started. The cast is there because posix_spawnp takes char* and not const char*.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list has no count, so the null pointer marks its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program is looked up in PATH. The error comes back as the return value, not through
    // errno.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "stand-in media: cannot start %s\n", argv[0]);
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait. Without another try, status would still be 0, which reads
    // as a clean exit while ffmpeg is still writing.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes text to a file whole (a temporary name renamed at the end).
std::string timeText(int ms) {
    // SRT time with a comma before the milliseconds: 3723500 ms gives "01:02:03,500".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return buf;
}

// A bilingual SRT: one line every 3 s, English over Chinese.
std::string srt(int seconds, const std::string& topic) {
    static const std::vector<std::pair<std::string, std::string>> lines{
        {"Good morning, how are you today?", "早上好，你今天好吗？"},
        {"I would like a cup of coffee, please.", "请给我一杯咖啡。"},
        {"The weather is lovely this afternoon.", "今天下午天气很好。"},
        {"Could you tell me the way to the station?", "你能告诉我去车站的路吗？"},
        {"We are going to learn something new.", "我们要学一些新东西。"},
    };
    std::ostringstream out;
    int n = 1;
    // A line is shown for 2.5 s, which leaves half a second before the next one, and it must end
    // within the clip. With 10 seconds the lines start at 0, 3 and 6 s; one at 9 s would end at
    // 11.5 s and is left out.
    for (int start = 0; start + 2500 <= seconds * 1000; start += 3000, ++n) {
        // n counts from 1 as SRT numbers do, so the sixth line takes the first text again. The
        // topic goes before the first line alone and tells the subtitle files apart.
        const auto& [en, zh] = lines[size_t(n - 1) % lines.size()];
        out << n << "\n"
            << timeText(start) << " --> " << timeText(start + 2500) << "\n"
            << (n == 1 ? topic + ": " : std::string()) << en << "\n"
            << zh << "\n\n";
    }
    return out.str();
}

// A clip of `seconds` from a lavfi picture source with a tone: small, with a key frame every
// second so seeks land quickly.
std::vector<std::string> clipArgs(const std::string& source, int seconds, const std::string& out) {
    const std::string d = std::to_string(seconds);
    // Both lavfi inputs are endless, so "-t" is what ends the clip. 15 pictures a second with "-g
    // 15" give the key frame each second. "+faststart" puts the index at the front, so playing can
    // begin before the whole file is there. "-f mp4" is needed because the output name ends in
    // ".part", from which ffmpeg cannot tell the format.
    return {"ffmpeg",
            "-nostdin",
            "-y",
            "-loglevel",
            "error",
            "-f",
            "lavfi",
            "-i",
            source + "=s=480x270:r=15",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=330:sample_rate=22050",
            "-t",
            d,
            "-c:v",
            "libx264",
            "-preset",
            "veryfast",
            "-crf",
            "32",
            "-pix_fmt",
            "yuv420p",
            "-g",
            "15",
            "-c:a",
            "aac",
            "-b:a",
            "32k",
            "-movflags",
            "+faststart",
            "-f",
            "mp4",
            out};
}

bool makeClip(const std::string& dir, const std::string& name, const std::string& source, int seconds) {
    const std::string path = dir + "/" + name;
    // A clip is not compared with the wanted source or length: after changing those, the old file
    // has to go before a new one is made.
    if (exists(path)) return true;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // exists() does not see a half-written clip under the final name.
    const std::string tmp = path + ".part";
    if (!run(clipArgs(source, seconds, tmp))) {
        std::fprintf(stderr, "stand-in media: ffmpeg failed for %s\n", name.c_str());
        // Nothing is left under the final name, so the next preparation tries this clip again.
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Goes by the ending of the cache file's name, not of the requested key; what matches no ending is
// taken for an MP4 clip.
std::string contentTypeOf(const std::string& name) {
    const auto ends = [&](const char* tail) {
        const std::string t = tail;
        return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    if (ends(".jpg")) return "image/jpeg";
    if (ends(".srt")) return "application/x-subrip";
    if (ends(".mkv")) return "video/x-matroska";
    return "video/mp4";
}

// Storage key (relative to "/oss/") -> file of the cache folder.
const std::map<std::string, std::string>& namedFiles() {
    namespace m = catalogue_media;
    // Filled once, at the first call; the language makes that safe between threads, and afterwards
    // the map is just read, so request handlers can share it without a lock.
    static const std::map<std::string, std::string> files = [] {
        // A subtitle key is the clip's key with its ending replaced: "x/a.mp4" gives "x/a.srt".
        const auto srtOf = [](const std::string& key) { return key.substr(0, key.rfind('.')) + ".srt"; };
        std::map<std::string, std::string> f{{m::kClipA, "clip-a.mp4"},
                                             {m::kClipB, "clip-b.mp4"},
                                             {m::kClipWithoutSubtitles, "no-subtitles.mp4"},
                                             {m::kLongClip, "long-75s.mp4"},
                                             {m::kCourseClip, "course.mkv"}};
        // Just these three clips have a subtitle file beside them. A request for one beside
        // another clip finds no entry and ends in a 404.
        f[srtOf(m::kClipA)] = "clip-a.srt";
        f[srtOf(m::kClipB)] = "clip-b.srt";
        f[srtOf(m::kLongClip)] = "long-75s.srt";
        return f;
    }();
    return files;
}
// prepare() takes one picture source per cover by index, so a higher count needs a longer source
// list there.
constexpr int kCoverCount = 4;

// The folders being prepared in the background, and the signal of its end.
struct Preparation {
    // Guards running. Waiting requests release it while they sleep, so the preparing thread can
    // take it to remove its folder.
    std::mutex mutex;
    std::condition_variable ended;
    std::set<std::string> running;
};
// One object for the process, made at first use and shared by the preparing threads and the
// request handlers.
Preparation& preparation() {
    static Preparation p;
    return p;
}

// Waits until the file is made or its folder's preparation has ended (bounded: ten minutes).
void waitForFile(const std::string& dir, const std::string& path) {
    Preparation& p = preparation();
    std::unique_lock lock(p.mutex);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // Returns at once when the file is there or nobody is preparing the folder. The signal comes
    // when the whole preparation ends, so the 200 ms limit is what lets a request notice its own
    // file earlier. Returning does not mean the file exists: the caller must still check.
    while (!exists(path) && p.running.count(dir) && std::chrono::steady_clock::now() < limit)
        p.ended.wait_for(lock, std::chrono::milliseconds(200));
}
} // namespace

std::string StandInMedia::cacheDir() {
    // The first variable names the folder itself, while the others give a base to which the
    // subfolder is added: with just HOME=/home/u the result is
    // "/home/u/.cache/orvan-standin-media/v1". A variable set to an empty text counts as not set.
    if (const char* dir = std::getenv("ORVAN_STANDIN_MEDIA_DIR"); dir && *dir) return dir;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.cache";
    else
        base = "/tmp";
    return base + "/orvan-standin-media/v1";
}

// The two working files of the course clip are not listed, since no storage key leads to them.
std::vector<std::string> StandInMedia::fileNames() {
    std::vector<std::string> names;
    for (const auto& [key, file] : namedFiles())
        names.push_back(file);
    for (int i = 1; i <= kCoverCount; ++i)
        names.push_back("cover-" + std::to_string(i) + ".jpg");
    return names;
}

std::string StandInMedia::fileFor(const std::string& key) {
    // Fixed keys come first. The result is one of the known file names and contains no part of the
    // key, so a request cannot choose a path of its own.
    if (auto it = namedFiles().find(key); it != namedFiles().end()) return it->second;
    const std::string prefix = catalogue_media::kCoverPrefix;
    // The length check asks for at least one character between the prefix and ".jpg".
    if (key.size() > prefix.size() + 4 && key.compare(0, prefix.size(), prefix) == 0 &&
        key.compare(key.size() - 4, 4, ".jpg") == 0 && key.find("..") == std::string::npos) {
        // Each cover name always gets the same one of the pictures.
        const size_t pick = std::hash<std::string>{}(key) % kCoverCount;
        // The remainder runs from 0 to 3 and the files from 1 to 4, so a remainder of 3 gives
        // "cover-4.jpg".
        return "cover-" + std::to_string(pick + 1) + ".jpg";
    }
    return {};
}

bool StandInMedia::prepare(const std::string& dir) {
    namespace m = catalogue_media;
    // One preparation at a time in this process; another process making the same files writes
    // its own temporary names, and the renames leave whole files either way.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    makeMediaDirs(dir);
    // Collects the outcome of the steps: a failed cover or clip does not keep the next ones from
    // being tried.
    bool ok = true;
    const std::vector<std::string> sources{"testsrc2", "mandelbrot", "smptehdbars", "rgbtestsrc"};
    for (int i = 1; i <= kCoverCount; ++i) {
        const std::string path = dir + "/cover-" + std::to_string(i) + ".jpg";
        if (exists(path)) continue;
        // The name keeps the ".jpg" ending because no format is given to ffmpeg here, which then
        // chooses it by the name.
        const std::string tmp = path + ".part.jpg";
        if (run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                 sources[size_t(i - 1)] + "=s=480x270", "-frames:v", "1", "-q:v", "4", tmp}))
            ok = std::rename(tmp.c_str(), path.c_str()) == 0 && ok;
        else
            ok = false;
    }
    // The call stands before "&& ok" on purpose: the other way round, an earlier failure would
    // skip it.
    ok = makeClip(dir, "clip-a.mp4", "testsrc2", m::kShortClipSeconds) && ok;
    ok = makeClip(dir, "clip-b.mp4", "mandelbrot", m::kShortClipSeconds) && ok;
    ok = makeClip(dir, "no-subtitles.mp4", "smptehdbars", m::kShortClipSeconds) && ok;
    ok = makeClip(dir, "long-75s.mp4", "smptebars", m::kLongClipSeconds) && ok;
    for (const auto& [name, seconds, topic] : std::vector<std::tuple<std::string, int, std::string>>{
             {"clip-a.srt", m::kShortClipSeconds, "A"},
             {"clip-b.srt", m::kShortClipSeconds, "B"},
             {"long-75s.srt", m::kLongClipSeconds, "Long"}})
        if (!exists(dir + "/" + name)) ok = writeFileAtomically(dir + "/" + name, srt(seconds, topic)) && ok;
    // The course clip carries its subtitles as a track inside a Matroska file.
    const std::string course = dir + "/course.mkv";
    if (!exists(course)) {
        // These two are the inputs of the course clip and stay in the folder. A source clip
        // already there is used again, while the subtitle text is written anew.
        const std::string source = dir + "/course-source.mp4";
        const std::string subtitles = dir + "/course-track.srt";
        ok = makeClip(dir, "course-source.mp4", "rgbtestsrc", m::kCourseClipSeconds) && ok;
        ok = writeFileAtomically(subtitles, srt(m::kCourseClipSeconds, "Course")) && ok;
        // Video and audio are copied without encoding them again, and the text becomes a third
        // track. The ".part" name again hides the format, hence "-f matroska".
        const std::string tmp = course + ".part";
        if (ok && run({"ffmpeg",
                       "-nostdin",
                       "-y",
                       "-loglevel",
                       "error",
                       "-i",
                       source,
                       "-i",
                       subtitles,
                       "-map",
                       "0",
                       "-map",
                       "1",
                       "-c:v",
                       "copy",
                       "-c:a",
                       "copy",
                       "-c:s",
                       "srt",
                       "-metadata:s:s:0",
                       "language=eng",
                       "-f",
                       "matroska",
                       tmp}))
            ok = std::rename(tmp.c_str(), course.c_str()) == 0 && ok;
        else
            ok = false;
    }
    return ok;
}

void StandInMedia::prepareInBackground(const std::string& dir, std::function<void(bool)> done) {
    {
        // The folder is entered before the thread starts, so a request that comes right after this
        // call already waits instead of getting a 404.
        std::lock_guard lock(preparation().mutex);
        preparation().running.insert(dir);
    }
    // Detached: a stand-in that stops does not wait for ffmpeg.
    std::thread([dir, done = std::move(done)] {
        setpriority(PRIO_PROCESS, 0, 10); // the thread's own nice value; ffmpeg inherits it
        const bool ok = prepare(dir);
        {
            // The folder is removed before the signal, so the waiting requests find it gone when
            // they wake. This happens after a failure too, or they would wait out the full ten
            // minutes.
            std::lock_guard lock(preparation().mutex);
            preparation().running.erase(dir);
        }
        preparation().ended.notify_all();
        // The callback may be empty, as it is by default, and calling an empty std::function would
        // throw.
        if (done) done(ok);
    }).detach();
}

void StandInMedia::install(StandInServer& server, const std::string& dir) {
    const std::string prefix = "/oss/catalogue/";
    auto serve = [dir](const RecordedRequest& r) {
        ScriptedResponse out;
        // Only "/oss/" is cut off, so the key keeps its "catalogue/" part, as fileFor expects.
        const std::string file = fileFor(r.path.substr(std::string("/oss/").size()));
        // A request that comes while the media are still being made waits for its file.
        if (!file.empty()) waitForFile(dir, dir + "/" + file);
        std::ifstream in(dir + "/" + file, std::ios::binary);
        // With no file name the path is the folder itself, which may open without an error, so the
        // empty name is tested separately. A file that could not be made ends here as well.
        if (file.empty() || !in) {
            out.status = 404;
            out.body = "<Error><Code>NoSuchKey</Code></Error>";
            out.contentType = "application/xml";
            return out;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // The server answers a "Range" request with 206 and the asked bytes.
        out.body = bytes.str();
        out.contentType = contentTypeOf(file);
        return out;
    };
    for (const char* method : {"GET", "HEAD"})
        server.routePrefix(method, prefix, serve);
}

} // namespace orvan::test
