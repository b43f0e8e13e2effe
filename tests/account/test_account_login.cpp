// The sign-in page: field checks, the remembered password, auto-login, the stored sign-in,
// failures, and the frame's version line and website address.
#include "account_fixture.h"
#include "test_async.h"

#include "account/account_common.h"
#include "account/account_form_fields.h"
#include "account/login.h"
#include "core/kit/markdown_viewer.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
const QString kRouteLogin = QStringLiteral("/login");

Login* openLogin(AccountFixture& f) {
    f.router->replaceAll(kRouteLogin);
    auto* page = qobject_cast<Login*>(f.router->currentPage());
    if (page) (void)QTest::qWaitFor([page] { return page->isReady(); }, 5000);
    return page;
}

void typeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

void clickButton(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}
} // namespace

class TestAccountLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldChecks_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("warning"); // the kit's warning toast
        QTest::addColumn<QString>("failure"); // the error toast
        QTest::newRow("both empty: the phone comes first") << ""
                                                           << "" << true << "请输入手机号"
                                                           << "";
        QTest::newRow("password only") << ""
                                       << "secret1" << true << "请输入手机号"
                                       << "";
        QTest::newRow("phone only") << "13800000000"
                                    << "" << true << "请输入密码"
                                    << "";
        QTest::newRow("agreement unticked") << "13800000000"
                                            << "secret1" << false << ""
                                            << "请先同意协议";
    }
    void fieldChecks() {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(bool, agreed);
        QFETCH(QString, warning);
        QFETCH(QString, failure);
        AccountFixture f;
        Login* page = openLogin(f);
        QVERIFY(page);
        typeInto(page->phoneField()->lineEdit(), phone);
        typeInto(page->passwordField()->lineEdit(), password);
        if (!agreed) clickButton(page->agreement()->box());
        QCOMPARE(page->agreed(), agreed);
        QCOMPARE(page->button()->isActive(), agreed);
        clickButton(page->button());
        QTest::qWait(50);
        if (!warning.isEmpty()) QTRY_VERIFY(AccountFixture::overlayTexts().contains(warning));
        if (warning != QString::fromUtf8("请输入手机号"))
            QVERIFY(!AccountFixture::overlayTexts().contains(QString::fromUtf8("请输入手机号")));
        QCOMPARE(f.sink.errors, failure.isEmpty() ? QStringList() : QStringList{failure});
        QCOMPARE(f.requests("/apic/user/loginpass"), 0);
        QCOMPARE(page->buttonText(), QString::fromUtf8("登录"));
    }

    void fieldLimits() {
        AccountFixture f;
        Login* page = openLogin(f);
        typeInto(page->phoneField()->lineEdit(), QString(30, QLatin1Char('1')));
        typeInto(page->passwordField()->lineEdit(), QString(30, QLatin1Char('a')));
        QCOMPARE(page->phone().size(), 20);
        QCOMPARE(page->password().size(), 26);
        QVERIFY(page->passwordField()->isHidden());
        clickButton(page->passwordField()->eye());
        QVERIFY(!page->passwordField()->isHidden());
        QCOMPARE(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    }

    // The stored country code picks the country; none or an unknown one gives China.
    void countryCode_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none stored") << QVariant() << "86";
        QTest::newRow("United Kingdom") << QVariant(QStringLiteral("44")) << "44";
        QTest::newRow("unknown code") << QVariant(QStringLiteral("99999")) << "86";
    }
    void countryCode() {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        AccountFixture f;
        if (stored.isValid()) f.setPref(QStringLiteral("globeCode"), stored);
        Login* page = openLogin(f);
        QCOMPARE(page->countryCode(), shown);
        QCOMPARE(page->phoneField()->selected().phone, shown);
    }

    // What the fields load and whether the page signs in by itself.
    void rememberedPassword_data() {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("shownPassword");
        QTest::addColumn<bool>("signsIn");
        QTest::newRow("remember and auto-login") << true << true << "secret1"
                                                 << "secret1" << true;
        QTest::newRow("auto-login without remember") << false << true << "secret1"
                                                     << "" << false;
        QTest::newRow("remember, nothing remembered") << true << true << ""
                                                      << "" << false;
        QTest::newRow("remember without auto-login") << true << false << "secret1"
                                                     << "secret1" << false;
    }
    void rememberedPassword() {
        QFETCH(bool, remember);
        QFETCH(bool, autoLogin);
        QFETCH(QString, storedPassword);
        QFETCH(QString, shownPassword);
        QFETCH(bool, signsIn);
        AccountFixture f;
        f.setPref(QStringLiteral("RememberPassWord"), remember);
        f.setPref(QStringLiteral("AutoLogin"), autoLogin);
        f.setPref(QStringLiteral("UserPhone"), QStringLiteral("13800000000"));
        if (!storedPassword.isEmpty()) f.setSecure(QStringLiteral("UserPassWord"), storedPassword);
        Router::registerRoute(kRouteLogin, [](const QVariantMap&) -> QWidget* { return new Login(20); });
        f.router->replaceAll(kRouteLogin);
        QPointer<Login> page = qobject_cast<Login*>(f.router->currentPage());
        QVERIFY(page);
        QTRY_VERIFY(page->isReady());
        QCOMPARE(page->phoneField()->lineEdit()->text(), QStringLiteral("13800000000"));
        QCOMPARE(page->passwordField()->lineEdit()->text(), shownPassword);
        QCOMPARE(page->remember(), remember);
        QCOMPARE(page->autoLogin(), autoLogin);
        if (signsIn) {
            QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
            QCOMPARE(f.requests("/apic/user/loginpass"), 1);
        } else {
            QTest::qWait(100);
            QCOMPARE(f.router->currentRoute(), kRouteLogin);
            QCOMPARE(f.requests("/apic/user/loginpass"), 0);
        }
        AccountModule::install(); // the default page again
    }

    void autoLoginShowsItsButtonText() {
        AccountFixture f;
        f.setPref(QStringLiteral("RememberPassWord"), true);
        f.setPref(QStringLiteral("AutoLogin"), true);
        f.setPref(QStringLiteral("UserPhone"), QStringLiteral("13800000000"));
        f.setSecure(QStringLiteral("UserPassWord"), QStringLiteral("secret1"));
        ScriptedResponse slow;
        slow.delayMs = 400;
        slow.contentType = "text/plain";
        slow.body =
            R"({"user":{"user":{"username":"13800000000","phone":"13800000000","id":"1001"},"roles":[],)"
            R"("dataScopes":[],"dataScopeTypes":[1]},"token":{"access_token":"tok-1","expires_in":7200}})";
        f.server.route("GET", "/apic/user/loginpass", slow);
        Router::registerRoute(kRouteLogin, [](const QVariantMap&) -> QWidget* { return new Login(10); });
        f.router->replaceAll(kRouteLogin);
        QPointer<Login> page = qobject_cast<Login*>(f.router->currentPage());
        QTRY_VERIFY(page && page->busy());
        QCOMPARE(page->buttonText(), QString::fromUtf8("自动登录中..."));
        QVERIFY(!page->button()->isActive());
        QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
        AccountModule::install();
    }

    // A sign-in by hand stores the user, the token and the country code; the remembered
    // password follows the remember flag.
    void signInStores_data() {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<std::optional<QString>>("passwordAfter");
        QTest::newRow("remember on") << true << std::optional<QString>(QStringLiteral("newpass1"));
        QTest::newRow("remember off deletes the old one") << false << std::optional<QString>();
    }
    void signInStores() {
        QFETCH(bool, remember);
        QFETCH(std::optional<QString>, passwordAfter);
        AccountFixture f;
        f.setSecure(QStringLiteral("UserPassWord"), QStringLiteral("oldpass1"));
        f.setPref(QStringLiteral("RememberPassWord"), !remember);
        Login* page = openLogin(f);
        clickButton(page->rememberCheck());
        QCOMPARE(page->remember(), remember);
        QTRY_COMPARE(f.pref(QStringLiteral("RememberPassWord")), QVariant(remember)); // stored at once
        typeInto(page->phoneField()->lineEdit(), QStringLiteral("13800000000"));
        typeInto(page->passwordField()->lineEdit(), QStringLiteral("newpass1"));
        clickButton(page->button());
        QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
        QCOMPARE(f.secure(QStringLiteral("UserPassWord")), passwordAfter);
        QVERIFY(f.secure(QStringLiteral("UserToken")).has_value());
        QVERIFY(!f.secure(QStringLiteral("UserToken"))->isEmpty());
        QCOMPARE(f.pref(QStringLiteral("globeCode")).toString(), QStringLiteral("86"));
        QCOMPARE(f.pref(QStringLiteral("UserPhone")).toString(), QStringLiteral("13800000000"));
        const auto sent = f.server.requestsTo("/apic/user/loginpass");
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].queryValue("globeCode"), std::string("86"));
        QCOMPARE(sent[0].queryValue("password"),
                 QCryptographicHash::hash("newpass1", QCryptographicHash::Md5).toHex().toStdString());
        QVERIFY(sent[0].target.find("newpass1") == std::string::npos); // only the digest leaves
    }

    // A failing request: the server's message as a toast, the page stays and nothing is stored.
    void failedSignIn() {
        AccountFixture f;
        ScriptedResponse refused;
        refused.status = 400;
        refused.body = R"({"status":400,"message":"账号或密码错误，请重新输入"})";
        f.server.route("GET", "/apic/user/loginpass", refused);
        Login* page = openLogin(f);
        typeInto(page->phoneField()->lineEdit(), QStringLiteral("13800000000"));
        typeInto(page->passwordField()->lineEdit(), QStringLiteral("wrongpass"));
        clickButton(page->button());
        QTRY_VERIFY(f.requestToasts.errors.contains(QString::fromUtf8("账号或密码错误，请重新输入")));
        QTRY_VERIFY(!page->busy());
        QCOMPARE(page->buttonText(), QString::fromUtf8("登录"));
        QVERIFY(page->button()->isActive());
        QCOMPARE(f.router->currentRoute(), kRouteLogin);
        QVERIFY(!f.secure(QStringLiteral("UserToken")).has_value());
        QVERIFY(!f.pref(QStringLiteral("globeCode")).isValid());
    }

    // An answer without a token or without a user: nothing stored, nothing shown.
    void incompleteAnswer_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("no token")
            << R"({"user":{"user":{"username":"13800000000","phone":"13800000000","id":"1001"},)"
               R"("roles":[],"dataScopes":[],"dataScopeTypes":[1]}})";
        QTest::newRow("no user") << R"({"token":{"access_token":"tok-1"}})";
    }
    void incompleteAnswer() {
        QFETCH(QString, body);
        AccountFixture f;
        ScriptedResponse answer;
        answer.contentType = "text/plain";
        answer.body = body.toStdString();
        f.server.route("GET", "/apic/user/loginpass", answer);
        Login* page = openLogin(f);
        typeInto(page->phoneField()->lineEdit(), QStringLiteral("13800000000"));
        typeInto(page->passwordField()->lineEdit(), QStringLiteral("secret1"));
        clickButton(page->button());
        QTRY_COMPARE(f.requests("/apic/user/loginpass"), 1);
        QTRY_VERIFY(!page->busy());
        QCOMPARE(f.router->currentRoute(), kRouteLogin);
        QVERIFY(!f.secure(QStringLiteral("UserToken")).has_value());
        QVERIFY(!f.pref(QStringLiteral("RememberPassWord")).isValid());
        QVERIFY(f.requestToasts.errors.isEmpty());
        QVERIFY(f.sink.errors.isEmpty());
    }

    // The router replaces the page while its request runs: the late answer touches nothing of it.
    void pageReplacedDuringRequest() {
        AccountFixture f;
        ScriptedResponse slow;
        slow.delayMs = 300;
        slow.status = 400;
        slow.body = R"({"message":"稍后再试"})";
        f.server.route("GET", "/apic/user/loginpass", slow);
        Login* page = openLogin(f);
        typeInto(page->phoneField()->lineEdit(), QStringLiteral("13800000000"));
        typeInto(page->passwordField()->lineEdit(), QStringLiteral("secret1"));
        clickButton(page->button());
        QTRY_VERIFY(page->busy());
        f.router->replaceAll(QStringLiteral("/register"));
        QTRY_VERIFY(f.requestToasts.errors.contains(QString::fromUtf8("稍后再试")));
        QTest::qWait(50);
        QCOMPARE(f.router->currentRoute(), QStringLiteral("/register"));
    }

    void guideLinks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("route");
        QTest::newRow("forgot") << "忘记密码"
                                << "/forgetPassword";
        QTest::newRow("register") << "用户注册"
                                  << "/register";
    }
    void guideLinks() {
        QFETCH(QString, text);
        QFETCH(QString, route);
        AccountFixture f;
        Login* page = openLogin(f);
        QLabel* target = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == text) target = l;
        QVERIFY(target);
        clickButton(target->parentWidget());
        QCOMPARE(f.router->currentRoute(), route);
    }

    // Reading a text does not tick or untick the box.
    void agreementTexts_data() {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("title");
        QTest::newRow("privacy") << true << "“OrvanEng”隐私协议";
        QTest::newRow("user agreement") << false << "“OrvanEng”用户协议";
    }
    void agreementTexts() {
        QFETCH(bool, privacy);
        QFETCH(QString, title);
        AccountFixture f;
        Login* page = openLogin(f);
        clickButton(privacy ? page->agreement()->privacyLink() : page->agreement()->agreementLink());
        QTRY_VERIFY(OvDialog::current());
        QVERIFY(AccountFixture::overlayTexts().contains(title));
        auto* viewer = OvDialog::current()->findChild<MarkdownViewer*>();
        QVERIFY(viewer);
        QTRY_COMPARE(viewer->shownState(), QStringLiteral("document"));
        QVERIFY(!viewer->content().isEmpty());
        QVERIFY(page->agreement()->isChecked());
        QLabel* ok = nullptr;
        for (QLabel* l : OvDialog::current()->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8("我已知晓")) ok = l;
        clickButton(ok->parentWidget());
        QTRY_VERIFY(!OvDialog::current());
        QVERIFY(page->agreement()->isChecked());
    }

    void frameTexts_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("label");
        QTest::newRow("no scheme") << "www.example.cn"
                                   << "http://www.example.cn"
                                   << "www.example.cn";
        QTest::newRow("https") << "https://www.example.cn"
                               << "https://www.example.cn"
                               << "www.example.cn";
        QTest::newRow("http") << "http://example.cn/a"
                              << "http://example.cn/a"
                              << "example.cn/a";
    }
    void frameTexts() {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        QFETCH(QString, label);
        QCOMPARE(AccountLayoutPage::websiteAddress(setting), address);
        QCOMPARE(AccountLayoutPage::websiteLabel(setting), label);
    }

    void versionLine() {
        QCOMPARE(AccountLayoutPage::versionLine({}, {}), QString::fromUtf8("版本号：()"));
        QCOMPARE(AccountLayoutPage::versionLine(QStringLiteral("3.0.4"), QStringLiteral("produce")),
                 QString::fromUtf8("版本号：3.0.4(produce)"));
        AccountFixture f;
        auto* frame = new AccountLayoutPage(QStringLiteral("t"), new QWidget);
        QTRY_VERIFY(frame->versionText().endsWith(QStringLiteral("(produce)")));
        QVERIFY(frame->versionText().size() > QString::fromUtf8("版本号：(produce)").size());
        delete frame;
    }

    // Double clicks alternate maximise and restore; a failing call leaves the flag.
    void maximiseToggle() {
        AccountFixture f;
        AccountLayoutPage frame(QStringLiteral("t"), new QWidget);
        await(frame.toggleMaximise());
        QVERIFY(frame.maximised());
        await(frame.toggleMaximise());
        QVERIFY(!frame.maximised());
        QCOMPARE(f.platform->windowCalls.count(QStringLiteral("maximize")), 1);
        QCOMPARE(f.platform->windowCalls.count(QStringLiteral("unmaximize")), 1);
    }

    // The SMS-code field: its checks, the account probe by mode, and the countdown.
    void validCode_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accountExists");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("counting");
        QTest::newRow("no phone") << ""
                                  << "86" << 1 << true << "请输入手机号码" << false;
        QTest::newRow("no country code") << "13800000000"
                                         << "" << 1 << true << "请选择国际代码" << false;
        QTest::newRow("registration, account exists") << "13800000000"
                                                      << "86" << 1 << true << "该用户已存在" << false;
        QTest::newRow("recovery, no account") << "13800000000"
                                              << "86" << 2 << false << "该用户不存在" << false;
        QTest::newRow("recovery, account exists") << "13800000000"
                                                  << "86" << 2 << true << "" << true;
        QTest::newRow("registration, new phone") << "13800000000"
                                                 << "86" << 1 << false << "" << true;
    }
    void validCode() {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(int, mode);
        QFETCH(bool, accountExists);
        QFETCH(QString, warning);
        QFETCH(bool, counting);
        AccountFixture f;
        f.setSecure(QStringLiteral("UserToken"), QStringLiteral("old-token"));
        if (!accountExists) {
            ScriptedResponse missing;
            missing.status = 404;
            missing.body = R"({"message":"用户不存在"})";
            f.server.route("GET", "/apic/user/accountinfo", missing);
        }
        ValidCode field(phone, code, {}, mode, 5);
        f.window.layout();
        await(field.sendCode());
        if (!warning.isEmpty()) QTRY_VERIFY(AccountFixture::overlayTexts().contains(warning));
        QCOMPARE(field.secondsLeft() > 0, counting);
        QCOMPARE(f.requests("/apic/user/smscode"), counting ? 1 : 0);
        if (!phone.isEmpty() && !code.isEmpty())
            QCOMPARE(f.secure(QStringLiteral("UserToken")), std::optional<QString>(QString()));
        if (counting) {
            QCOMPARE(f.sink.successes, QStringList{QString::fromUtf8("短信已发送")});
            QCOMPARE(field.buttonText(), QString::fromUtf8("60S后过期"));
            QTest::mouseClick(field.button(), Qt::LeftButton); // ignored while counting
            QTRY_VERIFY(field.secondsLeft() < 60);
            QCOMPARE(ValidCode::countdownText(9), QString::fromUtf8("09S后过期"));
            QTRY_COMPARE(field.buttonText(), QString::fromUtf8("获取验证码"));
            QCOMPARE(f.requests("/apic/user/smscode"), 1);
        }
    }

    void validCodeLimit() {
        AccountFixture f;
        ValidCode field(QString(), QString(), {}, 1);
        QTest::keyClicks(field.lineEdit(), QStringLiteral("12345678"));
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("123456"));
    }

    // The end of every account page: nothing happens without a token or a user.
    void handleLoginResultNeedsUserAndToken() {
        AccountFixture f;
        bool ran = false;
        await(AccountCommon::handleLoginResult(std::nullopt, true, QStringLiteral("86"), QStringLiteral("p"),
                                               [&] { ran = true; }));
        QVERIFY(!ran);
        QVERIFY(f.platform->secure.empty());
    }
};

QTEST_MAIN(TestAccountLogin)
#include "test_account_login.moc"
