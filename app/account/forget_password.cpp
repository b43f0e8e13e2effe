/*
 * Sets up the shared SMS password page for recovering an account and gives it its one own step,
 * the request that sends country code, phone, SMS code and new password to
 * UserService::forgotppassword; the rest of the flow stays with SmsPasswordPage.
 */
#include "forget_password.h"

#include "account_form_fields.h"

#include "server/user_service.h"

namespace orvan {

ForgetPassword::ForgetPassword(int codeTickMs, QWidget* parent)
    : SmsPasswordPage({QStringLiteral("forgetPasswordPage"), QString::fromUtf8("找回密码"),
                       QString::fromUtf8("修改"), QString::fromUtf8("修改"), QString::fromUtf8("修改中..."),
                       QString::fromUtf8("请设置新的密码"), true, 2, &GuideAction::withRegisterLogin},
                      codeTickMs, parent) {}

QCoro::Task<std::optional<ResponseModel>> ForgetPassword::request(QString countryCode, QString phone,
                                                                  QString code, QString password) {
    co_return co_await UserService::forgotppassword(countryCode, phone, code, password);
}

} // namespace orvan
