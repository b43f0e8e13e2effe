#include "sms_password_page.h"

#include "account_common.h"
#include "account_form_fields.h"
#include "account_layout_page.h"

#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/overlay_host.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/router.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvan {

namespace {
// "请设置密码" with the smaller hint after it; text only, the length is not checked.
QWidget* passwordPlaceholder(const QString& label) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeLabel(label, QStringLiteral("#7A7A7A"), 14));
    row->addWidget(makeLabel(QString::fromUtf8("（6-20位字母数字组合）"), QStringLiteral("#7A7A7A"), 11));
    return box;
}
} // namespace

SmsPasswordPage::SmsPasswordPage(Setup setup, int codeTickMs, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), buttonText_(setup_.startText) {
    setObjectName(setup_.objectName);
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    codeField_ = new ValidCode(
        QString(), QString(), [this](const QString& text) { code_ = text; }, setup_.codeMode, codeTickMs);
    phoneField_ = new PhoneInputField(
        [this](const QString& text) {
            phone_ = text;
            codeField_->setPhone(phone_, countryCode_);
        },
        [this](const Country& c) {
            countryCode_ = c.phone;
            codeField_->setPhone(phone_, countryCode_);
        },
        setup_.loadPhone);
    col->addWidget(phoneField_);
    col->addWidget(codeField_);
    passwordField_ = new Password([this](const QString& text) { password_ = text; }, false,
                                  passwordPlaceholder(setup_.passwordLabel), false);
    col->addWidget(passwordField_);
    col->addWidget(setup_.guide());

    col->addSpacing(10);
    button_ = new account::Button(
        buttonText_, [this] { spawn(submit(), setup_.title); }, true,
        [this] {
            if (!agreed_) MessageSink::instance().error(QString::fromUtf8("请先同意协议"));
        });
    button_->setObjectName(QStringLiteral("submitButton"));
    col->addWidget(button_);
    agreement_ = new Agreement(agreed_, [this](bool value) {
        agreed_ = value;
        refreshButton();
    });
    col->addWidget(agreement_);
    col->addStretch(1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new AccountLayoutPage(setup_.title, form));

    // Tab walks every control in reading order; Enter in a field submits as the button does.
    account::addPageStops(form, [this] { button_->press(); });
    // The keyboard starts in the phone field, as on the sign-in page.
    account::focusWhenShown(this, phoneField_->lineEdit());

    // Esc leaves for the sign-in page, the way back from both pages; an open popup takes it first.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    back->setContext(Qt::WindowShortcut);
    connect(back, &QShortcut::activated, this, [] {
        if (!OverlayHost::coversPage()) GuideAction::goTo(routes::login);
    });
    spawn(initInfo(), setup_.title);
}

QCoro::Task<void> SmsPasswordPage::initInfo() {
    QPointer self(this);
    const std::optional<bool> remember = co_await PrefsManager::getRememberPassWord();
    if (!self) co_return;
    remember_ = remember.value_or(false);
}

void SmsPasswordPage::refreshButton() {
    button_->setText(buttonText_);
    button_->setActive(agreed_ && !busy_);
}

void SmsPasswordPage::unfocusKeyboard() {
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

QCoro::Task<void> SmsPasswordPage::submit() {
    if (busy_) co_return;
    unfocusKeyboard();
    if (!account::allFilled({{phone_, "请输入手机号"}, {code_, "请输入验证码"}, {password_, "请输入密码"}}))
        co_return;
    QPointer self(this);
    busy_ = true;
    buttonText_ = setup_.busyText;
    refreshButton();
    const QString country = countryCode_;
    const QString password = password_;
    const bool remember = remember_;
    const std::optional<ResponseModel> answer = co_await request(country, phone_, code_, password);
    if (!self) co_return;
    if (answer) {
        bool storeFailed = false;
        try {
            co_await AccountCommon::handleLoginResult(answer, remember, country, password, [] {
                if (Router* router = Router::instance()) router->replaceAll(routes::home);
            });
        } catch (...) {
            storeFailed = true;
        }
        if (storeFailed) Log::warn(QString::fromUtf8("账号结果保存失败"));
        if (!self) co_return;
    }
    busy_ = false;
    buttonText_ = setup_.idleText;
    refreshButton();
}

} // namespace orvan
