#pragma once
#include "sms_password_page.h"

namespace orvan {

// The page of "/register": a new account from a phone, an SMS code and a password.
class Register : public SmsPasswordPage {
    Q_OBJECT
public:
    explicit Register(int codeTickMs = 1000, QWidget* parent = nullptr);

protected:
    QCoro::Task<std::optional<ResponseModel>> request(QString countryCode, QString phone, QString code,
                                                      QString password) override;
};

} // namespace orvan
