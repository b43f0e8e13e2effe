/*
 * Runs a program from an argument list and collects its output through files, with the folder and
 * file helpers this needs. runProgram() makes a ScratchFolder, writes the input there, starts the
 * child with its streams redirected, waits for it and then reads the output with readFileBytes().
 * The folder goes when the call returns, so the result carries the bytes themselves and no path.
 */
#include "stand_in_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvan::test {

ScratchFolder::ScratchFolder() {
    // mkdtemp() replaces the six X's in place, so the pattern is a writable string and afterwards
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvan-standin-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << bytes;
        // Flushed before the rename, so that a full disk shows here and the old file stays.
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input) {
    ProgramResult result;
    if (argv.empty()) return result;
    // Files instead of pipes: nothing can block on a full pipe, and the output is read once.
    ScratchFolder scratch;
    const std::string in = scratch.file("in");
    const std::string out = scratch.file("out");
    // The unnamed stream closes at the end of this statement, so the input is complete before the
    // child opens it.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    // A signal may interrupt the wait; it is repeated, since the output is complete only when the
    // child has ended.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    // A child ended by a signal keeps exitCode at -1, but what it wrote is still returned.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.output = readFileBytes(out);
    return result;
}

} // namespace orvan::test
