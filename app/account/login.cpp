/*
 * Builds the sign-in form and runs both ways into an account, the button and the automatic
 * sign-in, through the one coroutine submit(). The field callbacks keep the current values in
 * members, and submit() reads them from there. Automatic sign-in waits for the delay, the
 * preferences and the two fields; each calls maybeAutoLogin(), which goes on only when the last
 * has come. Coroutines here hold a QPointer to the page and test it after each co_await, since the
 * page can go while they wait.
 */
#include "login.h"

#include "account_common.h"
#include "account_form_fields.h"

#include "core/base/app_shutdown.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/overlay_host.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/router.h"
#include "server/user_manager_api.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {

Login::Login(int autoLoginDelayMs, QWidget* parent)
    : QWidget(parent), autoLoginDelayMs_(autoLoginDelayMs), buttonText_(QString::fromUtf8("登录")) {
    setObjectName(QStringLiteral("loginPage"));
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    phoneField_ = new PhoneInputField([this](const QString& text) { phone_ = text; },
                                      [this](const Country& c) { countryCode_ = c.phone; }, true);
    col->addWidget(phoneField_);
    passwordField_ =
        new Password([this](const QString& text) { password_ = text; }, true,
                     makeLabel(QString::fromUtf8("请输入密码"), QStringLiteral("#7A7A7A"), 14), true);
    col->addWidget(passwordField_);

    // Both flags are still at their default false here; initInfo() sets the boxes once the stored
    // preferences have been read, which is why the boxes are looked up by name and kept.
    QWidget* guide = GuideAction::withRememberAndForgetPasswordRegister(
        autoLogin_, remember_, [this](bool value) { setAutoLogin(value); },
        [this](bool value) { setRemember(value); });
    rememberCheck_ = guide->findChild<GuideCheck*>(QStringLiteral("rememberCheck"));
    autoLoginCheck_ = guide->findChild<GuideCheck*>(QStringLiteral("autoLoginCheck"));
    col->addWidget(guide);

    const account::FormEnd end = account::finishForm(
        this, form, col, QString::fromUtf8("登录 OrvanEng"), buttonText_,
        [this] { spawn(submit(), QStringLiteral("登录")); }, agreed_, [this] { refreshButton(); },
        phoneField_->lineEdit());
    button_ = end.button;
    button_->setObjectName(QStringLiteral("loginButton"));
    agreement_ = end.agreement;

    // A field that finished loading before this point is not missed: maybeAutoLogin() reads
    // isLoaded() afresh, and the preferences and the delay call it too.
    connect(phoneField_, &PhoneInputField::loaded, this, &Login::maybeAutoLogin);
    connect(passwordField_, &Password::loaded, this, &Login::maybeAutoLogin);
    spawn(initInfo(), QStringLiteral("登录页"));
}

QString Login::buttonText() const {
    return buttonText_;
}

bool Login::fieldsLoaded() const {
    return phoneField_->isLoaded() && passwordField_->isLoaded();
}

void Login::refreshButton() {
    button_->setText(buttonText_);
    button_->setActive(agreed_ && !busy_);
}

void Login::setRemember(bool value) {
    remember_ = value;
    if (rememberCheck_) rememberCheck_->setChecked(value);
    spawnWrite(PrefsManager::setRememberPassWord(value), QStringLiteral("记住密码"));
}

void Login::setAutoLogin(bool value) {
    autoLogin_ = value;
    if (autoLoginCheck_) autoLoginCheck_->setChecked(value);
    spawnWrite(PrefsManager::setAutoLogin(value), QStringLiteral("自动登录"));
}

QCoro::Task<void> Login::initInfo() {
    QPointer self(this);
    const std::optional<bool> remember = co_await PrefsManager::getRememberPassWord();
    if (!self) co_return;
    const bool autoLogin = co_await PrefsManager::getAutoLogin();
    if (!self) co_return;
    // The members are set directly and not through setRemember() and setAutoLogin(), which would
    // write the values just read back to the preferences. An absent remember choice counts as off.
    remember_ = remember.value_or(false);
    autoLogin_ = autoLogin;
    // Keeps the stored value for the one decision, so ticking the box during the delay does not
    // start a sign-in.
    autoLoginPref_ = autoLogin;
    if (rememberCheck_) rememberCheck_->setChecked(remember_);
    if (autoLoginCheck_) autoLoginCheck_->setChecked(autoLogin_);
    prefsRead_ = true;
    maybeAutoLogin();
}

void Login::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstFrameShown_) return;
    firstFrameShown_ = true;
    // One try per appearance of the page, the delay counted from its first frame.
    QTimer::singleShot(autoLoginDelayMs_, this, [this] {
        delayElapsed_ = true;
        maybeAutoLogin();
    });
}

// Runs when the delay has passed and the preferences and both fields have been read,
// whichever comes last, and decides once.
void Login::maybeAutoLogin() {
    if (autoLoginDecided_ || !delayElapsed_ || !prefsRead_ || !fieldsLoaded()) return;
    // Set before ready() is emitted, so a slot that leads back here cannot start a second sign-in.
    autoLoginDecided_ = true;
    if (isReady()) Q_EMIT ready();
    if (autoLoginPref_ && remember_ && !phone_.isEmpty() && !password_.isEmpty())
        spawn(submit(true), QStringLiteral("自动登录"));
}

QCoro::Task<void> Login::submit(bool isAutoLogin) {
    if (busy_) co_return;
    if (phone_.isEmpty()) {
        account::warningToast(QString::fromUtf8("请输入手机号"));
        co_return;
    }
    if (password_.isEmpty()) {
        account::warningToast(QString::fromUtf8("请输入密码"));
        co_return;
    }
    QPointer self(this);
    // Set before the first co_await, so a second click during the request returns at the top of
    // submit().
    busy_ = true;
    buttonText_ = isAutoLogin ? QString::fromUtf8("自动登录中...") : QString::fromUtf8("登录中...");
    refreshButton();
    // Copies, because the members can change while the request runs: the code, password and
    // remember flag stored afterwards are those this attempt began with.
    const QString code = countryCode_;
    const QString phone = phone_;
    const QString password = password_;
    const bool remember = remember_;
    std::optional<ResponseModel> answer;
    try {
        answer = co_await UserManagerApi::Loginpass(code, phone, password);
    } catch (...) {
        // The shared client has shown the server's message; nothing of the error is logged
        // here since the request carried the password digest.
        answer.reset();
        Log::warn(QString::fromUtf8("登录请求失败"));
    }
    if (!self) co_return;
    if (answer) {
        // On success the callback replaces all routes with the home page, which may remove this
        // page, so self is tested again before the button is restored.
        co_await AccountCommon::storeLoginResult(
            answer, remember, code, password,
            [] {
                Log::info(QString::fromUtf8("登录成功"));
                if (Router* router = Router::instance()) router->replaceAll(routes::home);
            },
            QString::fromUtf8("登录结果保存失败"));
        if (!self) co_return;
    }
    busy_ = false;
    buttonText_ = QString::fromUtf8("登录");
    refreshButton();
}

} // namespace orvan
