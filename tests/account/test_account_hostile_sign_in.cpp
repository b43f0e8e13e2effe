// The sign-in page against a server that answers badly: whatever comes back, the page says what
// went wrong in Chinese, returns to "登录" and stores nothing, and no answer keeps it busy.
#include "account_fixture.h"
#include "hostile_server.h"

#include "account/account_common.h"
#include "account/account_form_fields.h"
#include "account/login.h"
#include "server/user_manager_api.h"

#include <QLineEdit>
#include <QTest>

using namespace orvan;
using namespace orvan::test;

// Lets QVariant carry the type, which QTest needs to store it in a data column and QFETCH needs to
// read it back. It has to stand at global scope, before the first use in the class.
Q_DECLARE_METATYPE(orvan::test::HostileAnswer)

namespace {

// Both arguments are spliced in as raw JSON, without quotes or checks, so a row can put a value of
// any type in either place: passing "7" as the token gives "token":7.
std::string record(const std::string& user, const std::string& token) {
    return R"({"user":)" + user + R"(,"token":)" + token + "}";
}
// The id is not escaped, so broken bytes go into the answer as they are. The result is itself an
// object with a "user" member, so record() nests it as "user":{"user":{...}}.
std::string userWithId(const std::string& id) {
    return R"({"user":{"username":"13800000000","phone":"13800000000","id":")" + id +
           R"("},"roles":[],"dataScopes":[],"dataScopeTypes":[1]})";
}
std::string tokenOf(const std::string& accessToken) {
    return R"({"access_token":")" + accessToken + R"(","token_type":"Bearer"})";
}

} // namespace

class TestAccountHostileSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The "told" column is the exact message the page must show; it is compared as a whole string,
    // so a reworded message needs its row changed too.
    void answersThatSignNobodyIn_data() {
        QTest::addColumn<HostileAnswer>("answer");
        QTest::addColumn<QString>("told");
        const QString incomplete = AccountCommon::kIncompleteAnswer;
        const QString unreadable = UserManagerApi::kUnreadableAnswer;
        // One byte past the limit, the smallest length that exceeds it.
        const std::string longText(ResponseModel::kMaxCredentialBytes + 1, 'k');
        // Records that read but cannot sign anyone in.
        QTest::newRow("empty user and token")
            << HostileAnswer::json(R"({"user":{"roles":[]},"token":{}})") << incomplete;
        QTest::newRow("token without access_token")
            << HostileAnswer::json(record(userWithId("1001"), R"({"token_type":"Bearer"})")) << incomplete;
        QTest::newRow("user without id")
            << HostileAnswer::json(record(R"({"user":{"phone":"13800000000"},"roles":[]})", tokenOf("tok-1")))
            << incomplete;
        QTest::newRow("empty strings")
            << HostileAnswer::json(record(userWithId(""), tokenOf(""))) << incomplete;
        // Built by hand because record() always writes a "token" member.
        QTest::newRow("no token") << HostileAnswer::json(R"({"user":)" + userWithId("1001") + "}")
                                  << incomplete;
        QTest::newRow("token beyond 4 KB")
            << HostileAnswer::json(record(userWithId("1001"), tokenOf(longText))) << incomplete;
        QTest::newRow("id beyond 4 KB")
            << HostileAnswer::json(record(userWithId(longText), tokenOf("tok-1"))) << incomplete;
        // Answers that cannot be read.
        QTest::newRow("captive portal")
            << HostileAnswer::exactly(200, "text/html", "<html><body>请先登录无线网络</body></html>")
            << unreadable;
        // The id is a number where the other rows have a string, and the token is a number instead
        // of an object.
        QTest::newRow("wrong types") << HostileAnswer::json(record(R"({"user":{"id":1001},"roles":[]})", "7"))
                                     << unreadable;
        // The bytes 0xff and 0xfe never occur in valid UTF-8.
        QTest::newRow("invalid utf-8")
            << HostileAnswer::json(record(userWithId("1\xff\xfe"), tokenOf("tok-1"))) << unreadable;
        QTest::newRow("nesting too deep") << HostileAnswer::json(HostileAnswer::deepJson(300)) << unreadable;
        // Error answers and answers that never end.
        QTest::newRow("500 page") << HostileAnswer::exactly(
                                         500, "text/html",
                                         "<html><head><title>500 Internal Server Error</title></head></html>")
                                  << "服务器内部错误，请稍后重试";
        QTest::newRow("trickled") << HostileAnswer::trickling(100) << "接收响应超时，请检查网络连接";
        // 1LL << 30 is 4096 times the 256 KB set as maxAnswerBytes below.
        QTest::newRow("endless") << HostileAnswer::flooding(1LL << 30, false) << "应答过大";
    }
    // Runs once per row, with a fixture, server and client of its own, so nothing stored by one
    // row can hide a failure in the next.
    void answersThatSignNobodyIn() {
        QFETCH(HostileAnswer, answer);
        QFETCH(QString, told);
        AccountFixture f;
        HostileServer hostile;
        ApiClientConfig config;
        config.baseUrl = QString::fromStdString(hostile.baseUrl());
        config.lockoutMs = 0;
        // This limit and the next are kept small so that the trickled and endless rows finish well
        // within the waits below.
        config.totalTimeoutMs = 1500;
        config.maxAnswerBytes = 256 * 1024;
        // Installed before the login page is opened, so that the sign-in goes to the hostile
        // server.
        ApiClient::setInstance(std::make_unique<ApiClient>(config));
        hostile.route("/apic/user/loginpass", answer);

        f.router->replaceAll(QStringLiteral("/login"));
        auto* page = qobject_cast<Login*>(f.router->currentPage());
        QVERIFY(page);
        QTRY_VERIFY(page->isReady());
        QTest::keyClicks(page->phoneField()->lineEdit(), QStringLiteral("13800000000"));
        QTest::keyClicks(page->passwordField()->lineEdit(), QStringLiteral("secret1"));
        QTest::mouseClick(page->button(), Qt::LeftButton, {}, page->button()->rect().center());
        // Waiting for the request first matters: before the sign-in starts the page may not be
        // busy yet, and the next check would pass too early.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.requestsTo("/apic/user/loginpass"), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 60000);
        // The message may come as a toast or in an overlay; either counts.
        QTRY_VERIFY_WITH_TIMEOUT(
            f.requestToasts.errors.contains(told) || AccountFixture::overlayTexts().contains(told), 10000);
        // Told exactly once: one toast and no overlay gives 1 + 0, an overlay alone 0 + 1, while
        // both together, or a second toast of any text, give 2 and fail.
        QCOMPARE(f.requestToasts.errors.size() + int(AccountFixture::overlayTexts().contains(told)), 1);
        QCOMPARE(page->buttonText(), QString::fromUtf8("登录"));
        QCOMPARE(f.router->currentRoute(), QStringLiteral("/login"));
        // Nothing of the answer is kept: no token, no user, no sign-in's other values.
        QVERIFY(!f.secure(QStringLiteral("UserToken")).has_value());
        QVERIFY(!f.pref(QStringLiteral("UserInfo")).isValid());
        QVERIFY(!f.pref(QStringLiteral("globeCode")).isValid());
        QVERIFY(!f.pref(QStringLiteral("RememberPassWord")).isValid());
    }
};

// The moc file is included after the class because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestAccountHostileSignIn)
#include "test_account_hostile_sign_in.moc"
