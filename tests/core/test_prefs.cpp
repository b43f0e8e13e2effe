/*
 * Checks which store PrefsManager uses for what, and what is left after signing in, signing out
 * and starting again. A TestPlatform offers the two stores as maps, preferences for ordinary
 * settings and secure for credentials; cases go through the setters and look into the maps, or put
 * raw records there and call PrefsManager on them. Its secureCalls list shows whether the
 * credential store was touched at all, and secureFails makes that store fail. The last case needs
 * no platform and looks at Log::redact().
 */
#include "core/base/log.h"
#include "core/session/prefs_manager.h"
#include "test_async.h"
#include "test_platform.h"

#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvan;
using orvan::test::TestPlatform;

namespace {
// Turns a short name into the key used in the stores. Going through PrefsManager::key() keeps the
// cases right if the form of the stored keys changes.
QString key(const char* name) {
    return PrefsManager::key(QString::fromUtf8(name));
}

// Builds the model from JSON text as setUser() expects it. The parameter may be called json too: a
// name before :: is looked up only among namespaces and types.
ResponseModel answer(const char* json) {
    return ResponseModel::fromJson(json::parse(json));
}
} // namespace

class TestPrefs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsOnFreshInstall() {
        TestPlatform p;
        QVERIFY(!orvan::test::await(PrefsManager::getUserInfo()));
        // With no user stored the id is an empty string, whereas the user record itself is
        // reported as missing.
        QCOMPARE(orvan::test::await(PrefsManager::getUserId()), QString());
        QVERIFY(!orvan::test::await(PrefsManager::getRememberPassWord()).has_value()); // unset, not false
        QCOMPARE(orvan::test::await(PrefsManager::getAutoLogin()), false);
        // The one switch here that is on until the user turns it off.
        QCOMPARE(orvan::test::await(PrefsManager::getAutoPlay()), true);
        QCOMPARE(orvan::test::await(PrefsManager::getNotShowGesture()), false);
    }

    void keysAndStores() {
        TestPlatform p;
        orvan::test::await(PrefsManager::setPassWord(QStringLiteral("secret-pass")));
        orvan::test::await(PrefsManager::setUserToken(QStringLiteral("tok-123")));
        orvan::test::await(PrefsManager::setGlobeCode(QStringLiteral("86")));
        orvan::test::await(PrefsManager::setRememberPassWord(false));
        // The password and token go only to the credential store, under the same key names.
        QCOMPARE(p.secure[key("UserPassWord")], QStringLiteral("secret-pass"));
        QCOMPARE(p.secure[key("UserToken")], QStringLiteral("tok-123"));
        // Asks with count(), since [] would add the missing key to the map and so change what is
        // being checked.
        QVERIFY(!p.preferences.count(key("UserPassWord")));
        QVERIFY(!p.preferences.count(key("UserToken")));
        QCOMPARE(p.preferences[key("globeCode")].toString(), QStringLiteral("86"));
        // A stored false comes back as a value, unlike the empty optional of a fresh install.
        QCOMPARE(orvan::test::await(PrefsManager::getRememberPassWord()), std::optional<bool>(false));
        QCOMPARE(*orvan::test::await(PrefsManager::getPassWord()), QStringLiteral("secret-pass"));
    }

    void setUserRules_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("token");
        // In an answer the outer "user" holds the record, made of an inner "user" and "roles", and
        // the token stands beside it. Only this row brings a token that may replace the stored
        // one.
        QTest::newRow("full")
            << QByteArray(
                   R"({"user":{"user":{"id":"42","gender":"男","phone":"138","nickName":"小明"},"roles":[]},"token":{"access_token":"new"}})")
            << QStringLiteral("男") << QStringLiteral("new");
        QTest::newRow("no gender, no token") << QByteArray(R"({"user":{"user":{"id":"42"},"roles":[]}})")
                                             << QString() << QStringLiteral("old");
        // An empty token counts like a missing one: the stored "old" stays.
        QTest::newRow("empty token")
            << QByteArray(R"({"user":{"user":{"id":"42"},"roles":[]},"token":{"access_token":""}})")
            << QString() << QStringLiteral("old");
    }
    void setUserRules() {
        QFETCH(QByteArray, json);
        QFETCH(QString, gender);
        QFETCH(QString, token);
        TestPlatform p;
        // Put there first, so that the rows without a usable token can show that the earlier one
        // is kept.
        p.secure[key("UserToken")] = QStringLiteral("old");
        orvan::test::await(PrefsManager::setUser(answer(json.constData())));
        // Absent fields are stored as "", not left absent.
        QVERIFY(p.preferences.count(key("UserGender")));
        // A missing key would read as "" here too, which is why count() is asked before.
        QCOMPARE(p.preferences[key("UserGender")].toString(), gender);
        // No row contains a birth date, so this holds the rule for absent fields in the full row
        // as well.
        QVERIFY(p.preferences.count(key("UserBirthDate")));
        QCOMPARE(p.secure[key("UserToken")], token);
        QCOMPARE(orvan::test::await(PrefsManager::getUserId()), QStringLiteral("42"));
    }

    // The first three texts are not JSON objects. The last two are valid JSON of the wrong shape:
    // the record needs a "roles" list, and the id has to be a string.
    void damagedUserRecordIsRemoved_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("null") << QStringLiteral("null");
        QTest::newRow("array") << QStringLiteral("[1,2]");
        QTest::newRow("not json") << QStringLiteral("{oops");
        QTest::newRow("no roles") << QStringLiteral(R"({"user":{"id":"1"}})");
        QTest::newRow("id as number") << QStringLiteral(R"({"user":{"id":1},"roles":[]})");
    }
    void damagedUserRecordIsRemoved() {
        QFETCH(QString, stored);
        TestPlatform p;
        p.preferences[key("UserInfo")] = stored;
        QVERIFY(!orvan::test::await(PrefsManager::getUserInfo()));
        // Reading has a side effect: a record that cannot be used is deleted, so the next read
        // below finds nothing, as on a fresh install.
        QVERIFY(!p.preferences.count(key("UserInfo")));
        QVERIFY(!orvan::test::await(PrefsManager::getUserInfo()));
    }

    void clearUserInfoKeepsTheRest() {
        TestPlatform p;
        orvan::test::await(PrefsManager::setUser(
            answer(R"({"user":{"user":{"id":"7","phone":"139"},"roles":[]},"token":{"access_token":"t"}})")));
        orvan::test::await(PrefsManager::setPassWord(QStringLiteral("pw")));
        orvan::test::await(PrefsManager::setGlobeCode(QStringLiteral("86")));
        // Takes away the user record and the token only. The password stays in the credential
        // store, and so do the separate user fields in the preferences.
        orvan::test::await(PrefsManager::clearUserInfo());
        QVERIFY(!p.preferences.count(key("UserInfo")));
        QVERIFY(!p.secure.count(key("UserToken")));
        QVERIFY(p.secure.count(key("UserPassWord")));
        // The answer had no nickname, avatar, birth date or gender, yet their keys exist, since
        // setUser() stores absent fields as "". On failure QVERIFY2 prints the key concerned.
        for (const char* k :
             {"UserPhone", "globeCode", "UserNickName", "UserAvatar", "UserBirthDate", "UserGender"})
            QVERIFY2(p.preferences.count(key(k)), k);
    }

    // A start signs out only what an earlier run may have left: a start with nothing left never
    // opens the credential store.
    void startClearsOnlyALeftOverSignIn_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("clears");
        // The four rows are the states an earlier run can leave behind; clears tells whether the
        // start has to delete the token.
        QTest::newRow("signed in, never signed out") << "signIn" << true;
        QTest::newRow("user record of an older build") << "userRecord" << true;
        QTest::newRow("signed in and out") << "signInAndOut" << false;
        QTest::newRow("first start") << "" << false;
    }
    void startClearsOnlyALeftOverSignIn() {
        QFETCH(QString, left);
        QFETCH(bool, clears);
        TestPlatform p;
        // Matches both "signIn" and "signInAndOut"; the second then signs out again in the next
        // step.
        if (left.startsWith(QLatin1String("signIn")))
            orvan::test::await(PrefsManager::setUser(answer(
                R"({"user":{"user":{"id":"7","phone":"139"},"roles":[]},"token":{"access_token":"t"}})")));
        if (left == QLatin1String("signInAndOut")) orvan::test::await(PrefsManager::clearUserInfo());
        if (left == QLatin1String("userRecord")) {
            // Written by hand without the UserTokenStored key, so the user record alone must be
            // enough to have the token deleted.
            p.preferences[key("UserInfo")] = QStringLiteral(R"({"user":{"id":"1"},"roles":[]})");
            p.secure[key("UserToken")] = QStringLiteral("left-over");
        }
        // Drops the calls made while preparing, so that the list holds just those of the start.
        p.secureCalls.clear();
        orvan::test::await(PrefsManager::clearLeftOverSignIn());
        QCOMPARE(p.secureCalls.contains(QStringLiteral("delete ") + key("UserToken")), clears);
        // Not even a read is allowed here, so the decision has to come from the preferences alone.
        if (!clears) QCOMPARE(p.secureCalls, QStringList());
        QVERIFY(!p.secure.count(key("UserToken")));
        QVERIFY(!p.preferences.count(key("UserInfo")));
        // This key has to go as well; the second start below must find no trace of a sign-in and
        // leave the credential store alone.
        QVERIFY(!p.preferences.count(key("UserTokenStored")));
        orvan::test::await(PrefsManager::clearLeftOverSignIn()); // and nothing the next time
        // The list was not emptied in between, so 1 covers both starts: the first made a single
        // call, the delete, and the second none.
        QCOMPARE(p.secureCalls.size(), clears ? 1 : 0);
    }

    void autoLoginCleared() {
        TestPlatform p;
        orvan::test::await(PrefsManager::setAutoLogin(true));
        orvan::test::await(PrefsManager::setRememberPassWord(true));
        // Turns automatic sign-in off but leaves the choice to remember the password, which is a
        // separate setting.
        orvan::test::await(PrefsManager::clearAutoLogin());
        QCOMPARE(orvan::test::await(PrefsManager::getAutoLogin()), false);
        QCOMPARE(orvan::test::await(PrefsManager::getRememberPassWord()), std::optional<bool>(true));
    }

    void secureStoreFailurePassesToCaller() {
        TestPlatform p;
        p.secureFails = true;
        // The error has to come out of the awaited call. Returning an empty token instead would
        // make a failing store look like a user who is not signed in.
        QVERIFY_THROWS_EXCEPTION(ChannelError, orvan::test::await(PrefsManager::getUserToken()));
    }

    void redaction_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        // In these rows the second column is a part of the line that must not survive; the exact
        // form of the result is not checked here.
        QTest::newRow("url query") << QStringLiteral("GET https://h.example/spell?token=abcd1234&x=1")
                                   << QStringLiteral("abcd1234");
        QTest::newRow("bearer") << QStringLiteral("Authorization: Bearer eyJhbGciOi.x.y")
                                << QStringLiteral("eyJhbGciOi");
        QTest::newRow("json pair") << QStringLiteral(R"({"password":"e10adc3949ba59abbe56e057f20f883e"})")
                                   << QStringLiteral("e10adc3949ba");
        // No URL, Bearer or known name marks this text, so only its registration with addSecret()
        // can hide it.
        QTest::newRow("registered") << QStringLiteral("value zz-registered-zz here")
                                    << QStringLiteral("zz-registered-zz");
    }
    void redaction() {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        // Runs again for each row, so the same text is registered several times.
        Log::addSecret(QStringLiteral("zz-registered-zz"));
        QVERIFY(!Log::redact(line).contains(secret));
    }
};

QTEST_MAIN(TestPrefs)
#include "test_prefs.moc"
