#pragma once
// Media files made at test time with the ffmpeg program.
#include <QString>
#include <QStringList>

namespace orvan::test {

struct ClipSpec {
    double seconds = 3.0;
    bool video = true;
    bool audio = true;
    int keyframeSeconds = 1; // forced keyframe interval of the video
    int width = 320;
    int height = 240;
    int fps = 25;
};

// Writes a testsrc/sine clip to path (.mp4, .mp3, .wav by suffix). Throws std::runtime_error with
// ffmpeg's output when it fails.
void makeClip(const QString& path, const ClipSpec& spec = {});

// Runs a program with arguments, at most timeoutMs; returns its exit code (-1 when it did not end
// normally) and puts the merged output into `output` when given.
int runProgram(const QString& program, const QStringList& arguments, QString* output = nullptr,
               int timeoutMs = 60000);

} // namespace orvan::test
