// Starts the real OrvanEng under the X server of the test run, waits for its window, takes a
// screenshot, closes it the normal way and checks what the shut-down leaves behind.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include "desktop_driver.h"

#include <csignal>

namespace desktop = orvan::test::desktop;

namespace {
const QString kTokenKey = QStringLiteral("Halvorn.OrvanEnglish.V2.UserToken");

// Runs a credential-store job to its end, at most a minute (three under the sanitizer). A store
// that never answers (a keyring still locked behind a prompt nobody sees) would otherwise hold the
// test until the run's limit kills it without a word.
bool finishes(QKeychain::Job& job) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(60000 * desktop::kWaitScale, &loop, &QEventLoop::quit);
    job.start();
    if (!finished) loop.exec();
    if (!finished) qWarning("the credential store did not answer within its bound");
    return finished;
}

// The credential-store entry as the program sees it; an empty text when there is none.
QString keychainRead(const QString& key, bool* available) {
    QKeychain::ReadPasswordJob job(QStringLiteral("OrvanEng"));
    job.setAutoDelete(false);
    job.setKey(key);
    if (!finishes(job)) {
        *available = false;
        return QStringLiteral("(the credential store did not answer)");
    }
    *available = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}
bool keychainWrite(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(QStringLiteral("OrvanEng"));
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    return finishes(job) && job.error() == QKeychain::NoError;
}

struct App {
    QProcess process;
    explicit App(const QString& documents) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORVAN_DOCUMENTS_DIR"), documents);
        env.insert(QStringLiteral("ORVAN_LOG"), QStringLiteral("debug"));
        env.insert(QStringLiteral("ORVAN_REPORT_FIRST_FRAME"), QStringLiteral("loginButton"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), {});
    }
    // Whether the program has said this so far. It says "first-frame" once the sign-in page
    // (with the title bar's buttons) has painted: clicks before it would land on a window with
    // nothing in it yet.
    bool says(const char* text) {
        log += process.readAll();
        return log.contains(text);
    }
    QByteArray log;
    ~App() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            process.waitForFinished(20000);
        }
    }
};
} // namespace

class TestSmokeApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startShowCloseAndSignOut() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        QTemporaryDir docs;
        // A token left over from a run that ended without its shut-down.
        const bool haveBus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
        const bool seeded = haveBus && keychainWrite(kTokenKey, QStringLiteral("left-over-token"));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORVAN_DOCUMENTS_DIR"), docs.path());
        env.insert(QStringLiteral("ORVAN_LOG"), QStringLiteral("debug")); // every console line
        env.insert(QStringLiteral("ORVAN_REPORT_FIRST_FRAME"), QStringLiteral("loginButton"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), {});
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));

        QByteArray log;
        const bool shown = desktop::waitForFirstWindow(app);
        log += app.readAll();
        if (!shown) QFAIL(("no window: " + desktop::keepProgramLog(log)).constData());
        QTRY_VERIFY_WITH_TIMEOUT((log += app.readAll()).contains("first-frame"), desktop::kProgramStartMs);
        const QString shots = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        QDir().mkpath(shots);
        QProcess import;
        import.start(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         shots + QStringLiteral("/smoke_start.png")});
        QVERIFY(import.waitForFinished(30000));
        QVERIFY(QFile::exists(shots + QStringLiteral("/smoke_start.png")));

        ::kill(pid_t(app.processId()), SIGTERM); // closes the window the normal way
        QVERIFY(app.waitForFinished(20000));
        log += app.readAll();
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(log.contains("窗口尺寸保存完成"), desktop::keepProgramLog(log).constData());

        QFile sizeFile(docs.path() + QStringLiteral("/orvan_english_desktop/window_size.json"));
        QVERIFY(sizeFile.open(QIODevice::ReadOnly));
        const QJsonObject size = QJsonDocument::fromJson(sizeFile.readAll()).object();
        QCOMPARE(size.value(QStringLiteral("width")).toDouble(), 1280.0);
        QCOMPARE(size.value(QStringLiteral("height")).toDouble(), 720.0);

        bool available = false;
        const QString left = haveBus ? keychainRead(kTokenKey, &available) : QString();
        QVERIFY(left.isEmpty());
        if (!seeded || !available)
            qInfo("no credential store in this session: only the in-memory path was exercised");
        QVERIFY(!log.contains("left-over-token"));
    }

    // Nothing of the web engine (and, once it is loaded at run time, of the media engine) is
    // mapped when the first frame is on the screen: both load with their first view. The same
    // holds for the libraries of other work the sign-in page does not do, and for the GL driver.
    void noEngineIsMappedAfterTheFirstFrame() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        QTemporaryDir docs;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORVAN_DOCUMENTS_DIR"), docs.path());
        env.insert(QStringLiteral("ORVAN_REPORT_FIRST_FRAME"), QStringLiteral("loginButton"));
        app.setProcessEnvironment(env);
        app.setStandardErrorFile(QProcess::nullDevice());
        app.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), {});
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains("first-frame"),
                                 desktop::kProgramStartMs);
        QTest::qWait(1000); // what the first turns after the frame load counts too
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        ::kill(pid_t(app.processId()), SIGKILL);
        app.waitForFinished(10000);
        QVERIFY2(!mapped.contains("libQt6WebEngine"), "the web engine is loaded before its first view");
        // Nor what only later work uses: OpenSSL (the first enciphered entry), libzip (the first
        // archive), uchardet (the first subtitle file), the sound server's client library (the
        // first recording or volume call) and, on a start with nothing remembered, the
        // credential store.
        for (const char* library : {"libcrypto.so", "libzip.so", "libuchardet.so", "libsecret-1.so",
                                    "libpulse.so", "libhostsound.so"})
            QVERIFY2(!mapped.contains(library),
                     (QByteArray("loaded before it is needed: ") + library).constData());
        // Nor the GL driver: the shared GL context is made with the first video or web view.
        for (const char* driver : {"libGLX_mesa.so", "_dri.so", "libgallium"})
            QVERIFY2(!mapped.contains(driver),
                     (QByteArray("GL driver loaded at start: ") + driver).constData());
        // While libapp.so still names libmpv among the libraries it needs, the loader maps it
        // with the library; the check holds from the moment the media engine is loaded at run time.
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"),
                      {QStringLiteral("-d"), QStringLiteral(ORVAN_BIN_DIR "/libapp.so")});
        QVERIFY(readelf.waitForFinished(30000));
        const QByteArray needed = readelf.readAllStandardOutput();
        QVERIFY(needed.contains("NEEDED"));
        if (needed.contains("[libmpv.so"))
            qWarning("libapp.so still links libmpv: the media engine check waits for its run-time loading");
        else
            QVERIFY2(!mapped.contains("libmpv"), "the media engine is loaded before the first frame");
    }

    // Under a window manager: a window closed maximised opens maximised at the next start, its
    // maximise button then shows the restore mark's tooltip, and the very corner of the screen
    // is the close button.
    void maximisedWindowRoundTrip() {
        const QString missing = desktop::WindowManager::missing({QStringLiteral("xdotool")});
        if (!missing.isEmpty()) QSKIP(qPrintable(QStringLiteral("needs ") + missing));
        desktop::WindowManager wm;
        QVERIFY(wm.start());
        QTemporaryDir docs;
        const QSize screen(1280, 800); // the virtual screen of the test run
        {
            App first(docs.path());
            QVERIFY(desktop::waitForFirstWindow(first.process));
            const QString window = desktop::windowId();
            QTRY_VERIFY_WITH_TIMEOUT(first.says("first-frame"), desktop::kProgramStartMs);
            desktop::waitForSettled(window);
            const QRect normal = desktop::windowGeometry(window);
            QCOMPARE(normal.size(), QSize(1280, 720));
            // A double click on the sign-in page's strip maximises the window.
            desktop::clickOnScreen(normal.topLeft() + QPoint(300, 15), 2);
            QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(window).size(), screen, 30000);
            // The program itself has seen the change (what it saves at the end is its own view).
            QTRY_VERIFY_WITH_TIMEOUT(first.says("窗口最大化"), 30000);
            ::kill(pid_t(first.process.processId()), SIGTERM);
            QVERIFY(first.process.waitForFinished(20000));
        }
        QFile sizeFile(docs.path() + QStringLiteral("/orvan_english_desktop/window_size.json"));
        QVERIFY(sizeFile.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(sizeFile.readAll()).object();
        QCOMPARE(saved.value(QStringLiteral("maximized")).toBool(), true);
        QCOMPARE(saved.value(QStringLiteral("width")).toDouble(), 1280.0); // the normal size
        QCOMPARE(saved.value(QStringLiteral("height")).toDouble(), 720.0);

        App second(docs.path());
        QVERIFY(desktop::waitForFirstWindow(second.process));
        const QString window = desktop::windowId();
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windowGeometry(window).size(), screen, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(second.says("first-frame"), desktop::kProgramStartMs);
        desktop::waitForSettled(window);
        QVERIFY(desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR),
                                    QStringLiteral("smoke_maximised_start.png")));
        // The top-right pixel of the screen is the close button.
        desktop::clickOnScreen(QPoint(screen.width() - 1, 0));
        // (The click helper waits, so the program may have ended already.)
        const bool ended =
            second.process.state() == QProcess::NotRunning || second.process.waitForFinished(20000);
        QVERIFY2(ended, "the corner click did not close the window");
        QCOMPARE(second.process.exitCode(), 0);
    }
};

QTEST_MAIN(TestSmokeApp)
#include "test_smoke_app.moc"
