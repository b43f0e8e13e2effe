#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;

namespace orvan {

class SlidePopupRoute;

enum class Environment { produce };

// The build's deployment environment as the settings popup shows it.
class SettingViewModel {
public:
    explicit SettingViewModel(Environment environment = Environment::produce) : environment(environment) {}
    Environment environment;
    // The environment's name without its type prefix ("produce").
    QString environmentStr() const;
};

// What the settings popup needs from modules above the core; each is filled in at start-up.
struct AppSettingHooks {
    std::function<QCoro::Task<void>()> checkUpdate;    // the version check with its defaults
    std::function<QCoro::Task<void>()> changePassword; // the change-password popup
    // Asks the server to close the account; true when the server accepted it.
    std::function<QCoro::Task<bool>()> cancelAccount;
    std::function<void()> clearCurrentFolder; // no library folder stays selected
    static AppSettingHooks& instance();
};

// A medium switch in filled style.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(44, 24); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// The settings menu under "设置".
class AppSetting : public QWidget {
    Q_OBJECT
public:
    explicit AppSetting(std::function<void()> close, QWidget* parent = nullptr);
    // Opens the popup below the button; nullptr (and a warning) when the button is not laid out.
    static SlidePopupRoute* show(QWidget* button);
    // "退出登录": clears the folder, the auto-login flag and the user, then goes to "/login".
    static QCoro::Task<void> signOut();
    // "注销帐号" after its confirmation: sends the request and says whether the server took it;
    // nothing changes locally (the user stays signed in).
    static QCoro::Task<void> cancelAccount();
    QString versionRowText() const;
    ToggleSwitch* autoPlaySwitch() const { return switch_; }

private:
    QCoro::Task<void> getAppInfo();
    QWidget* buildSettingItem(const QString& title, const QString& subtitle, QWidget* trailing,
                              std::function<void()> onTap);
    std::function<void()> close_;
    QString version_ = QStringLiteral("3.0.4");
    QString environment_ = QStringLiteral("exploit");
    QLabel* versionLabel_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
};

// The contact card under "客服" with the tutor's QR picture.
class CustomerService : public QWidget {
    Q_OBJECT
public:
    explicit CustomerService(QWidget* parent = nullptr);
    static SlidePopupRoute* show(QWidget* button);

private:
    QCoro::Task<void> loadQr();
    QLabel* qr_;
};

} // namespace orvan
