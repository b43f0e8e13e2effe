// Starts the real OrvanEng against a stand-in server, types a phone number and a password into
// the sign-in page with xdotool (Tab between the fields, Enter to sign in), ticks remember-password
// and auto-login, signs in and reaches the
// home page; a second start then signs in by itself. Screenshots go to build/screenshots.
#include "desktop_driver.h"
#include "hostile_server.h"
#include "stand_in_defaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvan::test;
using namespace orvan::test::desktop;

namespace {
const QString kPhone = QStringLiteral("13800000000"); // the stand-in's account
const QString kPassword = QStringLiteral("orvan2026");

// Form positions inside the 1280 x 720 window, from the page's fixed-size card.
const QPoint kPhoneField(960, 284);
const QPoint kRememberCheck(770, 390);
const QPoint kPrivacyLink(920, 499);
const QPoint kCountryCode(800, 284);
const QPoint kAutoLoginCheck(858, 390);

void screenshot(const QString& name) {
    QVERIFY(desktop::screenshot(QStringLiteral(ORVAN_SCREENSHOT_DIR), name));
}

const QFileDevice::Permissions kAnyoneElse =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;

QString preferencesFile() {
    QDirIterator it(QDir::homePath(), {QStringLiteral("preferences.json")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

int countTo(const StandInServer& server, const std::string& path) {
    return int(server.requestsTo(path).size());
}

struct App : desktop::DesktopApp {
    // `home`, when given, is the program's home instead of the test's: a start that finds none of
    // the earlier starts' preferences (no remembered sign-in that would sign in by itself).
    void start(const QString& apiUrl, const QString& documents, const QString& home = {}) {
        const std::pair<const char*, const char*> dirs[] = {{"HOME", ""},
                                                            {"XDG_CONFIG_HOME", "/.config"},
                                                            {"XDG_DATA_HOME", "/.local/share"},
                                                            {"XDG_CACHE_HOME", "/.cache"}};
        QList<QByteArray> kept;
        for (const auto& [name, under] : dirs) {
            kept << qgetenv(name);
            if (!home.isEmpty()) qputenv(name, (home + QLatin1String(under)).toUtf8());
        }
        DesktopApp::start(QStringLiteral(ORVAN_BIN_DIR "/OrvanEng"), apiUrl, documents);
        for (std::size_t i = 0; i < std::size(dirs); ++i)
            qputenv(dirs[i].first, kept[qsizetype(i)]);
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
        QVERIFY2(first.waitForWindow(), first.failure().constData());
        const QString window = desktop::windowId();
        // The sign-in page's first frame, then its stored values.
        QVERIFY(first.waitForFirstFrame());
        desktop::waitForSettled(window);
        screenshot(QStringLiteral("account_login.png"));

        // The privacy text and the country picker open over the page (dark scroll bars) and Esc
        // closes each again. Each is waited for as the program says it opened or closed it.
        const auto said = [&first](qsizetype from, const char* text) {
            return first.output().mid(from).contains(QByteArray(text));
        };
        const auto openAndClose = [&](QPoint link, const QString& picture) {
            qsizetype mark = first.output().size();
            clickAt(window, link);
            QTRY_VERIFY2_WITH_TIMEOUT(said(mark, "弹层打开"), first.failure().constData(), 20000);
            desktop::waitForSettled(window);
            screenshot(picture);
            mark = first.output().size();
            desktop::key(QStringLiteral("Escape"), 800);
            QTRY_VERIFY2_WITH_TIMEOUT(said(mark, "弹层关闭"), first.failure().constData(), 20000);
        };
        openAndClose(kPrivacyLink, QStringLiteral("account_privacy_dialog.png"));
        if (QTest::currentTestFailed()) return;
        openAndClose(kCountryCode, QStringLiteral("account_country_picker.png"));
        if (QTest::currentTestFailed()) return;
        desktop::waitForSettled(window);
        screenshot(QStringLiteral("account_after_escape.png"));

        // As a newcomer types: the phone, Tab, the password; the boxes; Enter signs in.
        clickAt(window, kPhoneField);
        desktop::typeText(kPhone);
        desktop::key(QStringLiteral("Tab"), 800);
        desktop::typeText(kPassword);
        clickAt(window, kRememberCheck);
        clickAt(window, kAutoLoginCheck);
        screenshot(QStringLiteral("account_login_filled.png"));
        QCOMPARE(countTo(server, "/apic/user/loginpass"), 0);
        desktop::key(QStringLiteral("Return"), 800);

        QTRY_COMPARE_WITH_TIMEOUT(countTo(server, "/apic/user/loginpass"), 1, 20000);
        const RecordedRequest sent = server.requestsTo("/apic/user/loginpass").front();
        QCOMPARE(QString::fromStdString(sent.queryValue("phone")), kPhone);
        QCOMPARE(sent.queryValue("globeCode"), std::string("86"));
        QCOMPARE(QByteArray::fromStdString(sent.queryValue("password")),
                 QCryptographicHash::hash(kPassword.toUtf8(), QCryptographicHash::Md5).toHex());
        // The home page's library tab runs the silent version check after its first frame.
        QTRY_VERIFY_WITH_TIMEOUT(countTo(server, "/apic/sys/checkversion2") >= 1, 20000);
        waitForSettled(window);
        screenshot(QStringLiteral("account_home.png"));
        const QByteArray firstLog = first.stop();
        QVERIFY2(firstLog.contains("登录成功"), first.failure().constData());
        QVERIFY(!firstLog.contains(kPassword.toUtf8()));
        QVERIFY2(!firstLog.contains(kPhone.toUtf8()), "phone number printed to the console");
        // The preferences hold the phone and the profile: readable by the owner only.
        const QString prefs = preferencesFile();
        QVERIFY2(!prefs.isEmpty(), "no preferences.json under HOME");
        QCOMPARE(QFileInfo(prefs).permissions() & kAnyoneElse, QFileDevice::Permissions());

        // Second start: remember-password and auto-login are on, so the page signs in by itself.
        server.clearRequests();
        App second;
        second.start(api, docs.path());
        QVERIFY(second.process.waitForStarted(10000));
        // The sign-in by itself follows the start, which can take minutes on a loaded machine.
        QVERIFY2(second.waitForWindow(), second.failure().constData());
        QTRY_COMPARE_WITH_TIMEOUT(countTo(server, "/apic/user/loginpass"), 1, 30000);
        QCOMPARE(
            QString::fromStdString(server.requestsTo("/apic/user/loginpass").front().queryValue("phone")),
            kPhone);
        QTRY_VERIFY_WITH_TIMEOUT(countTo(server, "/apic/sys/checkversion2") >= 1, 20000);
        waitForSettled(windowId());
        screenshot(QStringLiteral("account_autologin_home.png"));
        const QByteArray secondLog = second.stop();
        QVERIFY2(secondLog.contains("登录成功"), second.failure().constData());
    }

    // Answers that cannot sign anyone in, from a server answering badly: each is told on the page
    // (screenshots of the toasts), and the page stays for another try.
    void hostileAnswersAreToldOnThePage() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (run under xvfb-run)");
        HostileServer server;
        QTemporaryDir docs, home;
        App app;
        // Not the home of the sign-in above, which remembered the password and signs in by itself.
        app.start(QString::fromStdString(server.baseUrl()), docs.path(), home.path());
        QVERIFY2(app.process.waitForStarted(10000), qPrintable(app.process.errorString()));
        QVERIFY2(app.waitForWindow(), app.failure().constData());
        const QString window = desktop::windowId();
        QVERIFY(app.waitForFirstFrame());
        desktop::waitForSettled(window);
        clickAt(window, kPhoneField);
        desktop::typeText(kPhone);
        desktop::key(QStringLiteral("Tab"), 800);
        desktop::typeText(kPassword);
        const struct {
            HostileAnswer answer;
            const char* logged; // the console line of how the page ended the try
            const char* shot;
        } tries[] = {
            {HostileAnswer::exactly(
                 500, "text/html",
                 "<html><head><title>500 Internal Server Error</title></head><body>nginx</body></html>"),
             "登录请求失败", "account_hostile_error_page.png"},
            {HostileAnswer::json(R"({"user":{"roles":[]},"token":{}})"), "登录应答缺少用户ID或访问令牌",
             "account_hostile_incomplete.png"},
            {HostileAnswer::exactly(200, "text/html", "<html><body>请先登录无线网络</body></html>"),
             "账号应答无法读取", "account_hostile_portal.png"},
        };
        int sent = 0;
        for (const auto& t : tries) {
            server.route("/apic/user/loginpass", t.answer);
            desktop::key(QStringLiteral("Return"), 800);
            ++sent; // not inside the macro, which evaluates its arguments on every look
            QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("/apic/user/loginpass"), sent, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(app.output().count(t.logged) >= 1, 20000);
            screenshot(QString::fromLatin1(t.shot));
        }
        const QByteArray log = app.stop();
        QVERIFY2(!log.contains("登录成功"), app.failure().constData());
        QVERIFY(!log.contains("<html>") || log.contains("服务器错误应答 500: <html>"));
    }
};

QTEST_MAIN(TestAccountE2e)
#include "test_account_e2e.moc"
