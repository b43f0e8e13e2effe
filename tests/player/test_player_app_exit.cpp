// Players still open when the application object goes: their engine threads end with it, before
// the program's own end (a leak check pausing threads then must find none of them running).
#include "player/mpv_player.h"
#include "test_async.h"
#include "test_media.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace orvan;

namespace {

// The names of this process's threads other than the main one.
QStringList threadNames() {
    QStringList names;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self) continue;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

int failures = 0;
int passes = 0;
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    ok ? ++passes : ++failures;
}

} // namespace

int main(int argc, char** argv) {
    PlayerOptions options;
    options.video = false;
    options.audioOutputs = QStringLiteral("null");
    options.videoOutput = QStringLiteral("null");
    std::unique_ptr<MpvPlayer> kept;
    QStringList before;
    QStringList during;
    {
        QCoreApplication app(argc, argv);
        QTemporaryDir dir;
        const QString clip = dir.filePath(QStringLiteral("tone.wav"));
        test::ClipParams params;
        params.video = false;
        test::makeClip(clip, params);
        before = threadNames();
        // Left open, playing, past the application's end (as a panel's player whose closing
        // task never got its next turn).
        kept = std::make_unique<MpvPlayer>(options);
        test::await(kept->open(clip, true));
        // Destroyed just before the end: its engine ends on a worker thread.
        auto late = std::make_unique<MpvPlayer>(options);
        test::await(late->open(clip, true));
        during = threadNames();
        late.reset();
    }
    const QStringList after = threadNames();
    check(during.size() > before.size(), "the players' engines run threads");
    QStringList left = after;
    for (const QString& name : before)
        left.removeOne(name);
    check(left.isEmpty(), qPrintable(QStringLiteral("no engine thread outlives the application object: ") +
                                     left.join(QLatin1Char(','))));
    check(MpvPlayer::pendingDestroys() == 0, "no engine is still ending on a worker thread");
    bool refused = false;
    try {
        kept->handle();
    } catch (const PlayerError&) {
        refused = true;
    }
    check(refused, "a released player refuses commands instead of starting a new engine");
    kept.reset(); // destroying it afterwards is harmless
    check(MpvPlayer::pendingDestroys() == 0, "destroying a released player ends nothing more");
    std::printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}
