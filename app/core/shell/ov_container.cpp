/*
 * Places a LeftSider around the given side widget, beside content that takes the remaining width.
 * The constructor applies its flags through setLayoutFlags, so the start state and later changes
 * follow one rule.
 */
#include "core/shell/ov_container.h"

#include "core/shell/left_sider.h"

#include <QHBoxLayout>

namespace orvan {

OvContainer::OvContainer(QWidget* leftSider, QWidget* content, bool showLeftSider, bool isFullScreen,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ovContainer"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ovContainer { background:#121212; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    sider_ = new LeftSider(leftSider);
    row->addWidget(sider_);
    if (content) row->addWidget(content, 1);
    setLayoutFlags(showLeftSider, isFullScreen);
}

// Full screen wins: showLeftSider true with isFullScreen true still hides the column.
void OvContainer::setLayoutFlags(bool showLeftSider, bool isFullScreen) {
    // Hidden, the side column keeps its state and takes no room.
    sider_->setVisible(showLeftSider && !isFullScreen);
}

} // namespace orvan
