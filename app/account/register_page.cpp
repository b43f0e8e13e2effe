#include "register_page.h"

#include "account_form_fields.h"

#include "core/base/log.h"
#include "server/user_manager_api.h"

namespace orvan {

Register::Register(int codeTickMs, QWidget* parent)
    : SmsPasswordPage({QStringLiteral("registerPage"), QString::fromUtf8("注册OrvanEng"),
                       QString::fromUtf8("同意并注册"), QString::fromUtf8("注册"),
                       QString::fromUtf8("注册中..."), QString::fromUtf8("请设置密码"), false, 1,
                       &GuideAction::goToLogin},
                      codeTickMs, parent) {}

QCoro::Task<std::optional<ResponseModel>> Register::request(QString countryCode, QString phone, QString code,
                                                            QString password) {
    try {
        co_return co_await UserManagerApi::Register(countryCode, phone, code, password);
    } catch (...) {
        // The shared client has shown the server's message; the request carried the password
        // digest, so nothing of it is logged here.
        Log::warn(QString::fromUtf8("注册请求失败"));
    }
    co_return std::nullopt;
}

} // namespace orvan
