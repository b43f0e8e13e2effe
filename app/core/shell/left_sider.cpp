/*
 * Builds a side column with the caller's widget above a bordered footer that holds the logo and
 * version text. The constructor does all the building and ties the version label to AppController,
 * so a version that arrives later still shows. versionText reads back what the label displays,
 * prefix included.
 */
#include "core/shell/left_sider.h"

#include "core/base/app_context.h"
#include "core/base/build_settings.h"
#include "core/kit/kit_icons.h"
#include "core/kit/view_extensions.h"
#include "core/shell/app_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvan {

LeftSider::LeftSider(QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("leftSider"));
    // A QWidget subclass doesn't paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#leftSider { background:#191919; border-radius:10px; }"));
    setFixedWidth(310);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(10);
    // Either branch takes the spare height, so the footer stays at the bottom even with null
    // content.
    if (content)
        col->addWidget(content, 1);
    else
        col->addStretch(1);
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("siderFooter"));
    footer->setAttribute(Qt::WA_StyledBackground, true);
    footer->setStyleSheet(QStringLiteral("#siderFooter { border:1px solid #1C1C1C; border-radius:10px; }"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(10, 10, 10, 10);
    auto* logo = new QWidget;
    auto* logoRow = new QHBoxLayout(logo);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(6);
    auto* mark = new QLabel;
    mark->setPixmap(KitIcons::pixmap(KitIcon::logo, 28, QColor(0x00, 0x82, 0xF9)));
    logoRow->addWidget(mark);
    logoRow->addWidget(makeLabel(QStringLiteral("OrvanEng"), QStringLiteral("#FFFFFF"), 16, 700));
    logo->setFixedSize(140, 32);
    row->addWidget(logo);
    row->addStretch(1);
    version_ = makeLabel(QString(), QStringLiteral("#303030"), 14);
    row->addWidget(version_);
    col->addWidget(footer);
    auto update = [this] {
        const AppController* app = AppController::app();
        version_->setText(QString::fromUtf8("版本：") + (app ? app->version() : QString()));
    };
    // Fills the label now, since the signal reports only later changes; without a controller only
    // the prefix shows.
    update();
    // With this as context, the connection ends with the widget and the lambda can't reach a
    // deleted label.
    if (auto* app = AppController::app()) connect(app, &AppController::versionChanged, this, update);
}

QString LeftSider::versionText() const {
    return version_->text();
}

} // namespace orvan
