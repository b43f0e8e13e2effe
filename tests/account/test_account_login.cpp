// The sign-in page: field checks, the remembered password, auto-login, the stored sign-in,
// failures, and the frame's version line and website address.
#include "account_fixture.h"
#include "popup_keys_walk.h"
#include "stderr_capture.h"
#include "test_async.h"

#include "account/account_common.h"
#include "account/account_form_fields.h"
#include "account/country_picker.h"
#include "account/login.h"
#include "core/kit/markdown_viewer.h"
#include "core/kit/overlay_host.h"
#include "core/kit/tap_area.h"
#include "core/kit/window_buttons.h"
#include "core/shell/app_setting.h"
#include "core/shell/app_startup.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QToolButton>

using namespace orvan;
using namespace orvan::test;

namespace {
// The sign-in route, used to open the page and to tell by currentRoute() whether it is still
// there. A successful sign-in moves the router to "/", so comparing with this value shows that an
// attempt was refused or not yet made.
const QString kRouteLogin = QStringLiteral("/login");

// Replaces the whole route stack with the sign-in page and waits up to 5 s for it to report ready,
// since its fields are filled from stored values first. Returns null when the current page is no
// Login. The wait's result is dropped, so a caller that depends on readiness checks isReady()
// itself. The page belongs to the router: do not use the pointer after the route has changed.
Login* openLogin(AccountFixture& f) {
    f.router->replaceAll(kRouteLogin);
    auto* page = qobject_cast<Login*>(f.router->currentPage());
    if (page) (void)QTest::qWaitFor([page] { return page->isReady(); }, 5000);
    return page;
}

// Empties the field first, because a remembered phone or password may already be in it, then sends
// one key event per character. The text so passes through the field's own input handling, length
// limit included, as it does for a user. An empty text just leaves the field cleared.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Clicks the middle of the widget in its own coordinates, so the widget must be laid out and must
// not be null. For a link the tests pass the label's parent, which is what takes the click.
void clickButton(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}
} // namespace

namespace {
// A stop of the account pages as a test names it: its object name, else a link's or button's
// text, else its tooltip ("<name> unframed" without the focus frame).
QString formStopName(const QWidget* w) {
    // No focus at all gets a name of its own, so the tests can compare and report it like any
    // other stop.
    if (!w) return QStringLiteral("nothing");
    QString name = w->objectName();
    if (auto* button = qobject_cast<const account::Button*>(w)) name = button->objectName();
    // A label inside a tap area overrides the area's own object name: the label's object name if
    // it has one, otherwise its text. That is how a link shows up as 忘记密码. An area without a label
    // keeps the name found above.
    if (qobject_cast<const TapArea*>(w)) {
        if (auto* label = w->findChild<QLabel*>())
            name = label->objectName().isEmpty() ? label->text() : label->objectName();
    }
    // The tooltip counts only when nothing above gave a name. For a button named this way the stop
    // changes with its tooltip: 最大化 turns into 还原 while the window is maximised.
    if (name.isEmpty()) name = w->toolTip();
    return name;
}

// Presses Tab (Shift+Tab when back is true) count times and records where the focus lands after
// each press, so the widget it starts from is not in the list. Something must already have the
// focus in an active window, since the keys are sent to the focused widget.
QStringList formWalk(int count, bool back = false) {
    QStringList seen;
    for (int i = 0; i < count; ++i) {
        // The focus widget is looked up again for each press, because the previous press has moved
        // it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        seen << (showsFocusFrame(now) ? formStopName(now) : formStopName(now) + QStringLiteral(" unframed"));
    }
    return seen;
}
} // namespace

// Drives the account pages through real widgets and input events against the fixture's scripted
// server, recorded platform calls and in-memory stores. Qt Test runs each private slot once per
// row of the slot's _data table, and a fixture created in the slot gives each row fresh state.
// Stored values and scripted answers go in before the page that uses them is opened. What arrives
// later is awaited with the QTRY macros, while a plain QCOMPARE states that the value must already
// be right at that moment.
class TestAccountLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows for the checks made before a request. A missing field gives a warning toast and an
    // unticked agreement gives an error toast, so at most one of the two text columns is filled.
    // With both fields empty only the phone is asked for. No row combines an empty field with an
    // unticked agreement, so the order between those two is not fixed here.
    void fieldChecks_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("warning"); // the kit's warning toast
        QTest::addColumn<QString>("failure"); // the error toast
        QTest::addColumn<bool>("enter");      // Enter in the password field instead of a tap
        QTest::newRow("both empty: the phone comes first") << ""
                                                           << "" << true << "请输入手机号"
                                                           << "" << false;
        QTest::newRow("password only") << ""
                                       << "secret1" << true << "请输入手机号"
                                       << "" << false;
        QTest::newRow("phone only") << "13800000000"
                                    << "" << true << "请输入密码"
                                    << "" << false;
        // Enter in the password field has to pass the same checks as the button, hence the twin
        // rows here and for the agreement.
        QTest::newRow("phone only, Enter") << "13800000000"
                                           << "" << true << "请输入密码"
                                           << "" << true;
        QTest::newRow("agreement unticked") << "13800000000"
                                            << "secret1" << false << ""
                                            << "请先同意协议" << false;
        QTest::newRow("agreement unticked, Enter") << "13800000000"
                                                   << "secret1" << false << ""
                                                   << "请先同意协议" << true;
    }
    // Fills both fields, sets the agreement, submits by tap or Enter, and then checks that the
    // right complaint appears and that no sign-in request was made.
    void fieldChecks() {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(bool, agreed);
        QFETCH(QString, warning);
        QFETCH(QString, failure);
        QFETCH(bool, enter);
        AccountFixture f;
        Login* page = openLogin(f);
        QVERIFY(page);
        typeInto(page->phoneField()->lineEdit(), phone);
        typeInto(page->passwordField()->lineEdit(), password);
        // The box starts ticked, so a single click unticks it; the comparison below confirms both
        // cases.
        if (!agreed) clickButton(page->agreement()->box());
        QCOMPARE(page->agreed(), agreed);
        // Only the agreement decides whether the button looks active. Empty fields leave it
        // active, and an inactive button still answers a tap: the unticked rows expect their error
        // toast from one.
        QCOMPARE(page->button()->isActive(), agreed);
        if (enter)
            QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
        else
            clickButton(page->button());
        // The checks refuse before any request could start.
        QCOMPARE(ApiClient::callsUnderWay(), 0);
        // Toasts may appear a little later, so the expected one is awaited. The check after it
        // needs no wait: it runs once the expected toast is up, or at once in the agreement rows,
        // where warning is empty.
        if (!warning.isEmpty()) QTRY_VERIFY(AccountFixture::overlayTexts().contains(warning));
        if (warning != QString::fromUtf8("请输入手机号"))
            QVERIFY(!AccountFixture::overlayTexts().contains(QString::fromUtf8("请输入手机号")));
        // The full list is compared, so a warning row also proves that no error toast came with
        // it, and an agreement row that there was exactly one.
        QCOMPARE(f.sink.errors, failure.isEmpty() ? QStringList() : QStringList{failure});
        QCOMPARE(f.requests("/apic/user/loginpass"), 0);
        QCOMPARE(page->buttonText(), QString::fromUtf8("登录"));
    }

    // Types 30 characters into each field: the phone keeps the first 20 and the password the first
    // 26. It then checks that the eye switches the password from hidden to readable.
    void fieldLimits() {
        AccountFixture f;
        Login* page = openLogin(f);
        typeInto(page->phoneField()->lineEdit(), QString(30, QLatin1Char('1')));
        typeInto(page->passwordField()->lineEdit(), QString(30, QLatin1Char('a')));
        QCOMPARE(page->phone().size(), 20);
        QCOMPARE(page->password().size(), 26);
        // isHidden() speaks of the password's text here, not of the widget: after one click on the
        // eye it is false and the echo mode is Normal.
        QVERIFY(page->passwordField()->isHidden());
        clickButton(page->passwordField()->eye());
        QVERIFY(!page->passwordField()->isHidden());
        QCOMPARE(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    }

    // The stored country code picks the country; none or an unknown one gives China.
    void countryCode_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        // An invalid QVariant stands for a preference that was never written, which is a different
        // case from a stored but empty value.
        QTest::newRow("none stored") << QVariant() << "86";
        QTest::newRow("United Kingdom") << QVariant(QStringLiteral("44")) << "44";
        QTest::newRow("unknown code") << QVariant(QStringLiteral("99999")) << "86";
    }
    // Checks the same stored code twice: on the sign-in page, then on a phone field built alone,
    // whose loading can be watched from the start.
    void countryCode() {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        AccountFixture f;
        if (stored.isValid()) f.setPref(QStringLiteral("globeCode"), stored);
        Login* page = openLogin(f);
        QCOMPARE(page->countryCode(), shown);
        // The code the page reports and the country selected in its field must agree; a request
        // sends the code, while the user sees the field.
        QCOMPARE(page->phoneField()->selected().phone, shown);

        // The field builds its picker once and shows the stored country on it.
        PhoneInputField field(nullptr, nullptr, false);
        // Taken before loading has finished, so a picker that was rebuilt during the load would
        // show up below as a different pointer. The QPointer becomes null if the first picker is
        // deleted, which the comparison also catches.
        QPointer<CountryPicker> picker = field.picker();
        QVERIFY(QTest::qWaitFor([&] { return field.isLoaded(); }, 5000));
        QCOMPARE(field.findChildren<CountryPicker*>().size(), 1);
        QCOMPARE(field.picker(), picker.data());
        QCOMPARE(picker->collapsedText(), QStringLiteral("+") + shown);
    }

    // What the fields load and whether the page signs in by itself.
    void rememberedPassword_data() {
        // storedPassword is what the credential store holds, and an empty one means no entry.
        // signsIn is true only where all three come together: remember, auto-login and a stored
        // password.
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("shownPassword");
        QTest::addColumn<bool>("signsIn");
        // Whether the credential store is read: only for a password the field fills in, so a
        // start with nothing remembered never opens it.
        QTest::addColumn<bool>("readsStore");
        QTest::newRow("remember and auto-login") << true << true << "secret1"
                                                 << "secret1" << true << true;
        // Auto-login alone does nothing: without the remember flag the field stays empty and the
        // stored password is not even read, although it is there.
        QTest::newRow("auto-login without remember") << false << true << "secret1"
                                                     << "" << false << false;
        // The store is read because the flag is on, but there is no password in it, so the page
        // waits for the user instead of sending an empty one.
        QTest::newRow("remember, nothing remembered") << true << true << ""
                                                      << "" << false << true;
        QTest::newRow("remember without auto-login") << true << false << "secret1"
                                                     << "secret1" << false << true;
    }
    // Puts the flags, the phone and the password in place, opens the page, and compares what the
    // fields show, whether the credential store was read and whether a sign-in followed.
    void rememberedPassword() {
        QFETCH(bool, remember);
        QFETCH(bool, autoLogin);
        QFETCH(QString, storedPassword);
        QFETCH(QString, shownPassword);
        QFETCH(bool, signsIn);
        QFETCH(bool, readsStore);
        AccountFixture f;
        f.setPref(QStringLiteral("RememberPassWord"), remember);
        f.setPref(QStringLiteral("AutoLogin"), autoLogin);
        f.setPref(QStringLiteral("UserPhone"), QStringLiteral("13800000000"));
        if (!storedPassword.isEmpty()) f.setSecure(QStringLiteral("UserPassWord"), storedPassword);
        // The replacement factory has to be registered before replaceAll, which builds the page
        // from it. The registration belongs to Router and not to this fixture, so the default one
        // is put back at the end.
        Router::registerRoute(kRouteLogin, [](const QVariantMap&) -> QWidget* { return new Login(20); });
        f.router->replaceAll(kRouteLogin);
        // A QPointer, because a row that signs in moves the router to "/" and the page may be
        // deleted with that.
        QPointer<Login> page = qobject_cast<Login*>(f.router->currentPage());
        QVERIFY(page);
        // The comparisons from here to the branch do not wait, so they see the page as it is on
        // becoming ready, before an automatic sign-in can have led away from it.
        QTRY_VERIFY(page->isReady());
        QCOMPARE(page->phoneField()->lineEdit()->text(), QStringLiteral("13800000000"));
        QCOMPARE(page->passwordField()->lineEdit()->text(), shownPassword);
        QCOMPARE(page->remember(), remember);
        QCOMPARE(page->autoLogin(), autoLogin);
        // The platform logs its credential calls as text, here "read " and the full key that
        // PrefsManager makes from the short name. The comparison works both ways: a row with
        // readsStore false fails if the read took place.
        QCOMPARE(f.platform->secureCalls.contains(QStringLiteral("read ") +
                                                  PrefsManager::key(QStringLiteral("UserPassWord"))),
                 readsStore);
        // The answer comes over the event loop, so the new route is awaited. The count of exactly
        // one shows that the automatic sign-in did not fire twice.
        if (signsIn) {
            QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
            QCOMPARE(f.requests("/apic/user/loginpass"), 1);
        } else {
            // The page decides on signing in as it becomes ready: no request has started.
            QCOMPARE(ApiClient::callsUnderWay(), 0);
            QCOMPARE(f.router->currentRoute(), kRouteLogin);
            QCOMPARE(f.requests("/apic/user/loginpass"), 0);
        }
        AccountModule::install(); // the default page again
    }

    // Uses the same stored values as the auto-login row above, but holds the answer back so that
    // the button can be read while the request is running.
    void autoLoginShowsItsButtonText() {
        AccountFixture f;
        f.setPref(QStringLiteral("RememberPassWord"), true);
        f.setPref(QStringLiteral("AutoLogin"), true);
        f.setPref(QStringLiteral("UserPhone"), QStringLiteral("13800000000"));
        f.setSecure(QStringLiteral("UserPassWord"), QStringLiteral("secret1"));
        ScriptedResponse slow;
        // With an immediate answer the busy state could be over before the test looks at it; 400
        // ms keep it open long enough for the checks on the button.
        slow.delayMs = 400;
        slow.contentType = "text/plain";
        // The two raw strings join into one JSON object with a user and a token, and a sign-in
        // needs both. The body is read as JSON although it is labelled text/plain.
        slow.body =
            R"({"user":{"user":{"username":"13800000000","phone":"13800000000","id":"1001"},"roles":[],)"
            R"("dataScopes":[],"dataScopeTypes":[1]},"token":{"access_token":"tok-1","expires_in":7200}})";
        f.server.route("GET", "/apic/user/loginpass", slow);
        Router::registerRoute(kRouteLogin, [](const QVariantMap&) -> QWidget* { return new Login(10); });
        f.router->replaceAll(kRouteLogin);
        QPointer<Login> page = qobject_cast<Login*>(f.router->currentPage());
        // The null check comes first because the page may be deleted once the route changes, and
        // QTRY_VERIFY evaluates the expression repeatedly.
        QTRY_VERIFY(page && page->busy());
        QCOMPARE(page->buttonText(), QString::fromUtf8("自动登录中..."));
        QVERIFY(!page->button()->isActive());
        QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
        AccountModule::install();
    }

    // A sign-in by hand stores the user, the token and the country code; the remembered
    // password follows the remember flag.
    void signInStores_data() {
        // passwordAfter is what the credential store must hold at the end. An empty optional means
        // there is no entry at all, not an entry with an empty text.
        QTest::addColumn<bool>("remember");
        QTest::addColumn<std::optional<QString>>("passwordAfter");
        QTest::newRow("remember on") << true << std::optional<QString>(QStringLiteral("newpass1"));
        QTest::newRow("remember off deletes the old one") << false << std::optional<QString>();
    }
    // Starts with an old password in the store, signs in with a new one, and compares the stored
    // values and the request that was sent. With remember on the old password is overwritten; with
    // it off the entry is gone.
    void signInStores() {
        QFETCH(bool, remember);
        QFETCH(std::optional<QString>, passwordAfter);
        AccountFixture f;
        f.setSecure(QStringLiteral("UserPassWord"), QStringLiteral("oldpass1"));
        // The flag starts as the opposite of what the row wants, so the one click below sets it
        // and the write to the preferences is a visible change. For remember = true it is stored
        // as false and the click makes it true.
        f.setPref(QStringLiteral("RememberPassWord"), !remember);
        Login* page = openLogin(f);
        clickButton(page->rememberCheck());
        QCOMPARE(page->remember(), remember);
        QTRY_COMPARE(f.pref(QStringLiteral("RememberPassWord")), QVariant(remember)); // stored at once
        typeInto(page->phoneField()->lineEdit(), QStringLiteral("13800000000"));
        typeInto(page->passwordField()->lineEdit(), QStringLiteral("newpass1"));
        clickButton(page->button());
        QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
        // Read without waiting as soon as the route is "/": the page must have finished writing
        // the password, token, phone and country code before it leaves.
        QCOMPARE(f.secure(QStringLiteral("UserPassWord")), passwordAfter);
        QVERIFY(f.secure(QStringLiteral("UserToken")).has_value());
        QVERIFY(!f.secure(QStringLiteral("UserToken"))->isEmpty());
        QCOMPARE(f.pref(QStringLiteral("globeCode")).toString(), QStringLiteral("86"));
        QCOMPARE(f.pref(QStringLiteral("UserPhone")).toString(), QStringLiteral("13800000000"));
        const auto sent = f.server.requestsTo("/apic/user/loginpass");
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].queryValue("globeCode"), std::string("86"));
        // The password goes out as the MD5 digest in lower-case hex, 32 characters, which is the
        // form toHex() gives.
        QCOMPARE(sent[0].queryValue("password"),
                 QCryptographicHash::hash("newpass1", QCryptographicHash::Md5).toHex().toStdString());
        QVERIFY(sent[0].target.find("newpass1") == std::string::npos); // only the digest leaves
    }

    // Typing the phone, Tab, the password: each lands in its own field (the password never
    // shows in the phone field). Tab goes on through every control of the page in reading order,
    // each with the focus frame, and round; Shift+Tab goes back; Enter in a field signs in.
    void tabWalksTheFormAndEnterSignsIn_data() {
        // Qt reports the main Return key and the keypad's Enter as different keys, so a handler
        // for just one of them would fail in one row. The key travels as an int and is cast back
        // where it is pressed.
        QTest::addColumn<int>("submitKey");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void tabWalksTheFormAndEnterSignsIn() {
        QFETCH(int, submitKey);
        AccountFixture f;
        // A named local, so it lasts until the end of the test and covers all the key presses
        // below.
        KeyHandlerInstalled handler;
        Login* page = openLogin(f);
        QLineEdit* phone = page->phoneField()->lineEdit();
        QLineEdit* password = page->passwordField()->lineEdit();
        // Focus and Tab work only in the active window, so it is activated and waited for before
        // the focus is checked.
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTRY_VERIFY(phone->hasFocus());
        phone->clear();
        QTest::keyClicks(phone, QStringLiteral("13800000000"));
        QTest::keyClick(phone, Qt::Key_Tab);
        QTRY_VERIFY(password->hasFocus());
        // Typed into whatever has the focus, not into the password field directly. Had Tab gone
        // elsewhere, the two text comparisons below would show it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tabpass1"));
        QCOMPARE(phone->text(), QStringLiteral("13800000000"));
        QCOMPARE(password->text(), QStringLiteral("tabpass1"));
        QVERIFY(showsFocusFrame(password));
        // The 16 stops after the password field, in Tab order. The walk starts in loginPassword
        // and the list ends with it, so matching the list also proves that the ring closes. Adding
        // or moving a control on the page or its frame changes this list.
        const QStringList stops =
            QString::fromUtf8("passwordEye|rememberCheck|autoLoginCheck|忘记密码|用户注册|"
                              "loginButton|agreementBox|《隐私政策》|《用户协议》|"
                              "www.example.cn|最小化|最大化|windowCloseButton|countryPicker|loginPhone|"
                              "loginPassword")
                .split(QLatin1Char('|'));
        QCOMPARE(formWalk(int(stops.size())), stops);
        // Two steps back from loginPassword reach loginPhone and then countryPicker. One step
        // forward returns to loginPhone, the field from which the form is submitted below.
        QCOMPARE(formWalk(2, true),
                 (QStringList{QStringLiteral("loginPhone"), QStringLiteral("countryPicker")}));
        QCOMPARE(formWalk(1), QStringList{QStringLiteral("loginPhone")});
        // Merely passing over the button and the links must not set anything off; the request
        // counted after the key press is therefore the only one.
        QCOMPARE(f.requests("/apic/user/loginpass"), 0);
        QTest::keyClick(phone, Qt::Key(submitKey));
        QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
        const auto sent = f.server.requestsTo("/apic/user/loginpass");
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].queryValue("phone"), std::string("13800000000"));
    }

    // Space on 记住密码, 自动登录 and the agreement's box ticks them; Enter on 用户注册 leads to
    // the registration page, whose phone field has the keyboard, and Tab there shows its frame
    // on the code field; the country picker opens its list.
    void formControlsByKeyboard() {
        // Reaches each control by Tab alone and works it with the key sent to the focused widget,
        // so a control that cannot be focused fails at its own step. The registration link comes
        // last because it leaves the page.
        AccountFixture f;
        KeyHandlerInstalled handler;
        Login* page = openLogin(f);
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTRY_VERIFY(page->phoneField()->lineEdit()->hasFocus());
        QTRY_VERIFY(page->isReady());
        // Presses Tab from the current stop until the named one has the focus and returns whether
        // it was found. The page's ring has 16 stops, so 20 presses go all the way round; the
        // limit ends the search for a name that is not there.
        const auto to = [](const QString& name) {
            for (int i = 0; i < 20 && formStopName(QApplication::focusWidget()) != name; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return formStopName(QApplication::focusWidget()) == name;
        };
        auto* remember = page->findChild<GuideCheck*>(QStringLiteral("rememberCheck"));
        // The state is noted first and its opposite expected after Space, so the test does not
        // depend on how the box starts. The agreement below is treated alike.
        const bool remembered = remember->isChecked();
        QVERIFY(to(QStringLiteral("rememberCheck")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(remember->isChecked(), !remembered);
        auto* agreement = page->findChild<Agreement*>();
        const bool agreed = agreement->isChecked();
        QVERIFY(to(QStringLiteral("agreementBox")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(agreement->isChecked(), !agreed);
        QVERIFY(to(QStringLiteral("countryPicker")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The open country list shows as an overlay covering the page. Escape has to close it and
        // give the keyboard back to the page, or the next search by Tab would not find the
        // registration link.
        QTRY_VERIFY(OverlayHost::coversPage());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!OverlayHost::coversPage());
        QVERIFY(to(QString::fromUtf8("用户注册")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/register"));
        // The phone field of the registration page has the same object name as the one on the
        // sign-in page, so the route is checked first. The null test covers a moment without any
        // focus while the pages change.
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QLatin1String("loginPhone"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QVERIFY(showsFocusFrame(QApplication::focusWidget()));
    }

    // The keyboard is in the phone field when the page appears, and again after "退出登录"
    // (the window is active by then, so nothing else would put it anywhere).
    void signOutLeavesTheKeyboardInThePhoneField() {
        // Opens the page in a window that is already active, signs in, signs out, and checks the
        // focus on both visits.
        AccountFixture f;
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        Login* page = openLogin(f);
        QLineEdit* phone = page->phoneField()->lineEdit();
        QTRY_VERIFY(phone->hasFocus());
        typeInto(phone, QStringLiteral("13800000000"));
        typeInto(page->passwordField()->lineEdit(), QStringLiteral("outpass1"));
        QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
        await(AppSetting::signOut());
        // Compared without a wait: signOut() must have the sign-in page in place by the time it
        // completes.
        QCOMPARE(f.router->currentRoute(), kRouteLogin);
        // The earlier page went away with the sign-in, so the current one is fetched from the
        // router and the old pointers are not used again.
        auto* again = qobject_cast<Login*>(f.router->currentPage());
        QVERIFY(again);
        QTRY_VERIFY(again->phoneField()->lineEdit()->hasFocus());
    }

    // Without a usable credential store (none, locked, its unlock dialog cancelled) the sign-in
    // still succeeds, "记住密码" is cleared and the window says once that the password cannot
    // be remembered on this machine; a second sign-in in the same run says nothing more.
    void passwordThatCannotBeRemembered() {
        // Signs in twice with one fixture and a credential store that does not keep anything, with
        // the remember flag on each time.
        AccountFixture f;
        f.platform->securePersistent = false;
        f.setPref(QStringLiteral("RememberPassWord"), true);
        // Capturing starts before the first attempt, so the count at the end covers the console
        // output of both.
        StderrCapture console;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Login* page = openLogin(f);
            QVERIFY(page->remember());
            typeInto(page->phoneField()->lineEdit(), QStringLiteral("13800000000"));
            typeInto(page->passwordField()->lineEdit(), QStringLiteral("newpass1"));
            clickButton(page->button());
            QTRY_COMPARE(f.router->currentRoute(), QStringLiteral("/"));
            // Awaited separately, since clearing the flag may come after the change of route.
            QTRY_COMPARE(f.pref(QStringLiteral("RememberPassWord")), QVariant(false));
            // Only the first attempt has the message. The overlay texts are joined and their line
            // breaks removed before the search, because the sentence may be shown wrapped over
            // several lines.
            if (attempt == 0)
                QTRY_VERIFY(AccountFixture::overlayTexts()
                                .join(QString())
                                .remove(QLatin1Char('\n'))
                                .contains(AccountCommon::kPasswordNotRemembered));
            f.setPref(QStringLiteral("RememberPassWord"), true); // ticked again on the next visit
        }
        QCOMPARE(console.text().count(QString::fromUtf8("密码不会被记住")), 1);
    }

    // A failing request: the server's message as a toast, the page stays and nothing is stored.
    void failedSignIn() {
        // The server answers 400 with a message of its own. The test waits for the toast and for
        // the busy state to end, then checks that the user can try again on the same page.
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
        // Neither value is in the fixture's stores at the start, so finding one here would mean
        // that the refused attempt had written it.
        QVERIFY(!f.secure(QStringLiteral("UserToken")).has_value());
        QVERIFY(!f.pref(QStringLiteral("globeCode")).isValid());
    }

    // An answer without a token or without a user: nothing stored, and the page says so.
    void incompleteAnswer_data() {
        // Each row leaves out one half of a complete answer: the first has a full user but no
        // token, the second a token but no user.
        QTest::addColumn<QString>("body");
        QTest::newRow("no token")
            << R"({"user":{"user":{"username":"13800000000","phone":"13800000000","id":"1001"},)"
               R"("roles":[],"dataScopes":[],"dataScopeTypes":[1]}})";
        QTest::newRow("no user") << R"({"token":{"access_token":"tok-1"}})";
    }
    // The request itself succeeds here, so the complaint must come from the page's own look at the
    // answer and not from the request's error handling.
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
        // Awaiting the request first matters: before it has started the page is not busy either,
        // and the next check would pass without having tested anything.
        QTRY_COMPARE(f.requests("/apic/user/loginpass"), 1);
        QTRY_VERIFY(!page->busy());
        QCOMPARE(f.router->currentRoute(), kRouteLogin);
        QVERIFY(!f.secure(QStringLiteral("UserToken")).has_value());
        // Signing in writes the remember flag too, so an absent value shows that the page gave up
        // before storing anything.
        QVERIFY(!f.pref(QStringLiteral("RememberPassWord")).isValid());
        // The request's error toasts stay empty while the page's own sentence appears in the
        // overlay, which separates this case from a failed request.
        QVERIFY(f.requestToasts.errors.isEmpty());
        QTRY_VERIFY(AccountFixture::overlayTexts().contains(AccountCommon::kIncompleteAnswer));
    }

    // The router replaces the page while its request runs: the late answer touches nothing of it.
    void pageReplacedDuringRequest() {
        // Starts a slow request that will fail and opens the registration page while it is
        // running.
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
        // The request must be seen running before the route is changed. After replaceAll the page
        // pointer must not be used, so the checks that follow look only at the toast, the running
        // calls and the route.
        QTRY_VERIFY(page->busy());
        f.router->replaceAll(QStringLiteral("/register"));
        // The error toast does not depend on the page: it still appears after the page has been
        // replaced.
        QTRY_VERIFY(f.requestToasts.errors.contains(QString::fromUtf8("稍后再试")));
        // The answer has been handled to its end, and nothing took the route back.
        QTRY_COMPARE(ApiClient::callsUnderWay(), 0);
        QCOMPARE(f.router->currentRoute(), QStringLiteral("/register"));
    }

    // Every link of the sign-in road: none is a dead end.
    void guideLinks_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("route");
        QTest::newRow("sign-in: forgot") << "/login"
                                         << "忘记密码"
                                         << "/forgetPassword";
        QTest::newRow("sign-in: register") << "/login"
                                           << "用户注册"
                                           << "/register";
        QTest::newRow("register: back to sign-in") << "/register"
                                                   << "去登录"
                                                   << "/login";
        QTest::newRow("recovery: back to sign-in") << "/forgetPassword"
                                                   << "密码登录"
                                                   << "/login";
        QTest::newRow("recovery: register") << "/forgetPassword"
                                            << "用户注册"
                                            << "/register";
    }
    // Opens the page named in from, finds the link by its visible text and clicks it. The sign-in
    // page is opened through openLogin() so that it is ready first; the other two are used as soon
    // as the router shows them.
    void guideLinks() {
        QFETCH(QString, from);
        QFETCH(QString, text);
        QFETCH(QString, route);
        AccountFixture f;
        if (from == kRouteLogin)
            QVERIFY(openLogin(f));
        else
            f.router->replaceAll(from);
        QWidget* page = f.router->currentPage();
        QLabel* target = nullptr;
        // Texts are compared exactly and the last match wins, so a link's text should occur only
        // once on its page.
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == text) target = l;
        QVERIFY(target);
        // The label only shows the text; its parent is the area that takes the click. The route is
        // compared at once, as the change happens within the click.
        clickButton(target->parentWidget());
        QCOMPARE(f.router->currentRoute(), route);
    }

    // Each page of the sign-in road fills the frameless window, so each carries the window's
    // own buttons; registration and recovery also go back to the sign-in page on Esc.
    void windowControlsAndEscape_data() {
        // afterEscape for the sign-in page is its own route: Esc does nothing there, while the
        // other two pages return to it.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("afterEscape");
        QTest::newRow("sign-in") << "/login"
                                 << "/login";
        QTest::newRow("register") << "/register"
                                  << "/login";
        QTest::newRow("recovery") << "/forgetPassword"
                                  << "/login";
    }
    // Checks the place of the window buttons, then their calls, then Esc, for each of the three
    // pages.
    void windowControlsAndEscape() {
        QFETCH(QString, route);
        QFETCH(QString, afterEscape);
        AccountFixture f;
        f.router->replaceAll(route);
        QWidget* page = f.router->currentPage();
        auto* buttons = page->findChild<WindowButtons*>();
        QVERIFY(buttons);
        QVERIFY(buttons->isVisible());
        // In the top-right corner of the window.
        const QPoint corner = buttons->mapTo(&f.window, QPoint(buttons->width(), 0));
        // The point at the buttons' full width, mapped into the window, must be the window's own
        // right end at height 0, so neither a gap at the right nor one above passes.
        QCOMPARE(corner, QPoint(f.window.width(), 0));
        // The clicks end up as recorded platform calls. The close click does not close the test's
        // window, which is why Esc can still be tried afterwards.
        clickButton(buttons->minimizeButton());
        clickButton(buttons->closeButton());
        QTRY_VERIFY(f.platform->windowCalls.contains(QStringLiteral("minimize")));
        QTRY_VERIFY(f.platform->windowCalls.contains(QStringLiteral("close")));
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        // Sent to the window and not to a field, so Esc has to work wherever the focus happens to
        // be on the page.
        QTest::keyClick(&f.window, Qt::Key_Escape);
        QCOMPARE(f.router->currentRoute(), afterEscape);
    }

    // Reading a text does not tick or untick the box.
    void agreementTexts_data() {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("title");
        QTest::newRow("privacy") << true << "“OrvanEng”隐私协议";
        QTest::newRow("user agreement") << false << "“OrvanEng”用户协议";
    }
    // Opens one of the two texts from its link, waits for the document, closes the dialog with its
    // button and checks the tick both while the dialog is open and after.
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
        // The text is loaded after the dialog opens, so the viewer's state is awaited before its
        // content is checked for being non-empty.
        QTRY_COMPARE(viewer->shownState(), QStringLiteral("document"));
        QVERIFY(!viewer->content().isEmpty());
        QVERIFY(page->agreement()->isChecked());
        QLabel* ok = nullptr;
        // The button that closes the dialog is found by its label, and again the label's parent is
        // what gets the click.
        for (QLabel* l : OvDialog::current()->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8("我已知晓")) ok = l;
        clickButton(ok->parentWidget());
        QTRY_VERIFY(!OvDialog::current());
        QVERIFY(page->agreement()->isChecked());
    }

    // The sign-in page is the first thing on the screen: none of its widgets carries a sheet of
    // its own (such a widget is styled again, with everything inside it, whenever it or a parent
    // is put into a layout), and the application's one sheet draws its fields, the country box,
    // the separator and the card.
    void signInPageUsesTheApplicationsSheet() {
        // Set before the page is built and taken off again at the end. The inner block destroys
        // the fixture in between, so its widgets live wholly under this sheet and later tests run
        // without it.
        qApp->setStyleSheet(AppStartup::styleSheet());
        {
            AccountFixture f;
            Login* page = openLogin(f);
            QVERIFY(page);
            QStringList own;
            // Covers the widgets below the page at any depth, but not the page itself. Offenders
            // are collected as class#name, so one failure lists them all.
            for (QWidget* w : page->findChildren<QWidget*>())
                if (!w->styleSheet().isEmpty())
                    own << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') +
                               w->objectName();
            QVERIFY2(own.isEmpty(), qPrintable(own.join(QStringLiteral(", "))));
            // One picture of the whole window serves all the colour checks; colorAt maps widget
            // positions to it.
            const QImage shot = f.window.grab().toImage();
            // The colour drawn at a point of a widget, counted from its right edge when negative.
            auto colorAt = [&](const QString& name, int x, int y) {
                auto* w = page->findChild<QWidget*>(name);
                // A name that is not found gives an invalid colour, which equals none of the
                // expected ones, so a renamed widget fails the comparison instead of crashing.
                if (!w) return QColor();
                // A negative value counts back from the far side: x = -6 in a field 300 wide is
                // column 294. Near the right end the point stays clear of text that starts at the
                // left.
                const QPoint p(x < 0 ? w->width() + x : x, y < 0 ? w->height() + y : y);
                return shot.pixelColor(w->mapTo(&f.window, p));
            };
            QCOMPARE(colorAt(QStringLiteral("loginPhone"), -6, 22), QColor(0x1E, 0x1E, 0x1E));
            QCOMPARE(colorAt(QStringLiteral("loginPassword"), -6, 22), QColor(0x1E, 0x1E, 0x1E));
            QCOMPARE(colorAt(QStringLiteral("phoneCountryBox"), 3, 22), QColor(0x1E, 0x1E, 0x1E));
            // Column 0 is the country box's border and column 3 its inside, so the two checks tell
            // the border colour from the fill.
            QCOMPARE(colorAt(QStringLiteral("phoneCountryBox"), 0, 22), QColor(0x2C, 0x2C, 0x2C));
            QCOMPARE(colorAt(QStringLiteral("accountSeparator"), 0, 7), QColor(0x55, 0x55, 0x55));
            QCOMPARE(colorAt(QStringLiteral("accountCard"), -20, -20), QColor(0x16, 0x16, 0x16));
            // The password field hides its text behind round dots.
            auto* password = page->findChild<QLineEdit*>(QStringLiteral("loginPassword"));
            // 8226 is U+2022, the bullet. The widget is passed along so that the style can apply
            // the sheet's rule for this very field.
            QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
                     8226);
        }
        qApp->setStyleSheet(QString());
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
    // Both functions are static and work on the text alone, so no fixture or page is needed.
    void frameTexts() {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        QFETCH(QString, label);
        QCOMPARE(AccountLayoutPage::websiteAddress(setting), address);
        QCOMPARE(AccountLayoutPage::websiteLabel(setting), label);
    }

    // Checks the text's form with given values first, empty ones included, which leave just the
    // empty brackets. A real frame then has to fill in its own.
    void versionLine() {
        QCOMPARE(AccountLayoutPage::versionLine({}, {}), QString::fromUtf8("版本号：()"));
        QCOMPARE(AccountLayoutPage::versionLine(QStringLiteral("3.0.4"), QStringLiteral("produce")),
                 QString::fromUtf8("版本号：3.0.4(produce)"));
        AccountFixture f;
        auto* frame = new AccountLayoutPage(QStringLiteral("t"), new QWidget);
        // The frame gets its version after it has been built, so the text is awaited.
        QTRY_VERIFY(frame->versionText().endsWith(QStringLiteral("(produce)")));
        // The version number changes from build to build, so only the length is compared: anything
        // longer than the line without a number contains one.
        QVERIFY(frame->versionText().size() > QString::fromUtf8("版本号：(produce)").size());
        // The frame has no parent to delete it and goes while the fixture still exists.
        delete frame;
    }

    // The frame says it paints all of itself (nothing under it is drawn first): every pixel
    // of it comes from its own painting, none from what was under it.
    void framePaintsEveryPixel() {
        AccountFixture f;
        AccountLayoutPage frame(QStringLiteral("t"), new QWidget);
        frame.resize(1280, 720);
        // With this attribute Qt does not clear the area before painting, so a spot the frame
        // leaves out would show old pixels. The rest of the test checks that promise.
        QVERIFY(frame.testAttribute(Qt::WA_OpaquePaintEvent));
        QImage shot(frame.size(), QImage::Format_ARGB32_Premultiplied);
        // A strong magenta that the frame itself does not use, so any pixel still in this colour
        // was not painted.
        const QColor under(0xFF, 0x00, 0xFF);
        shot.fill(under);
        // DrawChildren without DrawWindowBackground: render() then adds no background of its own,
        // which would cover up gaps in the frame's painting.
        frame.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int left = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == under) ++left;
        QCOMPARE(left, 0);
    }

    // Double clicks on the strip alternate maximise and restore, and the window is asked each
    // time: after the maximise button, the first double click restores. The button shows the
    // restore mark while the window is maximised.
    void maximiseFollowsTheWindow() {
        // Mixes double clicks with the maximise button. A strip that kept its own idea of the
        // state would be wrong after the button was used.
        AccountFixture f;
        AccountLayoutPage frame(QStringLiteral("t"), new QWidget);
        frame.resize(1280, 720);
        frame.show();
        // The strip is the parent of the window buttons. The point at x = 200 is on its left part,
        // well away from the buttons at the right end of the 1280 pixels.
        QWidget* strip = frame.windowButtons()->parentWidget();
        const QPoint onStrip(200, 15);
        QTest::mouseDClick(strip, Qt::LeftButton, {}, onStrip);
        // Each change is awaited before the next click, because the next action depends on the
        // state the window then reports.
        QTRY_VERIFY(f.platform->maximized);
        QTRY_VERIFY(frame.windowButtons()->showsRestore());
        QTest::mouseDClick(strip, Qt::LeftButton, {}, onStrip);
        QTRY_VERIFY(!f.platform->maximized);
        QTRY_VERIFY(!frame.windowButtons()->showsRestore());
        clickButton(frame.windowButtons()->maximizeButton());
        QTRY_VERIFY(f.platform->maximized);
        QTRY_COMPARE(frame.windowButtons()->maximizeButton()->toolTip(), QString::fromUtf8("还原"));
        QTest::mouseDClick(strip, Qt::LeftButton, {}, onStrip);
        QTRY_VERIFY(!f.platform->maximized);
        // Maximised by the first double click and by the button, restored by the second and third
        // double clicks: two calls of each kind and none to spare.
        QCOMPARE(f.platform->windowCalls.count(QStringLiteral("maximize")), 2);
        QCOMPARE(f.platform->windowCalls.count(QStringLiteral("unmaximize")), 2);
    }

    // The SMS-code field: its checks, the account probe by mode, and the countdown.
    void validCode_data() {
        // Mode 1 is registration, which refuses a phone that already has an account; mode 2 is
        // recovery, which refuses one that has none. counting is true where a code is really sent,
        // and those rows have no warning.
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
    // Asks for a code once and checks the toast, the requests and the countdown. A refused row
    // must neither start the countdown nor send a code request.
    void validCode() {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(int, mode);
        QFETCH(bool, accountExists);
        QFETCH(QString, warning);
        QFETCH(bool, counting);
        AccountFixture f;
        // A token is present from the start so that the checks below can show that the probe
        // neither sends it nor removes it, not even after a 404.
        f.setSecure(QStringLiteral("UserToken"), QStringLiteral("old-token"));
        // The fixture's server finds an account unless told otherwise, so only the rows without
        // one need a scripted 404.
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
        // The probe asks without the token and never wipes the signed-in user's.
        QCOMPARE(f.secure(QStringLiteral("UserToken")), std::optional<QString>(QStringLiteral("old-token")));
        // An Authorization header with the bare word Bearer, without a token after it. In rows
        // that are refused before the probe the list may be empty and the loop then checks
        // nothing.
        for (const auto& probe : f.server.requestsTo("/apic/user/accountinfo"))
            QCOMPARE(QString::fromStdString(probe.header("Authorization")).trimmed(),
                     QStringLiteral("Bearer"));
        if (counting) {
            QCOMPARE(f.sink.successes, QStringList{QString::fromUtf8("短信已发送")});
            // Right after sending, the button shows the full 60 seconds; the test then follows it
            // down to the original label.
            QCOMPARE(field.buttonText(), QString::fromUtf8("60S后过期"));
            QTest::mouseClick(field.button(), Qt::LeftButton); // ignored while counting
            QTRY_VERIFY(field.secondsLeft() < 60);
            // A single digit is padded to two, so 9 reads 09S and the text keeps its length.
            QCOMPARE(ValidCode::countdownText(9), QString::fromUtf8("09S后过期"));
            QTRY_COMPARE(field.buttonText(), QString::fromUtf8("获取验证码"));
            // Still one request after the whole countdown: the click made during it was really
            // ignored, not just delayed.
            QCOMPARE(f.requests("/apic/user/smscode"), 1);
        }
    }

    // A credential store that cannot be read does not stop a code: the probe needs no token and
    // the code request goes without one.
    void validCodeWithoutCredentialStore() {
        // Takes the recovery case with an existing account, where a code may be sent, and makes
        // the credential store fail.
        AccountFixture f;
        f.platform->secureFails = true;
        ValidCode field(QStringLiteral("13800000000"), QStringLiteral("86"), {}, 2, 5);
        f.window.layout();
        await(field.sendCode());
        QCOMPARE(f.requests("/apic/user/smscode"), 1);
        QVERIFY(field.secondsLeft() > 0);
        QCOMPARE(f.sink.successes, QStringList{QString::fromUtf8("短信已发送")});
    }

    // The code has at most six digits: of the eight typed, the first six stay and the rest are
    // dropped.
    void validCodeLimit() {
        AccountFixture f;
        ValidCode field(QString(), QString(), {}, 1);
        QTest::keyClicks(field.lineEdit(), QStringLiteral("12345678"));
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("123456"));
    }

    // The end of every account page: nothing happens without a token or a user.
    void handleLoginResultNeedsUserAndToken() {
        // Hands over an empty result together with a country code and a password. The callback
        // must not run, and nothing may reach the credential store, the password included.
        AccountFixture f;
        bool ran = false;
        await(AccountCommon::handleLoginResult(std::nullopt, true, QStringLiteral("86"), QStringLiteral("p"),
                                               [&] { ran = true; }));
        QVERIFY(!ran);
        QVERIFY(f.platform->secure.empty());
    }
};

// Supplies main() with the QApplication that widgets need. The .moc file is included after it
// because a Q_OBJECT class defined in a .cpp needs its generated code in the same file.
QTEST_MAIN(TestAccountLogin)
#include "test_account_login.moc"
