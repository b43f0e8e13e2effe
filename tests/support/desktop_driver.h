#pragma once
// Drives the real program under a virtual X server: xdotool for the pointer and the keyboard,
// ImageMagick's import for screenshots, and the program started with its output kept.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <csignal>

namespace orvan::test::desktop {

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

// Clicks (or double-clicks) at a point of the screen; the program handles it before the next input.
inline void clickOnScreen(QPoint screen, int clicks = 1, int settleMs = 1200) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
         QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    QTest::qWait(settleMs);
}

// A click at a point of the window.
inline void clickAt(const QString& window, QPoint p, int settleMs = 1200) {
    clickOnScreen(windowOrigin(window) + p, 1, settleMs);
}

inline void typeText(const QString& text, int delayMs = 80, int settleMs = 1200) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
    QTest::qWait(settleMs);
}

inline void key(const QString& name, int settleMs = 500) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
    QTest::qWait(settleMs);
}

// The whole screen into dir/name; true when the file was written.
inline bool screenshot(const QString& dir, const QString& name) {
    QDir().mkpath(dir);
    run(QStringLiteral("/usr/bin/import"),
        {QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + name});
    return QFile::exists(dir + QLatin1Char('/') + name);
}

// The program under test with the stand-in server and its own documents folder.
struct DesktopApp {
    QProcess process;
    QByteArray log;
    void start(const QString& program, const QString& apiUrl, const QString& documents) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORVAN_API_URL"), apiUrl);
        env.insert(QStringLiteral("ORVAN_DOCUMENTS_DIR"), documents);
        env.insert(QStringLiteral("ORVAN_LOG"), QStringLiteral("debug")); // the tests wait for detail lines
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
    }
    // The console output so far.
    const QByteArray& output() {
        log += process.readAll();
        return log;
    }
    QByteArray stop() {
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(20000);
        return output();
    }
};

} // namespace orvan::test::desktop
