/*
 * Builds a fieldless page for registration or password recovery. One flag taken from the kind
 * picks the object name, notice, title and link row, and the form is then handed to
 * AccountLayoutPage, whose card layout becomes its owner. Both the links and Esc leave the page
 * through GuideAction.
 */
#include "account_notice_page.h"

#include "account_form_fields.h"
#include "account_layout_page.h"

#include "core/kit/view_extensions.h"
#include "core/shell/router.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvan {

AccountNoticePage::AccountNoticePage(Kind kind, QWidget* parent) : QWidget(parent) {
    const bool registration = kind == Kind::registration;
    setObjectName(registration ? QStringLiteral("registerNotice") : QStringLiteral("recoveryNotice"));
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto* notice = makeLabel(registration ? QString::fromUtf8("注册功能即将开放，请先使用已有账户登录。")
                                          : QString::fromUtf8("找回密码功能即将开放，请先使用已有账户登录。"),
                             QStringLiteral("#B8B8B8"), 15);
    notice->setObjectName(QStringLiteral("accountNotice"));
    notice->setWordWrap(true);
    col->addWidget(notice);
    col->addWidget(registration ? GuideAction::goToLogin() : GuideAction::withRegisterLogin());
    // Takes up the spare height, so the notice and links stay together under the title instead of
    // spreading over the card.
    col->addStretch(1);

    frame_ =
        new AccountLayoutPage(registration ? QString::fromUtf8("注册") : QString::fromUtf8("找回密码"), form);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);

    // Window-wide: the page has no field, so the keyboard focus is often nowhere in it.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    back->setContext(Qt::WindowShortcut);
    // The page is the context object, so the connection ends with it.
    connect(back, &QShortcut::activated, this, [] { GuideAction::goTo(routes::login); });
}

} // namespace orvan
