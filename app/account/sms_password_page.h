#pragma once
#include "core/session/user_model.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

class PhoneInputField;
class Password;
class ValidCode;
class Agreement;
namespace account {
class Button;
}

// The form shared by registration and password recovery: phone with country, SMS code, a new
// password, the guide links, the submit button and the agreement. A success signs the user in
// and opens the home page; a failure leaves the page with its input.
class SmsPasswordPage : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        QString objectName;
        QString title;
        QString startText; // the button before the first attempt
        QString idleText;  // the button after an attempt
        QString busyText;
        QString passwordLabel; // in front of the smaller "（6-20位字母数字组合）"
        bool loadPhone = false;
        int codeMode = 1; // ValidCode's mode
        std::function<QWidget*()> guide;
    };

    QCoro::Task<void> submit();

    bool remember() const { return remember_; }
    bool agreed() const { return agreed_; }
    bool busy() const { return busy_; }
    QString countryCode() const { return countryCode_; }
    QString phone() const { return phone_; }
    QString code() const { return code_; }
    QString password() const { return password_; }
    QString buttonText() const { return buttonText_; }
    PhoneInputField* phoneField() const { return phoneField_; }
    ValidCode* codeField() const { return codeField_; }
    Password* passwordField() const { return passwordField_; }
    Agreement* agreement() const { return agreement_; }
    account::Button* button() const { return button_; }

protected:
    SmsPasswordPage(Setup setup, int codeTickMs, QWidget* parent);
    // The server request; none after a failure (the shared client has shown its message).
    virtual QCoro::Task<std::optional<ResponseModel>> request(QString countryCode, QString phone,
                                                              QString code, QString password) = 0;

private:
    QCoro::Task<void> initInfo();
    void refreshButton();
    void unfocusKeyboard();

    Setup setup_;
    bool remember_ = false;
    bool agreed_ = true;
    bool busy_ = false;
    QString buttonText_;
    QString countryCode_;
    QString phone_;
    QString code_;
    QString password_;
    PhoneInputField* phoneField_;
    ValidCode* codeField_;
    Password* passwordField_;
    Agreement* agreement_;
    account::Button* button_;
};

} // namespace orvan
