/*
 * Runs a phone, SMS code and password form and signs the user in with the server's answer. The
 * fields write each edit into the page's own strings, and submit reads those strings, not the
 * widgets. busy_ lets one submit run at a time and switches the button off meanwhile. The
 * coroutines can outlive the page, so after each wait they check a QPointer before touching a
 * member.
 */
#include "sms_password_page.h"

#include "account_common.h"
#include "account_form_fields.h"

#include "core/base/log.h"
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

// setup_ is declared before buttonText_ in the class, so it is already filled when startText is
// read from it.
SmsPasswordPage::SmsPasswordPage(Setup setup, int codeTickMs, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), buttonText_(setup_.startText) {
    setObjectName(setup_.objectName);
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // Made before the phone field although it is shown below it: both phone callbacks call
    // codeField_->setPhone.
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

    const account::FormEnd end = account::finishForm(
        this, form, col, setup_.title, buttonText_, [this] { spawn(submit(), setup_.title); }, agreed_,
        [this] { refreshButton(); }, phoneField_->lineEdit());
    button_ = end.button;
    button_->setObjectName(QStringLiteral("submitButton"));
    agreement_ = end.agreement;

    // Esc leaves for the sign-in page, the way back from both pages; an open popup takes it first.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    back->setContext(Qt::WindowShortcut);
    connect(back, &QShortcut::activated, this, [] {
        if (!OverlayHost::coversPage()) GuideAction::goTo(routes::login);
    });
    // Not awaited: remember_ stays false until the setting has been read.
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
    // No wait lies between this test and busy_ = true, so a second click on the same thread cannot
    // slip in. Stopping at an empty field comes before any change of text, so the button keeps its
    // current caption.
    if (busy_) co_return;
    unfocusKeyboard();
    if (!account::allFilled({{phone_, "请输入手机号"}, {code_, "请输入验证码"}, {password_, "请输入密码"}}))
        co_return;
    QPointer self(this);
    busy_ = true;
    buttonText_ = setup_.busyText;
    refreshButton();
    // Copies of what is sent: the user may edit the fields while the request runs, and the stored
    // login must match the request.
    const QString country = countryCode_;
    const QString password = password_;
    const bool remember = remember_;
    const std::optional<ResponseModel> answer = co_await request(country, phone_, code_, password);
    if (!self) co_return;
    if (answer) {
        co_await AccountCommon::storeLoginResult(
            answer, remember, country, password,
            [] {
                if (Router* router = Router::instance()) router->replaceAll(routes::home);
            },
            QString::fromUtf8("账号结果保存失败"));
        // The callback above replaces the pages, so this one may be gone by now.
        if (!self) co_return;
    }
    busy_ = false;
    buttonText_ = setup_.idleText;
    refreshButton();
}

} // namespace orvan
