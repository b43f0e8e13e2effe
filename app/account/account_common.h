#pragma once
#include "core/session/user_model.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

// Where sign-in, registration, password recovery and the change of password end.
class AccountCommon {
public:
    // With an answer that can sign somebody in (a user id and an access token, neither empty nor
    // beyond ResponseModel::kMaxCredentialBytes): stores the user and token, the remember flag,
    // the country code and the password (remembered only when the flag is on; with the flag off an
    // earlier remembered password is deleted; when the credential store cannot keep it the flag
    // is turned off and the window says so once), then runs onSuccess. Any other answer stores
    // nothing and is refused with kIncompleteAnswer; none (a failed call) does nothing.
    static QCoro::Task<void> handleLoginResult(std::optional<ResponseModel> answer, bool remember,
                                               QString countryCode, QString password,
                                               std::function<void()> onSuccess);
    // handleLoginResult, where a failure to store the answer is logged as failureLog instead of
    // raised: the page that asked stays as it was.
    static QCoro::Task<void> storeLoginResult(std::optional<ResponseModel> answer, bool remember,
                                              QString countryCode, QString password,
                                              std::function<void()> onSuccess, QString failureLog);
    static const QString kIncompleteAnswer;
    // Said once per run, in the window, when the password cannot be remembered on this machine.
    static const QString kPasswordNotRemembered;
    static void tellPasswordNotRemembered();
};

} // namespace orvan
