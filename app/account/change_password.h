#pragma once
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace orvan {

class Password;
class ValidCode;
class TapArea;

// The popup of "修改密码": an SMS code to the stored account's phone and the new password
// twice. A success stores the new sign-in and returns to the home page.
class ChangePassword : public QWidget {
    Q_OBJECT
public:
    explicit ChangePassword(int codeTickMs = 1000, QWidget* parent = nullptr);
    // Opens the popup over the window and completes when it has closed.
    static QCoro::Task<void> show();
    // The open popup, or nullptr.
    static ChangePassword* current();

    QCoro::Task<void> submit();

    bool busy() const { return busy_; }
    bool isReady() const { return ready_; }
    QString phone() const { return phone_; }
    ValidCode* codeField() const { return codeField_; }
    Password* passwordField() const { return passwordField_; }
    Password* repetitionField() const { return repetitionField_; }
    TapArea* confirmButton() const { return confirm_; }
    TapArea* cancelButton() const { return cancel_; }
    TapArea* closeButton() const { return closeCross_; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> initInfo();

    QString code_;
    QString password_;
    QString repetition_;
    QString phone_;
    QString countryCode_;
    bool remember_ = false;
    bool busy_ = false;
    bool ready_ = false;
    ValidCode* codeField_;
    Password* passwordField_;
    Password* repetitionField_;
    TapArea* confirm_;
    TapArea* cancel_;
    TapArea* closeCross_;
};

} // namespace orvan
