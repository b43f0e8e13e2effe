/*
 * Decides which audio outputs to ask for, from an environment override and probes of sockets and
 * device nodes. forThisMachine gathers these facts and passes them to choose, which reads nothing
 * from the system itself. The answer is kept for the life of the process, so a device plugged in
 * later does not change it.
 */
#include "audio_output.h"

#include "core/base/log.h"

#include <QDir>
#include <QFileInfo>

namespace orvan {

QString AudioOutput::choose(const QString& override, bool soundServer, bool playbackDevice) {
    if (!override.trimmed().isEmpty()) return override.trimmed();
    if (soundServer) return QStringLiteral("pipewire,pulse,alsa,null");
    if (playbackDevice) return QStringLiteral("alsa,null");
    return QStringLiteral("null");
}

bool AudioOutput::hasSoundServer() {
    const QString pulse = qEnvironmentVariable("PULSE_SERVER");
    if (!pulse.isEmpty()) return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    return QFileInfo::exists(runtime + QStringLiteral("/pipewire-0")) ||
           QFileInfo::exists(runtime + QStringLiteral("/pulse/native"));
}

// QDir::System is needed because device nodes are not regular files; a missing directory lists
// nothing and gives false.
bool AudioOutput::hasPlaybackDevice(const QString& soundDir) {
    // ALSA's playback nodes are named pcmC<card>D<device>p.
    const QStringList nodes =
        QDir(soundDir).entryList({QStringLiteral("pcmC*D*p")}, QDir::System | QDir::Files);
    return !nodes.isEmpty();
}

QString AudioOutput::forThisMachine() {
    static const QString outputs = [] {
        const QString chosen =
            choose(qEnvironmentVariable("ORVAN_AUDIO_OUTPUT"), hasSoundServer(), hasPlaybackDevice());
        if (chosen == QLatin1String("null")) Log::info(QString::fromUtf8("未找到声音设备，视频将静音播放"));
        return chosen;
    }();
    return outputs;
}

} // namespace orvan
