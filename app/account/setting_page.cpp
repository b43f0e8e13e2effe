#include "setting_page.h"

#include "core/kit/app_style.h"

#include <QHBoxLayout>

namespace orvan {

namespace {
const bool settingPageStyled = AppStyle::addRules(QStringLiteral("settingPage"), QStringLiteral(R"(
#settingPage { background:#121212; }
#settingMenuBox, #settingVersionBox { background:#1C1C1C; border-radius:10px; }
)"));
} // namespace

SettingPage::SettingPage(QWidget* parent) : QWidget(parent) {
    (void)settingPageStyled;
    setObjectName(QStringLiteral("settingPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(10);
    menu_ = new SettingItemPage(
        [this](SettingEnum entry, const SettingItemPage::PageMaker& make) { showEntry(entry, make); });
    row_->addWidget(menu_);
    shown_ = SettingEntries::createPage(SettingEnum::my);
    row_->addWidget(shown_, 1);
}

void SettingPage::showEntry(SettingEnum entry, const SettingItemPage::PageMaker& make) {
    // The entry already shown keeps its page as it is: its filters, lists and fields stay.
    if (shown_ && entry == shownEntry_) return;
    QWidget* page = make();
    if (shown_) {
        row_->removeWidget(shown_);
        shown_->hide();
        shown_->deleteLater(); // the old page ends with its requests, popups and subscriptions
    }
    shown_ = page;
    shownEntry_ = entry;
    row_->addWidget(page, 1);
}

} // namespace orvan
