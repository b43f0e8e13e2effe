#pragma once
// The audio-recording and system-volume plug-ins live in a module of their own,
// libhostsound.so beside OrvanEng: the sound server's client library and the codecs it brings are
// loaded at the first call of either channel, never before the window's first frame.
#include "host_api.h"

namespace orvan::host {

struct SoundChannels {
    // "audio_recorder":
    //   hasPermission -> true (a Linux desktop asks no question)
    //   listInputDevices -> [{id, label}] of the devices that capture sound
    //   start({fileName?, sampleRate?, channels?}) -> the path of the new WAV file in the
    //     recordings folder (16-bit PCM; 44100 Hz and one channel unless asked otherwise); raises
    //     "no_input_device" when there is no microphone or line input
    //   pause, resume -> null; isRecording, isPaused -> bool; getDuration -> recorded ms
    //   stop -> {path, durationMs} with the file complete, or null when nothing was recorded
    //   cancel -> null; the recording ends and its file is removed
    ChannelHandler recorder;
    // "system_volume", of the default output:
    //   getVolume -> 0 .. 1; setVolume(0 .. 1) -> null; isMuted -> bool; setMute(bool) -> null
    //   raises "no_output_device" when there is none
    ChannelHandler volume;
};

// The module's entry: fills both channels; recordings go into recordingsFolder (made when needed).
using SoundChannelsEntry = void (*)(SoundChannels* out, const QString* recordingsFolder);
inline constexpr const char* kSoundEntrySymbol = "orvan_host_sound_channels";
inline constexpr const char* kSoundModuleFile = "libhostsound.so";

// The two channels as the host registers them: the module is loaded at the first call.
SoundChannels lazySoundChannels(QString recordingsFolder);

} // namespace orvan::host
