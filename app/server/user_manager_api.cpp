/*
 * Carries out sign-in, registration, profile changes and study-history queries through the shared
 * ApiClient. Sign-in and registration decode through readAccountAnswer, which shows an unreadable
 * answer to the user and raises it as an error, while profile updates and account cancellation
 * reduce the answer to isStatusOk. Unlike the look-ups of TranslateApi, nothing here swallows a
 * failure: exceptions from the client or from decoding reach the caller.
 */
#include "user_manager_api.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

#include <QCryptographicHash>

namespace orvan {
using namespace json;

namespace {
const QString kLoadingUpdate = QStringLiteral("更新中");

// Shared by the four profile updates, which differ only in path and parameter name. False means
// that the server answered with something other than status 200; a call that throws does not come
// back as false.
QCoro::Task<bool> profileUpdate(QString path, QString key, QString value) {
    ApiQuery query{{key, value}, {QStringLiteral("tenant"), UserManagerApi::kTenant}};
    const Json answer = co_await ApiClient::instance().get(path, query, true, kLoadingUpdate);
    co_return UserManagerApi::isStatusOk(answer);
}
} // namespace

// Loginpass and Register must both use this form, or a password set at registration would not
// match at sign-in. The result has 32 characters whatever the input: "abc" gives
// 900150983cd24fb0d6963f7d28e17f72.
QString UserManagerApi::passwordDigest(const QString& password) {
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Text is parsed first and the result must again be an object. Nothing is caught here, so a caller
// has to expect both decoding and parser errors.
ResponseModel UserManagerApi::readResponseModel(const Json& answer) {
    if (answer.is_string()) return ResponseModel::fromJson(requireObject(parse(answer.get<std::string>())));
    return ResponseModel::fromJson(requireObject(answer));
}

// Either returns a decoded model or throws; it never hands back an empty one.
ResponseModel UserManagerApi::readAccountAnswer(const Json& answer) {
    try {
        return readResponseModel(answer);
    } catch (const DecodeError& e) {
        // This text is logged, unlike that of other exceptions, so messages given to DecodeError
        // should name keys and types and not quote values.
        Log::warn(QStringLiteral("账号应答无法读取: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception&) {
        // A parser's text quotes what it read, which may be part of a token: not logged.
        Log::warn(QStringLiteral("账号应答无法读取: 不是 JSON 记录"));
    }
    // Both handlers fall through to this point. The user has seen the message by the time the
    // error is raised, so a caller that shows it again would report it twice.
    ApiClient::instance().interceptor().showFailure(kUnreadableAnswer);
    throw ApiRequestError(std::nullopt, kUnreadableAnswer,
                          ApiException(-1, QStringLiteral("unreadable answer")));
}

// Strict about the type: {"status":200} is true, while {"status":"200"}, {"status":200.0}, a
// missing status and a bare 200 are all false.
bool UserManagerApi::isStatusOk(const Json& answer) {
    if (!answer.is_object()) return false;
    auto it = answer.find("status");
    return it != answer.end() && it->is_number_integer() && it->get<qint64>() == 200;
}

QCoro::Task<ResponseModel> UserManagerApi::Loginpass(QString globeCode, QString phone, QString password) {
    // The phone number is personal data: console lines never carry it.
    Log::info(QStringLiteral("手机号密码登录"));
    ApiQuery query{{QStringLiteral("globeCode"), globeCode},
                   {QStringLiteral("phone"), phone},
                   {QStringLiteral("password"), passwordDigest(password)},
                   {QStringLiteral("tenant"), kTenant}};
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/user/loginpass"), query,
                                                           true, QStringLiteral("登录中"));
    co_return readAccountAnswer(answer);
}

QCoro::Task<ResponseModel> UserManagerApi::Register(QString globeCode, QString phone, QString code,
                                                    QString password) {
    // toStdString gives UTF-8, the encoding JSON text needs. The password enters the body only as
    // its digest.
    Json body;
    body["phone"] = phone.toStdString();
    body["code"] = code.toStdString();
    body["globeCode"] = globeCode.toStdString();
    body["password"] = passwordDigest(password).toStdString();
    body["type"] = "1";
    body["tenant"] = kTenant.toStdString();
    // Both live outside the try block: the failure is kept for the logging below, and the model
    // for the return at the end.
    std::exception_ptr failure;
    ResponseModel model;
    try {
        const Json answer = co_await ApiClient::instance().post(QStringLiteral("/apic/user/register"), body,
                                                                QStringLiteral("登录注册"));
        model = readAccountAnswer(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error(QStringLiteral("请求用户登录: ") + GuardedScope::describe(failure));
        // Raises the stored exception with its original type, so a caller can still catch the
        // ApiRequestError of readAccountAnswer.
        std::rethrow_exception(failure);
    }
    co_return model;
}

QCoro::Task<SmscodeDto> UserManagerApi::Smscode(QString phone, QString globeCode) {
    Log::info(QStringLiteral("请求短信验证码"));
    ApiQuery query{{QStringLiteral("phone"), phone},
                   {QStringLiteral("globeCode"), globeCode},
                   {QStringLiteral("tenant"), kTenant}};
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/user/smscode"), query, true,
                                                           QStringLiteral("发送中"));
    // Decoded directly and not through readAccountAnswer, so an answer that cannot be read throws
    // without this code showing a message.
    const SmscodeDto result = SmscodeDto::fromJson(answer);
    Log::debug(QStringLiteral("请求的结果: ") + QString::fromStdString(result.toJson().dump()));
    co_return result;
}

// Like the three updates below, passes the value on as given; any check of its format has to
// happen before the call.
QCoro::Task<bool> UserManagerApi::UpdateBirthday(QString birthDate) {
    co_return co_await profileUpdate(QStringLiteral("/apic/user/upbirthdate"), QStringLiteral("birthDate"),
                                     birthDate);
}
QCoro::Task<bool> UserManagerApi::UpdateAvatar(QString avatarPath) {
    co_return co_await profileUpdate(QStringLiteral("/apic/user/upavatarpath"), QStringLiteral("avatarPath"),
                                     avatarPath);
}
QCoro::Task<bool> UserManagerApi::UpdateNickname(QString nickname) {
    co_return co_await profileUpdate(QStringLiteral("/apic/user/upnickname"), QStringLiteral("nickname"),
                                     nickname);
}
QCoro::Task<bool> UserManagerApi::UpdateGender(QString gender) {
    co_return co_await profileUpdate(QStringLiteral("/apic/user/upgender"), QStringLiteral("gender"), gender);
}

// Passes no user id or tenant of its own. Callers should clear local account data only on true,
// since false means the server did not confirm with status 200.
QCoro::Task<bool> UserManagerApi::CancelAccount() {
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/user/cancelaccount"));
    co_return isStatusOk(answer);
}

QCoro::Task<RecentrecordsLevelsModel> UserManagerApi::getRecentRecordsLevels(int type) {
    // The type is written straight into the path, so 2 ends it with "?type=2". Being an int, it
    // needs no escaping.
    const Json answer = co_await ApiClient::instance().get(
        QStringLiteral("/apic/resource/recentrecordslevels?type=%1").arg(type));
    co_return RecentrecordsLevelsModel::fromJson(answer);
}

// Fetches one page per call and keeps no position, so the caller advances pageIndex itself.
QCoro::Task<std::vector<StudyRecordDto>>
UserManagerApi::GetStudyRecord(int pageIndex, std::optional<int> type, QString classify,
                               std::optional<bool> isReview, std::optional<QString> startDate,
                               std::optional<QString> endDate) {
    Json pagination;
    pagination["PageIndex"] = pageIndex;
    // Together with PageIndex this fixes which records a page covers: page 3 holds records 161 to
    // 240. Changing the size shifts every page after the first.
    pagination["PageSize"] = 80;
    Json body;
    body["pagination"] = pagination;
    // The filters keep their keys in the body even when they are none. classify is plain text and
    // has no such form.
    body["type"] = value(type);
    body["classify"] = classify.toStdString();
    body["isReview"] = value(isReview);
    body["startDate"] = text(startDate);
    body["endDate"] = text(endDate);
    Log::debug(QStringLiteral("学习记录请求: ") + QString::fromStdString(body.dump()));
    const Json answer =
        co_await ApiClient::instance().post(QStringLiteral("/apic/play/log/getstudylog"), body);
    Log::debug(QStringLiteral("学习记录应答: ") + QString::fromStdString(answer.dump()));
    co_return StudyRecordDto::fromJsonList(answer);
}

} // namespace orvan
