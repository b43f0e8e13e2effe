/*
 * Drives the shared API client against local servers and checks how each kind of answer becomes a
 * value, an exception, a toast, a change of route or a change of the stored token. All tests but
 * tokenOrigin build an ApiFixture, which installs a fresh client; they script routes, run the call
 * to its end with resultOf or errorOf, then read what the server and the recorded toasts hold.
 * Toasts can be queued, so settle() runs before a list of them is judged. Client, toasts and
 * session hooks are process-wide, so only one fixture may live at a time.
 */
#include "api_test_fixture.h"
#include "silent_listener.h"
#include "test_clock.h"
#include <QScopeGuard>

#include "server/user_helper.h"
#include "server/user_manager_api.h"

#include "core/base/app_context.h"
#include "core/base/log.h"
#include "core/shell/app_controller.h"

using namespace orvan;
using namespace orvan::test;

namespace {
// A GET without query values and without a loading toast. The path is taken by value because the
// coroutine can outlive the caller's string. With hideError the error toast is held back, except
// when the answer signs the user out, as emptyBodySignsOut shows.
QCoro::Task<json::Json> getPath(QString path, bool hideError = false) {
    co_return co_await ApiClient::instance().get(std::move(path), {}, true, std::nullopt, hideError);
}
} // namespace

class TestApiClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Most statuses show the server's message and fall back to a fixed text when there is none;
    // 502 and 504 keep their fixed text even when a message came. The last column picks the kind
    // of toast by the length of the final text, whether it came from the server or is a default.
    void statusTable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("warning"); // fewer than 7 characters
        const QString json = QStringLiteral("application/json");
        const QString plain = QStringLiteral("text/plain");
        const QString withMessage = QStringLiteral(R"({"message":"服务端的说明文字"})");
        const QString noMessage = QStringLiteral(R"({"status":1})");
        QTest::newRow("400 message") << 400 << withMessage << json << "服务端的说明文字" << false;
        QTest::newRow("400 default") << 400 << noMessage << json << "错误请求，请检查参数" << false;
        QTest::newRow("403 message") << 403 << withMessage << json << "服务端的说明文字" << false;
        QTest::newRow("403 default") << 403 << noMessage << json << "禁止访问，没有权限" << false;
        QTest::newRow("404 message") << 404 << withMessage << json << "服务端的说明文字" << false;
        QTest::newRow("404 default") << 404 << noMessage << json << "请求资源不存在" << false;
        QTest::newRow("500 message") << 500 << withMessage << json << "服务端的说明文字" << false;
        QTest::newRow("500 default") << 500 << noMessage << json << "服务器内部错误，请稍后重试" << false;
        QTest::newRow("502 ignores message") << 502 << withMessage << json << "网关错误，请稍后重试" << false;
        QTest::newRow("504 ignores message") << 504 << withMessage << json << "网关超时，请稍后重试" << false;
        // 418 and 405 have no text of their own, so the fallback carries the number. The
        // one-character message is still used, and being short it becomes a warning.
        QTest::newRow("418 message") << 418 << QStringLiteral(R"({"message":"x"})") << json << "x" << true;
        QTest::newRow("418 default") << 418 << noMessage << json << "服务器响应错误 [418]" << false;
        QTest::newRow("405 default") << 405 << noMessage << json << "服务器响应错误 [405]" << false;
        // A body that is not the server's record (an error page, plain text) is no message.
        QTest::newRow("text body is not the message")
            << 500 << QStringLiteral("纯文本的错误说明") << plain << "服务器内部错误，请稍后重试" << false;
        // The word is an element of the array and not a key, so nothing may be looked up in it and
        // parsing must not raise another kind of error.
        QTest::newRow("wrong shape: array")
            << 404 << QStringLiteral(R"(["message"])") << json << "请求资源不存在" << false;
        QTest::newRow("wrong shape: null message")
            << 400 << QStringLiteral(R"({"message":null})") << json << "错误请求，请检查参数" << false;
        // This row and the next sit on either side of the limit: 6 characters give a warning, 7
        // give a plain text.
        QTest::newRow("six characters")
            << 400 << QStringLiteral(R"({"message":"六个字的提示"})") << json << "六个字的提示" << true;
        QTest::newRow("seven characters")
            << 400 << QStringLiteral(R"({"message":"七个字的提示呀"})") << json << "七个字的提示呀" << false;
    }
    void statusTable() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(QString, message);
        QFETCH(bool, warning);
        // Each round builds its own fixture, so the toast shown in the first cannot be counted in
        // the second.
        for (bool hide : {false, true}) {
            ApiFixture f;
            f.setToken(QStringLiteral("tok-123456"));
            f.server.route("GET", "/apic/t", answer(status, body.toStdString(), contentType.toStdString()));
            // errorOf gives nothing both when the call succeeds and when it raises another type,
            // so the check below covers both cases.
            auto error = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/t"), hide));
            QVERIFY(error);
            QCOMPARE(error->code(), status);
            QCOMPARE(error->cause().code(), status);
            QCOMPARE(error->messageText(), std::optional<QString>(message));
            QVERIFY(error->answer());
            QCOMPARE(error->answer()->status, status);
            // Without this the check for no errors could pass merely because the toast was still
            // queued.
            ApiFixture::settle();
            if (hide) {
                QVERIFY(f.toasts.errors().isEmpty());
            } else {
                QCOMPARE(warning ? f.toasts.warnings : f.toasts.texts, QStringList{message});
                // errors() joins both lists, so a size of 1 also shows that the text did not
                // appear in the other list.
                QCOMPARE(f.toasts.errors().size(), 1);
            }
            // An ordinary error answer keeps the session.
            QCOMPARE(f.storedToken(), std::optional<QString>(QStringLiteral("tok-123456")));
            QVERIFY(!f.router->currentRoute().startsWith(QLatin1Char('/')));
        }
    }

    void emptyBodySignsOut_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
    }
    // An error answer with no body is handled before its status is looked at: the token is
    // dropped, the login page opens and the text is shown although the caller asked to hide
    // errors.
    void emptyBodySignsOut() {
        QFETCH(int, status);
        ApiFixture f;
        f.setToken(QStringLiteral("tok-123456"));
        f.server.route("GET", "/apic/t", answer(status, ""));
        auto error = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/t"), true));
        QVERIFY(error);
        QCOMPARE(error->messageText(), std::optional<QString>(QStringLiteral("服务器响应错误")));
        ApiFixture::settle();
        QCOMPARE(f.toasts.texts, QStringList{QStringLiteral("服务器响应错误")}); // shown although hidden
        QCOMPARE(f.route(), routes::login);
        QVERIFY(!f.storedToken());
        // Even the 401 row must not try a renewal, since the session has already been ended.
        QVERIFY(f.server.requestsTo("/apic/user/refreshToken").empty());
    }

    // Only 200 and 204 count as success here. Another status of the 2xx range raises an error, but
    // a quiet one that shows no toast.
    void successStatuses() {
        ApiFixture f;
        f.server.route("GET", "/apic/ok", answer(200, R"({"a":1})"));
        QVERIFY(resultOf(getPath(QStringLiteral("/apic/ok"))) == parsed(R"({"a":1})"));
        ScriptedResponse noContent = answer(204, "");
        f.server.route("GET", "/apic/none", noContent);
        // An answer without content gives an empty JSON string, not a JSON null, so callers must
        // not test for null.
        QVERIFY(resultOf(getPath(QStringLiteral("/apic/none"))) == json::Json(""));
        f.server.route("GET", "/apic/created", answer(201, R"({"message":"不会显示"})"));
        std::exception_ptr e = failureOf(getPath(QStringLiteral("/apic/created")));
        QVERIFY(e);
        // Becomes true only for an ApiException that is not an ApiRequestError. The narrower type
        // is caught first and does nothing, which leaves this false and fails the test.
        bool bare = false;
        try {
            std::rethrow_exception(e);
        } catch (const ApiRequestError&) {
        } catch (const ApiException& ex) {
            bare = true;
            QCOMPARE(ex.code(), 201);
            // Built from the status phrase; the message in the body is left out.
            QCOMPARE(ex.message(), QStringLiteral("HTTP Error: Created"));
        }
        QVERIFY(bare);
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());
    }

    // A 503 opens the circuit breaker: for lockoutMs the client refuses calls by itself. The times
    // below are counted on the TestClock from the 503: 100, then 149, then 150, where the lock-out
    // ends exactly.
    void lockoutAfter503() {
        TestClock clock;
        ApiClientConfig config;
        config.lockoutMs = 150;
        ApiFixture f(config);
        f.server.route("GET", "/apic/down", answer(503, R"({"message":"维护中，请稍后"})"));
        auto error = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/down")));
        QVERIFY(error);
        QCOMPARE(error->code(), 503);
        // The message goes to the error page as a route argument, which is why no toast is
        // expected.
        QCOMPARE(f.route(), routes::error);
        QCOMPARE(f.router->currentArguments().value(QStringLiteral("message")).toString(),
                 QStringLiteral("维护中，请稍后"));
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());

        // Empties the record, so that an empty list after the next call proves nothing was sent.
        f.server.clearRequests();
        auto locked = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/resource/All3000")));
        QVERIFY(locked);
        // Code 101 marks a refusal by the client itself: there is no server answer and no text to
        // show.
        QCOMPARE(locked->code(), 101);
        QCOMPARE(locked->message(), QStringLiteral("[熔断机制]服务不可用，请稍后重试"));
        QVERIFY(!locked->answer());
        QVERIFY(!locked->messageText());
        QVERIFY(f.server.requests().empty());
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());

        // Opening again while open does not move the closing time.
        clock.advanceMs(100);
        // Called at 100 ms. If it started a new period, the lock-out would last until 250 ms and
        // the check at 150 ms would fail.
        ApiClient::instance().circuitBreaker().openCircuit();
        clock.advanceMs(49);
        QVERIFY(ApiClient::instance().circuitBreaker().isOpen());
        QVERIFY(errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/resource/All3000"))));
        clock.advanceMs(1); // one lock-out period after the 503
        QVERIFY(!ApiClient::instance().circuitBreaker().isOpen());
        // The first call after the lock-out reaches the server again without any reset.
        QVERIFY(resultOf(getPath(QStringLiteral("/apic/resource/All3000"))).is_array());
    }

    // A 426 asks for a forced update through the prompt handler and also opens the circuit
    // breaker, so later calls are refused. The error has no text to show, because the prompt takes
    // the place of a toast.
    void forcedUpdateOn426() {
        ApiFixture f;
        QList<bool> prompts;
        UpdatePrompt::setHandler([&prompts](bool force) -> QCoro::Task<void> {
            prompts << force;
            co_return;
        });
        f.server.route("GET", "/apic/old", answer(426, R"({"message":"请更新"})"));
        auto error = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/old")));
        // The handler refers to the local list, so it is taken out before a failing check can
        // leave the function and destroy that list.
        UpdatePrompt::setHandler({});
        QVERIFY(error);
        QCOMPARE(error->code(), 426);
        QVERIFY(!error->messageText());
        // One entry means a single prompt, and true means it was a forced one.
        QCOMPARE(prompts, QList<bool>{true});
        QVERIFY(ApiClient::instance().circuitBreaker().isOpen());
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());
    }

    // The full renewal: the call meets a 401, the old token is posted to refreshToken, the new one
    // is stored, and the same call is sent again. The caller sees only the final value, with no
    // toast and no login page.
    void renewalReplaysWithNewToken() {
        ApiFixture f;
        f.setToken(QStringLiteral("old-token-1"));
        // Answers by the token it receives, so the call can only succeed when the replay carries
        // the new one.
        f.server.route("GET", "/apic/me", [](const RecordedRequest& r) {
            if (r.header("Authorization") == "Bearer standin-token-2") return answer(200, R"({"me":true})");
            return answer(401, R"({"message":"令牌过期"})");
        });
        QVERIFY(resultOf(getPath(QStringLiteral("/apic/me"))) == parsed(R"({"me":true})"));
        const auto refresh = f.server.requestsTo("/apic/user/refreshToken");
        QCOMPARE(refresh.size(), size_t(1));
        // The old token travels in the body of the renewal request.
        QVERIFY(parsed(refresh[0].body) == parsed(R"({"token":"old-token-1"})"));
        QCOMPARE(f.storedToken(), std::optional<QString>(QStringLiteral("standin-token-2")));
        const auto calls = f.server.requestsTo("/apic/me");
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].header("Authorization"), std::string("Bearer old-token-1"));
        QCOMPARE(calls[1].header("Authorization"), std::string("Bearer standin-token-2"));
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());
        QVERIFY(f.route() != routes::login);
    }

    void failedRenewalSignsOut_data() {
        QTest::addColumn<bool>("refreshFails");
        QTest::newRow("401 twice") << false;
        QTest::newRow("refresh refused") << true;
    }
    // Two ways for a renewal to fail. In the first row the token is renewed but the replay meets a
    // 401 again; in the second the renewal itself is refused. Both end at the login page, and the
    // caller gets the 401 of the original call, not the 500 of the renewal.
    void failedRenewalSignsOut() {
        QFETCH(bool, refreshFails);
        ApiFixture f;
        f.setToken(QStringLiteral("old-token-1"));
        f.server.route("GET", "/apic/me", answer(401, R"({"message":"令牌过期"})"));
        if (refreshFails)
            f.server.route("POST", "/apic/user/refreshToken",
                           answer(500, R"({"message":"刷新失败了的说明"})"));
        auto error = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/me")));
        QVERIFY(error);
        QCOMPARE(error->code(), 401);
        QVERIFY(!error->messageText());
        QCOMPARE(f.route(), routes::login);
        // Retried, because the token may be removed slightly after the error reaches the caller.
        QTRY_VERIFY(!f.storedToken());
        // Two calls when the renewal worked and the request was replayed, one when there was no
        // new token to replay it with. More would mean that a second 401 starts another renewal.
        QCOMPARE(f.server.requestsTo("/apic/me").size(), size_t(refreshFails ? 1 : 2));
    }

    // While the circuit is open, a 401 is handed to the caller as it is: no renewal starts and the
    // token stays. Without this rule a 401 on one of the renewal's own requests could start a
    // further renewal.
    void secondUnauthorizedDuringLockoutRunsNoRenewal() {
        ApiFixture f;
        f.setToken(QStringLiteral("old-token-1"));
        ApiClient::instance().circuitBreaker().openCircuit();
        // A call that passes the lock-out (as the renewal's own requests do) meets a 401.
        ApiRequest r;
        r.method = QStringLiteral("GET");
        r.path = QStringLiteral("/apic/me");
        // Needed to reach the server at all, since the open circuit would refuse the call with
        // code 101.
        r.options.exemptFromLockout = true;
        f.server.route("GET", "/apic/me", answer(401, R"({"message":"令牌过期"})"));
        auto error = errorOf<ApiRequestError>(ApiClient::instance().send(r));
        QVERIFY(error);
        QCOMPARE(error->code(), 401);
        QVERIFY(f.server.requestsTo("/apic/user/refreshToken").empty());
        QCOMPARE(f.storedToken(), std::optional<QString>(QStringLiteral("old-token-1")));
    }

    void timeouts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("connect") << "connect"
                                 << "连接服务器超时，请稍后重试";
        QTest::newRow("send") << "send"
                              << "请求超时，请检查网络连接";
        QTest::newRow("receive") << "receive"
                                 << "接收响应超时，请检查网络连接";
        QTest::newRow("refused") << "refused"
                                 << "网络连接失败，请检查网络设置";
        QTest::newRow("no server address") << "unconfigured"
                                           << "未配置服务器地址";
    }
    // Each kind makes a different phase fail and expects that phase's own text. The kind "receive"
    // sets no address, so the fixture fills in its own server, and the slow route below lets the
    // wait run out.
    void timeouts() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        std::unique_ptr<SilentListener> silent;
        ApiClientConfig config;
        // One short limit for all three phases keeps the test quick; the slow route's 1200 ms is
        // well beyond it.
        config.connectTimeoutMs = config.sendTimeoutMs = config.receiveTimeoutMs = 300;
        if (kind == QLatin1String("connect") || kind == QLatin1String("send")) {
            silent = std::make_unique<SilentListener>(kind == QLatin1String("connect"));
            config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent->port());
        } else if (kind == QLatin1String("refused")) {
            // Nothing listens on this port, so the connection is refused at once and no time limit
            // is involved.
            config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(StandInServer::unusedPort());
        }
        ApiFixture f(config);
        const QByteArray configuredApi = qgetenv("ORVAN_API_URL");
        const bool hadApi = qEnvironmentVariableIsSet("ORVAN_API_URL");
        if (kind == QLatin1String("unconfigured")) {
            // A build without a server address, started without the environment setting.
            qputenv("ORVAN_API_URL", QByteArray(""));
            // Replaces the fixture's client, because the fixture puts its own server's address
            // into a config that has none.
            ApiClient::setInstance(std::make_unique<ApiClient>(ApiClientConfig{}));
        }
        // Runs on each way out, including a failed check. An unset variable is not the same as an
        // empty one, so the two cases are restored differently.
        auto restoreApi = qScopeGuard([&] {
            if (hadApi)
                qputenv("ORVAN_API_URL", configuredApi);
            else
                qunsetenv("ORVAN_API_URL");
        });
        ScriptedResponse slow = answer(200, "{}");
        slow.delayMs = 1200;
        f.server.route("GET", "/apic/slow", slow);
        // The send case needs a body far larger than the socket buffers, here 64 MiB. A small one
        // would be taken by the system at once, and the call would then time out in the receive
        // phase.
        QCoro::Task<json::Json> call =
            kind == QLatin1String("send")
                ? ApiClient::instance().post(QStringLiteral("/apic/big"),
                                             json::Json(std::string(64 * 1024 * 1024, 'x')))
                : getPath(QStringLiteral("/apic/slow"));
        auto error = errorOf<ApiRequestError>(std::move(call));
        QVERIFY(error);
        // -1 stands for a call that ended without an HTTP answer, whichever phase failed.
        QCOMPARE(error->code(), -1);
        QVERIFY(!error->answer());
        QCOMPARE(error->messageText().value_or(QString()), message);
        QTRY_COMPARE(f.toasts.texts, QStringList{message});
    }

    // A client replaced while its request is away (here: a server that never answers, so the
    // request is still away whatever the machine's load) is gone when the request comes back:
    // the call ends with an error and the old client is not touched (the sanitizer build saw a
    // use after free here).
    void requestOutlivesItsClient() {
        SilentListener silent(false);
        ApiClientConfig config;
        config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent.port());
        config.connectTimeoutMs = config.sendTimeoutMs = config.receiveTimeoutMs = 500;
        ApiFixture f(config);
        bool done = false;
        std::exception_ptr error;
        // The lambda is a temporary that is gone after this statement while its coroutine is still
        // waiting. It therefore takes the two locals as parameters; captures would be read from a
        // destroyed object.
        auto call = [](bool& done, std::exception_ptr& error) -> QCoro::Task<void> {
            error = (co_await catching(getPath(QStringLiteral("/apic/never")),
                                       static_cast<std::optional<json::Json>*>(nullptr)))
                        .error;
            done = true;
        }(done, error);
        // The task has run up to its first wait by now, so the request is away when the old client
        // is destroyed here.
        ApiClient::setInstance(std::make_unique<ApiClient>(config));
        // The 500 ms limit ends the request well within the default wait of this macro.
        QTRY_VERIFY(done);
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const ApiException& e) {
            QCOMPARE(e.code(), -1);
        }
        // The text would belong to the client that is gone, so the new one must not show it.
        QVERIFY(f.toasts.texts.isEmpty());
    }

    // Checks the headers of a plain call, then that the token goes to the configured server only,
    // while the other headers go everywhere. The stored token passes through three states: none,
    // empty and set.
    void headersAndTokenOrigin() {
        ApiFixture f;
        auto* controller = new AppController;
        controller->setVersion(QStringLiteral("2.3.4"));
        // The AppVersion header takes its value from this entry. It is removed at the end so that
        // later tests do not find it.
        AppContext::instance().put(QStringLiteral("AppController"), controller);

        resultOf(getPath(QStringLiteral("/apic/collect/iscollect")));
        // Copied, not referenced, because the list that back() reads from is a temporary.
        auto first = f.server.requestsTo("/apic/collect/iscollect").back();
        // A missing token is sent as the word null, unlike the empty token further down.
        QCOMPARE(first.header("Authorization"), std::string("Bearer null"));
        QCOMPARE(first.header("SystemType"), std::string("windows"));
        QCOMPARE(first.header("AppVersion"), std::string("2.3.4"));
        QCOMPARE(first.header("Content-Type"), std::string("application/json"));

        f.setToken(QString());
        resultOf(getPath(QStringLiteral("/apic/collect/iscollect")));
        // The empty token leaves "Bearer " (the stand-in trims the trailing blank).
        QCOMPARE(f.server.requestsTo("/apic/collect/iscollect").back().header("Authorization"),
                 std::string("Bearer"));

        f.setToken(QStringLiteral("secret-token-9"));
        // The same address on another port is already another origin, so a second local server is
        // enough.
        StandInServer other;
        installDefaultRoutes(other);
        resultOf(
            getPath(QString::fromStdString(other.baseUrl()) + QStringLiteral("/apic/collect/iscollect")));
        const auto elsewhere = other.requestsTo("/apic/collect/iscollect");
        QCOMPARE(elsewhere.size(), size_t(1));
        // The token is left out for a full address elsewhere, yet SystemType and AppVersion are
        // still sent.
        QVERIFY(elsewhere[0].header("Authorization").empty());
        QCOMPARE(elsewhere[0].header("SystemType"), std::string("windows"));
        QCOMPARE(elsewhere[0].header("AppVersion"), std::string("2.3.4"));

        // A redirect to another origin: the token never arrives there.
        f.server.route("GET", "/apic/moved", [&other](const RecordedRequest&) {
            ScriptedResponse r = answer(302, "{}");
            r.headers.emplace("Location", other.baseUrl() + "/stolen");
            return r;
        });
        auto redirected = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/moved")));
        QVERIFY(redirected);
        // Passes whether the redirect was not followed or was followed without the token; either
        // way the token must not arrive.
        for (const auto& r : other.requestsTo("/stolen"))
            QVERIFY(r.header("Authorization").empty());
        AppContext::instance().remove(QStringLiteral("AppController"));
    }

    // The token may go along when scheme, host and port match and the path lies under the base
    // path. Case in the host does not count, and a missing port equals the scheme's default, 443
    // for https.
    void tokenOrigin_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("carriesToken");
        QTest::newRow("same server") << "https://api.example.cn"
                                     << "https://api.example.cn/apic/x" << true;
        QTest::newRow("explicit default port") << "https://api.example.cn"
                                               << "https://api.example.cn:443/apic/x" << true;
        QTest::newRow("host case") << "https://api.example.cn"
                                   << "https://API.example.cn/apic/x" << true;
        QTest::newRow("other scheme") << "https://api.example.cn"
                                      << "http://api.example.cn/apic/x" << false;
        QTest::newRow("other port") << "https://api.example.cn"
                                    << "https://api.example.cn:8443/apic/x" << false;
        QTest::newRow("other host") << "https://api.example.cn"
                                    << "https://oss.example.cn/a.png" << false;
        // The host must match as a whole; here the configured one is only the beginning of a
        // longer name.
        QTest::newRow("look-alike host") << "https://api.example.cn"
                                         << "https://api.example.cn.evil.test/apic/x" << false;
        // All before the @ is user information, so the real host is the one after it.
        QTest::newRow("user info trick") << "https://api.example.cn"
                                         << "https://api.example.cn@evil.test/apic/x" << false;
        QTest::newRow("under base path") << "https://h.cn/v2"
                                         << "https://h.cn/v2/apic/x" << true;
        // Paths are compared by whole segments: /v20 begins with the characters of /v2 but is
        // another folder.
        QTest::newRow("outside base path") << "https://h.cn/v2"
                                           << "https://h.cn/v20/apic/x" << false;
        QTest::newRow("no server configured") << ""
                                              << "https://api.example.cn/apic/x" << false;
    }
    void tokenOrigin() {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(bool, carriesToken);
        ApiClientConfig config;
        config.baseUrl = base.isEmpty() ? QStringLiteral(" ") : base;
        // A local client, not installed as the shared one. The check only resolves and compares
        // addresses, so no server or fixture is needed.
        ApiClient client(config);
        QCOMPARE(client.isConfiguredServer(client.resolve(address, {})), carriesToken);
    }

    // The reserved characters must arrive as data: a bare + would be read as a blank, and & or =
    // would split the value. Booleans and numbers are sent as text, and the order of the list is
    // kept.
    void queryValuesAreEncoded() {
        ApiFixture f;
        ApiQuery query{{QStringLiteral("key"), QStringLiteral("a+b c&d=e")},
                       {QStringLiteral("word"), QStringLiteral("你好")},
                       {QStringLiteral("flag"), true},
                       {QStringLiteral("n"), 6},
                       {QStringLiteral("classify"), QVariant()}};
        resultOf(ApiClient::instance().get(QStringLiteral("/apic/resource/resourcelist"), query));
        const auto r = f.server.requestsTo("/apic/resource/resourcelist").back();
        QCOMPARE(r.queryValue("key"), std::string("a+b c&d=e"));
        QCOMPARE(r.queryValue("word"), std::string("你好"));
        QCOMPARE(r.queryValue("flag"), std::string("true"));
        QCOMPARE(r.queryValue("n"), std::string("6"));
        // A null value leaves the bare key without an equals sign. "&classify" has 9 characters,
        // and the length is checked first so that the subtraction cannot wrap below zero.
        QVERIFY(r.target.size() > 9 && r.target.substr(r.target.size() - 9) == "&classify");
    }

    // The loading toast depends on the flag, not on the text: with true the text is ignored, and a
    // post given only a text shows none either. With false the text appears, or a default one when
    // none is given.
    void loadingToastByOptions() {
        ApiFixture f;
        auto& client = ApiClient::instance();
        resultOf(client.get(QStringLiteral("/apic/read/next"), {}, true, QStringLiteral("登录中")));
        QVERIFY(f.toasts.loading.isEmpty());
        resultOf(client.post(QStringLiteral("/apic/new/word/AddWord"), json::Json::object(),
                             QStringLiteral("保存中")));
        QVERIFY(f.toasts.loading.isEmpty());
        resultOf(client.get(QStringLiteral("/apic/read/next"), {}, false, QStringLiteral("登录中")));
        QCOMPARE(f.toasts.loading, QStringList{QStringLiteral("登录中")});
        QVERIFY(f.toasts.dismissed >= 1);
        // Showing and dismissing must stay paired; a state left on would outlast the request.
        QVERIFY(!client.interceptor().isLoading());
        resultOf(client.get(QStringLiteral("/apic/read/next"), {}, false));
        QCOMPARE(f.toasts.loading.last(), QStringLiteral("加载中"));
    }

    // Runs a login that works, one that fails, an SMS code request and a call that needs a
    // renewal, so that both the success and the error path write to the log. Then it looks for
    // each secret in that text.
    void logsCarryNoSecrets() {
        ApiFixture f;
        const QString token = QStringLiteral("tok-ABCDEF-123456");
        f.setToken(token);
        // The digest is what is sent in place of the password, so it must stay out of the log just
        // as the password does.
        const QString digest = UserManagerApi::passwordDigest(QStringLiteral("my-secret-password"));
        QString log;
        // The debug level, the most detailed one, still carries no secret and no phone number.
        const bool wasDebug = Log::debugEnabled();
        Log::setDebugEnabled(true);
        // Puts the old level back even when a check below leaves early; the setting is global and
        // would reach later tests.
        auto restoreLevel = qScopeGuard([wasDebug] { Log::setDebugEnabled(wasDebug); });
        {
            StderrCapture capture;
            resultOf(UserManagerApi::Loginpass(QStringLiteral("86"), QStringLiteral("13800000000"),
                                               QStringLiteral("my-secret-password")));
            f.server.route("GET", "/apic/user/loginpass", answer(500, R"({"message":"登录服务出错了"})"));
            QVERIFY(errorOf<ApiRequestError>(UserManagerApi::Loginpass(
                QStringLiteral("86"), QStringLiteral("13800000000"), QStringLiteral("my-secret-password"))));
            resultOf(UserManagerApi::Smscode(QStringLiteral("13800000000"), QStringLiteral("86")));
            // A 401 starts a renewal, which has the old token in its request and the new one in
            // its answer, so both get a chance to leak.
            f.server.route("GET", "/apic/me", answer(401, R"({"message":"令牌过期"})"));
            QVERIFY(errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/me"))));
            ApiFixture::settle();
            log = capture.text();
        }
        // Shows that the digest really was sent; without this its absence from the log would prove
        // little.
        QCOMPARE(last(f.server, "/apic/user/loginpass").queryValue("password"), digest.toStdString());
        // Likewise shows that the requests were logged at all, with the path but without the
        // query.
        QVERIFY(log.contains(QStringLiteral("请求的接口地址: GET /apic/user/loginpass")));
        QVERIFY2(!log.contains(digest), qPrintable(log));
        QVERIFY2(!log.contains(token), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("standin-token-2"))); // the renewed token
        QVERIFY(!log.contains(QStringLiteral("my-secret-password")));
        QVERIFY2(!log.contains(QStringLiteral("13800000000")), qPrintable(log)); // the phone number
    }

    // A credential store that cannot be read counts as having no token, so the call still goes out
    // and succeeds.
    void credentialStoreUnavailable() {
        ApiFixture f;
        f.platform.secureFails = true;
        QVERIFY(resultOf(getPath(QStringLiteral("/apic/collect/iscollect"))).is_boolean());
        QCOMPARE(last(f.server, "/apic/collect/iscollect").header("Authorization"),
                 std::string("Bearer null"));
        f.server.route("GET", "/apic/t", answer(500, ""));
        auto error = errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/t")));
        QVERIFY(error);
        // The sign-out caused by the empty body must reach the login page even though the store
        // fails.
        QCOMPARE(f.route(), routes::login);
    }

    // The user id is empty before the login, comes from the saved user after it, and is empty
    // again once an error without a body has ended the session. A value remembered past the
    // sign-out would fail the last check.
    void userIdFollowsTheSession() {
        ApiFixture f;
        QCOMPARE(resultOf(UserHelper::getUserId()), QString());
        ResponseModel signedIn = resultOf(
            UserManagerApi::Loginpass(QStringLiteral("86"), QStringLiteral("1"), QStringLiteral("x")));
        // Loginpass alone does not save the user here; this step does, and getUserId reads the
        // result.
        QCoro::waitFor(PrefsManager::setUser(signedIn));
        QCOMPARE(resultOf(UserHelper::getUserId()), QStringLiteral("1001"));
        f.server.route("GET", "/apic/t", answer(500, ""));
        QVERIFY(errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/t"))));
        QCOMPARE(resultOf(UserHelper::getUserId()), QString());
    }

    void noToastsWithoutWindow() {
        // Without a router there is no window to show anything in. Both the error toast and the
        // loading toast must then be dropped, though neither call asked to hide them.
        ApiFixture f({}, false);
        f.server.route("GET", "/apic/t", answer(500, R"({"message":"没有窗口时的错误"})"));
        QVERIFY(errorOf<ApiRequestError>(getPath(QStringLiteral("/apic/t"))));
        resultOf(ApiClient::instance().get(QStringLiteral("/apic/read/next"), {}, false));
        // Lets a toast that was queued by mistake arrive before the lists are checked.
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());
        QVERIFY(f.toasts.loading.isEmpty());
    }
};

QTEST_MAIN(TestApiClient)
#include "test_api_client.moc"
