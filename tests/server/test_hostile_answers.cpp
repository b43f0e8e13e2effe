// The server operations against a server that answers badly on purpose: error pages instead of
// the server's error record, answers the sign-in cannot read, answers that trickle, stall or
// never end, a renewed token that is no credential, and a word list full of junk. Each ends in a
// bounded time with the user told in Chinese, and nothing of it is stored.
#include "../store/store_fixture.h"
#include "api_test_fixture.h"
#include "hostile_server.h"
#include "stderr_capture.h"
#include "test_clock.h"

#include "core/base/spawn.h"
#include "server/resource_api.h"
#include "server/translate_api.h"
#include "server/user_manager_api.h"
#include "server/user_service.h"
#include "server/word_relevance_api.h"
#include "store/subtitle_api.h"

#include <QTest>

using namespace orvan;
using namespace orvan::test;

namespace {

const QString kTimedOut = QStringLiteral("接收响应超时，请检查网络连接");
const QString kTooLarge = QStringLiteral("应答过大");

// The client the hostile cases use: a short total time-out and a small answer cap, with the
// stall time-outs far longer so that only the total can end a trickled answer.
ApiClientConfig hostileConfig(const HostileServer& server) {
    ApiClientConfig config;
    config.baseUrl = QString::fromStdString(server.baseUrl());
    config.connectTimeoutMs = config.sendTimeoutMs = config.receiveTimeoutMs = 120000;
    config.totalTimeoutMs = 1500;
    config.maxAnswerBytes = 256 * 1024;
    config.lockoutMs = 0;
    return config;
}

// A call run without waiting on it, so that a call that never ends fails the test instead of
// hanging it.
struct Run {
    bool done = false;
    std::exception_ptr error;
};
template <typename T>
QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<Run> run) {
    try {
        co_await std::move(task);
    } catch (...) {
        run->error = std::current_exception();
    }
    run->done = true;
}
template <typename T>
std::shared_ptr<Run> started(QCoro::Task<T> task) {
    auto run = std::make_shared<Run>();
    spawn(track(std::move(task), run), QStringLiteral("test"));
    return run;
}
std::optional<QString> shownText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiRequestError& e) {
        return e.messageText();
    } catch (...) {
    }
    return std::nullopt;
}

QCoro::Task<bool> signIn() {
    co_await UserManagerApi::Loginpass(QStringLiteral("86"), QStringLiteral("13800000000"),
                                       QStringLiteral("secret1"));
    co_return true;
}

} // namespace

class TestHostileAnswers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An error answer whose body is not the server's JSON record shows the status's own text;
    // the body goes to the log, shortened to one line.
    void errorPagesAreNotTheMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        const QString page =
            QStringLiteral("<html><head><title>500 Internal Server Error</title></head>\n<body>") +
            QString(3000, QLatin1Char('x')) + QStringLiteral("</body></html>");
        QTest::newRow("500 html") << 500 << "text/html" << page << "服务器内部错误，请稍后重试";
        QTest::newRow("502 html") << 502 << "text/html" << page << "网关错误，请稍后重试";
        QTest::newRow("404 plain") << 404 << "text/plain"
                                   << "Not Found"
                                   << "请求资源不存在";
        QTest::newRow("418 html") << 418 << "text/html" << page << "服务器响应错误 [418]";
        QTest::newRow("json claimed, html sent")
            << 500 << "application/json" << page << "服务器内部错误，请稍后重试";
        // The server's record sent as text is still its record.
        QTest::newRow("record as text") << 400 << "text/plain"
                                        << R"({"message":"账号或密码错误"})"
                                        << "账号或密码错误";
    }
    void errorPagesAreNotTheMessage() {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, message);
        HostileServer server;
        ApiFixture f(hostileConfig(server));
        server.route("/apic/user/loginpass",
                     HostileAnswer::exactly(status, contentType.toStdString(), body.toStdString()));
        StderrCapture console;
        const std::exception_ptr error = failureOf(signIn());
        QCOMPARE(shownText(error), std::optional<QString>(message));
        ApiFixture::settle();
        QCOMPARE(f.toasts.errors(), QStringList{message});
        if (body.startsWith(QLatin1String("<html>"))) {
            const QString log = console.text();
            const qsizetype at =
                log.indexOf(QStringLiteral("服务器错误应答 %1: <html><head><title>").arg(status));
            QVERIFY2(at >= 0, qPrintable(log));
            const QString line = log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at);
            QVERIFY2(line.size() < 300, qPrintable(line)); // shortened, on one line
        }
    }

    // A 2xx answer the sign-in cannot read is said to be unreadable, by the sign-in and by the
    // other operations that read an account record.
    void unreadableAccountAnswers_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("captive portal")
            << "text/html"
            << QByteArray("<html><body><form action=\"/portal\">请先登录网络</form></body></html>");
        QTest::newRow("wrong types") << "application/json"
                                     << QByteArray(R"({"user":{"user":{"id":1001},"roles":[]},"token":7})");
        QTest::newRow("not an object") << "application/json" << QByteArray(R"(["user","token"])");
        QTest::newRow("invalid utf-8") << "application/json"
                                       << QByteArray("{\"user\":{\"user\":{\"id\":\"1\xff\xfe\"},\"roles\":[]"
                                                     "},\"token\":{\"access_token\":\"t\"}}");
        QTest::newRow("nesting too deep")
            << "application/json"
            << QByteArray::fromStdString(R"({"user":{"user":{"id":"1"},"roles":[],"dataScopes":)" +
                                         HostileAnswer::deepJson(200) + R"(},"token":{"access_token":"t"}})");
    }
    void unreadableAccountAnswers() {
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        HostileServer server;
        ApiFixture f(hostileConfig(server));
        for (const char* path : {"/apic/user/loginpass", "/apic/user/register", "/apic/user/forgotppassword"})
            server.route(path, HostileAnswer::exactly(200, contentType.toStdString(), body.toStdString()));
        const QString unreadable = UserManagerApi::kUnreadableAnswer;
        QCOMPARE(shownText(failureOf(signIn())), std::optional<QString>(unreadable));
        const std::exception_ptr registering =
            failureOf(UserManagerApi::Register(QStringLiteral("86"), QStringLiteral("13900000000"),
                                               QStringLiteral("123456"), QStringLiteral("pw1234")));
        QCOMPARE(shownText(registering), std::optional<QString>(unreadable));
        // Recovery turns every failure into none, after the user has been told.
        QVERIFY(!resultOf(UserService::forgotppassword(QStringLiteral("86"), QStringLiteral("13800000000"),
                                                       QStringLiteral("123456"), QStringLiteral("pw1234"))));
        ApiFixture::settle();
        QCOMPARE(f.toasts.errors(), QStringList(3, unreadable));
        QVERIFY(!f.storedToken());
    }

    // However slowly the server trickles its answer, every call ends by its total time-out and
    // says so; the connection is given up.
    void everyCallHasADeadline_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << "/apic/user/loginpass";
        QTest::newRow("a list") << "/apic/resource/All3000";
        QTest::newRow("the word list") << "/apic/new/word/list";
        QTest::newRow("the study log") << "/apic/play/log/getstudylog";
    }
    void everyCallHasADeadline() {
        QFETCH(QString, path);
        HostileServer server;
        ApiFixture f(hostileConfig(server));
        server.route(path.toStdString(), HostileAnswer::trickling(100));
        std::shared_ptr<Run> run;
        if (path.endsWith(QLatin1String("loginpass")))
            run = started(signIn());
        else if (path.endsWith(QLatin1String("All3000")))
            run = started(ResourceApi::all3000());
        else if (path.endsWith(QLatin1String("list")))
            run = started(WordRelevanceApi::list());
        else
            run = started(UserManagerApi::GetStudyRecord(1, std::nullopt, QString(), std::nullopt,
                                                         std::nullopt, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 60000);
        QCOMPARE(shownText(run->error), std::optional<QString>(kTimedOut));
        QTRY_COMPARE_WITH_TIMEOUT(server.abandoned(path.toStdString()), 1, 20000);
        QVERIFY(server.bodyBytesSent(path.toStdString()) > 2); // it was trickling, not silent
    }

    // The dictionary's look-up and its AI fallback share one wait: when the look-up has used it
    // up, the fallback is not asked and the panel gets none.
    void theDictionaryWaitsOnce() {
        TestClock clock;
        HostileServer server;
        ApiFixture f(hostileConfig(server));
        const int total = ApiClient::instance().config().totalTimeoutMs;
        HostileAnswer slow = HostileAnswer::exactly(500, "application/json", R"({"message":"查词失败"})");
        slow.onRequest = [&clock, total] { clock.advanceMs(total); }; // the whole wait passes
        server.route("/apic/sys/translate", slow);
        server.route("/apic/sys/ai/zh", HostileAnswer::json(R"(["苹果"])"));
        QVERIFY(!resultOf(TranslateApi::searchTranslateDog(QStringLiteral("apple"))));
        QCOMPARE(server.requestsTo("/apic/sys/translate"), 1);
        QCOMPARE(server.requestsTo("/apic/sys/ai/zh"), 0);
        ApiFixture::settle();
        QCOMPARE(f.toasts.errors(), QStringList{kTimedOut});

        // With time left the fallback stands in.
        server.route("/apic/sys/translate", HostileAnswer::exactly(500, "application/json", "{}"));
        const auto answer = resultOf(TranslateApi::searchTranslateDog(QStringLiteral("apple")));
        QVERIFY(answer);
        QCOMPARE(server.requestsTo("/apic/sys/ai/zh"), 1);
    }

    // An answer longer than the cap ends the call, however its length is told, long before the
    // server has sent it all.
    void answersAreCapped_data() {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("length untold") << false;
    }
    void answersAreCapped() {
        QFETCH(bool, announced);
        HostileServer server;
        ApiFixture f(hostileConfig(server));
        constexpr qint64 kFlood = 512LL * 1024 * 1024;
        server.route("/apic/resource/All3000", HostileAnswer::flooding(kFlood, announced));
        const auto run = started(ResourceApi::all3000());
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 60000);
        QCOMPARE(shownText(run->error), std::optional<QString>(kTooLarge));
        QTRY_COMPARE_WITH_TIMEOUT(server.abandoned("/apic/resource/All3000"), 1, 20000);
        QVERIFY2(server.bodyBytesSent("/apic/resource/All3000") < 64LL * 1024 * 1024,
                 qPrintable(QString::number(server.bodyBytesSent("/apic/resource/All3000"))));
        ApiFixture::settle();
        QCOMPARE(f.toasts.errors(), QStringList{kTooLarge});
    }

    // A renewed token that cannot be one (longer than any credential) renews nothing: the user is
    // signed out and it is never sent.
    void aRenewedTokenBeyondTheLimitSignsOut() {
        HostileServer server;
        ApiClientConfig config = hostileConfig(server);
        config.lockoutMs = 1000; // a replay answered 401 again renews nothing more
        ApiFixture f(config);
        f.setToken(QStringLiteral("old-token-1"));
        server.route("/apic/me",
                     HostileAnswer::exactly(401, "application/json", R"({"message":"令牌过期"})"));
        server.route("/apic/user/refreshToken",
                     HostileAnswer::exactly(200, "text/plain",
                                            std::string(ResponseModel::kMaxCredentialBytes + 1, 't')));
        QVERIFY(failureOf(ApiClient::instance().get(QStringLiteral("/apic/me"))));
        QCOMPARE(server.requestsTo("/apic/user/refreshToken"), 1);
        QCOMPARE(server.requestsTo("/apic/me"), 1); // no replay with the long token
        QTRY_VERIFY(!f.storedToken());
        QCOMPARE(f.route(), routes::login);
    }

    // The word list's sync keeps words and phrases, trimmed; anything else the server lists is
    // not stored.
    void theWordListKeepsOnlyWords() {
        StoreFixture store;
        StoreFixture::signIn(QStringLiteral("u1"));
        HostileServer server;
        ApiClient::setInstance(std::make_unique<ApiClient>(hostileConfig(server)));
        auto reset = qScopeGuard([] { ApiClient::setInstance(nullptr); });
        json::Json list = json::Json::array();
        const std::string longest(SubtitleApi::kMaxWordListEntry, 'a');
        for (const std::string& word :
             {std::string(""), std::string("_"), std::string("___"), std::string("  Look Up "),
              std::string("e-mail"), std::string("don't"), std::string("x'); DROP TABLE subtitle;--"),
              std::string("a1"), std::string("-"), std::string("two  spaces"), std::string("run"), longest,
              longest + "a", std::string(200000, 'b')})
            list.push_back({{"word", word}});
        server.route("/apic/new/word/list", HostileAnswer::json(list.dump()));
        const std::vector<QString> words = resultOf(WordRelevanceApi::list());
        QStringList serverWords;
        for (const QString& w : words)
            serverWords << w;
        resultOf([](QStringList w) -> QCoro::Task<bool> {
            co_await SubtitleApi::initWorAssociationWords(w);
            co_return true;
        }(serverWords));
        QStringList stored;
        for (const Row& r : StoreFixture::rows("SELECT word FROM word_resource"_sql))
            stored << r.value(QStringLiteral("word")).toString();
        stored.sort();
        QCOMPARE(stored,
                 (QStringList{QString::fromStdString(longest), QStringLiteral("don't"),
                              QStringLiteral("e-mail"), QStringLiteral("look up"), QStringLiteral("run")}));
    }
};

QTEST_MAIN(TestHostileAnswers)
#include "test_hostile_answers.moc"
