/*
 * Builds a small contact card, with a picture code on the left and a few lines of greeting on the
 * right, and opens it as a popup below a button. show() is the way in and hands the popup a
 * function that makes a new card. The card appears at once with a placeholder picture, and loadQr,
 * started by the constructor, swaps in the real one when the download is done.
 */
#include "core/shell/customer_service.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/base/window_size_manager.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/kit_icons.h"
#include "core/kit/network_image.h"
#include "core/kit/slide_popup.h"
#include "core/kit/view_extensions.h"
#include "core/session/prefs_manager.h"
#include "core/shell/app_controller.h"
#include "core/shell/router.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {

CustomerService::CustomerService(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customerService"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#customerService { background:#191919; border:1px solid #0082F9; border-radius:10px; }"
        "#qrBox { border:1px solid #242425; border-radius:10px; background:#FFFFFF; }"));
    // show() passes the same 160 and 277 to the popup, so the two places must change together.
    setFixedSize(277, 160);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* qrBox = new QWidget;
    qrBox->setObjectName(QStringLiteral("qrBox"));
    qrBox->setAttribute(Qt::WA_StyledBackground, true);
    qrBox->setFixedSize(118, 118);
    auto* qrLayout = new QVBoxLayout(qrBox);
    qrLayout->setContentsMargins(10, 10, 10, 10);
    qr_ = new QLabel;
    qr_->setObjectName(QStringLiteral("customerServiceCode"));
    qr_->setFixedSize(87, 87);
    qr_->setAlignment(Qt::AlignCenter);
    // Stays in place when no base address is set or the fetch brings no picture.
    qr_->setPixmap(KitIcons::pixmap(KitIcon::imageMissing, 40, QColor(0x9E, 0x9E, 0x9E)));
    qrLayout->addWidget(qr_, 0, Qt::AlignCenter);
    row->addWidget(qrBox);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* signature = makeLabel(QStringLiteral("OrvanEng"), QStringLiteral("#0082F9"), 14, 700);
    QFont italic = signature->font();
    italic.setItalic(true);
    signature->setFont(italic);
    signature->setFixedWidth(71);
    col->addWidget(signature);
    auto* hello = makeLabel(QString::fromUtf8("同学你好！"), QStringLiteral("#FFFFFF"), 20);
    hello->setAlignment(Qt::AlignCenter);
    col->addWidget(hello);
    for (const char* line : {"添加辅导老师", "帮你规划学习路线", "推荐学习课程"})
        col->addWidget(makeLabel(QString::fromUtf8(line), QStringLiteral("#FFFFFF"), 12));
    row->addLayout(col);
    spawn(loadQr(), QString::fromUtf8("加载客服二维码"));
}

QCoro::Task<void> CustomerService::loadQr() {
    QPointer<CustomerService> self(this);
    const QString base = AppConfig::ossBaseUrl();
    if (base.isEmpty()) co_return;
    // The path is appended without a separator, so the base address must end with a slash.
    const auto pm = co_await NetworkImage::fetch(base + QString::fromUtf8("orvaneng_assets/客服.png"));
    // The card may have been closed during the download, so self is tested before qr_ is used.
    // Scaling keeps the proportions: a 261 by 174 picture becomes 87 by 58, centred by the label's
    // alignment.
    if (self && pm) qr_->setPixmap(pm->scaled(87, 87, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

SlidePopupRoute* CustomerService::show(QWidget* button) {
    // The popup is placed by its button, so a missing or hidden one opens nothing, and callers
    // must expect nullptr.
    if (!button || !button->isVisible()) {
        Log::warn(QString::fromUtf8("客服按钮尚未布局，无法打开客服"));
        return nullptr;
    }
    return SlidePopup::show([](std::function<void()>) { return new CustomerService; }, button,
                            PopupDirection::below, 160, 10, 277);
}

} // namespace orvan
