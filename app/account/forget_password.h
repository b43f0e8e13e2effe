#pragma once
#include "sms_password_page.h"

namespace orvan {

// The page of "/forgetPassword": a new password for an existing account, with an SMS code.
class ForgetPassword : public SmsPasswordPage {
    Q_OBJECT
public:
    explicit ForgetPassword(int codeTickMs = 1000, QWidget* parent = nullptr);

protected:
    QCoro::Task<std::optional<ResponseModel>> request(QString countryCode, QString phone, QString code,
                                                      QString password) override;
};

} // namespace orvan
