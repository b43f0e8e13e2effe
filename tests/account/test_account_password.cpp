// Registration, password recovery and the change-password popup against the stand-in: the
// field checks in their order, the SMS-code probe by mode (asked without the signed-in user's
// token, which stays), the server's refusals, a success signing in, a double submit, and no
// secret on the console.
#include "account_fixture.h"
#include "screenshot_files.h"
#include "stderr_capture.h"
#include "test_async.h"

#include "account/account_form_fields.h"
#include "account/account_module.h"
#include "account/change_password.h"
#include "account/forget_password.h"
#include "account/register_page.h"
#include "core/kit/tap_area.h"
#include "server/user_manager_api.h"

#include "core/base/spawn.h"
#include "core/shell/app_startup.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {
const QString kPhone = QString::fromLatin1(kStandInPhone);
const QString kCode = QString::fromLatin1(kStandInSmsCode);
const QString kNewPhone = QStringLiteral("13900000000");

// Returns null when the route does not show an SmsPasswordPage. The result of the wait is dropped,
// so a phone field that is still loading after 5 seconds does not turn the return value into null.
SmsPasswordPage* openPage(AccountFixture& f, const QString& route) {
    f.router->replaceAll(route);
    auto* page = qobject_cast<SmsPasswordPage*>(f.router->currentPage());
    // storedPhone() reads the phone field straight after this call, so the wait has to come before
    // the page is handed out.
    if (page) (void)QTest::qWaitFor([page] { return page->phoneField()->isLoaded(); }, 5000);
    return page;
}

// Clearing first makes the text replace a prefilled value, such as the stored phone on the
// recovery page, instead of being appended to it. Real key events follow, so the field handles the
// text as typed input; an empty text just leaves the field cleared.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A signed-in user as the stand-in knows it, with an older token than the stand-in hands out.
void signIn(AccountFixture& f) {
    // The model comes from a real login call, so what is stored has the shape the server delivers.
    // The token is overwritten last: whatever setUser() stored before, later checks find
    // "old-token" and can tell it from "standin-token-1".
    const ResponseModel model =
        await(UserManagerApi::Loginpass(QStringLiteral("86"), kPhone, QStringLiteral("x")));
    await(PrefsManager::setUser(model));
    await(PrefsManager::setGlobeCode(QStringLiteral("86")));
    f.setSecure(QStringLiteral("UserToken"), QStringLiteral("old-token"));
}

// The opener is spawned, not awaited, because it goes on waiting until the popup closes; awaiting
// it here would keep the test from ever reaching the popup. Returns null if the popup is not ready
// within 5 seconds.
ChangePassword* openChangePassword() {
    spawn(AccountModule::changePassword(), QStringLiteral("test"));
    // Existence alone is not enough: changePasswordChecks() compares phone() right after opening,
    // so the popup must also report that it is ready.
    if (!QTest::qWaitFor([] { return ChangePassword::current() && ChangePassword::current()->isReady(); },
                         5000))
        return nullptr;
    return ChangePassword::current();
}

// Writes all three fields even when a text is empty, so a row with an empty phone really submits
// an empty one. The keys are sent to the line edits directly, without moving the focus first.
void fill(SmsPasswordPage* page, const QString& phone, const QString& code, const QString& password) {
    typeInto(page->phoneField()->lineEdit(), phone);
    typeInto(page->codeField()->lineEdit(), code);
    typeInto(page->passwordField()->lineEdit(), password);
}
} // namespace

// The test functions build their own AccountFixture, which is why request counts are compared with
// absolute numbers such as 0 or 1 and not with a count taken beforehand. A function ending in
// _data supplies the rows for its namesake, which runs once per row.
class TestAccountPassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The checks run phone, code, password, in that order, and send nothing; an unticked
    // agreement disables the button and a tap on it says why.
    void fieldChecks_data() {
        // Values in a row must follow the order of these columns, and QFETCH finds them by name
        // and type. Plain string literals are accepted for the QString columns, since Qt Test
        // converts them from UTF-8.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("warning");
        // Two routes with five rows give ten runs; the route is put in front of the row name to
        // keep the names distinct.
        for (const QString& route : {QStringLiteral("/register"), QStringLiteral("/forgetPassword")}) {
            const QByteArray r = route.toUtf8();
            // Three fields fail at once but the phone warning is expected, which shows that the
            // phone is checked first. The later rows fill the fields from the front, moving the
            // first failure on to the code and then to the password.
            QTest::newRow(r + ": all empty") << route << ""
                                             << ""
                                             << "" << true << "请输入手机号";
            QTest::newRow(r + ": code without phone") << route << ""
                                                      << "123456"
                                                      << "pw1234" << true << "请输入手机号";
            QTest::newRow(r + ": no code") << route << kNewPhone << ""
                                           << "pw1234" << true << "请输入验证码";
            QTest::newRow(r + ": no password") << route << kNewPhone << "123456"
                                               << "" << true << "请输入密码";
            // The fields are valid here, so the agreement is the sole obstacle. The warning stays
            // empty because this case is checked through the sink's errors, not the overlay.
            QTest::newRow(r + ": agreement unticked") << route << kNewPhone << "123456"
                                                      << "pw1234" << false << "";
        }
    }
    void fieldChecks() {
        QFETCH(QString, route);
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(bool, agreed);
        QFETCH(QString, warning);
        AccountFixture f;
        SmsPasswordPage* page = openPage(f, route);
        QVERIFY(page);
        QVERIFY(page->passwordField()->lineEdit()->text().isEmpty());
        fill(page, phone, code, password);
        // The agreement starts out ticked, so a single click on its box unticks it. The rows with
        // agreed set leave the box alone.
        if (!agreed) {
            click(page->agreement()->box());
            QVERIFY(!page->button()->isActive());
        }
        // The click is made in both cases, since even an inactive button has to react to it. Field
        // warnings appear as overlay text and are waited for, while the agreement message must be
        // in the sink as soon as the click returns, and be the only error there.
        click(page->button());
        if (agreed)
            QTRY_VERIFY(AccountFixture::overlayTexts().contains(warning));
        else
            QCOMPARE(f.sink.errors, QStringList{QString::fromUtf8("请先同意协议")});
        // Adding the two counts covers both routes with one comparison: neither endpoint may have
        // been called, whichever page is open.
        QCOMPARE(f.requests("/apic/user/register") + f.requests("/apic/user/forgotppassword"), 0);
        QCOMPARE(f.router->currentRoute(), route);
        // Ticking the box again must bring the button back, so the refused tap leaves no lasting
        // state behind.
        if (!agreed) {
            click(page->agreement()->box());
            QVERIFY(page->button()->isActive());
        }
    }

    // Recovery starts with the stored phone; registration starts empty.
    void storedPhone() {
        AccountFixture f;
        // The phone is stored before either page opens and stays stored for both, so the empty
        // registration field shows that this page ignores it.
        f.setPref(QStringLiteral("UserPhone"), kPhone);
        QCOMPARE(openPage(f, QStringLiteral("/forgetPassword"))->phoneField()->lineEdit()->text(), kPhone);
        QCOMPARE(openPage(f, QStringLiteral("/register"))->phoneField()->lineEdit()->text(), QString());
    }

    // A submit through the stand-in: a refusal keeps the page, its input and the old session; a
    // success stores the new user and token and opens the home page.
    void submit_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("refusal"); // empty: success
        // The button text expected after a refusal. Success rows carry it just to fill the column,
        // as the page has been left by then.
        QTest::addColumn<QString>("idleText");
        QTest::newRow("register") << "/register" << kNewPhone << kCode << ""
                                  << "注册";
        // A refusal row has one thing wrong, here the code with an otherwise acceptable phone, so
        // the expected message can be traced to that one cause.
        QTest::newRow("register: wrong code") << "/register" << kNewPhone << "000000"
                                              << "验证码错误"
                                              << "注册";
        QTest::newRow("register: known phone") << "/register" << kPhone << kCode << "该用户已存在"
                                               << "注册";
        QTest::newRow("recover") << "/forgetPassword" << kPhone << kCode << ""
                                 << "修改";
        QTest::newRow("recover: wrong code") << "/forgetPassword" << kPhone << "000000"
                                             << "验证码错误"
                                             << "修改";
        QTest::newRow("recover: unknown phone") << "/forgetPassword" << kNewPhone << kCode << "该用户不存在"
                                                << "修改";
    }
    void submit() {
        QFETCH(QString, route);
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, refusal);
        QFETCH(QString, idleText);
        AccountFixture f;
        // An earlier token is in place beforehand, so success has something to overwrite and a
        // refusal has something to preserve.
        f.setSecure(QStringLiteral("UserToken"), QStringLiteral("old-token"));
        // With this preference on, a successful submit is expected to leave the typed password
        // under "UserPassWord".
        f.setPref(QStringLiteral("RememberPassWord"), true);
        // Capturing starts before the page opens, so output from loading the page is searched for
        // secrets as well as output from the submit.
        StderrCapture console;
        SmsPasswordPage* page = openPage(f, route);
        QVERIFY(page);
        fill(page, phone, code, QStringLiteral("Secret99"));
        // Enter in the password field submits as the button does.
        QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
        // The route is the only thing waited for. The token, password and country code are
        // compared immediately afterwards, so they must be stored before the home page is opened.
        if (refusal.isEmpty()) {
            QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
            QCOMPARE(f.secure(QStringLiteral("UserToken")),
                     std::optional<QString>(QStringLiteral("standin-token-1")));
            QCOMPARE(f.secure(QStringLiteral("UserPassWord")),
                     std::optional<QString>(QStringLiteral("Secret99")));
            QCOMPARE(f.pref(QStringLiteral("globeCode")).toString(), QStringLiteral("86"));
        } else {
            // The refusal can be reported while the page is still busy, so both are waited for in
            // turn. Reading the button text earlier could give the busy wording.
            QTRY_VERIFY(f.requestToasts.errors.contains(refusal));
            QTRY_VERIFY(!page->busy());
            QCOMPARE(page->buttonText(), idleText);
            QVERIFY(page->button()->isActive());
            QCOMPARE(f.router->currentRoute(), route);
            QCOMPARE(page->phoneField()->lineEdit()->text(), phone);
            QCOMPARE(page->passwordField()->lineEdit()->text(), QStringLiteral("Secret99"));
            QCOMPARE(f.secure(QStringLiteral("UserToken")),
                     std::optional<QString>(QStringLiteral("old-token")));
        }
        // Besides the password and both tokens, the phone number and the MD5 hex form of the
        // password are looked for. The hash counts too, because that is the form in which a
        // password is sent. This runs after success and refusal alike.
        const QString log = console.text();
        for (const QString& secret :
             {QStringLiteral("Secret99"), QStringLiteral("standin-token-1"), QStringLiteral("old-token"),
              phone,
              QString::fromLatin1(QCryptographicHash::hash("Secret99", QCryptographicHash::Md5).toHex())})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    // A second press while the first request runs sends nothing more; the button says it is busy.
    void doubleSubmitSendsOnce() {
        AccountFixture f;
        // The 300 ms delay keeps the first request open while the second press is made. A 400
        // answer is used because it keeps the page open, so its state can still be inspected
        // afterwards.
        ScriptedResponse slow;
        slow.delayMs = 300;
        slow.status = 400;
        slow.body = R"({"message":"验证码错误"})";
        f.server.route("POST", "/apic/user/register", slow);
        SmsPasswordPage* page = openPage(f, QStringLiteral("/register"));
        QCOMPARE(page->buttonText(), QString::fromUtf8("同意并注册"));
        fill(page, kNewPhone, kCode, QStringLiteral("pw1234"));
        click(page->button());
        QTRY_VERIFY(page->busy());
        QCOMPARE(page->buttonText(), QString::fromUtf8("注册中..."));
        QVERIFY(!page->button()->isActive());
        // Two different ways in are tried while the request runs: a mouse click, and press()
        // called directly on the button. Neither may start another request.
        click(page->button());
        page->button()->press();
        // Counting waits until the first submit has ended, so a request started by the extra
        // presses during that time would be included.
        QTRY_VERIFY(!page->busy());
        QCOMPARE(f.requests("/apic/user/register"), 1);
        // The wording has three stages: "同意并注册" before the first attempt, "注册中..." while it runs
        // and "注册" after it. The idle text therefore does not return to the initial one.
        QCOMPARE(page->buttonText(), QString::fromUtf8("注册"));
    }

    // The code button on the pages: the probe by mode, asked with an empty bearer; whatever it
    // meets (unknown phone, an error without a body, 401) the signed-in session, the route and
    // the stored token stay, and no sign-out or renewal follows.
    void codeProbe_data() {
        // The same probe result means opposite things on the two pages. Registration sends the
        // code when the phone is unknown, recovery when it is known; a row whose warning is empty
        // expects the code to be sent.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("probeStatus"); // 0: the stand-in's own answer
        QTest::addColumn<QString>("warning"); // empty: the code is sent
        QTest::newRow("register: new phone") << "/register" << kNewPhone << 0 << "";
        QTest::newRow("register: known phone") << "/register" << kPhone << 0 << "该用户已存在";
        QTest::newRow("recover: known phone") << "/forgetPassword" << kPhone << 0 << "";
        QTest::newRow("recover: unknown phone") << "/forgetPassword" << kNewPhone << 0 << "该用户不存在";
        // For recovery, a failed probe counts as an absent user: both 500 and 401 give the same
        // warning as an unknown phone.
        QTest::newRow("recover: empty error body") << "/forgetPassword" << kPhone << 500 << "该用户不存在";
        QTest::newRow("recover: 401") << "/forgetPassword" << kPhone << 401 << "该用户不存在";
        QTest::newRow("register: 401 means absent") << "/register" << kPhone << 401 << "";
    }
    void codeProbe() {
        QFETCH(QString, route);
        QFETCH(QString, phone);
        QFETCH(int, probeStatus);
        QFETCH(QString, warning);
        AccountFixture f;
        f.setSecure(QStringLiteral("UserToken"), QStringLiteral("old-token"));
        // With 0 the default route stays in place. Otherwise the probe's answer is replaced before
        // the page opens: 401 carries an empty JSON object, while 500 has no body at all.
        if (probeStatus != 0) {
            ScriptedResponse failing;
            failing.status = probeStatus;
            failing.body = probeStatus == 401 ? "{}" : "";
            f.server.route("GET", "/apic/user/accountinfo", failing);
        }
        SmsPasswordPage* page = openPage(f, route);
        typeInto(page->phoneField()->lineEdit(), phone);
        click(page->codeField()->button());
        QTRY_COMPARE(f.requests("/apic/user/accountinfo"), 1);
        // A running countdown shows that sending went through, so the SMS request can be counted
        // at once. In the other branch the warning marks the end of the probe, and no SMS request
        // may have been made.
        if (warning.isEmpty()) {
            QTRY_VERIFY(page->codeField()->secondsLeft() > 0);
            QCOMPARE(f.requests("/apic/user/smscode"), 1);
            QCOMPARE(f.server.requestsTo("/apic/user/smscode")[0].queryValue("phone"), phone.toStdString());
        } else {
            QTRY_VERIFY(AccountFixture::overlayTexts().contains(warning));
            QCOMPARE(f.requests("/apic/user/smscode"), 0);
        }
        // An empty token leaves nothing but the scheme name, and trimming removes a space that may
        // follow it. Had the stored token been used, the header would read "Bearer old-token".
        QCOMPARE(
            QString::fromStdString(f.server.requestsTo("/apic/user/accountinfo")[0].header("Authorization"))
                .trimmed(),
            QStringLiteral("Bearer"));
        QTest::qWait(20); // a sign-out would be queued to the next turns
        QCOMPARE(f.router->currentRoute(), route);
        QCOMPARE(f.secure(QStringLiteral("UserToken")), std::optional<QString>(QStringLiteral("old-token")));
        QCOMPARE(f.requests("/apic/user/refreshToken"), 0);
        // Probe failures must appear as the page's own warning alone, so even the 401 and 500 rows
        // leave the request error toasts empty.
        QVERIFY(f.requestToasts.errors.isEmpty());
    }

    // Tab walks phone, code, the send button, password; Esc goes back to the sign-in page.
    void keys() {
        AccountFixture f;
        SmsPasswordPage* page = openPage(f, QStringLiteral("/register"));
        // Qt reports a focus widget only for the active window, so the window has to be active
        // before the Tab steps can be compared.
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        page->phoneField()->lineEdit()->setFocus();
        QTest::keyClick(page->phoneField()->lineEdit(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), page->codeField()->lineEdit());
        QTest::keyClick(page->codeField()->lineEdit(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(page->codeField()->button()));
        // The previous comparison has established that the send button holds the focus, so this
        // Tab starts from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), page->passwordField()->lineEdit());
        // Escape goes to the window and not to a field. The route is compared without waiting, so
        // the change must happen while the key is handled.
        QTest::keyClick(&f.window, Qt::Key_Escape);
        QCOMPARE(f.router->currentRoute(), QStringLiteral("/login"));
    }

    // The popup's checks in their order; none sends anything. Without a stored user the code
    // button asks for the phone as well.
    void changePasswordChecks_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repetition");
        QTest::addColumn<QString>("warning");
        // Code and passwords are valid in this row, which leaves the missing phone as the only
        // reason for the warning. The rows below have a stored user and break one later check at a
        // time.
        QTest::newRow("no stored user") << false << "123456"
                                        << "pw1"
                                        << "pw1"
                                        << "请输入手机号";
        QTest::newRow("no code") << true << ""
                                 << "pw1"
                                 << "pw1"
                                 << "请输入验证码";
        QTest::newRow("no password") << true << "123456"
                                     << ""
                                     << "pw1"
                                     << "请输入密码";
        QTest::newRow("no repetition") << true << "123456"
                                       << "pw1"
                                       << ""
                                       << "请再次输入密码";
        QTest::newRow("unequal") << true << "123456"
                                 << "pw1"
                                 << "pw2"
                                 << "两次密码不一致";
    }
    void changePasswordChecks() {
        QFETCH(bool, signedIn);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, repetition);
        QFETCH(QString, warning);
        AccountFixture f;
        if (signedIn) signIn(f);
        ChangePassword* popup = openChangePassword();
        QVERIFY(popup);
        // The popup has no phone field to type into; its number comes from the stored user and is
        // empty without one.
        QCOMPARE(popup->phone(), signedIn ? kPhone : QString());
        typeInto(popup->codeField()->lineEdit(), code);
        typeInto(popup->passwordField()->lineEdit(), password);
        typeInto(popup->repetitionField()->lineEdit(), repetition);
        click(popup->confirmButton());
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(warning));
        // The code button has its own wording, "请输入手机号码", one character longer than the confirm
        // button's "请输入手机号", so the two warnings can be told apart.
        if (!signedIn) {
            click(popup->codeField()->button());
            QTRY_VERIFY(AccountFixture::overlayTexts().contains(QString::fromUtf8("请输入手机号码")));
        }
        // Neither the password change nor the account probe may have been requested, which also
        // covers the press on the code button without a phone.
        QCOMPARE(f.requests("/apic/user/forgotppassword") + f.requests("/apic/user/accountinfo"), 0);
        QCOMPARE(ChangePassword::current(), popup);
    }

    // A remembered password is never filled in: both fields open empty.
    void changePasswordOpensEmpty() {
        AccountFixture f;
        signIn(f);
        // Both the preference and a remembered password are stored before the popup opens, so
        // there is a value that could have been filled in.
        f.setPref(QStringLiteral("RememberPassWord"), true);
        f.setSecure(QStringLiteral("UserPassWord"), QStringLiteral("remembered1"));
        ChangePassword* popup = openChangePassword();
        QVERIFY(popup);
        QVERIFY(popup->passwordField()->lineEdit()->text().isEmpty());
        QVERIFY(popup->repetitionField()->lineEdit()->text().isEmpty());
        // Switching the visibility must not bring the remembered password in either.
        popup->passwordField()->togglePasswordVisibility();
        QVERIFY(popup->passwordField()->lineEdit()->text().isEmpty());
    }

    // A wrong code keeps the popup, its input and the old token; the right one stores the new
    // sign-in, says so and shows the home page with the popup gone. A double press sends once;
    // the code is sent to the stored phone without wiping the token.
    void changePasswordSubmit() {
        AccountFixture f;
        signIn(f);
        // Needed for the later check that the new password is stored under "UserPassWord".
        f.setPref(QStringLiteral("RememberPassWord"), true);
        f.router->replaceAll(QStringLiteral("/"));
        ChangePassword* popup = openChangePassword();
        QVERIFY(popup);
        click(popup->codeField()->button());
        QTRY_VERIFY(popup->codeField()->secondsLeft() > 0);
        QCOMPARE(f.server.requestsTo("/apic/user/smscode")[0].queryValue("phone"), kPhone.toStdString());
        QCOMPARE(f.secure(QStringLiteral("UserToken")), std::optional<QString>(QStringLiteral("old-token")));

        // The delay leaves 200 ms in which the popup is busy and a second submit can be tried; the
        // 400 answer keeps it open for the retry further down.
        ScriptedResponse slowRefusal;
        slowRefusal.delayMs = 200;
        slowRefusal.status = 400;
        slowRefusal.body = R"({"message":"验证码错误"})";
        f.server.route("POST", "/apic/user/forgotppassword", slowRefusal);
        typeInto(popup->codeField()->lineEdit(), QStringLiteral("000000"));
        typeInto(popup->passwordField()->lineEdit(), QStringLiteral("NewPass1"));
        typeInto(popup->repetitionField()->lineEdit(), QStringLiteral("NewPass1"));
        popup->confirmButton()->tap();
        QTRY_VERIFY(popup->busy());
        // Calling submit() directly goes past the button, so the count of one shows that submit()
        // itself turns away a second run, not merely an inactive button.
        spawn(popup->submit(), QStringLiteral("test"));
        QTRY_VERIFY(f.requestToasts.errors.contains(QString::fromUtf8("验证码错误")));
        QTRY_VERIFY(!popup->busy());
        QCOMPARE(f.requests("/apic/user/forgotppassword"), 1);
        QCOMPARE(ChangePassword::current(), popup);
        QCOMPARE(popup->passwordField()->lineEdit()->text(), QStringLiteral("NewPass1"));
        QCOMPARE(f.secure(QStringLiteral("UserToken")), std::optional<QString>(QStringLiteral("old-token")));

        installDefaultRoutes(f.server);
        // Only the code is typed again. Both password fields still hold "NewPass1" from the
        // refused attempt, so the retry also depends on the popup having kept them.
        typeInto(popup->codeField()->lineEdit(), kCode);
        QTest::keyClick(popup->repetitionField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(f.sink.successes.count(QString::fromUtf8("修改密码成功")), 1);
        QTRY_VERIFY(!ChangePassword::current());
        QCOMPARE(f.router->currentRoute(), QStringLiteral("/"));
        QCOMPARE(f.secure(QStringLiteral("UserToken")),
                 std::optional<QString>(QStringLiteral("standin-token-1")));
        QCOMPARE(f.secure(QStringLiteral("UserPassWord")),
                 std::optional<QString>(QStringLiteral("NewPass1")));
        // Two requests have been made by now, the refused one and the accepted one, so back()
        // picks the latter. Its password must be the lowercase hex MD5 of "NewPass1", whereas
        // secure storage holds the text as typed.
        const auto sent = f.server.requestsTo("/apic/user/forgotppassword");
        QCOMPARE(json::Json::parse(sent.back().body)["password"].get<std::string>(),
                 QCryptographicHash::hash("NewPass1", QCryptographicHash::Md5).toHex().toStdString());
    }

    // The cross, "取消" and Esc close the popup and change nothing.
    void changePasswordCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cross") << "cross";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("Esc") << "Esc";
    }
    void changePasswordCloses() {
        QFETCH(QString, how);
        AccountFixture f;
        signIn(f);
        ChangePassword* popup = openChangePassword();
        QVERIFY(popup);
        // The cross and the cancel button are clicked, while Esc goes through
        // OverlayHost::handleEscape(), which must return true to show that the popup took it.
        if (how == QLatin1String("cross"))
            click(popup->closeButton());
        else if (how == QLatin1String("cancel"))
            click(popup->cancelButton());
        else
            QVERIFY(OverlayHost::handleEscape());
        QTRY_VERIFY(!ChangePassword::current());
        QCOMPARE(f.secure(QStringLiteral("UserToken")), std::optional<QString>(QStringLiteral("old-token")));
    }

    // Pictures to look at: both pages (one counting down) and the popup over the window.
    void screenshots() {
        // The style sheet applies to the whole application, so it is set before the pages are
        // built and reset at the end.
        qApp->setStyleSheet(AppStartup::styleSheet());
        const QString dir = QStringLiteral(ORVAN_SCREENSHOT_DIR);
        prepareScreenshots(dir);
        AccountFixture f;
        SmsPasswordPage* page = openPage(f, QStringLiteral("/register"));
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_register")));
        page = openPage(f, QStringLiteral("/forgetPassword"));
        // No user is stored yet at this point, so the phone is typed by hand; signing in follows
        // once the page pictures are taken.
        typeInto(page->phoneField()->lineEdit(), kPhone);
        click(page->codeField()->button());
        QTRY_VERIFY(page->codeField()->secondsLeft() > 0);
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_forget_password")));
        signIn(f);
        f.router->replaceAll(QStringLiteral("/"));
        ChangePassword* popup = openChangePassword();
        QVERIFY(popup);
        typeInto(popup->passwordField()->lineEdit(), QStringLiteral("abc123"));
        QVERIFY(saveScreenshot(f.window.grab(), dir, QStringLiteral("account_change_password")));
        // Closed while the test's event loop still turns, so the opener's wait ends (LeakSanitizer).
        QVERIFY(OverlayHost::handleEscape());
        QTRY_VERIFY(!ChangePassword::current());
        // One more turn of the event loop lets the spawned opener resume after the popup has gone
        // and finish before the fixture is destroyed.
        QTest::qWait(0);
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestAccountPassword)
#include "test_account_password.moc"
