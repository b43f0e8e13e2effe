/*
 * Reads and sets the default output's volume and mute, lists the inputs and records one of them
 * into a WAV file, all through PulseAudio's threaded main loop. An operation takes the `calls`
 * mutex, then the loop's lock, sends an asynchronous request and waits; a callback in the loop's
 * thread stores the answer and signals the waiter. Recorded sound takes another path: the loop's
 * thread writes each fragment straight to the file while callers are free to go. startRecording
 * puts a provisional header in the file, and endRecording replaces it once the length is known.
 */
#include "sound_server.h"

#include "host_api.h"

#include <QFile>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace orvan::host {

namespace {

ChannelError noOutput() {
    return ChannelError(QStringLiteral("no_output_device"), QStringLiteral("没有可用的声音输出设备"));
}
ChannelError noInput() {
    return ChannelError(QStringLiteral("no_input_device"),
                        QStringLiteral("没有可用的录音设备，请连接麦克风后再试"));
}

// The loop's lock for the life of one operation (released also when the operation raises).
class LoopLock {
public:
    // Callbacks run with this lock held, so they and the holder never touch the state at the same
    // time. pa_threaded_mainloop_wait gives it up while waiting, which is what lets callbacks run
    // during an operation.
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    // A copy would unlock the loop a second time.
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Writes the lowest byte first, whatever the machine's own order: 44100 (0xAC44) in 4 bytes
// becomes 44 AC 00 00.
void putLittleEndian(unsigned char* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// The 44-byte header of a PCM WAV file holding dataBytes of 16-bit samples.
std::array<unsigned char, 44> wavHeader(int sampleRate, int channels, std::uint32_t dataBytes) {
    std::array<unsigned char, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36, plus the
    // samples.
    putLittleEndian(h.data() + 4, 36 + dataBytes, 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLittleEndian(h.data() + 16, 16, 4); // size of the format block
    putLittleEndian(h.data() + 20, 1, 2);  // PCM
    putLittleEndian(h.data() + 22, std::uint32_t(channels), 2);
    putLittleEndian(h.data() + 24, std::uint32_t(sampleRate), 4);
    // Bytes per second: 44100 Hz with one channel gives 88200.
    putLittleEndian(h.data() + 28, std::uint32_t(sampleRate * channels * 2), 4);
    // Bytes per frame, one sample of each channel; the next field is the bits per sample.
    putLittleEndian(h.data() + 32, std::uint32_t(channels * 2), 2);
    putLittleEndian(h.data() + 34, 16, 2);
    std::memcpy(h.data() + 36, "data", 4);
    putLittleEndian(h.data() + 40, dataBytes, 4);
    return h;
}

} // namespace

struct SoundServer::State {
    // Null when the loop could not be made or started; the public operations test it before
    // locking.
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // The callers' operations, one at a time (a recording's start and stop never interleave).
    std::mutex calls;

    // Stream and file belong to the current recording: startRecording opens them, and endRecording
    // closes them and sets both back to null.
    pa_stream* stream = nullptr;
    std::FILE* file = nullptr;
    // Must stay unchanged during a recording, as the final header and the duration are worked out
    // from it.
    RecordingFormat format;
    // Sample bytes of the recording, without the header. The loop's thread adds to it while
    // callers read it without a lock, hence atomic, like the two flags.
    std::atomic<qint64> bytes{0};
    std::atomic<bool> recording{false};
    std::atomic<bool> paused{false};

    // Wakes whoever waits on the loop, without saying why, so each waiter tests its own condition
    // again in a loop.
    static void wake(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

    // Called with the loop locked.
    void connect() {
        // A ready connection is reused. One in any other state is dropped and made anew, so a call
        // after the server went away tries again.
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return;
        dropContext();
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "OrvanEng");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "orvan-english");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "OrvanEng", props);
        pa_proplist_free(props);
        if (!context) throw noOutput();
        // Without this callback nothing would signal the wait below when the connection's state
        // changes.
        pa_context_set_state_callback(
            context, [](pa_context*, void* l) { wake(static_cast<pa_threaded_mainloop*>(l)); }, loop);
        // Never starts a sound server of its own: without one there is no device to reach.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContext();
            throw noOutput();
        }
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (s == PA_CONTEXT_READY) return;
            // Good states are those still on the way to ready; a failed or ended connection leaves
            // here.
            if (!PA_CONTEXT_IS_GOOD(s)) {
                dropContext();
                throw noOutput();
            }
            pa_threaded_mainloop_wait(loop);
        }
    }

    void dropContext() {
        if (!context) return;
        // Cleared first, so that disconnecting does not call back into a context being taken down.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Waits with the loop locked until the operation has ended (or the connection broke).
    void finish(pa_operation* op, const ChannelError& onFailure) {
        // A null operation means the request could not even be sent. Its outcome is not judged
        // here: callers look at what their callback stored. Those callbacks may point at a
        // caller's local variable because this returns only when the operation no longer runs.
        if (!op) throw onFailure;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }

    struct SinkAnswer {
        pa_threaded_mainloop* loop;
        bool found = false;
        pa_cvolume volume{};
        bool muted = false;
    };
    // Connects if needed and asks for the current default output, raising "no_output_device" when
    // there is none. The name is resolved by the server at each request, so a changed default is
    // followed.
    SinkAnswer defaultSink() {
        connect();
        SinkAnswer answer{loop};
        finish(pa_context_get_sink_info_by_name(
                   context, "@DEFAULT_SINK@",
                   [](pa_context*, const pa_sink_info* info, int eol, void* d) {
                       auto* a = static_cast<SinkAnswer*>(d);
                       // The callback comes once with the sink and once more with eol set and no
                       // info. On an error only the latter happens, and found stays false.
                       if (info && eol == 0) {
                           a->found = true;
                           a->volume = info->volume;
                           a->muted = info->mute != 0;
                       }
                       wake(a->loop);
                   },
                   &answer),
               noOutput());
        if (!answer.found) throw noOutput();
        return answer;
    }

    // The answer to a request that reports nothing but success; ok stays false if the callback
    // never comes.
    struct Done {
        pa_threaded_mainloop* loop;
        bool ok = false;
    };
    static void done(pa_context*, int success, void* d) {
        auto* a = static_cast<Done*>(d);
        a->ok = success != 0;
        wake(a->loop);
    }
    static void streamDone(pa_stream*, int success, void* d) { done(nullptr, success, d); }

    struct SourceList {
        pa_threaded_mainloop* loop;
        std::vector<Input> inputs;
        QString defaultName;
    };
    // Two requests in turn on one connection: the server's default source name, then the list of
    // sources. The default may be a monitor and so be absent from the returned inputs.
    SourceList sources() {
        connect();
        SourceList list{loop, {}, {}};
        finish(pa_context_get_server_info(
                   context,
                   [](pa_context*, const pa_server_info* info, void* d) {
                       auto* l = static_cast<SourceList*>(d);
                       if (info && info->default_source_name)
                           l->defaultName = QString::fromUtf8(info->default_source_name);
                       wake(l->loop);
                   },
                   &list),
               noInput());
        finish(pa_context_get_source_info_list(
                   context,
                   [](pa_context*, const pa_source_info* info, int eol, void* d) {
                       auto* l = static_cast<SourceList*>(d);
                       // A monitor hears what an output plays: no input device.
                       if (info && eol == 0 && info->monitor_of_sink == PA_INVALID_INDEX)
                           l->inputs.push_back(
                               {QString::fromUtf8(info->name),
                                QString::fromUtf8(info->description ? info->description : info->name)});
                       wake(l->loop);
                   },
                   &list),
               noInput());
        return list;
    }

    // In the loop's thread: every fragment the server sent goes into the file, except while
    // paused (what was under way when the pause came is dropped, so the pause is exact).
    static void onReadable(pa_stream* stream, size_t, void* d) {
        auto* s = static_cast<State*>(d);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t length = 0;
            // Length 0 means an empty buffer, which must not be dropped, so the loop ends before
            // pa_stream_drop. Null data with a length is a gap and is handled below.
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) break;
            if (!s->paused.load()) {
                if (data) {
                    std::fwrite(data, 1, length, s->file);
                } else {
                    // A gap the server reports: silence of its length.
                    static const std::array<char, 4096> zeros{};
                    // Written in blocks: a gap of 10000 bytes goes out as 4096, 4096 and 1808.
                    for (size_t left = length; left > 0;) {
                        const size_t n = std::min(left, zeros.size());
                        std::fwrite(zeros.data(), 1, n, s->file);
                        left -= n;
                    }
                }
                // Gaps count like sound, so the duration keeps pace with real time.
                s->bytes += qint64(length);
            }
            // Needed while paused too: a fragment that is not dropped would be peeked again, and
            // the loop would never end.
            pa_stream_drop(stream);
        }
    }

    qint64 bytesPerSecond() const { return qint64(format.sampleRate) * format.channels * 2; }

    // With the loop locked: ends the stream and completes the file's header.
    qint64 endRecording() {
        // Also serves a start that failed halfway, so the stream may be null here.
        if (stream) {
            // Callbacks go before the stream does, so no late fragment is written to a file about
            // to be closed.
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        const qint64 written = bytes.load();
        if (file) {
            const auto header = wavHeader(format.sampleRate, format.channels, std::uint32_t(written));
            // The new header has the same 44 bytes as the provisional one and covers it exactly,
            // leaving the samples untouched.
            std::fseek(file, 0, SEEK_SET);
            std::fwrite(header.data(), 1, header.size(), file);
            std::fclose(file);
            file = nullptr;
        }
        recording = false;
        paused = false;
        // Multiplied before dividing to keep the milliseconds: 132300 bytes at 88200 per second
        // give 1500. The divisor is not 0 because startRecording sets the format before anything
        // can lead here.
        return written * 1000 / bytesPerSecond();
    }
};

// Starts the loop's thread but does not connect; that waits for the first operation that needs the
// server. A failure does not raise here: it leaves loop null, and operations then report a missing
// device.
SoundServer::SoundServer() : state_(std::make_unique<State>()) {
    state_->loop = pa_threaded_mainloop_new();
    if (state_->loop) pa_threaded_mainloop_set_name(state_->loop, "sound-server");
    if (state_->loop && pa_threaded_mainloop_start(state_->loop) < 0) {
        pa_threaded_mainloop_free(state_->loop);
        state_->loop = nullptr;
    }
}

SoundServer::~SoundServer() {
    if (!state_->loop) return;
    {
        std::lock_guard calls(state_->calls);
        LoopLock lock(state_->loop);
        // Before the context is dropped, since the stream belongs to it; this also completes the
        // file's header.
        if (state_->recording) state_->endRecording();
        state_->dropContext();
    }
    // Outside the block above, because the loop must be stopped with its lock free: stopping waits
    // for the loop's thread, which may need the lock to finish.
    pa_threaded_mainloop_stop(state_->loop);
    pa_threaded_mainloop_free(state_->loop);
}

SoundServer::Output SoundServer::defaultOutput() {
    if (!state_->loop) throw noOutput();
    std::lock_guard calls(state_->calls);
    LoopLock lock(state_->loop);
    const State::SinkAnswer sink = state_->defaultSink();
    // The average over the sink's channels, as a share of normal volume: 32768 of 65536 gives 0.5.
    return {double(pa_cvolume_avg(&sink.volume)) / double(PA_VOLUME_NORM), sink.muted};
}

void SoundServer::setDefaultOutputVolume(double volume) {
    if (!state_->loop) throw noOutput();
    std::lock_guard calls(state_->calls);
    LoopLock lock(state_->loop);
    // Read first because the request needs a level for each of the sink's channels, and only the
    // sink tells how many there are.
    const State::SinkAnswer sink = state_->defaultSink();
    pa_cvolume wanted;
    // Every channel gets the same level, so a left-right balance is not kept. 0.5 becomes 32768 on
    // each.
    pa_cvolume_set(&wanted, sink.volume.channels,
                   pa_volume_t(std::lround(std::clamp(volume, 0.0, 1.0) * double(PA_VOLUME_NORM))));
    State::Done done{state_->loop};
    state_->finish(
        pa_context_set_sink_volume_by_name(state_->context, "@DEFAULT_SINK@", &wanted, &State::done, &done),
        noOutput());
    // finish only tells that the request ended; ok tells whether the server accepted it.
    if (!done.ok) throw noOutput();
}

void SoundServer::setDefaultOutputMuted(bool muted) {
    if (!state_->loop) throw noOutput();
    std::lock_guard calls(state_->calls);
    LoopLock lock(state_->loop);
    // Called for its effects: it connects, and raises when there is no default output. The answer
    // itself is not needed.
    state_->defaultSink();
    State::Done done{state_->loop};
    state_->finish(pa_context_set_sink_mute_by_name(state_->context, "@DEFAULT_SINK@", muted ? 1 : 0,
                                                    &State::done, &done),
                   noOutput());
    if (!done.ok) throw noOutput();
}

std::vector<SoundServer::Input> SoundServer::inputs() {
    if (!state_->loop) throw noInput();
    std::lock_guard calls(state_->calls);
    LoopLock lock(state_->loop);
    try {
        return state_->sources().inputs;
    } catch (const ChannelError&) {
        return {}; // no sound server: no input device either
    }
}

void SoundServer::startRecording(const QString& path, RecordingFormat format) {
    if (!state_->loop) throw noInput();
    std::lock_guard calls(state_->calls);
    LoopLock lock(state_->loop);
    State& s = *state_;
    // Tested under the `calls` mutex, so two starts cannot both find the recorder free.
    if (s.recording) throw ChannelError(QStringLiteral("busy"), QStringLiteral("正在录音，请先结束当前录音"));
    State::SourceList list;
    try {
        list = s.sources();
    } catch (const ChannelError&) {
        // A failed connection raises "no_output_device" even from sources(); here it has to be
        // reported as a missing input.
        throw noInput();
    }
    if (list.inputs.empty()) throw noInput();
    // The first input is only the fallback; the server's default replaces it when it is among the
    // real inputs.
    QString source = list.inputs.front().name;
    for (const Input& input : list.inputs)
        if (input.name == list.defaultName) source = input.name;

    s.file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!s.file) throw ChannelError(QStringLiteral("io"), QStringLiteral("无法创建录音文件: ") + path);
    // Format and count must be set before the stream connects: fragments may arrive while the loop
    // below still waits, and `fail` needs the format too.
    s.format = format;
    s.bytes = 0;
    // Holds the place of the final header, so samples start at byte 44. Its data size stays 0
    // until endRecording.
    const auto header = wavHeader(format.sampleRate, format.channels, 0);
    std::fwrite(header.data(), 1, header.size(), s.file);

    pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, std::uint32_t(format.sampleRate),
                                std::uint8_t(format.channels)};
    s.stream = pa_stream_new(s.context, "录音", &sampleFormat, nullptr);
    // Undoes a start that failed after the file was opened: endRecording releases the stream and
    // closes the file, then the file is removed. The caller throws the returned error.
    const auto fail = [&s, &path] {
        s.endRecording();
        QFile::remove(path);
        return ChannelError(QStringLiteral("record_failed"), QStringLiteral("无法开始录音"));
    };
    if (!s.stream) throw fail();
    pa_stream_set_state_callback(
        s.stream, [](pa_stream*, void* l) { State::wake(static_cast<pa_threaded_mainloop*>(l)); }, s.loop);
    pa_stream_set_read_callback(s.stream, &State::onReadable, &s);
    // Small fragments: a pause or a stop loses or adds at most about 50 ms.
    pa_buffer_attr attr;
    // All bits set means "the server's default" for each field; only the fragment size is then
    // chosen.
    std::memset(&attr, 0xFF, sizeof attr);
    // 50 ms at 44100 Hz with one channel are 2205 samples, or 4410 bytes.
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(50 * PA_USEC_PER_MSEC, &sampleFormat));
    if (pa_stream_connect_record(s.stream, source.toUtf8().constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        throw fail();
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(s.stream);
        if (st == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(st)) throw fail();
        pa_threaded_mainloop_wait(s.loop);
    }
    // Set only once the stream is ready, so isRecording does not answer true for a start that then
    // fails.
    s.recording = true;
    s.paused = false;
}

void SoundServer::pauseRecording(bool paused) {
    if (!state_->loop) return;
    std::lock_guard calls(state_->calls);
    LoopLock lock(state_->loop);
    State& s = *state_;
    // Pausing twice, or with nothing being recorded, does nothing and raises nothing.
    if (!s.recording || !s.stream || s.paused == paused) return;
    // Set before the server is asked, so fragments arriving while the wait has released the lock
    // are already treated by the new state.
    s.paused = paused;
    State::Done done{s.loop};
    s.finish(pa_stream_cork(s.stream, paused ? 1 : 0, &State::streamDone, &done),
             ChannelError(QStringLiteral("record_failed"), QStringLiteral("录音暂停失败")));
}

qint64 SoundServer::stopRecording() {
    if (!state_->loop) return -1;
    std::lock_guard calls(state_->calls);
    LoopLock lock(state_->loop);
    // -1 keeps "nothing was recording" apart from a recording of 0 ms; the channel turns it into
    // null.
    if (!state_->recording) return -1;
    return state_->endRecording();
}

// An atomic read without the mutex or the loop's lock, so it answers at once even while another
// operation waits for the server.
bool SoundServer::recording() const {
    return state_->recording;
}

bool SoundServer::paused() const {
    return state_->paused;
}

// Derived from the bytes kept, not from a clock, so it stands still during a pause. It is 0 again
// once the recording has ended.
qint64 SoundServer::recordedMs() const {
    if (!state_->recording) return 0;
    return state_->bytes.load() * 1000 / state_->bytesPerSecond();
}

} // namespace orvan::host
