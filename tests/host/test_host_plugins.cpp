// Every platform plug-in the host registers, in the host's order, each method with a real call on
// a virtual X server: a drag of a file and a text dropped inside the test window, a clipboard
// round trip, the credential store, the dialogs, and, on a null sink and a null source of a sound
// server the test starts itself, the system volume set and read back and a recording of two
// seconds whose file is checked.
#include "core/base/host_channels.h"
#include "desktop_driver.h"
#include "main_host_window.h"
#include "plugins.h"
#include "test_async.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <map>
#include <optional>

using namespace orvan;
using namespace orvan::test;

namespace {

// Upper limit in milliseconds for the polled waits. They end as soon as their condition holds, so
// the large value costs time only when something fails.
constexpr int kBoundMs = 30000;

// The right half of the test window: takes any drop and keeps what it was given.
class DropTarget : public QWidget {
public:
    // Counts the drag's motions over this widget. The dragAndDrop check reads zero as "not over
    // the target yet" and keeps moving the pointer.
    int moves = 0;
    QList<QUrl> urls;
    QString text;
    bool dropped = false;

protected:
    // Qt sends a widget no moves and no drop unless it accepts the enter event.
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override {
        ++moves;
        e->acceptProposedAction();
    }
    // Copies the addresses and the text out, because the mime data belongs to the drag and must
    // not be used after the event.
    void dropEvent(QDropEvent* e) override {
        urls = e->mimeData()->urls();
        text = e->mimeData()->text();
        dropped = true;
        // The action accepted here is what the drag's source gets back; the check expects it to be
        // "copy".
        e->acceptProposedAction();
    }
};

// Returns the tool's output, so it blocks until the tool ends. While a drag is open the check
// starts xdotool detached instead.
QString xdotool(const QStringList& args) {
    return desktop::run(QStringLiteral("xdotool"), args);
}

// The fields of a 16-bit PCM WAV header.
struct Wav {
    // Stays false when the file cannot be opened, is shorter than a header or has another layout.
    // Check it before trusting the other fields.
    bool valid = false;
    // Sizes as the header states them; data holds what the file really contains, so the two can be
    // compared.
    quint32 riffSize = 0, sampleRate = 0, dataSize = 0;
    quint16 format = 0, channels = 0, bits = 0;
    QByteArray data;
};
// Expects the plain 44-byte layout, with the data chunk directly behind a 16-byte format chunk. A
// file with another chunk in between is reported as not valid.
Wav readWav(const QString& path) {
    QFile f(path);
    Wav w;
    if (!f.open(QIODevice::ReadOnly)) return w;
    const QByteArray all = f.readAll();
    // Guards the fixed offsets below: the last field is four bytes at 40 and ends at 44.
    if (all.size() < 44) return w;
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(all.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(all.constData() + at); };
    // The eight bytes from 8 cover the "WAVE" mark and the name of the format chunk in one
    // comparison.
    w.valid = all.startsWith("RIFF") && all.mid(8, 8) == "WAVEfmt " && all.mid(36, 4) == "data";
    w.riffSize = u32(4);
    w.format = u16(20);
    w.channels = u16(22);
    w.sampleRate = u32(24);
    w.bits = u16(34);
    w.dataSize = u32(40);
    // Takes the rest of the file and not dataSize bytes; cutting it to the stated size would hide
    // a header that claims too little.
    w.data = all.mid(44);
    return w;
}

} // namespace

// One window, one registry and one sound server serve the whole run. QtTest calls the private
// slots alone; the checks are ordinary private methods that everyChannel looks up by channel name
// in checks() and runs as one row each. A check may use what initTestCase built, but should not
// count on another check having run.
class TestHostPlugins : public QObject {
    Q_OBJECT
    ChannelRegistry registry_;
    // Null until initTestCase gets past its skips, and deleted in cleanupTestCase. The page with
    // source_ and target_ belongs to it.
    MainHostWindow* window_ = nullptr;
    QWidget* source_ = nullptr;
    DropTarget* target_ = nullptr;
    // Serves as the documents folder of the plug-ins and also holds the sound server's socket. It
    // is removed with the test object.
    QTemporaryDir docs_;
    // Holds the files the checks make as input, apart from the documents folder.
    QTemporaryDir files_;
    QProcess soundServer_;
    QString noSound_; // why the sound channels cannot be exercised here, empty when they can

    // Runs one channel method to its end and returns its answer. An error comes out of await as an
    // exception, which failure() turns into a value; a check that expects success lets it through.
    QVariant call(const QString& channel, const QString& method, const QVariantList& args = {}) {
        return await(registry_.invoke(channel, method, args));
    }
    // The error a call raises, or none.
    std::optional<ChannelError> failure(const QString& channel, const QString& method,
                                        const QVariantList& args = {}) {
        // Catches ChannelError alone; an exception of another type still ends the check.
        try {
            call(channel, method, args);
        } catch (const ChannelError& e) {
            return e;
        }
        return std::nullopt;
    }
    // Makes a file in files_ and returns its full path. The content is flushed and the file closed
    // when f goes out of scope, so a plug-in can open it at once.
    QString file(const QString& name, const QByteArray& content = "x") {
        QFile f(files_.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(content);
        return f.fileName();
    }
    // Being a child process, pactl inherits PULSE_SERVER, so it talks to the test's own server and
    // not to one of the desktop.
    static QString pactl(const QStringList& args) { return desktop::run(QStringLiteral("pactl"), args); }

    // A sound server of this test's own, with one null output and one null input, reached
    // through PULSE_SERVER by the plug-ins.
    void startSoundServer() {
        // A missing tool is noted and is no failure: everyChannel skips the two sound channels and
        // still runs the others.
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            noSound_ = QStringLiteral("no pulseaudio and pactl here (Debian packages pulseaudio, "
                                      "pulseaudio-utils) to run a null sink and a null source");
            return;
        }
        const QString socket = docs_.filePath(QStringLiteral("pulse-native"));
        // Set before the server starts and before initTestCase registers the plug-ins. Should the
        // start fail, the variable still points away from a sound server of the desktop.
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        soundServer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Without a daemon the server stays a child that cleanupTestCase can end. -n leaves out
        // the default script, so the modules named by -L are what gets loaded, and an idle time of
        // -1 keeps it running while no client is connected.
        soundServer_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--realtime=no"),
             QStringLiteral("--high-priority=no"), QStringLiteral("--log-target=stderr"),
             QStringLiteral("--log-level=error"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
             QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=orvan_test_sink"),
             QStringLiteral("-L"), QStringLiteral("module-null-source source_name=orvan_test_source")});
        if (!soundServer_.waitForStarted(10000)) {
            noSound_ = QStringLiteral("pulseaudio did not start: ") + soundServer_.errorString();
            return;
        }
        // A started process need not have its socket ready. pactl info names the default sink, so
        // this waits until the server answers and the null output is in place.
        QTRY_VERIFY_WITH_TIMEOUT(pactl({QStringLiteral("info")}).contains(QLatin1String("orvan_test_sink")),
                                 kBoundMs);
    }

    // ---- one check per channel, in the host's order ----

    void deviceInfo() {
        // Name and architecture are compared with Qt's own answers. The system's name differs
        // between machines, so it just must not be empty.
        const QVariantMap info = call(channel::deviceInfo, QStringLiteral("getInfo")).toMap();
        QCOMPARE(info.value(QStringLiteral("computerName")).toString(), QSysInfo::machineHostName());
        QCOMPARE(info.value(QStringLiteral("arch")).toString(), QSysInfo::currentCpuArchitecture());
        QVERIFY(!info.value(QStringLiteral("osName")).toString().isEmpty());
    }

    void mediaConversion() {
        // The arguments are the program and, as one nested list, its own arguments. -version needs
        // no media file.
        const QVariantMap ran = call(channel::mediaConversion, QStringLiteral("execute"),
                                     {QStringLiteral("ffprobe"), QStringList{QStringLiteral("-version")}})
                                    .toMap();
        QCOMPARE(ran.value(QStringLiteral("returnCode")).toInt(), 0);
        QVERIFY(ran.value(QStringLiteral("log")).toString().contains(QLatin1String("ffprobe version")));
        // A program the channel does not allow is refused with an error, not reported as a run
        // with a failing return code.
        const auto refused = failure(channel::mediaConversion, QStringLiteral("execute"),
                                     {QStringLiteral("sh"), QStringList{QStringLiteral("-c")}});
        QVERIFY(refused && refused->code() == QLatin1String("forbidden"));
    }

    // A dialog of the window answered by the test: the chosen file, and the path to save to.
    void fileSelector() {
        const QString chosen = file(QStringLiteral("clip.mp4"));
        std::optional<QVariant> answer;
        // Starts the call without waiting, since call() would block here with nobody left to
        // answer the dialog. The parameters are taken by value so that the coroutine's frame keeps
        // them while it is suspended; answer is reached through the named closure, which outlives
        // both tasks.
        const auto ask = [&](QString method, QVariantList args) -> QCoro::Task<void> {
            QVariant a = co_await registry_.invoke(channel::fileSelector, method, args);
            answer = a;
        };
        const auto answerDialog = [&](const QString& path) {
            QFileDialog* dialog = nullptr;
            // The dialog opens from the event loop, so the search is repeated on every poll. It
            // has to be a Qt dialog below the window to be found.
            QTRY_VERIFY_WITH_TIMEOUT((dialog = window_->findChild<QFileDialog*>()) && dialog->isVisible(),
                                     kBoundMs);
            dialog->selectFile(path);
            // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
            QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kBoundMs);
        };
        auto open = ask(QStringLiteral("openFile"),
                        {QString::fromUtf8("视频文件"), QStringList{QStringLiteral("mp4")}, files_.path()});
        answerDialog(chosen);
        QCOMPARE(answer->toStringList(), QStringList{chosen});
        // Without the reset, the wait for the second answer would end at once on the first one.
        answer.reset();
        auto save = ask(QStringLiteral("saveFile"),
                        {QString::fromUtf8("导出"), files_.filePath(QStringLiteral("logs")),
                         QString::fromUtf8("日志"), QStringList{QStringLiteral("json")}});
        // Chosen without a suffix: "logs" with the json type must come back as "logs.json".
        answerDialog(files_.filePath(QStringLiteral("logs")));
        QCOMPARE(answer->toString(), files_.filePath(QStringLiteral("logs.json")));
    }

    void secureStorage() {
        call(channel::secureStorage, QStringLiteral("write"),
             {QStringLiteral("plugin-test"), QStringLiteral("v1")});
        QCOMPARE(
            call(channel::secureStorage, QStringLiteral("read"), {QStringLiteral("plugin-test")}).toString(),
            QStringLiteral("v1"));
        call(channel::secureStorage, QStringLiteral("delete"), {QStringLiteral("plugin-test")});
        // A key that is not stored reads as a null value, not as an error.
        QVERIFY(
            call(channel::secureStorage, QStringLiteral("read"), {QStringLiteral("plugin-test")}).isNull());
    }

    void engineContext() {
        const QVariantMap w = call(channel::engineContext, QStringLiteral("getWindow")).toMap();
        QCOMPARE(w.value(QStringLiteral("windowId")).toULongLong(), qulonglong(window_->winId()));
        // A null id on both sides would pass the comparison above, so zero is ruled out
        // separately.
        QVERIFY(w.value(QStringLiteral("windowId")).toULongLong() != 0);
        QCOMPARE(w.value(QStringLiteral("title")).toString(), window_->windowTitle());
        QVERIFY(w.value(QStringLiteral("devicePixelRatio")).toDouble() > 0);
    }

    // Every path is granted: a bookmark is the file's own path, access always succeeds; a file
    // that is gone is refused, as a bookmark service refuses it.
    void bookmarks() {
        const QString path = file(QStringLiteral("kept.mp4"));
        const QString mark = call(channel::bookmarks, QStringLiteral("create"), {path}).toString();
        // The temporary folder may be reached through a symbolic link, so the expected path is the
        // canonical one. It is taken while the file exists, since Qt gives an empty canonical path
        // for a missing file.
        QCOMPARE(mark, QFileInfo(path).canonicalFilePath());
        const QVariantMap resolved = call(channel::bookmarks, QStringLiteral("resolve"), {mark}).toMap();
        QCOMPARE(resolved.value(QStringLiteral("path")).toString(), mark);
        QCOMPARE(resolved.value(QStringLiteral("isStale")).toBool(), false);
        QCOMPARE(call(channel::bookmarks, QStringLiteral("startAccess"), {mark}).toBool(), true);
        QVERIFY(call(channel::bookmarks, QStringLiteral("stopAccess"), {mark}).isNull());
        QFile::remove(path);
        const auto gone = failure(channel::bookmarks, QStringLiteral("resolve"), {mark});
        QVERIFY(gone && gone->code() == QLatin1String("not_found"));
        // Here the kind of error is left open; it is enough that creating a bookmark for a missing
        // file fails.
        QVERIFY(failure(channel::bookmarks, QStringLiteral("create"), {path}));
    }

    // Nothing registers with the media engine's libraries: a call has nothing to do and says so
    // with an empty answer, not an error.
    void videoLibraries() {
        QVERIFY(call(channel::videoLibraries, QStringLiteral("ensureInitialized")).isNull());
    }

    void videoOutput() {
        const QVariantMap d = call(channel::videoOutput, QStringLiteral("describe")).toMap();
        QCOMPARE(d.value(QStringLiteral("renderer")).toString(), QStringLiteral("opengl"));
    }

    void packageInfo() {
        const QVariantMap p = call(channel::packageInfo, QStringLiteral("getInfo")).toMap();
        QCOMPARE(p.value(QStringLiteral("appName")).toString(), QStringLiteral("OrvanEng"));
        QVERIFY(!p.value(QStringLiteral("version")).toString().isEmpty());
    }

    void pathProvider() {
        // The folder comes from ORVAN_DOCUMENTS_DIR, which initTestCase sets before it registers
        // the plug-ins.
        QCOMPARE(call(channel::pathProvider, QStringLiteral("getApplicationDocumentsDirectory")).toString(),
                 docs_.path());
        QCOMPARE(call(channel::pathProvider, QStringLiteral("getTemporaryDirectory")).toString(),
                 QDir::tempPath());
        QCOMPARE(call(channel::pathProvider, QStringLiteral("getExecutablePath")).toString(),
                 QCoreApplication::applicationFilePath());
    }

    // Two seconds from the null source into a WAV file of the recordings folder, with a pause that
    // adds nothing; a recording cancelled leaves no file; without an input device a Chinese error.
    void audioRecorder() {
        QCOMPARE(call(channel::audioRecorder, QStringLiteral("hasPermission")).toBool(), true);
        QStringList ids;
        for (const QVariant& d : call(channel::audioRecorder, QStringLiteral("listInputDevices")).toList())
            ids << d.toMap().value(QStringLiteral("id")).toString();
        QCOMPARE(ids, QStringList{QStringLiteral("orvan_test_source")}); // not the output's monitor

        // The name is given without a suffix, and the answer must be the full path with .wav
        // added.
        const QString path = call(channel::audioRecorder, QStringLiteral("start"),
                                  {QVariantMap{{QStringLiteral("fileName"), QString::fromUtf8("跟读")}}})
                                 .toString();
        QCOMPARE(path, docs_.filePath(QString::fromUtf8("orvan_english_desktop/recordings/跟读.wav")));
        QVERIFY(call(channel::audioRecorder, QStringLiteral("isRecording")).toBool());
        // Empty options would be accepted if nothing were recording; the refusal must be for the
        // recording already under way.
        const auto busy = failure(channel::audioRecorder, QStringLiteral("start"), {QVariantMap{}});
        QVERIFY(busy && busy->code() == QLatin1String("busy"));
        QTRY_VERIFY_WITH_TIMEOUT(
            call(channel::audioRecorder, QStringLiteral("getDuration")).toLongLong() >= 1000, kBoundMs);
        call(channel::audioRecorder, QStringLiteral("pause"));
        QVERIFY(call(channel::audioRecorder, QStringLiteral("isPaused")).toBool());
        // Read after the pause has been answered, so sound that arrived just before it is already
        // counted.
        const qint64 atPause = call(channel::audioRecorder, QStringLiteral("getDuration")).toLongLong();
        QTest::qWait(300); // the source keeps sending meanwhile
        QCOMPARE(call(channel::audioRecorder, QStringLiteral("getDuration")).toLongLong(), atPause);
        call(channel::audioRecorder, QStringLiteral("resume"));
        QVERIFY(!call(channel::audioRecorder, QStringLiteral("isPaused")).toBool());
        // Counts recorded time, to which the pause adds nothing, so this waits for about another
        // second of sound.
        QTRY_VERIFY_WITH_TIMEOUT(
            call(channel::audioRecorder, QStringLiteral("getDuration")).toLongLong() >= 2000, kBoundMs);
        const QVariantMap stopped = call(channel::audioRecorder, QStringLiteral("stop")).toMap();
        QCOMPARE(stopped.value(QStringLiteral("path")).toString(), path);
        const qint64 ms = stopped.value(QStringLiteral("durationMs")).toLongLong();
        QVERIFY2(ms >= 2000, qPrintable(QString::number(ms)));
        QVERIFY(!call(channel::audioRecorder, QStringLiteral("isRecording")).toBool());
        // Stopping when nothing is being recorded answers with null and is no error.
        QVERIFY(call(channel::audioRecorder, QStringLiteral("stop")).isNull());

        // The file: a complete header whose sizes match the samples, 44100 Hz, one 16-bit channel,
        // as long as the answer says, and the null source's silence.
        const Wav wav = readWav(path);
        QVERIFY(wav.valid);
        QCOMPARE(wav.format, quint16(1));
        QCOMPARE(wav.channels, quint16(1));
        QCOMPARE(wav.sampleRate, quint32(44100));
        QCOMPARE(wav.bits, quint16(16));
        QCOMPARE(qint64(wav.dataSize), qint64(wav.data.size()));
        // The RIFF size leaves out the first eight bytes of the file: of the 44 header bytes 36
        // remain, plus the samples.
        QCOMPARE(qint64(wav.riffSize), qint64(wav.data.size()) + 36);
        // One second is 44100 samples of two bytes, 88200 bytes, so 176400 bytes give 2000 ms. The
        // division rounds down, and the answer must have been worked out to the same whole
        // millisecond.
        QCOMPARE(qint64(wav.data.size()) * 1000 / 88200, ms);
        // Silence in signed 16-bit samples is zero in both bytes. Empty data would pass too, but
        // the length checked above rules it out.
        QVERIFY(wav.data.count('\0') == wav.data.size());

        const QString cancelled =
            call(channel::audioRecorder, QStringLiteral("start"),
                 {QVariantMap{{QStringLiteral("fileName"), QStringLiteral("cancelled.wav")}}})
                .toString();
        // The file is already there while recording, so its absence afterwards is the work of
        // cancel.
        QVERIFY(QFile::exists(cancelled));
        call(channel::audioRecorder, QStringLiteral("cancel"));
        QVERIFY(!QFile::exists(cancelled));
        // A name that leads out of the recordings folder is refused instead of being shortened to
        // its last part.
        const auto outside =
            failure(channel::audioRecorder, QStringLiteral("start"),
                    {QVariantMap{{QStringLiteral("fileName"), QStringLiteral("../outside")}}});
        QVERIFY(outside && outside->code() == QLatin1String("invalid_argument"));
        // The name of the first recording again, without its suffix: it must be matched against
        // the file with .wav, which is then not overwritten.
        const auto existing = failure(channel::audioRecorder, QStringLiteral("start"),
                                      {QVariantMap{{QStringLiteral("fileName"), QString::fromUtf8("跟读")}}});
        QVERIFY(existing && existing->code() == QLatin1String("exists"));

        // Without an input device (the output's monitor is none).
        pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-source")});
        const auto none = failure(channel::audioRecorder, QStringLiteral("start"), {QVariantMap{}});
        QVERIFY(none);
        QCOMPARE(none->code(), QStringLiteral("no_input_device"));
        QCOMPARE(none->message(), QString::fromUtf8("没有可用的录音设备，请连接麦克风后再试"));
        QVERIFY(call(channel::audioRecorder, QStringLiteral("listInputDevices")).toList().isEmpty());
    }

    void screenInfo() {
        const QVariantMap s = call(channel::screenInfo, QStringLiteral("getScreen")).toMap();
        // Fixes the width the test's X server must be started with; the height is left open.
        QCOMPARE(s.value(QStringLiteral("width")).toInt(), 1280);
        QVERIFY(s.value(QStringLiteral("height")).toInt() > 0);
    }

    void preferences() {
        // A value with a fraction, so that storing it as a whole number would show.
        call(channel::preferences, QStringLiteral("set"), {QStringLiteral("k"), 2.5});
        QCOMPARE(call(channel::preferences, QStringLiteral("get"), {QStringLiteral("k")}).toDouble(), 2.5);
        call(channel::preferences, QStringLiteral("remove"), {QStringLiteral("k")});
        // A removed key reads as null, not as an error or as zero.
        QVERIFY(call(channel::preferences, QStringLiteral("get"), {QStringLiteral("k")}).isNull());
    }

    // A drag of a file and a text, pressed on the left half of the window and dropped on the
    // right half with the real pointer; the clipboard written and read back.
    void dragAndDrop() {
        const QString dragged = file(QStringLiteral("dragged.srt"));
        // xdotool works in screen coordinates, so the centres of both halves are mapped to them.
        const QPoint from = source_->mapToGlobal(source_->rect().center());
        const QPoint to = target_->mapToGlobal(target_->rect().center());
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        // The press travels through the X server and arrives by way of the event loop. The drag
        // must not start before Qt knows that the button is down.
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::mouseButtons() & Qt::LeftButton, kBoundMs);
        std::optional<QString> answer;
        // A named closure: the task reaches answer through it after this statement.
        const auto startDrag = [&]() -> QCoro::Task<void> {
            const QVariantList args{QVariantMap{{QStringLiteral("files"), QStringList{dragged}},
                                                {QStringLiteral("text"), QString::fromUtf8("拖动的文字")}}};
            QVariant a = co_await registry_.invoke(channel::dragAndDrop, QStringLiteral("startDrag"), args);
            answer = a.toString();
        };
        // Has to return while the drag is still open, because the timer that moves the pointer and
        // lets it go is set up only below.
        auto drag = startDrag();
        // Inside the drag's own loop: the pointer goes over the target, and is let go once the
        // target has taken the drag.
        bool released = false;
        // Makes the x position alternate: the first step goes to x + 1, the next to x, then x + 1
        // again. A pointer sent to the place where it already is would cause no motion event.
        int tick = 0;
        QTimer steps;
        steps.setInterval(50);
        // The steps start xdotool detached and return at once. Waiting for it here would hold up
        // the loop that has to handle the motion it causes.
        connect(&steps, &QTimer::timeout, this, [&] {
            if (released) return;
            if (target_->moves == 0) {
                // A pixel to and fro, so that every step is a motion.
                QProcess::startDetached(QStringLiteral("xdotool"),
                                        {QStringLiteral("mousemove"), QString::number(to.x() + (++tick % 2)),
                                         QString::number(to.y())});
                return;
            }
            // Set before the release is sent, so that a tick coming before the timer stops does
            // not send a second one.
            released = true;
            QProcess::startDetached(QStringLiteral("xdotool"),
                                    {QStringLiteral("mouseup"), QStringLiteral("1")});
        });
        steps.start();
        // The answer arrives when the drag is over, so what the target was given can be checked
        // without a further wait.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kBoundMs);
        steps.stop();
        QCOMPARE(*answer, QStringLiteral("copy"));
        QVERIFY(target_->dropped);
        QCOMPARE(target_->urls, QList<QUrl>{QUrl::fromLocalFile(dragged)});
        QCOMPARE(target_->text, QString::fromUtf8("拖动的文字"));

        call(channel::dragAndDrop, QStringLiteral("writeClipboard"),
             {QVariantMap{{QStringLiteral("files"), QStringList{dragged}},
                          {QStringLiteral("text"), QString::fromUtf8("复制的文字")}}});
        const QVariantMap read = call(channel::dragAndDrop, QStringLiteral("readClipboard")).toMap();
        QCOMPARE(read.value(QStringLiteral("text")).toString(), QString::fromUtf8("复制的文字"));
        QCOMPARE(read.value(QStringLiteral("files")).toStringList(), QStringList{dragged});
        // A path that does not exist is refused and not put on the clipboard as a dead entry.
        const auto missing = failure(
            channel::dragAndDrop, QStringLiteral("writeClipboard"),
            {QVariantMap{{QStringLiteral("files"), QStringList{files_.filePath(QStringLiteral("none"))}}}});
        QVERIFY(missing && missing->code() == QLatin1String("not_found"));
    }

    // A refused address answers false and raises no error. An accepted one is not tried, since it
    // would start a program outside the test.
    void urlLauncher() {
        // Only web and mail addresses leave the program.
        QCOMPARE(call(channel::urlLauncher, QStringLiteral("launch"), {QStringLiteral("file:///etc/passwd")})
                     .toBool(),
                 false);
    }

    // The default output of the test's sound server: its volume set and read back (also as the
    // server reports it), clamped to the normal volume, muted and unmuted.
    void systemVolume() {
        call(channel::systemVolume, QStringLiteral("setVolume"), {0.4});
        // The server keeps the volume in whole steps, 65536 for the normal volume. 0.4 becomes
        // 26214 steps and reads back as about 0.39999, hence the tolerance.
        QVERIFY(qAbs(call(channel::systemVolume, QStringLiteral("getVolume")).toDouble() - 0.4) < 0.001);
        // The space before the number keeps 140% from matching.
        QVERIFY(pactl({QStringLiteral("get-sink-volume"), QStringLiteral("orvan_test_sink")})
                    .contains(QLatin1String(" 40% ")));
        // Above the normal volume, so the answer must be exactly 1.0 and not 1.5.
        call(channel::systemVolume, QStringLiteral("setVolume"), {1.5});
        QCOMPARE(call(channel::systemVolume, QStringLiteral("getVolume")).toDouble(), 1.0);
        call(channel::systemVolume, QStringLiteral("setMute"), {true});
        QVERIFY(call(channel::systemVolume, QStringLiteral("isMuted")).toBool());
        QVERIFY(pactl({QStringLiteral("get-sink-mute"), QStringLiteral("orvan_test_sink")})
                    .contains(QLatin1String("yes")));
        call(channel::systemVolume, QStringLiteral("setMute"), {false});
        QVERIFY(!call(channel::systemVolume, QStringLiteral("isMuted")).toBool());
        const auto wrong =
            failure(channel::systemVolume, QStringLiteral("setVolume"), {QStringLiteral("loud")});
        // Text in place of a number is an error of its own and is not read as volume zero.
        QVERIFY(wrong && wrong->code() == QLatin1String("invalid_argument"));
    }

    void keepAwake() {
        // No screen saver on the test's bus: the call still answers (and says why once).
        QVERIFY(call(channel::keepAwake, QStringLiteral("enable"), {true}).isNull());
        // Switched off again so that the checks that follow do not run with it on.
        QVERIFY(call(channel::keepAwake, QStringLiteral("enable"), {false}).isNull());
    }

    void windowManager() {
        call(channel::windowManager, QStringLiteral("setTitle"), {QStringLiteral("host-plugins")});
        QCOMPARE(window_->windowTitle(), QStringLiteral("host-plugins"));
        // The size crosses the channel as a map of two numbers and is put together again for the
        // comparison with the real window.
        const QVariantMap size = call(channel::windowManager, QStringLiteral("getSize")).toMap();
        QCOMPARE(
            QSize(size.value(QStringLiteral("width")).toInt(), size.value(QStringLiteral("height")).toInt()),
            window_->size());
    }

    // Maps a channel's name to its check. The map sorts by name, so the order of the run comes
    // from channel::all() in everyChannel_data. A new channel needs a method here and an entry in
    // this table.
    const std::map<QString, void (TestHostPlugins::*)()>& checks() {
        static const std::map<QString, void (TestHostPlugins::*)()> c{
            {channel::deviceInfo, &TestHostPlugins::deviceInfo},
            {channel::mediaConversion, &TestHostPlugins::mediaConversion},
            {channel::fileSelector, &TestHostPlugins::fileSelector},
            {channel::secureStorage, &TestHostPlugins::secureStorage},
            {channel::engineContext, &TestHostPlugins::engineContext},
            {channel::bookmarks, &TestHostPlugins::bookmarks},
            {channel::videoLibraries, &TestHostPlugins::videoLibraries},
            {channel::videoOutput, &TestHostPlugins::videoOutput},
            {channel::packageInfo, &TestHostPlugins::packageInfo},
            {channel::pathProvider, &TestHostPlugins::pathProvider},
            {channel::audioRecorder, &TestHostPlugins::audioRecorder},
            {channel::screenInfo, &TestHostPlugins::screenInfo},
            {channel::preferences, &TestHostPlugins::preferences},
            {channel::dragAndDrop, &TestHostPlugins::dragAndDrop},
            {channel::urlLauncher, &TestHostPlugins::urlLauncher},
            {channel::systemVolume, &TestHostPlugins::systemVolume},
            {channel::keepAwake, &TestHostPlugins::keepAwake},
            {channel::windowManager, &TestHostPlugins::windowManager}};
        return c;
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips the whole test, so without an X server or xdotool nothing
        // below is run.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) QSKIP("needs xdotool");
        // Must be in the environment before registerPlugins, so that the plug-ins take the
        // temporary folder for the user's documents.
        qputenv("ORVAN_DOCUMENTS_DIR", docs_.path().toUtf8());
        startSoundServer();
        window_ = new MainHostWindow;
        window_->setWindowTitle(QStringLiteral("host-plugins"));
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        source_ = new QWidget(page);
        // Made without a parent; adding it to the row's layout hands it to the page, and so to the
        // window.
        target_ = new DropTarget;
        target_->setAcceptDrops(true);
        // Equal stretch gives both widgets half the width, which keeps the start and the end of
        // the drag well apart.
        row->addWidget(source_, 1);
        row->addWidget(target_, 1);
        window_->setCentralWidget(page);
        window_->setGeometry(100, 100, 640, 400);
        registerPlugins(registry_, window_);
        window_->show();
        // The drag uses the real pointer, so the window must really be on the screen before a
        // check maps positions in it.
        QVERIFY(QTest::qWaitForWindowExposed(window_, kBoundMs));
    }
    void cleanupTestCase() {
        // QtTest also calls this after a skip in initTestCase. The window is null then, and the
        // server has not been started.
        delete window_;
        if (soundServer_.state() != QProcess::NotRunning) {
            soundServer_.terminate();
            // Waits for the end, so that the process is not still running when the QProcess and
            // the folder with its socket are destroyed.
            soundServer_.waitForFinished(10000);
        }
    }

    // The host registers every plug-in the library names, in the library's order.
    void registeredInOrder() { QCOMPARE(registry_.names(), channel::all()); }

    void everyChannel_data() {
        QTest::addColumn<QString>("name");
        // The rows come from the library's list and not from checks(), so a channel somebody
        // forgot to cover fails as a row instead of going unnoticed.
        for (const QString& name : channel::all())
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyChannel() {
        QFETCH(QString, name);
        const auto it = checks().find(name);
        QVERIFY2(it != checks().end(), "a channel without a check");
        // These two need the sound server; noSound_ then says why they were skipped.
        if (!noSound_.isEmpty() && (name == channel::audioRecorder || name == channel::systemVolume))
            QSKIP(qPrintable(noSound_));
        (this->*(it->second))();
        // A failed QVERIFY in a check returns from that check alone, so control comes back here
        // and the failure has to be asked for.
        if (QTest::currentTestFailed()) return;
        // None of them is a stand-in that only says it is missing.
        const auto unknown = failure(name, QStringLiteral("noSuchMethod"));
        // The videoLibraries channel answers calls with nothing instead of an error, so an unknown
        // method is not expected to fail there.
        if (name != channel::videoLibraries)
            QVERIFY(unknown && unknown->code() == QLatin1String("unknown_method"));
    }
};

QTEST_MAIN(TestHostPlugins)
#include "test_host_plugins.moc"
