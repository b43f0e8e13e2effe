#pragma once
#include "setting_item_page.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace orvan {

// The home page's personal module: the menu at the left, the chosen entry's page at the right
// (the profile editor at first).
class SettingPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingPage(QWidget* parent = nullptr);

    SettingItemPage* menu() const { return menu_; }
    QWidget* shownPage() const { return shown_; }
    SettingEnum shownEntry() const { return shownEntry_; }

private:
    void showEntry(SettingEnum entry, const SettingItemPage::PageMaker& make);

    QHBoxLayout* row_;
    SettingItemPage* menu_;
    QPointer<QWidget> shown_;
    SettingEnum shownEntry_ = SettingEnum::my;
};

} // namespace orvan
