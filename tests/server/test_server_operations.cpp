// The remote operations against the stand-in: request shapes as the server parses them and
// what each operation makes of good, bad and failed answers.
#include "api_test_fixture.h"

#include "server/big_read_api.h"
#include "server/collect_api.h"
#include "server/common_api.h"
#include "server/learning_list_api.h"
#include "server/oss_api.h"
#include "server/play_api.h"
#include "server/resource_api.h"
#include "server/translate_api.h"
#include "server/user_manager_api.h"
#include "server/user_service.h"
#include "server/word_relevance_api.h"

#include "core/base/build_settings.h"
#include "language/package_transfer.h"
#include "language/short_sentence_helper.h"
#include "language/words_couplet_helper.h"
#include "store/local_file_server.h"
#include "store/virtual_file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <httplib.h>

using namespace orvan;
using namespace orvan::test;

namespace orvan {
void installAppModules(); // app_entry.cpp
}

namespace {
// Parsing and dumping drops differences in white space but not in key order: studyHistory expects
// "pagination", "type", "classify" in that order, which is not alphabetical. A comparison through
// this helper therefore also pins the order in which fields are sent.
std::string ordered(const std::string& body) {
    return json::Json::parse(body).dump();
}
// An exception_ptr does not show its type, so the stored failure is thrown again and sorted by the
// catch clauses. The answer is false both when the task succeeds and when it fails with some other
// exception, so a transport error cannot pass for a decode error.
template <typename T>
bool raisesDecodeError(QCoro::Task<T> task) {
    std::exception_ptr e = failureOf(std::move(task));
    try {
        if (e) std::rethrow_exception(e);
    } catch (const json::DecodeError&) {
        return true;
    } catch (...) {
    }
    return false;
}
// A small picture to upload, "shot.png" in the folder; empty when it could not be written.
QString writeShot(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    QFile file(path);
    // "PNG-BYTES" is nine bytes, so a short write counts as a failure too. The QFile destructor
    // closes and flushes the file on return, which lets callers upload it at once.
    if (!file.open(QIODevice::WriteOnly) || file.write("PNG-BYTES") != 9) return QString();
    return path;
}
} // namespace

// Qt Test runs each private slot as one test. A slot with the suffix _data runs before its
// namesake and fills the table, and the namesake is then called once for each row, fetching its
// columns by name with QFETCH.
class TestServerOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Accounts

    void signInSendsOnlyTheDigest() {
        ApiFixture f;
        const ResponseModel r = resultOf(UserManagerApi::Loginpass(
            QStringLiteral("86"), QStringLiteral("13800000000"), QStringLiteral("123456")));
        const auto q = last(f.server, "/apic/user/loginpass");
        // This is the MD5 of "123456" in lower-case hex. The server compares digests, so a change
        // of case, encoding or algorithm would lock existing accounts out.
        QCOMPARE(q.queryValue("password"), std::string("e14fcd72fc01736928c70c08a0328de5"));
        QCOMPARE(q.queryValue("globeCode"), std::string("86"));
        QCOMPARE(q.queryValue("phone"), std::string("13800000000"));
        QCOMPARE(q.queryValue("tenant"), std::string("ORVANENGDESKTOP"));
        QCOMPARE(*r.user->user->id, QStringLiteral("1001"));
        QCOMPARE(*r.token->access_token, QStringLiteral("standin-token-1"));

        const QString code = QString::fromLatin1(kStandInSmsCode);
        resultOf(UserManagerApi::Register(QStringLiteral("86"), QStringLiteral("139"), code,
                                          QStringLiteral("密码 pässwörd")));
        const std::string body = last(f.server, "/apic/user/register").body;
        const json::Json parsedBody = json::Json::parse(body);
        const QString digest = QString::fromStdString(parsedBody["password"].get<std::string>());
        // For the password with non-ASCII letters only the shape is checked, 32 lower-case hex
        // digits. The digest is then put into the expected body below, so that comparison covers
        // the other fields and their order.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(digest).hasMatch());
        QCOMPARE(parsedBody.dump(), ordered(R"({"phone":"139","code":")" + std::string(kStandInSmsCode) +
                                            R"(","globeCode":"86","password":")" + digest.toStdString() +
                                            R"(","type":"1","tenant":"ORVANENGDESKTOP"})"));
        // The digest check alone would not notice the password travelling in some other field, so
        // the raw body is searched for its Chinese part.
        QVERIFY(body.find("密码") == std::string::npos);
    }

    void signInAnswerWithoutToken() {
        ApiFixture f;
        // The answer is JSON labelled text/plain and has no token. It must still be read as an
        // object, and the absent token leaves the field empty instead of failing the call.
        f.server.route("GET", "/apic/user/loginpass", answer(200, R"({"user":{"roles":[]}})", "text/plain"));
        const ResponseModel r = resultOf(
            UserManagerApi::Loginpass(QStringLiteral("86"), QStringLiteral("1"), QStringLiteral("x")));
        QVERIFY(!r.token);
        // A user record without "roles" cannot be read: the call fails as the pipeline's calls do.
        f.server.route("GET", "/apic/user/loginpass", answer(200, R"({"user":{"user":{}}})", "text/plain"));
        const auto unreadable = errorOf<ApiRequestError>(
            UserManagerApi::Loginpass(QStringLiteral("86"), QStringLiteral("1"), QStringLiteral("x")));
        QVERIFY(unreadable);
        QCOMPARE(unreadable->messageText(), std::optional<QString>(UserManagerApi::kUnreadableAnswer));
    }

    // The HTTP status is 200 in each row, so the body alone decides. Only the number 200 counts as
    // success: the text "200" gives false, and so does a bare true, which is not treated as an
    // error.
    void profileUpdates_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("200") << R"({"status":200})" << true;
        QTest::newRow("text 200") << R"({"status":"200"})" << false;
        QTest::newRow("500") << R"({"status":500})" << false;
        QTest::newRow("not an object") << R"(true)" << false;
    }
    void profileUpdates() {
        QFETCH(QString, body);
        QFETCH(bool, expected);
        ApiFixture f;
        const std::string b = body.toStdString();
        // The five operations share one rule for reading the answer, so each row gives their
        // routes the same body and expects the same result from them.
        for (const char* p : {"/apic/user/upbirthdate", "/apic/user/upavatarpath", "/apic/user/upnickname",
                              "/apic/user/upgender", "/apic/user/cancelaccount"})
            f.server.route("GET", p, answer(200, b));
        QCOMPARE(resultOf(UserManagerApi::UpdateBirthday(QStringLiteral("2000-01-02"))), expected);
        QCOMPARE(resultOf(UserManagerApi::UpdateAvatar(QStringLiteral("avatar/a+b.png"))), expected);
        QCOMPARE(resultOf(UserManagerApi::UpdateNickname(QStringLiteral("小明"))), expected);
        QCOMPARE(resultOf(UserManagerApi::UpdateGender(QStringLiteral("女"))), expected);
        QCOMPARE(resultOf(UserManagerApi::CancelAccount()), expected);
        // A bare "+" in a query is commonly read as a space. Getting "a+b" back shows that the
        // client percent-encoded it.
        QCOMPARE(last(f.server, "/apic/user/upavatarpath").queryValue("avatarPath"),
                 std::string("avatar/a+b.png"));
        QCOMPARE(last(f.server, "/apic/user/upnickname").queryValue("nickname"), std::string("小明"));
        QCOMPARE(last(f.server, "/apic/user/upgender").queryValue("tenant"), std::string("ORVANENGDESKTOP"));
        QVERIFY(last(f.server, "/apic/user/cancelaccount").query.empty());
    }

    void smscodeAndRecovery() {
        ApiFixture f;
        const SmscodeDto s = resultOf(UserManagerApi::Smscode(QStringLiteral("139"), QStringLiteral("86")));
        QCOMPARE(s.status, 200);
        // This body has a status but lacks something else the record requires, so the call raises
        // a decode error instead of returning a half-filled record.
        f.server.route("GET", "/apic/user/smscode", answer(200, R"({"status":200})"));
        QVERIFY(raisesDecodeError(UserManagerApi::Smscode(QStringLiteral("139"), QStringLiteral("86"))));

        const QString phone = QString::fromLatin1(kStandInPhone);
        QVERIFY(resultOf(UserService::forgotppassword(
            QStringLiteral("86"), phone, QString::fromLatin1(kStandInSmsCode), QStringLiteral("n"))));
        // The digest of "n": the new password is hashed the same way as at sign-in, otherwise the
        // account could not be entered after a recovery.
        QCOMPARE(json::Json::parse(last(f.server, "/apic/user/forgotppassword").body)["password"]
                     .get<std::string>(),
                 std::string("7b8b965ad4bca0e41ab51de7b31363a1"));
        QVERIFY(!resultOf(UserService::forgotppassword(QStringLiteral("86"), phone, QStringLiteral("1"),
                                                       QStringLiteral("n"))));
    }

    // The account probe asks without the signed-in user's token and outside the session's
    // rules: whatever the server answers, the stored token, the route and the window stay, and
    // the lock-out neither stops it nor opens.
    void accountProbe_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<int>("status"); // 0: the stand-in's own answer
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("lockedOut");
        QTest::addColumn<int>("found");
        QTest::newRow("sample phone") << QString::fromLatin1(kStandInPhone) << 0 << QString() << false << 1;
        QTest::newRow("unknown phone") << QStringLiteral("13900000000") << 0 << QString() << false << 0;
        QTest::newRow("empty error body")
            << QString::fromLatin1(kStandInPhone) << 500 << QString() << false << 0;
        QTest::newRow("401") << QString::fromLatin1(kStandInPhone) << 401 << QStringLiteral("{}") << false
                             << 0;
        QTest::newRow("503") << QString::fromLatin1(kStandInPhone) << 503 << QStringLiteral("{}") << false
                             << 0;
        QTest::newRow("426") << QString::fromLatin1(kStandInPhone) << 426 << QStringLiteral("{}") << false
                             << 0;
        QTest::newRow("while locked out")
            << QString::fromLatin1(kStandInPhone) << 0 << QString() << true << 1;
    }
    void accountProbe() {
        QFETCH(QString, phone);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, lockedOut);
        QFETCH(int, found);
        ApiClientConfig config;
        // The lock-out lasts a minute, so it cannot run out during the test and make the final
        // isOpen() check depend on timing.
        config.lockoutMs = 60000;
        ApiFixture f(config);
        const QString routeBefore = f.route();
        // A known token is stored first, so that both clearing it and replacing it would show in
        // the check further down.
        f.setToken(QStringLiteral("tok-before"));
        if (status != 0) f.server.route("GET", "/apic/user/accountinfo", answer(status, body.toStdString()));
        if (lockedOut) ApiClient::instance().circuitBreaker().openCircuit();
        auto result = resultOf(UserService::fetchAlbum(QStringLiteral("86"), phone));
        QCOMPARE(result.first, found);
        // The pair must agree with itself: a record is present exactly when the first member is 1.
        // The failed answers in the table, 401 and 503 among them, give 0 and no record and raise
        // nothing.
        QCOMPARE(result.second.has_value(), found == 1);
        const auto probe = last(f.server, "/apic/user/accountinfo");
        // The header is still sent, but with nothing after the scheme; trimmed() allows for the
        // space that would have come before a token.
        QCOMPARE(QString::fromStdString(probe.header("Authorization")).trimmed(), QStringLiteral("Bearer"));
        QCOMPARE(probe.queryValue("phone"), phone.toStdString());
        // The checks below are for things that must not happen. They come after settle() so that a
        // late toast, route change or token refresh has had its chance to appear.
        ApiFixture::settle();
        QCOMPARE(f.storedToken(), std::optional<QString>(QStringLiteral("tok-before")));
        QCOMPARE(f.route(), routeBefore);
        QVERIFY(f.toasts.errors().isEmpty());
        QVERIFY(f.server.requestsTo("/apic/user/refreshToken").empty());
        // The breaker must be as the row set it: a 503 does not open it, and a successful probe
        // during the lock-out does not close it.
        QCOMPARE(ApiClient::instance().circuitBreaker().isOpen(), lockedOut);
    }

    // Object storage, speech token and version check

    void signedUpload() {
        ApiFixture f;
        QTemporaryDir dir;
        const QString path = writeShot(dir);
        QVERIFY(!path.isEmpty());
        const auto signing =
            resultOf(OSSApi::ossSign(QStringLiteral("shot.png"), QStringLiteral("video_screenshot")));
        QVERIFY(signing);
        QCOMPARE(last(f.server, "/apic/sys/oss/sign").queryValue("type"), std::string("video_screenshot"));
        QVERIFY(resultOf(OSSApi::uploadFile(signing, path)));
        const RecordedRequest upload = last(f.server, "/oss-upload");
        std::vector<std::string> names;
        // The names are collected in the order sent because the order matters: signed form uploads
        // put the file last, as storages of this kind ignore fields that follow it. The indexes 0,
        // 2 and 4 used below rely on the same order.
        for (const FormPart& part : upload.formParts)
            names.push_back(part.name);
        QCOMPARE(names, (std::vector<std::string>{"key", "policy", "OSSAccessKeyId", "signature", "file"}));
        const std::string key = (*signing)["dir"].get<std::string>();
        // rfind with position 0 tests the prefix only. The length test stands before substr
        // because size() - 4 would wrap around for a shorter key and substr would throw.
        QVERIFY(key.rfind("avatar/standin-", 0) == 0 && key.size() > 4 &&
                key.substr(key.size() - 4) == ".png");
        QCOMPARE(upload.formParts[0].content, key);
        QCOMPARE(upload.formParts[2].content, std::string("standin-id"));
        QCOMPARE(upload.formParts[4].filename, std::string("shot.png"));
        QCOMPARE(upload.formParts[4].content, std::string("PNG-BYTES"));
        // The upload is authorised by its signed fields, so the signed-in user's token has no
        // business going to the storage host.
        QVERIFY(upload.header("Authorization").empty());
        // The storage serves the upload back under its key.
        httplib::Client storage("127.0.0.1", f.server.port());
        const auto served = storage.Get("/oss/" + key);
        QVERIFY(served && served->status == 200);
        QCOMPARE(served->body, std::string("PNG-BYTES"));

        // A 200 with an empty object is not what a stored upload looks like here, so it counts as
        // refused, as does the 403 after it. Both give false without an exception.
        f.server.route("POST", "/oss-upload", answer(200, "{}"));
        QVERIFY(!resultOf(OSSApi::uploadFile(signing, path)));
        f.server.route("POST", "/oss-upload", answer(403, R"({"message":"签名错误"})"));
        QVERIFY(!resultOf(OSSApi::uploadFile(signing, path)));
        // Missing input is treated differently from a refusal by the storage: without a signing
        // answer, or without the local file, the call raises.
        QVERIFY(failureOf(OSSApi::uploadFile(std::nullopt, path)));
        QVERIFY(failureOf(OSSApi::uploadFile(signing, dir.filePath(QStringLiteral("missing.png")))));

        // A failed signing request yields an empty optional instead of an exception, which is the
        // very value uploadFile was seen to reject above.
        f.server.route("GET", "/apic/sys/oss/sign", answer(500, R"({"message":"签名服务出错了"})"));
        QVERIFY(!resultOf(OSSApi::ossSign(QStringLiteral("a.png"), QStringLiteral("avatarpath"))));
    }

    // Where the signing answer may send the file: the configured hosts, or without any only the
    // server's own host. A refused upload sends nothing at all.
    void uploadHostCheck_data() {
        QTest::addColumn<QString>("allowList");
        QTest::addColumn<QString>("uploadHost"); // empty: the stand-in's own address
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no list, server's host") << QString() << QString() << "http" << true;
        // "localhost" may reach the same machine, but it is not the name the server's address
        // uses. Hosts are compared as written, so with no list it is refused.
        QTest::newRow("no list, other host") << QString() << QStringLiteral("localhost") << "http" << false;
        QTest::newRow("no list, foreign host")
            << QString() << QStringLiteral("storage.invalid") << "http" << false;
        QTest::newRow("listed") << QStringLiteral("storage.invalid, 127.0.0.1") << QString() << "http"
                                << true;
        QTest::newRow("not listed") << QStringLiteral("storage.invalid") << QString() << "http" << false;
        // Being listed covers only the host. The scheme is checked as well, so ftp is refused for
        // a host that http may use.
        QTest::newRow("listed, not http(s)") << QStringLiteral("127.0.0.1") << QString() << "ftp" << false;
    }
    void uploadHostCheck() {
        QFETCH(QString, allowList);
        QFETCH(QString, uploadHost);
        QFETCH(QString, scheme);
        QFETCH(bool, sent);
        // qgetenv gives an empty array both for an unset variable and for an empty one, so whether
        // it was set is remembered separately and the guard can restore exactly what was there.
        const bool hadList = qEnvironmentVariableIsSet("ORVAN_OSS_HOSTS");
        const QByteArray configured = qgetenv("ORVAN_OSS_HOSTS");
        // Rows without a list set the variable to an empty value instead of removing it; the
        // expected results show that this counts as having no list.
        qputenv("ORVAN_OSS_HOSTS", allowList.toUtf8());
        // A failed QVERIFY or QCOMPARE returns from the test at once. The guard still runs then,
        // so the row's list does not leak into later tests.
        const auto restore = qScopeGuard([&] {
            if (hadList)
                qputenv("ORVAN_OSS_HOSTS", configured);
            else
                qunsetenv("ORVAN_OSS_HOSTS");
        });
        ApiFixture f;
        QTemporaryDir dir;
        const QString path = writeShot(dir);
        QVERIFY(!path.isEmpty());
        auto signing =
            resultOf(OSSApi::ossSign(QStringLiteral("shot.png"), QStringLiteral("video_screenshot")));
        QVERIFY(signing);
        const QString host = uploadHost.isEmpty() ? QStringLiteral("127.0.0.1") : uploadHost;
        (*signing)["host"] = scheme.toStdString() + "://" + host.toStdString() + ":" +
                             std::to_string(f.server.port()) + "/oss-upload";
        QCOMPARE(resultOf(OSSApi::uploadFile(signing, path)), sent);
        // The return value alone could be false after the file had already left, so the requests
        // the storage received are counted as well.
        QCOMPARE(f.server.requestsTo("/oss-upload").size(), sent ? size_t(1) : size_t(0));
    }

    // The signed form goes over TLS, or in the clear only to this machine.
    void uploadTargetScheme_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https, listed") << "https://storage.example/up" << true;
        QTest::newRow("http, listed") << "http://storage.example/up" << false;
        QTest::newRow("http, loopback") << "http://127.0.0.1:9/up" << true;
        QTest::newRow("http, localhost") << "http://localhost:9/up" << true;
        QTest::newRow("ftp, loopback") << "ftp://127.0.0.1/up" << false;
        QTest::newRow("https, unlisted") << "https://elsewhere.example/up" << false;
    }
    void uploadTargetScheme() {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        const QByteArray configured = qgetenv("ORVAN_OSS_HOSTS");
        const bool hadList = qEnvironmentVariableIsSet("ORVAN_OSS_HOSTS");
        // Both loopback names are on the list along with the storage host, so the refusals of http
        // and ftp in the table can come only from the scheme rule. "elsewhere.example" is left out
        // to cover the host rule under https.
        qputenv("ORVAN_OSS_HOSTS", "storage.example, 127.0.0.1, localhost");
        const auto restore = qScopeGuard([&] {
            if (hadList)
                qputenv("ORVAN_OSS_HOSTS", configured);
            else
                qunsetenv("ORVAN_OSS_HOSTS");
        });
        // This is a plain check of the address: nothing is uploaded, so the example hosts need not
        // exist.
        QCOMPARE(OSSApi::isAllowedUploadTarget(QUrl(target)), allowed);
    }

    // A quote or line break in the file name cannot end the form's header early: the storage
    // sees one file part with the name percent-encoded and the signed fields unchanged.
    void uploadFileNameEscaped() {
        ApiFixture f;
        QTemporaryDir dir;
        // Unix file systems allow quotes and line breaks in names; Windows does not, and there the
        // open below would fail.
        const QString path = dir.filePath(QStringLiteral("a\"b\r\nc.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PNG-BYTES");
        file.close();
        const auto signing = resultOf(OSSApi::ossSign(QStringLiteral("a.png"), QStringLiteral("avatarpath")));
        QVERIFY(resultOf(OSSApi::uploadFile(signing, path)));
        const auto upload = last(f.server, "/oss-upload");
        int files = 0;
        for (const FormPart& part : upload.formParts) {
            if (part.name == "file") {
                ++files;
                // The quote becomes %22, the carriage return %0D and the line feed %0A. The
                // content is compared too, since a header that ended early would push part of
                // itself into the body.
                QCOMPARE(part.filename, std::string("a%22b%0D%0Ac.png"));
                QCOMPARE(part.content, std::string("PNG-BYTES"));
            }
            if (part.name == "key") QCOMPARE(part.content, (*signing)["dir"].get<std::string>());
        }
        // The checks in the loop run only if a part named "file" turns up. Counting catches both a
        // lost part and a header split into two.
        QCOMPARE(files, 1);
    }

    void audioDownload() {
        ApiFixture f;
        const QString url =
            QString::fromStdString(f.server.baseUrl()) + QStringLiteral("/oss/speech/hello.mp3");
        // With no media store set, the download stays in the local folder and the result is a file
        // address, which toLocalFile() below turns back into a path.
        const auto address = resultOf(OSSApi::downloadFile(url, QStringLiteral("5d41402a.mp3")));
        QVERIFY(address);
        QFile stored(QUrl(*address).toLocalFile());
        QVERIFY(stored.fileName().endsWith(QStringLiteral("download/translate_audio/5d41402a.mp3")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("ID3 stand-in audio for /oss/speech/hello.mp3"));

        QString seenUrl;
        // A store, once set, decides the address: what it returns is handed to the caller
        // unchanged. The lambda keeps a reference to the local seenUrl, so it has to be replaced
        // before that variable goes away.
        OSSApi::setMediaStore([&seenUrl](QString remote, QString) -> QCoro::Task<std::optional<QString>> {
            seenUrl = remote;
            co_return QStringLiteral("http://localhost:1/file/x");
        });
        QCOMPARE(resultOf(OSSApi::downloadFile(url, QStringLiteral("b.mp3"))),
                 std::optional<QString>(QStringLiteral("http://localhost:1/file/x")));
        OSSApi::setMediaStore({});
        QCOMPARE(seenUrl, url);

        // The running program puts the file into the media container and gives its address there.
        VirtualFileSystem::resetForTest();
        installAppModules();
        const auto served = resultOf(OSSApi::downloadFile(url, QStringLiteral("d.mp3")));
        // The store is removed before the checks, since a failing QVERIFY would return and leave
        // the program's store active for later tests.
        OSSApi::setMediaStore({});
        QVERIFY(served && served->startsWith(LocalFileServer::baseUrl() + QStringLiteral("/file/")));
        // The container files the media under its remote address, not under the name given to the
        // download.
        QVERIFY(VirtualFileSystem::getFileInfo(url));
        // The folder is taken from the first download. Once the container holds the media, no
        // second copy may remain there under "d.mp3".
        QVERIFY(!QFile::exists(QFileInfo(stored).dir().filePath(QStringLiteral("d.mp3"))));
        VirtualFileSystem::resetForTest();

        // A name that climbs out of the download folder is an error, as is an address the server
        // has no file for. Neither returns an empty address that a caller might overlook.
        QVERIFY(failureOf(OSSApi::downloadFile(url, QStringLiteral("../escape.mp3"))));
        QVERIFY(failureOf(
            OSSApi::downloadFile(QString::fromStdString(f.server.baseUrl()) + QStringLiteral("/missing.mp3"),
                                 QStringLiteral("c.mp3"))));
    }

    // The stand-in's storage holds media under any key and nothing else: a library's package
    // archive answers 404 to both the probe and the download, as a real storage does, so an
    // application pointed at the stand-in finds "no newer package" instead of a broken archive.
    void standInStorageHoldsMediaOnly_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("begins");
        QTest::newRow("phrase package")
            << ShortSentenceHelper::kStorageFolder + QStringLiteral("/1.zip") << 404 << QByteArray();
        QTest::newRow("word-couplet package")
            << QStringLiteral("OrvanEngDesktop/") + WordsCoupletHelper::kStorageFolder +
                   QStringLiteral("/1.zip")
            << 404 << QByteArray();
        QTest::newRow("analysis runtime package")
            << QStringLiteral("OrvanEngDesktop/python-run-env/linux-x86_64-1.zip") << 404 << QByteArray();
        QTest::newRow("syllable document") << QStringLiteral("syllable/hello.json") << 404 << QByteArray();
        // The dot belongs to the folder, not to the object's name, so "v2/object" must not be
        // taken for an extension.
        QTest::newRow("no extension") << QStringLiteral("folder.v2/object") << 404 << QByteArray();
        QTest::newRow("cover") << QStringLiteral("cover/21.jpg") << 200 << QByteArray("\x89PNG");
        QTest::newRow("customer-service code")
            << QStringLiteral("orvaneng_assets/%E5%AE%A2%E6%9C%8D.PNG") << 200 << QByteArray("\x89PNG");
        QTest::newRow("sound") << QStringLiteral("speech/hello.mp3") << 200 << QByteArray("ID3");
        QTest::newRow("syllable sound") << QStringLiteral("syllable/hello.wav") << 200 << QByteArray("ID3");
        QTest::newRow("video") << QStringLiteral("all3000/1.mp4") << 200 << QByteArray("ID3");
        QTest::newRow("subtitle") << QStringLiteral("all3000/1.srt") << 200
                                  << QByteArray("1\n00:00:00,000 --> ");
    }
    void standInStorageHoldsMediaOnly() {
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QByteArray, begins);
        ApiFixture f;
        QTemporaryDir dir;
        const QString url = QString::fromStdString(f.server.baseUrl()) + QStringLiteral("/oss/") + key;
        QCOMPARE(resultOf(PackageTransfer::probe(url)), status);
        const QString saved = dir.filePath(QStringLiteral("object"));
        QCOMPARE(resultOf(PackageTransfer::download(url, saved)), status);
        QFile file(saved);
        // After a 404 nothing may be left at the target path. Opening for reading does not create
        // a file, so it succeeds only if the download wrote one.
        QCOMPARE(file.open(QIODevice::ReadOnly), status == 200);
        if (status == 200) QVERIFY(file.readAll().startsWith(begins));
    }

    void speechToken() {
        ApiFixture f;
        QCOMPARE(resultOf(CommonApi::getSynthesisToken()), QStringLiteral("standin-speech-token"));
        // A token under an unexpected shape and a server error end alike, in an empty string.
        // Callers of getSynthesisToken therefore have to test for empty instead of waiting for an
        // exception.
        f.server.route("GET", "/apic/sys/speech/synthesis/token", answer(200, R"({"token":"x"})"));
        QCOMPARE(resultOf(CommonApi::getSynthesisToken()), QString());
        f.server.route("GET", "/apic/sys/speech/synthesis/token",
                       answer(500, R"({"message":"语音服务出错了"})"));
        QCOMPARE(resultOf(CommonApi::getSynthesisToken()), QString());
    }

    void versionCheck_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // "fails" or "flag|version|upgrade"
        // Inside the raw string \n stays a backslash and a letter, which the JSON parser turns
        // into a line break. The expected texts below use an ordinary literal and hold the real
        // line break.
        const QString lines = QStringLiteral(R"("upgradeContent":"修复问题\n新增功能")");
        // With status 200 the version in the message is ignored: no update, and both optional
        // values stay empty.
        QTest::newRow("up to date") << 200 << R"({"message":"请更新到最新版本:9.9.9"})"
                                    << "0|none|none";
        QTest::newRow("update with version")
            << 426 << QStringLiteral(R"({"message":"请更新到最新版本:2.3.10",%1})").arg(lines)
            << "1|2.3.10|修复问题\n新增功能";
        QTest::newRow("update without message")
            << 426 << QStringLiteral(R"({%1})").arg(lines) << "1|none|修复问题\n新增功能";
        // Only three-part versions are recognised: "2.3" gives none while "2.3.10" above is taken.
        // The last field is empty text, not none, because an error answer without upgrade content
        // yields an empty string.
        QTest::newRow("two-part version") << 400 << R"({"message":"请更新到最新版本:2.3"})"
                                          << "1|none|";
        // An error status raises the update flag even when the body is empty, so a 500 here is
        // reported as an update and not as a failure.
        QTest::newRow("empty error body") << 500 << ""
                                          << "1|none|";
        QTest::newRow("error body not an object") << 500 << R"([1])"
                                                  << "fails";
    }
    void versionCheck() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        ApiFixture f;
        f.setToken(QStringLiteral("tok-v"));
        // The version check finds its server through this variable, which therefore must be set
        // before the first call.
        qputenv("ORVAN_API_URL", f.server.baseUrl().c_str());
        f.server.route("GET", "/apic/sys/checkversion2", answer(status, body.toStdString()));
        std::optional<VersionCheckResult> result;
        // The call is made twice, first to see whether it fails and then, if not, for its result.
        // The variable is removed before any check can leave the function.
        std::exception_ptr e = failureOf(CommonApi::checkversion2());
        if (!e) result = resultOf(CommonApi::checkversion2());
        qunsetenv("ORVAN_API_URL");
        if (expected == QLatin1String("fails")) {
            QVERIFY(e);
            return;
        }
        QVERIFY(result);
        // Spelling an empty optional as "none" keeps it apart from an empty text, a difference the
        // table relies on.
        auto show = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("none"); };
        QCOMPARE(QStringLiteral("%1|%2|%3")
                     .arg(int(result->updateNeeded))
                     .arg(show(result->version), show(result->upgradeContent)),
                 expected);
        const auto r = last(f.server, "/apic/sys/checkversion2");
        QCOMPARE(r.header("SystemType"), std::string("macos"));
        // Unlike the account probe, this request carries the stored token.
        QCOMPARE(r.header("Authorization"), std::string("Bearer tok-v"));
        QCOMPARE(r.header("AppVersion"), std::string(AppConfig::appVersion().toStdString()));
        ApiFixture::settle();
        // The caller learns the outcome from the result alone; even the 426 and 500 rows put no
        // error on the screen.
        QVERIFY(f.toasts.errors().isEmpty());
    }

    void versionCheckWithoutServerFails() {
        qputenv("ORVAN_API_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(StandInServer::unusedPort()));
        // No answer at all is an exception, whereas an error status with a readable body gives a
        // result. The outcome is kept in a bool so that the variable is unset before QVERIFY can
        // return.
        const bool failed = bool(failureOf(CommonApi::checkversion2(300)));
        qunsetenv("ORVAN_API_URL");
        QVERIFY(failed);
    }

    // Dictionary

    void dictionaryFallsBackToAi() {
        ApiFixture f;
        auto entry = resultOf(TranslateApi::searchTranslateDog(QStringLiteral("  hello ")));
        QVERIFY(entry && entry->dict);
        // The dictionary gets the word trimmed, "hello" without its spaces. The AI fallback
        // further down gets the text as typed, " fox " with both.
        QCOMPARE(last(f.server, "/apic/sys/translate").queryValue("word"), std::string("hello"));

        f.server.route("GET", "/apic/sys/translate", answer(500, R"({"message":"词典服务出错了"})"));
        f.server.route("GET", "/apic/sys/ai/zh", answer(200, R"(["狐狸"])"));
        auto fallback = resultOf(TranslateApi::searchTranslateDog(QStringLiteral(" fox ")));
        QVERIFY(fallback && !fallback->dict && !fallback->Types);
        // The plain list of meanings is wrapped into a single sense group with an empty part, so
        // callers can show it like a dictionary entry, though dict and Types stay unset.
        QCOMPARE(fallback->senseGroups.size(), size_t(1));
        QCOMPARE(fallback->senseGroups[0].part, QString());
        QCOMPARE(fallback->senseGroups[0].means, std::vector<QString>{QStringLiteral("狐狸")});
        QCOMPARE(last(f.server, "/apic/sys/ai/zh").queryValue("word"), std::string(" fox "));
        ApiFixture::settle();
        // The dictionary's own error stays silent because the fallback still produced an answer.
        QVERIFY(f.toasts.errors().isEmpty());

        f.server.route("GET", "/apic/sys/ai/zh", answer(500, R"({"message":"翻译服务出错了"})"));
        QVERIFY(!resultOf(TranslateApi::searchTranslateDog(QStringLiteral("fox"))));
        // Now the fallback fails as well and its message is shown. Comparing the whole list proves
        // that the dictionary's message is not shown beside it. The toast may arrive late, hence
        // the retrying comparison.
        QTRY_COMPARE(f.toasts.errors(), QStringList{QStringLiteral("翻译服务出错了")});

        // A dictionary answer of null counts as no entry. The fallback route still answers 500 at
        // this point, so it cannot supply one either.
        f.server.route("GET", "/apic/sys/translate", answer(200, "null"));
        QVERIFY(!resultOf(TranslateApi::searchTranslateDog(QStringLiteral("fox"))));
    }

    void lookUpAnswerShapes() {
        ApiFixture f;
        QCOMPARE(resultOf(TranslateApi::searchAiExplain(QStringLiteral("fox"))),
                 std::vector<QString>{QStringLiteral("Hello, how are you?")});
        f.server.route("GET", "/apic/sys/ai/explain", answer(200, R"(["A","B"])", "text/plain"));
        QCOMPARE(resultOf(TranslateApi::searchAiExplain(QStringLiteral("fox"))).size(), size_t(2));
        // An object where a list was expected gives an empty list and no exception, so the caller
        // cannot tell it from a word without explanations.
        f.server.route("GET", "/apic/sys/ai/explain", answer(200, R"({"a":1})"));
        QVERIFY(resultOf(TranslateApi::searchAiExplain(QStringLiteral("fox"))).empty());

        // The recorded requests are cleared first, so the empty record below proves that an empty
        // sentence is answered locally with an empty object and never sent.
        f.server.clearRequests();
        QVERIFY(resultOf(TranslateApi::WordSentenceTranslate(QStringLiteral("fox"), QString())) ==
                json::Json::object());
        QVERIFY(f.server.requests().empty());
        QVERIFY(
            resultOf(TranslateApi::WordSentenceTranslate(QStringLiteral("fox"), QStringLiteral("A fox."))) ==
            json::Json::parse(R"({"translate":"你好"})"));
        QCOMPARE(last(f.server, "/apic/sys/WordSentenceTranslate").queryValue("sentence"),
                 std::string("A fox."));

        QVERIFY(resultOf(TranslateApi::WordFrequency(QStringLiteral("fox"))));
        QVERIFY(resultOf(TranslateApi::searchSpelling(QStringLiteral("fox"))));
        // Answers of the wrong shape, here an object that is not a picture result and then a null,
        // become an empty optional instead of a decode error.
        f.server.route("GET", "/apic/resource/search/pict", answer(200, R"({"url":"u"})"));
        QVERIFY(!resultOf(TranslateApi::searchPict(QStringLiteral("fox"))));
        f.server.route("GET", "/apic/resource/search/wrods", answer(200, "null"));
        QVERIFY(!resultOf(TranslateApi::searchWrods(QStringLiteral("fox"))));
    }

    // Learning resources and reading

    void resourceOperations() {
        ApiFixture f;
        // The parameters go out in the order given here, which the comparison of the whole target
        // checks. The invalid QVariant for "classify" is sent as a bare key without "=", not left
        // out.
        ApiQuery query{{QStringLiteral("type"), 1},
                       {QStringLiteral("fileId"), QStringLiteral("100000")},
                       {QStringLiteral("PageIndex"), 1},
                       {QStringLiteral("PageSize"), 10000},
                       {QStringLiteral("classify"), QVariant()}};
        const auto entries = resultOf(LearningListApi::getLumoralian3(query));
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0].playFolders.size(), size_t(1));
        QCOMPARE(last(f.server, "/apic/resource/resourcelist").target,
                 std::string(
                     "/apic/resource/resourcelist?type=1&fileId=100000&PageIndex=1&PageSize=10000&classify"));
        // An entry that lacks its other fields fails the whole list. The strict reading differs
        // from getResourcedetails below, which turns an unusable answer into an empty optional.
        f.server.route("GET", "/apic/resource/resourcelist", answer(200, R"([{"id":"1","name":"n"}])"));
        QVERIFY(raisesDecodeError(LearningListApi::getLumoralian3(query)));

        ApiQuery details{{QStringLiteral("frid"), QStringLiteral("21")}};
        QVERIFY(resultOf(LearningListApi::getResourcedetails(details))->lastTime == json::Json(12));
        // For a failed request the server's message goes to the user as a toast, while the caller
        // just gets no value.
        f.server.route("GET", "/apic/resource/resourcedetails",
                       answer(404, R"({"message":"资源已经下架了"})"));
        QVERIFY(!resultOf(LearningListApi::getResourcedetails(details)));
        QTRY_COMPARE(f.toasts.errors(), QStringList{QStringLiteral("资源已经下架了")});
        f.server.route("GET", "/apic/resource/resourcedetails", answer(200, R"([])"));
        QVERIFY(!resultOf(LearningListApi::getResourcedetails(details)));

        QCOMPARE(resultOf(ResourceApi::classroom())->totalElements, 1);
        // Without a query the target must not end in a stray "?".
        QCOMPARE(last(f.server, "/apic/resource/classroom").target, std::string("/apic/resource/classroom"));
        ApiQuery category{{QStringLiteral("fileId"), QStringLiteral("30")}};
        QVERIFY(resultOf(ResourceApi::classroom(category)));
        QCOMPARE(last(f.server, "/apic/resource/classroom").queryValue("fileId"), std::string("30"));
        // Here "content" is an object instead of a list, and the page is dropped as a whole.
        f.server.route("GET", "/apic/resource/classroom", answer(200, R"({"content":{}})"));
        QVERIFY(!resultOf(ResourceApi::classroom()));

        QCOMPARE(resultOf(ResourceApi::all3000()).size(), size_t(3));
        QVERIFY(last(f.server, "/apic/resource/All3000").query.empty());

        resultOf(UserManagerApi::getRecentRecordsLevels(6));
        QCOMPARE(last(f.server, "/apic/resource/recentrecordslevels").target,
                 std::string("/apic/resource/recentrecordslevels?type=6"));
    }

    void readingOperations() {
        ApiFixture f;
        ApiQuery query{{QStringLiteral("rid"), QStringLiteral("100000")},
                       {QStringLiteral("PageIndex"), 1},
                       {QStringLiteral("PageSize"), 10000}};
        const auto nodes = resultOf(BigReadApi::readList(query));
        QCOMPARE(nodes.size(), size_t(1));
        QCOMPARE(nodes[0].readFolders.size(), size_t(1));
        // Reading the list shows a loading notice unless the second argument is true. The notices
        // are cleared in between, so the empty list proves that the second call added none.
        QCOMPARE(f.toasts.loading, QStringList{QStringLiteral("加载中")});
        f.toasts.clear();
        resultOf(BigReadApi::readList(query, true));
        QVERIFY(f.toasts.loading.isEmpty());
        // A null answer is an empty list, but a single object in place of the list is a decode
        // error: the first means nothing to read, the second an answer that cannot be understood.
        f.server.route("GET", "/apic/read/readlist", answer(200, "null"));
        QVERIFY(resultOf(BigReadApi::readList(query)).empty());
        f.server.route("GET", "/apic/read/readlist", answer(200, R"({"id":"1"})"));
        QVERIFY(raisesDecodeError(BigReadApi::readList(query)));

        ApiQuery folder{{QStringLiteral("id"), QStringLiteral("r1")}};
        QCOMPARE(resultOf(BigReadApi::readParentCategory(folder)).size(), size_t(2));
        f.server.route("GET", "/apic/read/readparentcategory", answer(200, "null"));
        QVERIFY(resultOf(BigReadApi::readParentCategory(folder)).empty());

        const ReadingContent text = resultOf(BigReadApi::readDetail(folder));
        QCOMPARE(text.contents.at(0).words.size(), size_t(2));

        QCOMPARE(*resultOf(BigReadApi::getNext(QStringLiteral("r2"))).tid, QStringLiteral("r3"));
        QCOMPARE(last(f.server, "/apic/read/next").queryValue("id"), std::string("r2"));
        // Asking for the text before the first one ends in a 404. The exception reaches the
        // caller, who has to handle it, because no error toast is shown; the loading notice still
        // appears once.
        f.server.route("GET", "/apic/read/last", answer(404, R"({"message":"已经是第一篇了"})"));
        f.toasts.clear();
        QVERIFY(errorOf<ApiRequestError>(BigReadApi::getLast(QStringLiteral("r1"))));
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());
        QCOMPARE(f.toasts.loading.size(), 1);
        QVERIFY(resultOf(BigReadApi::getRecentRecordsLevels()).isLog);
    }

    // Collections, study history, reports and the word list

    void collections() {
        ApiFixture f;
        QCOMPARE(resultOf(CollectApi::getCollectList(2, 9999)).size(), size_t(1));
        const auto list = last(f.server, "/apic/collect/list");
        QCOMPARE(list.target, std::string("/apic/collect/list?type=2&PageIndex=1&PageSize=9999"));

        // With no type given, the call asks for type 1; the failing case below passes 2
        // explicitly.
        QVERIFY(resultOf(LearningListApi::getIscollect(QStringLiteral("21"))));
        QCOMPARE(last(f.server, "/apic/collect/iscollect").queryValue("type"), std::string("1"));
        // The endpoint must answer with a bare value. An object, even one that holds the flag,
        // raises a decode error.
        f.server.route("GET", "/apic/collect/iscollect", answer(200, R"({"collected":true})"));
        QVERIFY(raisesDecodeError(LearningListApi::getIscollect(QStringLiteral("21"), 2)));

        QCOMPARE(resultOf(LearningListApi::addCollect(QStringLiteral("21"), false, 1)).status, 200);
        // The flag is written as the word "false", not as 0, and comes last in the query.
        QCOMPARE(last(f.server, "/apic/collect/collect").target,
                 std::string("/apic/collect/collect?rid=21&type=1&isCollect=false"));
    }

    void studyHistory() {
        ApiFixture f;
        // Filters that are not set are sent as null instead of being left out, and the empty
        // category as an empty text. The page size is 80 in both requests; only the page number
        // comes from the caller.
        const auto all = resultOf(UserManagerApi::GetStudyRecord(1, std::nullopt, QString(), std::nullopt,
                                                                 std::nullopt, std::nullopt));
        QCOMPARE(all.size(), size_t(1));
        QCOMPARE(
            ordered(last(f.server, "/apic/play/log/getstudylog").body),
            std::string(
                R"({"pagination":{"PageIndex":1,"PageSize":80},"type":null,"classify":"","isReview":null,"startDate":null,"endDate":null})"));
        resultOf(UserManagerApi::GetStudyRecord(3, 2, QStringLiteral("音乐"), true,
                                                QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")));
        QCOMPARE(
            ordered(last(f.server, "/apic/play/log/getstudylog").body),
            std::string(
                R"({"pagination":{"PageIndex":3,"PageSize":80},"type":2,"classify":"音乐","isReview":true,"startDate":"2024-01-01","endDate":"2024-01-31"})"));
        // The records must be the top-level list; wrapped in an object they are refused, even when
        // there are none.
        f.server.route("POST", "/apic/play/log/getstudylog", answer(200, R"({"list":[]})"));
        QVERIFY(raisesDecodeError(UserManagerApi::GetStudyRecord(1, std::nullopt, QString(), std::nullopt,
                                                                 std::nullopt, std::nullopt)));
    }

    void learningReports_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // "true", "false", "decode" or "error"
        QTest::newRow("accepted") << 200 << R"({"status":200})"
                                  << "true";
        QTest::newRow("refused") << 200 << R"({"status":500})"
                                 << "false";
        // A bare true is a decode error here, whereas the profile updates read the same body as
        // false. A caller of the reports must be ready for an exception.
        QTest::newRow("bare true") << 200 << "true"
                                   << "decode";
        QTest::newRow("server error") << 500 << R"({"message":"上报服务出错了"})"
                                      << "error";
    }
    void learningReports() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        ApiFixture f;
        f.server.route("GET", "/apic/play/log/add", answer(status, body.toStdString()));
        f.server.route("POST", "/apic/play/log/add/word/log", answer(status, body.toStdString()));
        ApiQuery report{{QStringLiteral("frid"), 21},
                        {QStringLiteral("learningTime"), 30},
                        {QStringLiteral("type"), 1},
                        {QStringLiteral("lastTime"), 12},
                        {QStringLiteral("isFinish"), true}};
        std::vector<WordLogDto> words{{QStringLiteral("fox"), 2}, {QStringLiteral("run"), 1}};
        // Both report calls give the same kind of task, so one loop checks them against the same
        // row. The task is moved on because it has a single owner and is run once.
        for (int op = 0; op < 2; ++op) {
            auto task = op == 0 ? PlayApi::AddPlayLog(report) : PlayApi::AddPlayWordLog(words);
            if (expected == QLatin1String("decode")) {
                QVERIFY(raisesDecodeError(std::move(task)));
            } else if (expected == QLatin1String("error")) {
                QVERIFY(errorOf<ApiRequestError>(std::move(task)));
            } else {
                QCOMPARE(resultOf(std::move(task)), expected == QLatin1String("true"));
            }
        }
        // Numbers and the flag are written as plain text, in the order of the query built above;
        // the flag becomes "true".
        QCOMPARE(last(f.server, "/apic/play/log/add").target,
                 std::string("/apic/play/log/add?frid=21&learningTime=30&type=1&lastTime=12&isFinish=true"));
        QCOMPARE(ordered(last(f.server, "/apic/play/log/add/word/log").body),
                 std::string(R"({"Words":[{"Word":"fox","Count":2},{"Word":"run","Count":1}]})"));
        // Reports are sent while the user is learning, so neither a loading notice nor an error
        // toast may appear, not even in the server-error row.
        ApiFixture::settle();
        QVERIFY(f.toasts.errors().isEmpty());
        QVERIFY(f.toasts.loading.isEmpty());
    }

    void wordList_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected"); // {"!"} for a refused answer
        QTest::newRow("empty") << "[]" << QStringList{};
        // Words are lowered while reading, "FOX" to "fox", so later comparisons need not care
        // about the case the server stored.
        QTest::newRow("lower case") << R"([{"word":"Apple"},{"word":"FOX"}])" << QStringList{"apple", "fox"};
        // One null word makes the whole list unreadable; it is not skipped. The "!" stands for
        // that outcome, as it could not come from a real word in this table.
        QTest::newRow("null word") << R"([{"word":null}])" << QStringList{"!"};
        QTest::newRow("not a list") << R"({"word":"a"})" << QStringList{"!"};
    }
    void wordList() {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        ApiFixture f;
        f.server.route("GET", "/apic/new/word/list", answer(200, body.toStdString()));
        if (expected == QStringList{QStringLiteral("!")}) {
            QVERIFY(raisesDecodeError(WordRelevanceApi::list()));
            return;
        }
        QStringList got;
        for (const QString& w : resultOf(WordRelevanceApi::list()))
            got << w;
        QCOMPARE(got, expected);
    }

    void wordListChanges() {
        ApiFixture f;
        QVERIFY(resultOf(WordRelevanceApi::addNewWord(QStringLiteral("fox"), QStringLiteral("The fox runs."),
                                                      QStringLiteral("shot/1.png"))));
        // The field names mix lower case and capitals, and JSON names are case-sensitive, so they
        // must be sent exactly as written here.
        QCOMPARE(ordered(last(f.server, "/apic/new/word/AddWord").body),
                 std::string(R"({"word":"fox","Subtitle":"The fox runs.","VideoPrintscreen":"shot/1.png"})"));
        QVERIFY(resultOf(WordRelevanceApi::delNewWord(QStringLiteral("fox"))));
        QCOMPARE(last(f.server, "/apic/new/word/dele").queryValue("word"), std::string("fox"));
        f.server.route("GET", "/apic/new/word/dele", answer(200, R"({"ok":true})"));
        QVERIFY(raisesDecodeError(WordRelevanceApi::delNewWord(QStringLiteral("fox"))));
        f.server.route("POST", "/apic/new/word/AddWord", answer(500, R"({"message":"添加生词失败了"})"));
        // Adding a word reports a failure twice, as an exception for the caller and as a toast
        // with the server's message, while the learning reports keep theirs off the screen.
        QVERIFY(errorOf<ApiRequestError>(
            WordRelevanceApi::addNewWord(QStringLiteral("a"), QString(), QString())));
        QTRY_COMPARE(f.toasts.errors(), QStringList{QStringLiteral("添加生词失败了")});
    }
};

QTEST_MAIN(TestServerOperations)
#include "test_server_operations.moc"
