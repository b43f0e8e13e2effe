#pragma once
// The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio service) reached
// through its client library: the default output's volume and mute, the input devices, and one
// recording into a WAV file. Every operation blocks until the server has answered, so callers
// run them on a worker thread; they may come from any thread, one at a time or not.
// Failures raise orvan::ChannelError with a Chinese message.
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvan::host {

class SoundServer {
public:
    SoundServer();
    ~SoundServer(); // ends a running recording (its file stays complete) and the connection

    struct Output {
        double volume = 0; // 0 .. 1 of the device's normal volume
        bool muted = false;
    };
    Output defaultOutput();
    void setDefaultOutputVolume(double volume); // clamped to 0 .. 1, every channel alike
    void setDefaultOutputMuted(bool muted);

    struct Input {
        QString name;
        QString description;
    };
    // The devices that capture sound (microphones, line inputs): not the monitors of outputs.
    std::vector<Input> inputs();

    struct RecordingFormat {
        int sampleRate = 44100;
        int channels = 1;
    };
    // Starts recording the default input (or the first input when the default is a monitor)
    // into a new WAV file at path. Raises when no input device exists or one is already running.
    void startRecording(const QString& path, RecordingFormat format);
    void pauseRecording(bool paused);
    // Ends the recording and completes the file; answers the milliseconds of sound it holds.
    qint64 stopRecording();
    bool recording() const;
    bool paused() const;
    // Milliseconds of sound written so far.
    qint64 recordedMs() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace orvan::host
