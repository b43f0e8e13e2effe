// The module libhostsound.so: the audio-recording and system-volume channels over the sound
// server. Every call to the server runs on one worker thread of the module, in the order the
// calls came, and the channel's task resumes on the user-interface thread with the answer.
#include "sound_module.h"
#include "sound_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvan::host {
namespace {

// What one piece of work gave back, carried from the worker thread as a plain value. The error
// travels beside the result so that its code and message survive the future, and onWorker raises
// it again in the awaiting task.
struct Outcome {
    QVariant value;
    std::optional<ChannelError> error;
};

// Marked noreturn because volume() calls it in its last branch and then goes on to run `work`,
// which would be empty there.
[[noreturn]] void unknown(const QString& channel, const QString& method) {
    throw ChannelError(QStringLiteral("unknown_method"),
                       QStringLiteral("插件 %1 不支持 %2").arg(channel, method));
}

ChannelError invalid(const QString& what) {
    return ChannelError(QStringLiteral("invalid_argument"), what);
}

using Work = std::function<QVariant(SoundServer&)>;

class SoundPlugins {
public:
    explicit SoundPlugins(QString recordingsFolder) : folder_(std::move(recordingsFolder)) {
        // One thread makes the pool a queue: a stop sent right after a start runs after it, not
        // beside it.
        worker_.setMaxThreadCount(1);
        // A negative timeout keeps that thread alive while idle instead of ending it between
        // calls.
        worker_.setExpiryTimeout(-1);
    }
    ~SoundPlugins() {
        // Queued work holds a raw pointer to the server, so it must have finished before the
        // server goes. Member destruction alone would not do: server_ is declared last and would
        // be destroyed before worker_.
        worker_.waitForDone();
        server_.reset(); // a recording still running ends with its file complete
    }

    // Each call to the server is a named function before it is awaited: GCC 12 does not keep a
    // temporary of an awaited expression alive correctly.
    QCoro::Task<QVariant> recorder(QString method, QVariantList args) {
        if (method == QLatin1String("hasPermission")) co_return true;
        if (method == QLatin1String("listInputDevices")) {
            const Work work = [](SoundServer& s) {
                QVariantList devices;
                for (const SoundServer::Input& input : s.inputs())
                    devices << QVariantMap{{QStringLiteral("id"), input.name},
                                           {QStringLiteral("label"), input.description}};
                return QVariant(devices);
            };
            co_return co_await onWorker(work);
        }
        if (method == QLatin1String("start")) {
            // Without arguments this is an empty map and the defaults below apply. A value that
            // does not convert to a number becomes 0 and fails the range checks.
            const QVariantMap options = args.value(0).toMap();
            SoundServer::RecordingFormat format;
            format.sampleRate = options.value(QStringLiteral("sampleRate"), 44100).toInt();
            format.channels = options.value(QStringLiteral("channels"), 1).toInt();
            if (format.sampleRate < 8000 || format.sampleRate > 192000)
                throw invalid(QStringLiteral("不支持的采样率"));
            if (format.channels < 1 || format.channels > 2) throw invalid(QStringLiteral("不支持的声道数"));
            // The name is checked and the folder made before the server is asked for anything, so
            // a bad name never touches a running recording.
            const QString path = newFilePath(options.value(QStringLiteral("fileName")).toString());
            const Work work = [path, format](SoundServer& s) {
                s.startRecording(path, format);
                return QVariant();
            };
            co_await onWorker(work);
            // Set only once the recording has really started. When a second start is refused as
            // busy, the await raises and path_ still names the first recording's file, which stop
            // needs.
            path_ = path;
            co_return path;
        }
        if (method == QLatin1String("pause") || method == QLatin1String("resume")) {
            const bool pause = method == QLatin1String("pause");
            const Work work = [pause](SoundServer& s) {
                s.pauseRecording(pause);
                return QVariant();
            };
            co_await onWorker(work);
            co_return QVariant();
        }
        if (method == QLatin1String("stop") || method == QLatin1String("cancel")) {
            const Work work = [](SoundServer& s) { return QVariant(s.stopRecording()); };
            const QVariant ms = co_await onWorker(work);
            // Taken and cleared together, so a second stop or cancel finds no path and answers
            // null.
            const QString path = path_;
            path_.clear();
            // A negative length is stopRecording's sign that nothing was being recorded; 0 is a
            // real, very short recording.
            if (ms.toLongLong() < 0 || path.isEmpty()) co_return QVariant();
            if (method == QLatin1String("cancel")) {
                // The server has already closed the file by now, since stopRecording completes it
                // before the await returns.
                QFile::remove(path);
                co_return QVariant();
            }
            co_return QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("durationMs"), ms}};
        }
        // These three read the server's state directly, without the worker, so polling them does
        // not wait behind a slow start or stop. The first call may create the server object, but
        // that alone opens no connection.
        if (method == QLatin1String("isRecording")) co_return server().recording();
        if (method == QLatin1String("isPaused")) co_return server().paused();
        if (method == QLatin1String("getDuration")) co_return server().recordedMs();
        unknown(QStringLiteral("audio_recorder"), method);
    }

    // Picks the work for the method, then runs it in one place at the end. Arguments are checked
    // here, before anything is queued, so a wrong one raises without reaching the server.
    QCoro::Task<QVariant> volume(QString method, QVariantList args) {
        Work work;
        if (method == QLatin1String("getVolume")) {
            work = [](SoundServer& s) { return QVariant(s.defaultOutput().volume); };
        } else if (method == QLatin1String("isMuted")) {
            work = [](SoundServer& s) { return QVariant(s.defaultOutput().muted); };
        } else if (method == QLatin1String("setVolume")) {
            bool ok = false;
            // ok is false for a missing argument as well as for text that is no number. A number
            // outside 0 to 1 passes here and is clamped by the server class: 1.5 sets full volume.
            const double v = args.value(0).toDouble(&ok);
            if (!ok) throw invalid(QStringLiteral("音量必须是 0 到 1 之间的数"));
            work = [v](SoundServer& s) {
                s.setDefaultOutputVolume(v);
                return QVariant();
            };
        } else if (method == QLatin1String("setMute")) {
            const bool muted = args.value(0).toBool();
            work = [muted](SoundServer& s) {
                s.setDefaultOutputMuted(muted);
                return QVariant();
            };
        } else {
            unknown(QStringLiteral("system_volume"), method);
        }
        co_return co_await onWorker(work);
    }

private:
    SoundServer& server() {
        // Made at the first use and kept until the destructor, so pointers handed to the worker
        // stay valid.
        if (!server_) server_ = std::make_unique<SoundServer>();
        return *server_;
    }

    // Runs the work on the module's worker; `work` lives in the caller's frame until the answer.
    QCoro::Task<QVariant> onWorker(const Work& work) {
        // Fetched before queuing, so the worker sees only the pointer and never touches server_
        // itself.
        SoundServer* s = &server();
        QFuture<Outcome> future = QtConcurrent::run(&worker_, [s, work]() -> Outcome {
            try {
                // ChannelError is caught first to keep its own code, such as "busy"; other
                // standard exceptions are given the code "sound".
                return {work(*s), std::nullopt};
            } catch (const ChannelError& e) {
                return {{}, e};
            } catch (const std::exception& e) {
                return {{}, ChannelError(QStringLiteral("sound"), QString::fromUtf8(e.what()))};
            }
        });
        const Outcome outcome = co_await future;
        if (outcome.error) throw *outcome.error;
        co_return outcome.value;
    }

    // The file for a new recording: a plain name (no folder, not hidden) in the recordings
    // folder, ending in ".wav"; an existing file is never replaced.
    QString newFilePath(QString name) const {
        name = name.trimmed();
        // Tested after trimming, so a name of spaces also gets the generated one. Milliseconds in
        // it keep recordings made within the same second apart.
        if (name.isEmpty())
            name = QStringLiteral("录音_") +
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name.startsWith(QLatin1Char('.')) || name.size() > 200 || name.contains(QChar(0)))
            throw invalid(QStringLiteral("录音文件名无效"));
        // "lesson" becomes "lesson.wav", while "lesson.WAV" stays as it is.
        if (!name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)) name += QStringLiteral(".wav");
        if (!QDir().mkpath(folder_))
            throw ChannelError(QStringLiteral("io"), QStringLiteral("无法创建录音文件夹: ") + folder_);
        const QString path = QDir(folder_).filePath(name);
        // This check is what protects earlier recordings: startRecording opens its path with "wb",
        // which would empty an existing file.
        if (QFileInfo::exists(path))
            throw ChannelError(QStringLiteral("exists"), QStringLiteral("录音文件已存在: ") + name);
        return path;
    }

    QString folder_;
    QString path_;
    QThreadPool worker_;
    std::unique_ptr<SoundServer> server_;
};

} // namespace
} // namespace orvan::host

// C linkage keeps the symbol's name unmangled, so the loader can resolve it by kSoundEntrySymbol.
// Both handlers share one SoundPlugins, hence one worker and one server, and it lives until the
// last copy of either handler is gone.
extern "C" __attribute__((visibility("default"))) void
orvan_host_sound_channels(orvan::host::SoundChannels* out, const QString* recordingsFolder) {
    auto plugins = std::make_shared<orvan::host::SoundPlugins>(*recordingsFolder);
    // The references are copied into the task's own parameters here; a suspended task could not
    // rely on the caller's objects still existing.
    out->recorder = [plugins](const QString& method, const QVariantList& args) {
        return plugins->recorder(method, args);
    };
    out->volume = [plugins](const QString& method, const QVariantList& args) {
        return plugins->volume(method, args);
    };
}
