// The stand-in as the run command starts it keeps what the learner did, and applies a server's
// rules, read through the program's own requests: a registered phone signs in as itself (its
// phone, its nickname, a drawn avatar), its password is checked, recovered and changed; a phone
// number that is not 11 digits gets no SMS code; the profile, the collections, the word list and
// the study log are the account's own, start empty and outlive a restart of the stand-in, which
// takes its former port again so that the program's address and token still work.
#include "../server/api_test_fixture.h"
#include "account_fixture.h"
#include "stand_in_accounts.h"
#include "stand_in_catalogue.h"
#include "test_async.h"

#include "account/account_form_fields.h"

#include "core/session/user_model.h"
#include "server/api_exception.h"
#include "server/collect_api.h"
#include "server/learning_list_api.h"
#include "server/play_api.h"
#include "server/user_manager_api.h"
#include "server/user_service.h"
#include "server/word_relevance_api.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

using namespace orvan;
using namespace orvan::test;

namespace {

const QString kPhone = QStringLiteral("13912345678");
const QString kPassword = QStringLiteral("abc12345");

// The stand-in's accounts and catalogue on a server that can be stopped and started again on the
// same port, with the program's client pointed at it.
struct AccountsFixture {
    QTemporaryDir data;
    std::unique_ptr<StandInServer> server;
    std::unique_ptr<ApiFixture> api;
    std::shared_ptr<StandInAccounts> accounts;

    AccountsFixture() {
        start(0);
        ApiClientConfig config;
        config.baseUrl = QString::fromStdString(server->baseUrl());
        api = std::make_unique<ApiFixture>(config);
    }
    void start(int port) {
        server = std::make_unique<StandInServer>(port);
        installDefaultRoutes(*server);
        accounts = std::make_shared<StandInAccounts>(data.path().toStdString());
        accounts->install(*server);
        StandInCatalogue::install(*server, accounts);
    }
    // Stops the stand-in and starts a new one with the same data folder, on its former port.
    void restart() {
        const int port = server->port();
        server.reset();
        accounts.reset();
        start(port);
    }

    // Signs in and keeps the token as the program does.
    ResponseModel signIn(const QString& phone, const QString& password) {
        ResponseModel answer = resultOf(UserManagerApi::Loginpass(QStringLiteral("86"), phone, password));
        if (answer.token && answer.token->access_token) api->setToken(*answer.token->access_token);
        return answer;
    }
    // The message the program showed for the request refused last ("" when none).
    QString shown() {
        ApiFixture::settle();
        const QStringList texts = api->toasts.errors();
        api->toasts.clear();
        return texts.isEmpty() ? QString() : texts.last();
    }
    // A request that must fail: the message the program shows for it.
    template <typename T>
    QString refusal(QCoro::Task<T> task) {
        if (!failureOf(std::move(task))) return QStringLiteral("<no failure>");
        return shown();
    }
};

QString phoneOf(const ResponseModel& m) {
    return m.user && m.user->user ? m.user->user->phone.value_or(QString()) : QString();
}
QString nicknameOf(const ResponseModel& m) {
    return m.user && m.user->user ? m.user->user->nickName.value_or(QString()) : QString();
}
QString avatarOf(const ResponseModel& m) {
    return m.user && m.user->user ? m.user->user->avatarPath.value_or(QString()) : QString();
}
QString idOf(const ResponseModel& m) {
    return m.user && m.user->user ? m.user->user->id.value_or(QString()) : QString();
}

} // namespace

class TestStandInAccounts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A registered phone signs in as itself, with its own password; recovery changes it.
    void aRegisteredPhoneSignsInAsItself() {
        AccountsFixture f;
        QCOMPARE(resultOf(UserService::fetchAlbum(QStringLiteral("86"), kPhone)).first, 0);
        const ResponseModel registered = resultOf(UserManagerApi::Register(
            QStringLiteral("86"), kPhone, QString::fromLatin1(kStandInSmsCode), kPassword));
        QCOMPARE(phoneOf(registered), kPhone);
        QCOMPARE(nicknameOf(registered), QStringLiteral("学员5678"));
        QVERIFY(avatarOf(registered).startsWith(QStringLiteral("avatar/initial/")));
        QCOMPARE(resultOf(UserService::fetchAlbum(QStringLiteral("86"), kPhone)).first, 1);

        const ResponseModel signedIn = f.signIn(kPhone, kPassword);
        QCOMPARE(phoneOf(signedIn), kPhone);
        QCOMPARE(nicknameOf(signedIn), QStringLiteral("学员5678"));
        QCOMPARE(idOf(signedIn), idOf(registered));
        QVERIFY(signedIn.token->access_token != registered.token->access_token);

        // Another password does not sign in; registering the phone again is refused.
        QCOMPARE(f.refusal(UserManagerApi::Loginpass(QStringLiteral("86"), kPhone, QStringLiteral("x1y2z3"))),
                 QStringLiteral("手机号或密码错误"));
        QCOMPARE(f.refusal(UserManagerApi::Register(QStringLiteral("86"), kPhone,
                                                    QString::fromLatin1(kStandInSmsCode), kPassword)),
                 QStringLiteral("该用户已存在"));

        // Recovery with a wrong code, for an unknown phone, then for the account.
        QVERIFY(!resultOf(UserService::forgotppassword(QStringLiteral("86"), kPhone, QStringLiteral("000000"),
                                                       QStringLiteral("newpass1"))));
        QCOMPARE(f.shown(), QStringLiteral("验证码错误"));
        QVERIFY(!resultOf(UserService::forgotppassword(QStringLiteral("86"), QStringLiteral("13700000001"),
                                                       QString::fromLatin1(kStandInSmsCode),
                                                       QStringLiteral("newpass1"))));
        QCOMPARE(f.shown(), QStringLiteral("该用户不存在"));
        const std::optional<ResponseModel> recovered = resultOf(UserService::forgotppassword(
            QStringLiteral("86"), kPhone, QString::fromLatin1(kStandInSmsCode), QStringLiteral("newpass1")));
        QVERIFY(recovered);
        QCOMPARE(phoneOf(*recovered), kPhone);
        QVERIFY(failureOf(UserManagerApi::Loginpass(QStringLiteral("86"), kPhone, kPassword)));
        QCOMPARE(phoneOf(f.signIn(kPhone, QStringLiteral("newpass1"))), kPhone);

        // A phone that signs in for the first time gets an account of its own, not the sample's.
        const ResponseModel other = f.signIn(QStringLiteral("13600000002"), QStringLiteral("pass123"));
        QCOMPARE(phoneOf(other), QStringLiteral("13600000002"));
        QVERIFY(idOf(other) != idOf(registered));
    }

    // A phone number that is not 11 digits (country code 86) gets no SMS code, no account and no
    // sign-in; the program shows the server's refusal.
    void phoneNumbersFollowTheServersRule_data() {
        QTest::addColumn<QString>("globeCode");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("11 digits") << "86"
                                   << "13912345678" << true;
        QTest::newRow("10 digits") << "86"
                                   << "1391234567" << false;
        QTest::newRow("12 digits") << "86"
                                   << "139123456789" << false;
        QTest::newRow("a letter") << "86"
                                  << "1391234567a" << false;
        QTest::newRow("blank inside") << "86"
                                      << "139 1234567" << false;
        QTest::newRow("another country, 8 digits") << "852"
                                                   << "61234567" << true;
        QTest::newRow("another country, 3 digits") << "852"
                                                   << "612" << false;
    }
    void phoneNumbersFollowTheServersRule() {
        QFETCH(QString, globeCode);
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        AccountsFixture f;
        if (valid) {
            QCOMPARE(resultOf(UserManagerApi::Smscode(phone, globeCode)).status, qint64(200));
            return;
        }
        QCOMPARE(f.refusal(UserManagerApi::Smscode(phone, globeCode)), QStringLiteral("手机号格式不正确"));
        QCOMPARE(f.refusal(UserManagerApi::Register(globeCode, phone, QString::fromLatin1(kStandInSmsCode),
                                                    kPassword)),
                 QStringLiteral("手机号格式不正确"));
        QCOMPARE(f.refusal(UserManagerApi::Loginpass(globeCode, phone, kPassword)),
                 QStringLiteral("手机号格式不正确"));
    }

    // What the learner sees on the code button: for a phone number that is not 11 digits the
    // server's refusal and no countdown; for a right one the countdown.
    void theCodeButtonShowsTheRefusal_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("counting");
        QTest::newRow("10 digits") << "1391234567" << false;
        QTest::newRow("11 digits") << "13912345678" << true;
    }
    void theCodeButtonShowsTheRefusal() {
        QFETCH(QString, phone);
        QFETCH(bool, counting);
        AccountFixture f;
        QTemporaryDir data;
        StandInAccounts accounts(data.path().toStdString());
        accounts.install(f.server);
        ValidCode field(phone, QStringLiteral("86"), {}, 1, 5);
        f.window.layout();
        await(field.sendCode());
        QCOMPARE(field.secondsLeft() > 0, counting);
        if (counting) {
            QCOMPARE(field.buttonText(), QString::fromUtf8("60S后过期"));
            return;
        }
        QTRY_VERIFY(f.requestToasts.errors.contains(QStringLiteral("手机号格式不正确")));
        QCOMPARE(field.buttonText(), QString::fromUtf8("获取验证码"));
    }

    // The profile, collections, word list and study log are the account's own: a new account
    // has none of the sample's, what it does is kept, another account does not see it, and all
    // of it outlives a restart on the same port with the same token.
    void whatTheLearnerDidIsKeptAcrossRestarts() {
        AccountsFixture f;
        const ResponseModel first = f.signIn(kPhone, kPassword);
        QVERIFY(resultOf(CollectApi::getCollectList(1, 50)).empty());
        QVERIFY(resultOf(CollectApi::getCollectList(2, 50)).empty());
        QVERIFY(resultOf(WordRelevanceApi::list()).empty());
        QVERIFY(resultOf(UserManagerApi::GetStudyRecord(1, std::nullopt, QString(), std::nullopt,
                                                        std::nullopt, std::nullopt))
                    .empty());
        QVERIFY(!resultOf(UserManagerApi::getRecentRecordsLevels(1)).isLog);

        // What the learner does.
        QVERIFY(resultOf(UserManagerApi::UpdateNickname(QStringLiteral("小红"))));
        QVERIFY(resultOf(UserManagerApi::UpdateGender(QStringLiteral("女"))));
        const QString video = QString::fromStdString(StandInCatalogue::videoId("1001-1", 2));
        resultOf(LearningListApi::addCollect(video, false, 1));
        QVERIFY(resultOf(LearningListApi::getIscollect(video)));
        QVERIFY(resultOf(WordRelevanceApi::addNewWord(
            QStringLiteral("quick"), QStringLiteral("The quick fox."), QStringLiteral("avatar/x.jpg"))));
        QVERIFY(resultOf(PlayApi::AddPlayLog({{QStringLiteral("frid"), video.toLongLong()},
                                              {QStringLiteral("learningTime"), 40},
                                              {QStringLiteral("type"), 1},
                                              {QStringLiteral("lastTime"), 12},
                                              {QStringLiteral("isFinish"), false}})));
        const QString token = f.api->storedToken().value_or(QString());

        // Another account sees nothing of it.
        f.signIn(QStringLiteral("13600000002"), QStringLiteral("pass123"));
        QVERIFY(resultOf(CollectApi::getCollectList(1, 50)).empty());
        QVERIFY(resultOf(WordRelevanceApi::list()).empty());
        QVERIFY(resultOf(UserManagerApi::GetStudyRecord(1, std::nullopt, QString(), std::nullopt,
                                                        std::nullopt, std::nullopt))
                    .empty());

        // A restart on the same port: the first account's token still works and everything is there.
        f.restart();
        f.api->setToken(token);
        const std::vector<CollectListDto> collected = resultOf(CollectApi::getCollectList(1, 50));
        QCOMPARE(collected.size(), size_t(1));
        QCOMPARE(collected.front().id, video);
        QCOMPARE(resultOf(WordRelevanceApi::list()), std::vector<QString>{QStringLiteral("quick")});
        const std::vector<StudyRecordDto> log = resultOf(UserManagerApi::GetStudyRecord(
            1, std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt));
        QCOMPARE(log.size(), size_t(1));
        QCOMPARE(log.front().rid, video);
        QCOMPARE(log.front().studiesTime.left(10), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(resultOf(UserManagerApi::getRecentRecordsLevels(1)).isLog);
        const ResponseModel again = f.signIn(kPhone, kPassword);
        QCOMPARE(idOf(again), idOf(first));
        QCOMPARE(nicknameOf(again), QStringLiteral("小红"));
        QCOMPARE(again.user->user->gender.value_or(QString()), QStringLiteral("女"));
        // The drawn avatar follows the nickname: its first character is "小" (UTF-8 e5b08f).
        QVERIFY2(avatarOf(again).startsWith(QStringLiteral("avatar/initial/e5b08f-")),
                 qPrintable(avatarOf(again)));

        // A token the stand-in never gave is not an account: the program is sent to sign in.
        f.api->setToken(QStringLiteral("standin-token-1"));
        QVERIFY(failureOf(WordRelevanceApi::list()));
        QTRY_COMPARE(f.api->route(), QStringLiteral("/login"));
    }

    // The avatar is a picture of its own: a PNG drawn by the stand-in, not the storage's code
    // picture, and an uploaded one is kept in the data folder across a restart.
    void avatarsAreDrawnAndUploadsKept() {
        AccountsFixture f;
        const ResponseModel m = f.signIn(kPhone, kPassword);
        httplib::Client client("127.0.0.1", f.server->port());
        client.set_read_timeout(60, 0);
        const auto drawn = client.Get(("/oss/" + avatarOf(m)).toStdString());
        QVERIFY(drawn);
        QCOMPARE(drawn->status, 200);
        QVERIFY(drawn->body.rfind("\x89PNG", 0) == 0);
        QVERIFY(drawn->body != client.Get("/oss/customer/code.png")->body);
        QCOMPARE(client.Get("/oss/avatar/initial/zz-000000.png")->status, 404);

        httplib::MultipartFormDataItems form{{"key", "avatar/mine.png", "", ""},
                                             {"file", "picture bytes", "mine.png", "image/png"}};
        QCOMPARE(client.Post("/oss-upload", form)->status, 204);
        httplib::MultipartFormDataItems escaping{{"key", "avatar/../../state.json", "", ""},
                                                 {"file", "x", "x.png", "image/png"}};
        QCOMPARE(client.Post("/oss-upload", escaping)->status, 400);
        f.restart();
        httplib::Client again("127.0.0.1", f.server->port());
        QCOMPARE(again.Get("/oss/avatar/mine.png")->body, std::string("picture bytes"));
    }
};

QTEST_MAIN(TestStandInAccounts)
#include "test_standin_accounts.moc"
