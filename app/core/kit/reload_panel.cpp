/*
 * Shows a failure text above a retry button and trades places with the page content it was given.
 * standIn hides that content and shows the panel; a press that passes the throttle emits
 * reloadRequested, and the handler connected by inColumn reverses the swap before calling the
 * page's reload. A panel built directly has an empty content list, so its user connects the
 * signal.
 */
#include "core/kit/reload_panel.h"

#include "core/base/click_utils.h"
#include "core/kit/app_style.h"
#include "core/kit/page_keys.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace orvan {
namespace {
// These selectors find their widgets by object name, so they must match the names set in the
// constructor.
const bool styled = AppStyle::addRules(QStringLiteral("reloadPanel"), QStringLiteral(R"(
#reloadText { color:#C8C8CC; font-size:15px; background:transparent; }
#reloadButton { color:#FFFFFF; background:#0082F9; border:none; border-radius:6px; font-size:14px;
  padding:0 18px; }
#reloadButton:hover { background:#1A8FFA; }
#reloadButton:pressed { background:#0072DA; }
)"));
} // namespace

ReloadPanel::ReloadPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reloadPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    label_ = new QLabel(QString::fromUtf8("加载失败"), this);
    label_->setObjectName(QStringLiteral("reloadText"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    column->addWidget(label_, 0, Qt::AlignHCenter);
    button_ = new QPushButton(QString::fromUtf8("重新加载"), this);
    button_->setObjectName(QStringLiteral("reloadButton"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFixedHeight(36);
    button_->setMinimumWidth(110);
    PageKeys::addButton(button_);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    // The lambda holds the throttle, so each panel has its own and it lives as long as the
    // connection.
    auto guard = std::make_shared<TapThrottle>();
    connect(button_, &QPushButton::clicked, this, [this, guard] {
        if (guard->accept()) Q_EMIT reloadRequested();
    });
}

ReloadPanel* ReloadPanel::inColumn(QBoxLayout* column, QList<QWidget*> content, std::function<void()> reload,
                                   QWidget* parent) {
    auto* panel = new ReloadPanel(parent);
    // Plain pointers, neither owned nor watched: these widgets must still exist whenever the panel
    // swaps.
    panel->content_ = content;
    panel->hide();
    column->addWidget(panel, 1, Qt::AlignCenter);
    connect(panel, &ReloadPanel::reloadRequested, panel, [panel, reload = std::move(reload)] {
        // The swap comes before reload: if reload fails at once and calls standIn, the panel must
        // stay visible rather than be hidden again afterwards.
        panel->hide();
        for (QWidget* w : panel->content_)
            w->show();
        reload();
    });
    return panel;
}

void ReloadPanel::standIn() {
    for (QWidget* w : content_)
        w->hide();
    show();
}

void ReloadPanel::setText(const QString& text) {
    label_->setText(text);
}

QString ReloadPanel::text() const {
    return label_->text();
}

} // namespace orvan
