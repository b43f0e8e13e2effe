#pragma once
#include "account/country.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace orvan {

class CountryPicker;

// The phone number with its country calling code in front. It reports its initial country
// (the stored calling code, or China) once it has read it, and with the load flag the stored
// phone number as well.
class PhoneInputField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 20;
    PhoneInputField(std::function<void(const QString&)> onPhone,
                    std::function<void(const Country&)> onCountry, bool load, QWidget* parent = nullptr);
    ~PhoneInputField() override;
    QLineEdit* lineEdit() const { return edit_; }
    CountryPicker* picker() const { return picker_; }
    const Country& selected() const { return selected_; }
    bool isLoaded() const { return loaded_; }
    // The country of a stored calling code: the first entry with that code ("86" when none is
    // stored), else China.
    static Country countryForCode(const std::optional<QString>& code);

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> initInfo();
    void selectCountry(const Country& country);
    std::function<void(const QString&)> onPhone_;
    std::function<void(const Country&)> onCountry_;
    bool load_;
    bool loaded_ = false;
    Country selected_;
    CountryPicker* picker_ = nullptr;
    QLineEdit* edit_;
};

// The password, masked until the eye is tapped. With the load flag it fills in the remembered
// password, but only while remember-password is on.
class Password : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 26;
    Password(std::function<void(const QString&)> onChanged, bool load, QWidget* placeholder, bool showEye,
             QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return edit_; }
    bool isHidden() const { return hidden_; }
    bool isLoaded() const { return loaded_; }
    QWidget* eye() const { return eyeTap_; }
    void togglePasswordVisibility();

Q_SIGNALS:
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> initData();
    void refresh();
    std::function<void(const QString&)> onChanged_;
    bool load_;
    bool hidden_ = true;
    bool loaded_ = false;
    QLineEdit* edit_;
    QWidget* placeholder_;
    QLabel* eye_ = nullptr;
    QWidget* eyeTap_ = nullptr;
};

// The SMS code with its send button and a 60-second countdown after a successful send.
// Mode 1 (registration) refuses a phone that already has an account, mode 2 (recovery, change
// of password) one that has none.
class ValidCode : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 6;
    ValidCode(QString phone, QString countryCode, std::function<void(const QString&)> onChanged, int mode,
              int tickMs = 1000, QWidget* parent = nullptr);
    ~ValidCode() override;
    // The page passes its latest values before each send.
    void setPhone(const QString& phone, const QString& countryCode);
    QLineEdit* lineEdit() const { return edit_; }
    int secondsLeft() const { return secondsLeft_; }
    QString buttonText() const;
    // "60S后过期" ... "01S后过期": the seconds as two digits.
    static QString countdownText(int seconds);
    QLabel* button() const { return button_; }
    QCoro::Task<void> sendCode();
    // A tap on the send button: a send while no countdown runs and none is under way.
    void tapButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startCountdown();
    void refresh();
    QString phone_;
    QString countryCode_;
    std::function<void(const QString&)> onChanged_;
    int mode_;
    int tickMs_;
    int secondsLeft_ = 0;
    bool sending_ = false;
    QLineEdit* edit_;
    QLabel* button_;
    QPointer<QTimer> timer_;
};

// "我已阅读并同意《隐私政策》和《用户协议》" with its check box; the two titles open their texts.
class Agreement : public QWidget {
    Q_OBJECT
public:
    Agreement(bool checked, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    bool isChecked() const { return checked_; }
    // The page passes a new flag; the box follows it.
    void setChecked(bool checked);
    void toggleChecked();
    QLabel* box() const { return box_; }
    QWidget* privacyLink() const { return privacy_; }
    QWidget* agreementLink() const { return agreement_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    bool checked_;
    std::function<void(bool)> onChanged_;
    QLabel* box_;
    QWidget* privacy_;
    QWidget* agreement_;
};

// The privacy text and the user agreement as markdown, with a fallback when they cannot be read.
class PrivacyView {
public:
    static QWidget* create();
};
class UserAgreementView {
public:
    static QWidget* create();
};

// A centred dialog with a title, the content in a bordered box and the buttons "取消" and
// "我已知晓", both of which only close it. A tap on the barrier closes it as well.
class OvDialog {
public:
    // Completes when the dialog has closed (at once when there is no window).
    static QCoro::Task<void> show(QWidget* content, QString title);
    // The open dialog's panel, or nullptr (tests).
    static QWidget* current();
};

// The link rows under the account fields.
class GuideAction {
public:
    // Left: "记住密码" and "自动登录"; right: "忘记密码" | "用户注册".
    static QWidget* withRememberAndForgetPasswordRegister(bool autoLogin, bool remember,
                                                          std::function<void(bool)> onAutoLogin,
                                                          std::function<void(bool)> onRemember);
    // Right: "用户注册" | "密码登录".
    static QWidget* withRegisterLogin();
    // Right: "已有账户，" and "去登录".
    static QWidget* goToLogin();
    // Takes the focus from every field and replaces the route stack with the route.
    static void goTo(const QString& route);
};

// A check box with its label as the guide row shows it.
class GuideCheck : public QWidget {
    Q_OBJECT
public:
    GuideCheck(const QString& text, bool checked, std::function<void(bool)> onTap, QWidget* parent = nullptr);
    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    // What a tap does: the owner is told the opposite of the shown flag.
    void toggle();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool checked_;
    std::function<void(bool)> onTap_;
    QLabel* box_;
};

namespace account {

// The blue submit block. Disabled, it is covered by a half-transparent white layer and a tap
// runs only the disabled-tap callback.
class Button : public QWidget {
    Q_OBJECT
public:
    Button(QString text, std::function<void()> action, bool enabled, std::function<void()> onDisabledTap,
           QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool isActive() const { return enabled_; }
    void setText(const QString& text);
    void setActive(bool enabled);
    // What a tap does: the action when enabled, else the disabled-tap callback (Enter in a form).
    void press();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
    std::function<void()> action_;
    bool enabled_;
    std::function<void()> onDisabledTap_;
};

// Every control of an account form joins the page's keyboard walk (PageKeys) in reading order:
// the country picker, the fields (Enter in a field runs submit), the eye, the send button, the
// guide row's checks and links, the submit block and the agreement's box and links.
void addPageStops(QWidget* form, std::function<void()> submit);
// Each time the page appears the keyboard starts in the field (the phone number), unless the
// learner is already typing in another field of the page: after a change of page the page that
// held it is gone, and the window's activation gives it to the first control. A dialog over the
// page keeps it.
void focusWhenShown(QWidget* page, QLineEdit* field);
// The end of an account form and its page: the submit block (a tap on it while the agreement is
// not accepted says so), the agreement under it, the page's frame with its title around the
// form, and the keyboard road (addPageStops, Enter submits; focusWhenShown on the first field).
// `agreed` is the page's flag: the agreement sets it (then agreedChanged runs), a tap reads it.
struct FormEnd {
    Button* button;
    Agreement* agreement;
};
FormEnd finishForm(QWidget* page, QWidget* form, QVBoxLayout* column, const QString& title,
                   const QString& buttonText, std::function<void()> submit, bool& agreed,
                   std::function<void()> agreedChanged, QLineEdit* firstField);
// The check box picture of the agreement and guide rows, drawn in code.
QPixmap checkBoxPixmap(bool checked, int size);
// The account toasts: warnings, successes and failures, 3 s each.
void warningToast(const QString& text);
// The form checks in their order: the warning of the first empty value. False when one was empty.
bool allFilled(std::initializer_list<std::pair<QString, const char*>> valuesAndWarnings);
// A white centred text on a rounded box of the given style.
QLabel* boxedLabel(const QString& text, const QString& boxCss, QSize size, int pixelSize = 14);

} // namespace account
} // namespace orvan
