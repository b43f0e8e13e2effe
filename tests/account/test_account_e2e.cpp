// Starts the real OrvanEng against a stand-in server, types a phone number and a password into
// the sign-in page with xdotool, ticks remember-password and auto-login, signs in and reaches the
// home page; a second start then signs in by itself. Screenshots go to build/screenshots.
#include "stand_in_defaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvan::test;

namespace {
const QString kPhone = QStringLiteral("13800000000"); // the stand-in's account
const QString kPassword = QStringLiteral("orvan2026");

// Form positions inside the 1280 x 720 window, from the page's fixed-size card.
const QPoint kPhoneField(960, 284);
const QPoint kPasswordField(900, 342);
const QPoint kRememberCheck(770, 390);
const QPoint kAutoLoginCheck(858, 390);
const QPoint kSignInButton(912, 456);

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString windowId() {
    const QString ids =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^OrvanEng$")});
    return ids.split(QLatin1Char('\n')).value(0);
}

// The window's top-left corner on the screen.
QPoint windowOrigin(const QString& window) {
    const QString shell = run(QStringLiteral("xdotool"),
                              {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QPoint origin;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("X="))) origin.setX(line.mid(2).toInt());
        if (line.startsWith(QStringLiteral("Y="))) origin.setY(line.mid(2).toInt());
    }
    return origin;
}

void clickAt(const QString& window, QPoint p) {
    const QPoint at = windowOrigin(window) + p;
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(1200); // the program handles the click before the next input (slow machines)
}

void typeText(const QString& text) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
    QTest::qWait(1200);
}

void screenshot(const QString& name) {
    const QString shots = QStringLiteral(ORVAN_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    run(QStringLiteral("/usr/bin/import"),
        {QStringLiteral("-window"), QStringLiteral("root"), shots + QLatin1Char('/') + name});
    QVERIFY(QFile::exists(shots + QLatin1Char('/') + name));
}

int countTo(const StandInServer& server, const std::string& path) {
    return int(server.requestsTo(path).size());
}

struct App {
    QProcess process;
    void start(const QString& apiUrl, const QString& documents) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORVAN_API_URL"), apiUrl);
        env.insert(QStringLiteral("ORVAN_DOCUMENTS_DIR"), documents);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), {});
    }
    QByteArray stop() {
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(20000);
        return process.readAll();
    }
};
} // namespace

class TestAccountE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signInByHandThenAutomatically() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        StandInServer server;
        installDefaultRoutes(server);
        const QString api = QString::fromStdString(server.baseUrl());
        QTemporaryDir docs;

        // First start: sign in by hand.
        App first;
        first.start(api, docs.path());
        QVERIFY2(first.process.waitForStarted(10000), qPrintable(first.process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!windowId().isEmpty(), 30000);
        const QString window = windowId();
        QTest::qWait(2500); // the sign-in page's first frame and its stored values
        screenshot(QStringLiteral("account_login.png"));

        clickAt(window, kPhoneField);
        typeText(kPhone);
        clickAt(window, kPasswordField);
        typeText(kPassword);
        clickAt(window, kRememberCheck);
        clickAt(window, kAutoLoginCheck);
        screenshot(QStringLiteral("account_login_filled.png"));
        QCOMPARE(countTo(server, "/apic/user/loginpass"), 0);
        clickAt(window, kSignInButton);

        QTRY_COMPARE_WITH_TIMEOUT(countTo(server, "/apic/user/loginpass"), 1, 20000);
        const RecordedRequest sent = server.requestsTo("/apic/user/loginpass").front();
        QCOMPARE(QString::fromStdString(sent.queryValue("phone")), kPhone);
        QCOMPARE(sent.queryValue("globeCode"), std::string("86"));
        QCOMPARE(QByteArray::fromStdString(sent.queryValue("password")),
                 QCryptographicHash::hash(kPassword.toUtf8(), QCryptographicHash::Md5).toHex());
        // The home page's library tab runs the silent version check after its first frame.
        QTRY_VERIFY_WITH_TIMEOUT(countTo(server, "/apic/sys/checkversion2") >= 1, 20000);
        QTest::qWait(1500);
        screenshot(QStringLiteral("account_home.png"));
        const QByteArray firstLog = first.stop();
        QVERIFY2(firstLog.contains("登录成功"), firstLog.right(3000).constData());
        QVERIFY(!firstLog.contains(kPassword.toUtf8()));

        // Second start: remember-password and auto-login are on, so the page signs in by itself.
        server.clearRequests();
        App second;
        second.start(api, docs.path());
        QVERIFY(second.process.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(countTo(server, "/apic/user/loginpass"), 1, 30000);
        QCOMPARE(
            QString::fromStdString(server.requestsTo("/apic/user/loginpass").front().queryValue("phone")),
            kPhone);
        QTRY_VERIFY_WITH_TIMEOUT(countTo(server, "/apic/sys/checkversion2") >= 1, 20000);
        QTest::qWait(1500);
        screenshot(QStringLiteral("account_autologin_home.png"));
        const QByteArray secondLog = second.stop();
        QVERIFY2(secondLog.contains("登录成功"), secondLog.right(3000).constData());
    }
};

QTEST_MAIN(TestAccountE2e)
#include "test_account_e2e.moc"
