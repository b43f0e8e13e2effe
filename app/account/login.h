#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace orvan {

class PhoneInputField;
class Password;
class Agreement;
class GuideCheck;
namespace account {
class Button;
}

// The sign-in page of "/login": phone and password, remember-password and auto-login, and the
// links to recovery and registration. With both flags on and both fields filled it signs in
// by itself once, autoLoginDelayMs after its first frame.
class Login : public QWidget {
    Q_OBJECT
public:
    explicit Login(int autoLoginDelayMs = 1000, QWidget* parent = nullptr);

    // The one way to sign in: the button and auto-login.
    QCoro::Task<void> submit(bool isAutoLogin = false);

    bool remember() const { return remember_; }
    bool autoLogin() const { return autoLogin_; }
    bool agreed() const { return agreed_; }
    bool busy() const { return busy_; }
    QString countryCode() const { return countryCode_; }
    QString phone() const { return phone_; }
    QString password() const { return password_; }
    QString buttonText() const;
    PhoneInputField* phoneField() const { return phoneField_; }
    Password* passwordField() const { return passwordField_; }
    Agreement* agreement() const { return agreement_; }
    account::Button* button() const { return button_; }
    GuideCheck* rememberCheck() const { return rememberCheck_; }
    GuideCheck* autoLoginCheck() const { return autoLoginCheck_; }
    // True once the preferences and both fields have been read.
    bool isReady() const { return prefsRead_ && fieldsLoaded(); }

Q_SIGNALS:
    void ready();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> initInfo();
    bool fieldsLoaded() const;
    void maybeAutoLogin();
    void setRemember(bool value);
    void setAutoLogin(bool value);
    void refreshButton();

    int autoLoginDelayMs_;
    bool remember_ = false;
    bool agreed_ = true;
    QString buttonText_;
    QString countryCode_;
    QString phone_;
    QString password_;
    bool busy_ = false;
    bool autoLogin_ = false;
    bool autoLoginPref_ = false;
    bool prefsRead_ = false;
    bool firstFrameShown_ = false;
    bool delayElapsed_ = false;
    bool autoLoginDecided_ = false;
    PhoneInputField* phoneField_;
    Password* passwordField_;
    Agreement* agreement_;
    account::Button* button_;
    GuideCheck* rememberCheck_ = nullptr;
    GuideCheck* autoLoginCheck_ = nullptr;
};

} // namespace orvan
