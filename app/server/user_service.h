#pragma once
#include "api_client.h"

#include "core/session/user_model.h"

#include <utility>

namespace orvan {

// Password recovery and the account-exists probe; both turn every failure into a result.
class UserService {
public:
    // The answer of a successful recovery, or none on any failure.
    static QCoro::Task<std::optional<ResponseModel>> forgotppassword(QString globeCode, QString phone,
                                                                     QString code, QString password);
    // (1, answer) when the server knows the account, (0, none) on any failure. Sent with an
    // empty bearer and outside the session's sign-out, renewal and lock-out; shows nothing.
    static QCoro::Task<std::pair<int, std::optional<json::Json>>> fetchAlbum(QString globeCode,
                                                                             QString phone);
};

} // namespace orvan
