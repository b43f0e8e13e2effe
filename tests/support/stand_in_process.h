#pragma once
// Runs a program of the stand-in's (espeak-ng, ffmpeg) to completion: an argument list, never a
// shell, with its standard input from a text and its standard output kept.
#include <string>
#include <vector>

namespace orvan::test {

struct ProgramResult {
    int exitCode = -1; // -1: it could not be started or did not end normally
    std::string output;
};

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input = {});

// A fresh private folder under the temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The file's bytes ("" when it cannot be read).
std::string readFileBytes(const std::string& path);
// Writes the file under a temporary name and renames it, so that a reader (or a stand-in stopped
// while writing) never sees half of it; false when it cannot be written.
bool writeFileAtomically(const std::string& path, const std::string& bytes);

} // namespace orvan::test
