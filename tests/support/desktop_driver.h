#pragma once
// Drives the real program under a virtual X server: xdotool for the pointer and the keyboard,
// the X server's own pixels for "has the screen changed or settled", ImageMagick's import for
// screenshots, and the program started with its output kept.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "loopback_port.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <xcb/xcb.h>

namespace orvan::test::desktop {

// The sanitizer build runs a real program three to six times slower than the normal build, and
// more again on a loaded machine: every bound of the waits on a real program is this many times
// longer there (the same factor as its tests' whole time limits). A wait still ends as soon as
// what it waits for happens.
#ifdef __SANITIZE_ADDRESS__
inline constexpr int kWaitScale = 3;
#else
inline constexpr int kWaitScale = 1;
#endif

inline QString run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The first visible window whose name matches the pattern.
inline QString windowId(const QString& name = QStringLiteral("^OrvanEng$")) {
    const QString ids =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
    return ids.split(QLatin1Char('\n')).value(0);
}

// How long a real program may take to show its first window and paint it: the sanitizer build
// of the program, started beside others on a loaded machine, has taken over half a minute before
// it printed its first line. The waits below end as soon as the window shows or the program ends.
inline constexpr int kProgramStartMs = 180000 * kWaitScale;

// Waits, at most boundMs, until the program shows its first window; false at once when the
// program has ended without one.
inline bool waitForFirstWindow(const QProcess& program, int boundMs = kProgramStartMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < boundMs) {
        if (!windowId().isEmpty()) return true;
        if (program.state() == QProcess::NotRunning) return false;
        QTest::qWait(100);
    }
    return !windowId().isEmpty();
}

// The window's frame on the screen.
inline QRect windowGeometry(const QString& window) {
    const QString shell = run(QStringLiteral("xdotool"),
                              {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QRect r;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QStringLiteral("X="))) r.moveLeft(value);
        if (line.startsWith(QStringLiteral("Y="))) r.moveTop(value);
        if (line.startsWith(QStringLiteral("WIDTH="))) r.setWidth(value);
        if (line.startsWith(QStringLiteral("HEIGHT="))) r.setHeight(value);
    }
    return r;
}

// The window's top-left corner on the screen.
inline QPoint windowOrigin(const QString& window) {
    return windowGeometry(window).topLeft();
}

// The pixels of the window now (the whole screen without a window), as the X server holds them;
// only for comparing two looks. Read by this process over one connection kept for its life: a
// screenshot program per look took seconds on a loaded machine, so two looks "150 ms apart" were
// seconds apart and a blinking text cursor never looked settled. Empty when nothing can be read.
inline QByteArray pixels(const QString& window = {}) {
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto read = [](xcb_window_t id) -> std::optional<QByteArray> {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
        if (!geometry) return std::nullopt;
        const uint16_t width = geometry->width, height = geometry->height;
        std::free(geometry);
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, width, height, ~0u),
            nullptr);
        if (!image) return std::nullopt;
        QByteArray bytes(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                         xcb_get_image_data_length(image));
        std::free(image);
        return bytes;
    };
    // A window partly off the screen cannot be read alone: the whole screen holds it too.
    if (!window.isEmpty())
        if (std::optional<QByteArray> bytes = read(window.toUInt())) return *bytes;
    return read(root).value_or(QByteArray());
}

// Waits, at most boundMs, until the window's pixels differ from `before`; true when they did.
inline bool waitForChange(const QString& window, const QByteArray& before, int boundMs = 3000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < boundMs) {
        if (pixels(window) != before) return true;
        QTest::qWait(50);
    }
    return false;
}

// Waits, at most boundMs, until the window shows the same pixels twice in a row 150 ms apart
// (a blinking text cursor is still seen as settled: most pairs of looks fall within one phase).
inline bool waitForSettled(const QString& window, int boundMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    QByteArray last = pixels(window);
    while (waited.elapsed() < boundMs) {
        QTest::qWait(150);
        const QByteArray now = pixels(window);
        if (now == last) return true;
        last = now;
    }
    return false;
}

// How long an input waits for the screen to settle: a caller that allows only a short reaction
// (a playing video never settles) gets a short bound too.
inline int settleBoundFor(int changeMs) {
    return changeMs >= 1500 ? 10000 : 2 * changeMs;
}

// Clicks (or double-clicks) at a point of the screen; returns once the screen has reacted (its
// pixels changed, for at most changeMs) and settled.
inline void clickOnScreen(QPoint screen, int clicks = 1, int changeMs = 3000) {
    const QByteArray before = pixels();
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
         QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    waitForChange({}, before, changeMs);
    waitForSettled({}, settleBoundFor(changeMs));
}

// A click at a point of the window.
inline void clickAt(const QString& window, QPoint p, int changeMs = 3000) {
    clickOnScreen(windowOrigin(window) + p, 1, changeMs);
}

// Types the text; returns once what was typed shows and the screen has settled.
inline void typeText(const QString& text, int delayMs = 80) {
    const QByteArray before = pixels();
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
    waitForChange({}, before);
    waitForSettled({});
}

// Presses a key; returns once the screen has reacted (for at most changeMs) and settled.
inline void key(const QString& name, int changeMs = 1500) {
    const QByteArray before = pixels();
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
    waitForChange({}, before, changeMs);
    waitForSettled({}, settleBoundFor(changeMs));
}

// The whole screen into dir/name; true when the file was written.
inline bool screenshot(const QString& dir, const QString& name) {
    QDir().mkpath(dir);
    run(QStringLiteral("/usr/bin/import"),
        {QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name});
    return QFile::exists(dir + QLatin1Char('/') + name);
}

// A window manager (openbox) on the virtual screen for the life of a test: maximise, full screen
// and minimise need one. missing() names what the machine lacks (the X server, openbox or one of
// the tools the test drives the screen with); empty when the test can run.
struct WindowManager {
    QProcess process;
    static QString missing(const QStringList& tools) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return QStringLiteral("an X server (run under xvfb-run)");
        for (const QString& tool : QStringList{QStringLiteral("openbox"), QStringLiteral("xprop")} + tools)
            if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
        return {};
    }
    // Returns once the window manager has taken the screen. It names its check window on the
    // root window (_NET_SUPPORTING_WM_CHECK) early in its start and gives no sign when it is done:
    // a window mapped at once after the name was seen never exposed, so a second follows it.
    bool start(int boundMs = 30000) {
        process.start(QStringLiteral("openbox"), {});
        if (!process.waitForStarted(10000)) return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < boundMs && process.state() == QProcess::Running) {
            if (run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id #"))) {
                QTest::qWait(1000);
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }
    ~WindowManager() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// Writes a program's whole console output to a file and returns a line naming it, for a failed
// check's message (QtTest cuts a message at 1 KB, too short for a console's tail). The file lies
// beside this try's log of the test run (run_test.sh says where in ORVAN_TEST_TRY_LOG) or, when the
// test runs alone, in its working folder; `which` tells several programs of one test apart.
inline QByteArray keepProgramLog(const QByteArray& output, int which = 1) {
    QString base = qEnvironmentVariable("ORVAN_TEST_TRY_LOG");
    if (base.endsWith(QLatin1String(".log"))) base.chop(4);
    if (base.isEmpty()) base = QDir::current().filePath(QCoreApplication::applicationName());
    const QString path =
        base + (which > 1 ? QStringLiteral(".program%1.log").arg(which) : QStringLiteral(".program.log"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(output);
    return "the program's console output: " + path.toUtf8();
}

// The program under test with the stand-in server and its own documents folder. Its output is
// kept in a file (keepProgramLog) when it goes and whenever failure() is asked for.
struct DesktopApp {
    QProcess process;
    QByteArray log;
    int which = 0;
    ~DesktopApp() {
        if (which) keepProgramLog(output(), which);
    }
    // Saves the output so far; the text for a failed check's message.
    QByteArray failure() { return keepProgramLog(output(), which); }
    // `storageUrl`, when given, is where the program fetches covers, media and subtitle files.
    void start(const QString& program, const QString& apiUrl, const QString& documents,
               const QString& storageUrl = {}) {
        static int started = 0;
        which = ++started;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORVAN_API_URL"), apiUrl);
        if (!storageUrl.isEmpty()) {
            env.insert(QStringLiteral("ORVAN_OSS_BASE_URL"), storageUrl);
            env.insert(QStringLiteral("ORVAN_OSS_HOSTS"), QUrl(storageUrl).host());
        }
        env.insert(QStringLiteral("ORVAN_DOCUMENTS_DIR"), documents);
        // The stand-in's typing-practice site, as the run command sets it.
        if (!env.contains(QStringLiteral("ORVAN_TYPING_SITE_URL")))
            env.insert(QStringLiteral("ORVAN_TYPING_SITE_URL"), apiUrl + QStringLiteral("/typing"));
        env.insert(QStringLiteral("ORVAN_LOG"), QStringLiteral("debug")); // the tests wait for detail lines
        // The analysis service the program starts listens on a port of its own, so programs of
        // tests that run side by side never meet on the default one.
        if (!env.contains(QStringLiteral("ORVAN_ANALYSIS_ADDRESS")))
            env.insert(QStringLiteral("ORVAN_ANALYSIS_ADDRESS"),
                       QStringLiteral("127.0.0.1:") + QString::number(freeLoopbackPort()));
        // The host prints "first-frame" once the sign-in button has painted.
        env.insert(QStringLiteral("ORVAN_REPORT_FIRST_FRAME"), QStringLiteral("loginButton"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
    }
    // Waits, at most boundMs, for the program's first window (waitForFirstWindow).
    bool waitForWindow(int boundMs = kProgramStartMs) { return waitForFirstWindow(process, boundMs); }
    // Waits, at most boundMs, for the sign-in page's first frame; false at once when the program
    // has ended.
    bool waitForFirstFrame(int boundMs = kProgramStartMs) {
        QElapsedTimer waited;
        waited.start();
        while (!output().contains("first-frame") && waited.elapsed() < boundMs &&
               process.state() != QProcess::NotRunning)
            QTest::qWait(50);
        return output().contains("first-frame");
    }
    // The console output so far.
    const QByteArray& output() {
        log += process.readAll();
        return log;
    }
    // Ends the program as closing its window does and returns its console. In the sanitizer tree
    // the program is checked as it ends like any test: a leak or memory error it reports fails
    // the test here, whatever the test looks at next.
    QByteArray stop() {
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(20000 * kWaitScale);
        const QByteArray& out = output();
        if (out.contains("ERROR: LeakSanitizer") || out.contains("ERROR: AddressSanitizer") ||
            out.contains("LeakSanitizer has encountered"))
            QTest::qFail(
                QByteArray("the program's sanitizer report: " + keepProgramLog(out, which)).constData(),
                __FILE__, __LINE__);
        return out;
    }
};

} // namespace orvan::test::desktop
