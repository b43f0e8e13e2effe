#pragma once
#include <QString>
#include <QStringList>

namespace orvan {

// Which audio outputs the program's players ask libmpv for. Where the machine has no sound
// server and no playback device, libmpv would try and fail every output for every file and
// print its failures each time; then the silent output is chosen once, with one console line.
class AudioOutput {
public:
    // The outputs for this machine, decided at the first call: the environment's
    // ORVAN_AUDIO_OUTPUT when set; "pipewire,pulse,alsa,null" when a sound server's socket
    // exists; "alsa,null" when only a playback device exists; else "null".
    static QString forThisMachine();
    // The rule itself, for a given set of facts (tests).
    static QString choose(const QString& override, bool soundServer, bool playbackDevice);
    // Whether a PipeWire or PulseAudio socket exists for this user.
    static bool hasSoundServer();
    // Whether an ALSA playback device node exists.
    static bool hasPlaybackDevice(const QString& soundDir = QStringLiteral("/dev/snd"));
};

} // namespace orvan
