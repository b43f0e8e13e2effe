// Cold start: time from starting the process to the first painted frame of OrvanEng (sign-in
// page, nobody signed in) against a bare Qt window with the same application attributes, in
// paired runs, with the idle memory of both two seconds after their first frame. For information
// the same against a plain window without the shared GL context's attribute (the least any window
// costs), and against the bare window drawing the sign-in page's Chinese texts in the program's
// font (the least a window showing that text costs). All get the same unmeasured warm-up starts;
// the rounds turn which one starts first, and each goal is the median of the rounds' own ratios
// (ORVAN_BENCH_ROUNDS, default 15), so a burst of load on the shared machine moves one round's
// figures rather than the goal.
// Needs an X server: xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bin/bench_cold_start
// (-noreset: by default the server resets whenever its last client leaves and turns away a client
// that connects meanwhile, and the bench starts one program after another.)
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Sample {
    double firstFrameMs = -1;
    // VmRSS, and its anonymous and file-backed parts, at the same moment.
    double idleRssMb = -1, idleAnonMb = -1, idleFileMb = -1;
    bool mapsMedia = false, mapsWeb = false;
};

QByteArray procFile(qint64 pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double rssMb(qint64 pid) {
    return orvan::bench::statusKb("VmRSS:", pid) / 1024.0;
}

Sample measure(const QString& program, const QProcessEnvironment& env, const QStringList& arguments = {}) {
    Sample s;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    if (!child.waitForStarted(10000)) return s;
    QByteArray out;
    while (!out.contains("first-frame") && timer.elapsed() < 30000) {
        if (!child.waitForReadyRead(30000)) break;
        out += child.readAllStandardOutput();
    }
    if (out.contains("first-frame")) {
        s.firstFrameMs = timer.nsecsElapsed() / 1e6;
        QThread::msleep(2000);
        s.idleRssMb = rssMb(child.processId());
        s.idleAnonMb = orvan::bench::statusKb("RssAnon:", child.processId()) / 1024.0;
        s.idleFileMb = orvan::bench::statusKb("RssFile:", child.processId()) / 1024.0;
        const QByteArray maps = procFile(child.processId(), "maps");
        s.mapsMedia = maps.contains("libmpv");
        s.mapsWeb = maps.contains("libQt6WebEngine");
    }
    child.kill();
    child.waitForFinished(5000);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "needs an X server: run under xvfb-run -a -s \"-screen 0 1280x800x24 -noreset\"\n");
        return 2;
    }
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ORVAN_BENCH_ROUNDS") ?: 15);
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ORVAN_REPORT_FIRST_FRAME"), QStringLiteral("loginButton"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("ORVAN_DOCUMENTS_DIR"), home.filePath(QStringLiteral("documents")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No credential store: the sign-in page shows at once, as on a first start.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    const QString program = bin + QStringLiteral("/OrvanEng"),
                  bare = bin + QStringLiteral("/bench_bare_window");
    const QStringList plainArgument{QStringLiteral("--plain")}, textArgument{QStringLiteral("--text")};
    // Unmeasured starts of each, interleaved, warm the page cache and the font cache alike.
    for (int i = 0; i < 2; ++i) {
        measure(program, env);
        measure(bare, env);
        measure(bare, env, plainArgument);
        measure(bare, env, textArgument);
    }

    std::vector<double> ratios, plainRatios, textRatios, appMs, bareMs, plainMs, textMs, appMb, bareMb,
        plainMb, textMb, appAnon, bareAnon, appFile, bareFile;
    bool mapsMedia = false, mapsWeb = false;
    for (int round = 0; round < rounds; ++round) {
        // All four in the same round, the order turning.
        Sample a, b, p, t;
        const std::function<void()> starts[] = {
            [&] { a = measure(program, env); }, [&] { b = measure(bare, env); },
            [&] { p = measure(bare, env, plainArgument); }, [&] { t = measure(bare, env, textArgument); }};
        for (int i = 0; i < 4; ++i)
            starts[(round + i) % 4]();
        if (a.firstFrameMs < 0 || b.firstFrameMs < 0 || p.firstFrameMs < 0 || t.firstFrameMs < 0) {
            std::fprintf(stderr, "round %d: no first frame\n", round + 1);
            return 1;
        }
        ratios.push_back(a.firstFrameMs / b.firstFrameMs);
        plainRatios.push_back(a.firstFrameMs / p.firstFrameMs);
        plainMs.push_back(p.firstFrameMs);
        plainMb.push_back(p.idleRssMb);
        textRatios.push_back(a.firstFrameMs / t.firstFrameMs);
        textMs.push_back(t.firstFrameMs);
        textMb.push_back(t.idleRssMb);
        appMs.push_back(a.firstFrameMs);
        bareMs.push_back(b.firstFrameMs);
        appMb.push_back(a.idleRssMb);
        bareMb.push_back(b.idleRssMb);
        appAnon.push_back(a.idleAnonMb);
        bareAnon.push_back(b.idleAnonMb);
        appFile.push_back(a.idleFileMb);
        bareFile.push_back(b.idleFileMb);
        mapsMedia = mapsMedia || a.mapsMedia;
        mapsWeb = mapsWeb || a.mapsWeb;
        std::printf(
            "  round %d: OrvanEng %.0f ms %.0f MB, bare window %.0f ms %.0f MB, ratio %.2f; plain window "
            "%.0f ms %.0f MB, ratio %.2f; text window %.0f ms %.0f MB, ratio %.2f\n",
            round + 1, a.firstFrameMs, a.idleRssMb, b.firstFrameMs, b.idleRssMb, ratios.back(),
            p.firstFrameMs, p.idleRssMb, plainRatios.back(), t.firstFrameMs, t.idleRssMb, textRatios.back());
    }
    std::printf("cold start to the first frame, medians of %d paired rounds\n", rounds);
    std::printf("  OrvanEng    : %6.0f ms, idle %5.0f MB\n", orvan::bench::median(appMs),
                orvan::bench::median(appMb));
    std::printf("  bare window : %6.0f ms, idle %5.0f MB\n", orvan::bench::median(bareMs),
                orvan::bench::median(bareMb));
    std::printf("  plain window: %6.0f ms, idle %5.0f MB (no shared GL context attribute)\n",
                orvan::bench::median(plainMs), orvan::bench::median(plainMb));
    std::printf("  text window : %6.0f ms, idle %5.0f MB (the bare window with the sign-in page's texts)\n",
                orvan::bench::median(textMs), orvan::bench::median(textMb));
    // Where the difference lies: the heap and other anonymous memory, or mapped files (libraries,
    // fonts); the shared backing store makes up the rest of each figure.
    std::printf("  idle anonymous : OrvanEng %5.1f MB, bare window %5.1f MB\n", orvan::bench::median(appAnon),
                orvan::bench::median(bareAnon));
    std::printf("  idle file pages: OrvanEng %5.1f MB, bare window %5.1f MB\n", orvan::bench::median(appFile),
                orvan::bench::median(bareFile));
    std::printf("  after the first frame OrvanEng maps libmpv: %s, the web engine: %s\n",
                mapsMedia ? "yes" : "no", mapsWeb ? "yes" : "no");
    std::printf("information: cold_start_vs_plain_window %.2f, idle_memory_vs_plain_window %.2f\n",
                orvan::bench::median(plainRatios),
                orvan::bench::median(appMb) / orvan::bench::median(plainMb));
    std::printf("information: cold_start_vs_text_window %.2f, idle_memory_vs_bare %.2f\n",
                orvan::bench::median(textRatios), orvan::bench::median(appMb) / orvan::bench::median(bareMb));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());
    std::printf("GOAL cold_start_vs_bare %.2f <= 1.2\n", orvan::bench::median(ratios));
    // Idle, the program shows the sign-in page; a window that draws no text does less than that
    // (no CJK font, no text stack), so the memory goal is against the least a window showing the
    // page's texts costs. The start goal stays against the bare window: how soon the first frame
    // comes, font loading included, is the program's to shorten.
    std::printf("GOAL idle_memory_vs_text_window %.2f <= 1.3\n",
                orvan::bench::median(appMb) / orvan::bench::median(textMb));
    return 0;
}
