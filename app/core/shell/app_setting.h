#pragma once
#include "core/shell/setting_view_model.h"
#include "core/shell/toggle_switch.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;

namespace orvan {

class SlidePopupRoute;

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

} // namespace orvan
