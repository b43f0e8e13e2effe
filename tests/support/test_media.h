#pragma once
// Media files made at test time with the ffmpeg program.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace orvan::test {

struct ClipParams {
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
void makeClip(const QString& path, const ClipParams& params = {});

// Runs a program with arguments, at most timeoutMs; returns its exit code (-1 when it did not end
// normally) and puts the merged output into `output` when given.
int runProgram(const QString& program, const QStringList& arguments, QString* output = nullptr,
               int timeoutMs = 60000);

// An HTTPS server on loopback whose certificate comes from a throw-away CA made at test time
// (openssl s_server): clients that verify against the system's CA file must refuse it.
class TlsStandIn {
public:
    TlsStandIn();
    ~TlsStandIn();
    bool isRunning() const;
    QString url(const QString& path) const;

private:
    struct Private;
    Private* d;
};

} // namespace orvan::test
