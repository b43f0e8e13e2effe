/*
 * Runs the change-password popup. show() opens it in a modal overlay and waits for the close; the
 * constructor builds the fields and starts initInfo(), which reads the stored phone number,
 * calling code and remember flag. Field callbacks copy each edit into members, and submit() checks
 * and sends those members. Cross and cancel only emit closeRequested, which show() connects to the
 * overlay. The popup can be destroyed while a coroutine is suspended, so initInfo() and submit()
 * test a QPointer after an await before touching members again.
 */
#include "change_password.h"

#include "account_common.h"
#include "account_form_fields.h"

#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/popup_keys.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/router.h"
#include "server/user_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace orvan {

namespace {
// The QPointer turns null by itself when the overlay is deleted, so no close path has to reset it.
QPointer<ModalOverlay>& openPopup() {
    static QPointer<ModalOverlay> popup;
    return popup;
}

QLabel* placeholder(const QString& text) {
    return makeLabel(text, QStringLiteral("#7A7A7A"), 14);
}
} // namespace

ChangePassword::ChangePassword(int codeTickMs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("changePassword"));
    setFixedSize(433, 435);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(32, 24, 32, 32);
    col->setSpacing(20);

    auto* titleRow = new QWidget;
    auto* title = new QHBoxLayout(titleRow);
    title->setContentsMargins(0, 0, 0, 0);
    auto* titleText = makeLabel(QString::fromUtf8("设置密码"), QStringLiteral("#FFFFFF"), 20, 700);
    titleText->setAlignment(Qt::AlignCenter);
    auto* cross = new QLabel;
    cross->setPixmap(KitIcons::pixmap(KitIcon::close, 18, QColor(0xB8, 0xB8, 0xB8)));
    cross->setFixedSize(18, 18);
    closeCross_ = new TapArea(cross, [this] { Q_EMIT closeRequested(); });
    closeCross_->setToolTip(QString::fromUtf8("关闭"));
    // Balances the 18-pixel cross on the right, so that the title stays centred in the popup.
    title->addSpacing(18);
    title->addWidget(titleText, 1);
    title->addWidget(closeCross_);
    col->addWidget(titleRow);

    // The fields open empty: a remembered password is never put into them, nor shown by the eye.
    codeField_ = new ValidCode(
        QString(), QString(), [this](const QString& text) { code_ = text; }, 2, codeTickMs);
    col->addWidget(codeField_);
    passwordField_ = new Password([this](const QString& text) { password_ = text; }, false,
                                  placeholder(QString::fromUtf8("请输入密码(6-20位字母数字组合)")), true);
    col->addWidget(passwordField_);
    repetitionField_ = new Password([this](const QString& text) { repetition_ = text; }, false,
                                    placeholder(QString::fromUtf8("请再次输入密码")), true);
    col->addWidget(repetitionField_);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* cancelBox = account::boxedLabel(QString::fromUtf8("取消"),
                                          QStringLiteral("border:1px solid #555555;"), QSize(106, 54), 16);
    cancel_ = new TapArea(cancelBox, [this] { Q_EMIT closeRequested(); });
    auto* confirmBox = account::boxedLabel(QString::fromUtf8("确认修改"),
                                           QStringLiteral("background:#0082F9;"), QSize(106, 54), 16);
    confirmBox->setMinimumWidth(106);
    // Lifts the upper width limit so that the stretch factor below can take effect: 433 minus two
    // margins of 32 leaves 369, and without the 106 of the cancel box and 12 of spacing about 251
    // remain for this button.
    confirmBox->setMaximumWidth(QWIDGETSIZE_MAX);
    confirm_ = new TapArea(confirmBox, [this] { spawn(submit(), QStringLiteral("修改密码")); });
    for (TapArea* button : {cancel_, confirm_})
        button->setKeyboardReachable(6);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_, 1);
    col->addLayout(buttons);

    // Enter in a field submits, as in the account pages.
    for (QLineEdit* edit : {codeField_->lineEdit(), passwordField_->lineEdit(), repetitionField_->lineEdit()})
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { spawn(submit(), QStringLiteral("修改密码")); });
    // Must come after codeField_ is created: a QCoro task runs at once up to its first suspension,
    // and initInfo() uses that field.
    spawn(initInfo(), QStringLiteral("修改密码"));
}

void ChangePassword::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1C, 0x1C, 0x1C));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

QCoro::Task<void> ChangePassword::initInfo() {
    QPointer self(this);
    const std::optional<bool> remember = co_await PrefsManager::getRememberPassWord();
    if (!self) co_return;
    const std::optional<UserModel> user = co_await PrefsManager::getUserInfo();
    if (!self) co_return;
    const std::optional<QString> globeCode = co_await PrefsManager::getGlobeCode();
    if (!self) co_return;
    remember_ = remember.value_or(false);
    // A gap at any step, no stored user, no inner user or no phone, gives an empty number, which
    // submit() then stops at its first check.
    phone_ = user && user->user && user->user->phone ? *user->user->phone : QString();
    countryCode_ = globeCode.value_or(QString());
    // The code field was built with empty strings; this gives it the number and calling code to
    // send to.
    codeField_->setPhone(phone_, countryCode_);
    ready_ = true;
}

QCoro::Task<void> ChangePassword::submit() {
    // Enter and the confirm button both lead here, so a second press while a request is running is
    // dropped.
    if (busy_) co_return;
    if (!account::allFilled({{phone_, "请输入手机号"},
                             {code_, "请输入验证码"},
                             {password_, "请输入密码"},
                             {repetition_, "请再次输入密码"}}))
        co_return;
    if (password_ != repetition_) {
        account::warningToast(QString::fromUtf8("两次密码不一致"));
        co_return;
    }
    QPointer self(this);
    // Set only after the checks, so their early returns leave the form ready for another try.
    busy_ = true;
    // The field stays connected to password_ during the request; the copy ensures that the
    // password stored afterwards is the one that was sent.
    const QString password = password_;
    const std::optional<ResponseModel> answer =
        co_await UserService::forgotppassword(countryCode_, phone_, code_, password);
    if (!self) co_return;
    // A refusal keeps the popup and its input; the shared client has shown the server's message.
    if (answer) {
        co_await AccountCommon::storeLoginResult(
            answer, remember_, countryCode_, password,
            [] {
                // This callback captures nothing of the popup, so it does not depend on the popup
                // still being alive.
                MessageSink::instance().success(QString::fromUtf8("修改密码成功"));
                if (Router* router = Router::instance()) router->replaceAll(routes::home);
            },
            QString::fromUtf8("修改密码结果保存失败"));
        if (!self) co_return;
    }
    busy_ = false;
}

ChangePassword* ChangePassword::current() {
    ModalOverlay* popup = openPopup();
    // An overlay can be closed before it is deleted, so a live pointer alone does not count as an
    // open popup.
    return popup && !popup->isClosed() ? qobject_cast<ChangePassword*>(popup->panel()) : nullptr;
}

QCoro::Task<void> ChangePassword::show() {
    if (current()) co_return; // one at a time
    auto* popup = new ChangePassword;
    auto* modal = new ModalOverlay(popup, QColor(0, 0, 0, 150), true);
    // The close action is also held by the Escape handler; the guard makes it do nothing once the
    // overlay is gone.
    QPointer<ModalOverlay> guard(modal);
    auto closeIt = [guard] {
        if (guard) guard->close();
    };
    connect(popup, &ChangePassword::closeRequested, modal, closeIt);
    if (!modal->open()) co_return;
    // Recorded only after a successful open, so a failed one never counts as the current popup.
    openPopup() = modal;
    OverlayHost::setEscapeAction(modal, closeIt);
    PopupKeys::install(modal);
    co_await modal->untilClosed();
}

} // namespace orvan
