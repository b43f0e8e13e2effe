// Starts the real OrvanEng under the X server of the test run, waits for its window, takes a
// screenshot, closes it the normal way and checks what the shut-down leaves behind.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

#include <csignal>

namespace {
const QString kTokenKey = QStringLiteral("Halvorn.OrvanEnglish.V2.UserToken");

// The credential-store entry as the program sees it; an empty text when there is none.
QString keychainRead(const QString& key, bool* available) {
    QKeychain::ReadPasswordJob job(QStringLiteral("OrvanEng"));
    job.setAutoDelete(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    *available = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}
bool keychainWrite(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(QStringLiteral("OrvanEng"));
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

bool windowExists() {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    p.waitForFinished(5000);
    return p.readAllStandardOutput().contains("\"OrvanEng\"");
}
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
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), {});
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));

        QTRY_VERIFY_WITH_TIMEOUT(windowExists(), 30000);
        QTest::qWait(1500); // let the first frame paint
        const QString shots = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        QDir().mkpath(shots);
        QProcess import;
        import.start(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         shots + QStringLiteral("/smoke_start.png")});
        QVERIFY(import.waitForFinished(30000));
        QVERIFY(QFile::exists(shots + QStringLiteral("/smoke_start.png")));

        ::kill(pid_t(app.processId()), SIGTERM); // closes the window the normal way
        QVERIFY(app.waitForFinished(20000));
        const QByteArray log = app.readAll();
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(log.contains("窗口尺寸保存完成"), log.right(2000).constData());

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
};

QTEST_MAIN(TestSmokeApp)
#include "test_smoke_app.moc"
