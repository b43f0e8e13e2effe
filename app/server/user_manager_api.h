#pragma once
#include "account_records.h"
#include "api_client.h"
#include "collect_records.h"
#include "resource_records.h"

#include "core/session/user_model.h"

namespace orvan {

// Account operations, the last-learned position of a video catalogue and the study history.
class UserManagerApi {
public:
    static inline const QString kTenant = QStringLiteral("ORVANENGDESKTOP");

    // The only form in which a password leaves the application: the lower-case hexadecimal
    // MD5 digest of its UTF-8 bytes.
    static QString passwordDigest(const QString& password);
    // An answer whose body is JSON text (or already an object) read as ResponseModel.
    static ResponseModel readResponseModel(const json::Json& answer);
    // readResponseModel for the answer of a sign-in, a registration or a recovery. An answer that
    // is no such record (a captive portal's page, wrong types, invalid text, nesting too deep) is
    // shown to the user as kUnreadableAnswer, like a failed call, and raised as the call's error.
    static ResponseModel readAccountAnswer(const json::Json& answer);
    static inline const QString kUnreadableAnswer = QStringLiteral("无法读取服务器的应答，请稍后重试");
    // True when the answer is an object whose "status" is the integer 200.
    static bool isStatusOk(const json::Json& answer);

    static QCoro::Task<ResponseModel> Loginpass(QString globeCode, QString phone, QString password);
    static QCoro::Task<ResponseModel> Register(QString globeCode, QString phone, QString code,
                                               QString password);
    static QCoro::Task<SmscodeDto> Smscode(QString phone, QString globeCode);
    static QCoro::Task<bool> UpdateBirthday(QString birthDate);
    static QCoro::Task<bool> UpdateAvatar(QString avatarPath);
    static QCoro::Task<bool> UpdateNickname(QString nickname);
    static QCoro::Task<bool> UpdateGender(QString gender);
    static QCoro::Task<bool> CancelAccount();

    static QCoro::Task<RecentrecordsLevelsModel> getRecentRecordsLevels(int type);
    // Pages count from 1; a type, review state or day of none asks for all.
    static QCoro::Task<std::vector<StudyRecordDto>>
    GetStudyRecord(int pageIndex, std::optional<int> type, QString classify, std::optional<bool> isReview,
                   std::optional<QString> startDate, std::optional<QString> endDate);
};

} // namespace orvan
