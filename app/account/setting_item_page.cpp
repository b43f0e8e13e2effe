/*
 * Builds the menu column of the personal pages and maps each entry to its title, icon and page. A
 * tap goes to choose, which stores the entry, refreshes the highlight and passes the owner a
 * function that builds the page; the menu itself creates no page. Two lists filled together, the
 * tap areas and the drawn rows inside them, are matched by position when the highlight changes.
 * The version text is read once at the start and again whenever the controller signals a change.
 */
#include "setting_item_page.h"

#include "my_collect.h"
#include "my_study.h"
#include "personal_icons.h"
#include "setting_my.h"

#include "core/kit/kit_icons.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"
#include "core/shell/app_controller.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvan {

namespace {
constexpr QRgb kItemAccent = 0xFF4285FE;

QPixmap iconOf(SettingEnum entry) {
    switch (entry) {
    case SettingEnum::study:
        return PersonalIcons::pixmap(PersonalIcon::history, 20, Qt::white);
    case SettingEnum::collect:
        return PersonalIcons::pixmap(PersonalIcon::star, 20, Qt::white);
    case SettingEnum::my:
    case SettingEnum::growth:
        break;
    }
    // Both entries that break out of the switch share the person icon.
    return KitIcons::pixmap(KitIcon::person, 20, Qt::white);
}

// One row of the menu: the entry's icon and title, filled with the accent while selected.
class MenuRow : public QWidget {
public:
    explicit MenuRow(SettingEnum entry) {
        setFixedHeight(50);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 0, 20, 0);
        row->setSpacing(12);
        auto* icon = new QLabel;
        icon->setPixmap(iconOf(entry));
        icon->setFixedSize(20, 20);
        row->addWidget(icon);
        row->addWidget(makeLabel(SettingEntries::title(entry), QStringLiteral("#FFFFFF"), 15), 1);
    }
    void setSelected(bool selected) {
        // Skips the repaint for rows whose state stays as it was, since refreshRows calls this on
        // every row.
        if (selected == selected_) return;
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // An unselected row paints nothing of its own, so the menu box behind it shows through.
        if (!selected_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kItemAccent));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    bool selected_ = false;
};

// The maker's mark and name at the foot of the menu (140 by 32).
QWidget* brandMark() {
    auto* box = new QWidget;
    box->setFixedSize(140, 32);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* mark = new QLabel;
    mark->setPixmap(KitIcons::pixmap(KitIcon::logo, 28, QColor(0x00, 0x82, 0xF9)));
    row->addWidget(mark);
    row->addWidget(makeLabel(QStringLiteral("OrvanEng"), QStringLiteral("#FFFFFF"), 16, 600), 1);
    return box;
}
} // namespace

QString SettingEntries::title(SettingEnum entry) {
    switch (entry) {
    case SettingEnum::my:
        return QString::fromUtf8("个人信息");
    case SettingEnum::study:
        return QString::fromUtf8("学习记录");
    case SettingEnum::growth:
        return QString::fromUtf8("成长记录");
    case SettingEnum::collect:
        return QString::fromUtf8("我的收藏");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString SettingEntries::enumText(SettingEnum entry) {
    switch (entry) {
    case SettingEnum::my:
        // These texts become the object names of the tap areas, so a change here also changes how
        // the rows are found by name.
        return QStringLiteral("SettingEnum.my");
    case SettingEnum::study:
        return QStringLiteral("SettingEnum.study");
    case SettingEnum::growth:
        return QStringLiteral("SettingEnum.growth");
    case SettingEnum::collect:
        return QStringLiteral("SettingEnum.collect");
    }
    return {};
}

QWidget* SettingEntries::createPage(SettingEnum entry) {
    switch (entry) {
    case SettingEnum::my:
        // Pages are made without a parent, so the caller has to take ownership of the result.
        return new SettingMy;
    case SettingEnum::study:
        return new MyStudy;
    case SettingEnum::collect:
        return new MyCollect;
    case SettingEnum::growth:
        break;
    }
    return new GrowthRecord;
}

SettingItemPage::SettingItemPage(std::function<void(SettingEnum, PageMaker)> onChange, QWidget* parent)
    : QWidget(parent), onChange_(std::move(onChange)), app_(AppController::app()) {
    setObjectName(QStringLiteral("settingItemPage"));
    setFixedWidth(310);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    auto* rowsBox = new QWidget;
    rowsBox->setObjectName(QStringLiteral("settingMenuBox"));
    rowsBox->setAttribute(Qt::WA_StyledBackground, true);
    auto* rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->setContentsMargins(10, 10, 10, 10);
    rowsLayout->setSpacing(6);
    // This list decides which rows exist and their order, not the order of the enumeration.
    for (SettingEnum entry : {SettingEnum::my, SettingEnum::study, SettingEnum::collect})
        rowsLayout->addWidget(SettingItem(entry));
    col->addWidget(rowsBox);
    col->addStretch(1);

    auto* versionBox = new QWidget;
    versionBox->setObjectName(QStringLiteral("settingVersionBox"));
    versionBox->setAttribute(Qt::WA_StyledBackground, true);
    auto* versionRow = new QHBoxLayout(versionBox);
    versionRow->setContentsMargins(16, 12, 16, 12);
    versionRow->addWidget(brandMark());
    versionRow->addStretch(1);
    version_ = makeLabel(QString(), QStringLiteral("#8A8D93"), 13);
    version_->setObjectName(QStringLiteral("settingVersion"));
    versionRow->addWidget(version_);
    col->addWidget(versionBox);

    // Only the version text follows the controller's value, also when it arrives later.
    if (app_) connect(app_, &AppController::versionChanged, this, &SettingItemPage::refreshVersion);
    // The controller may already know its version before the connection is made, so the text is
    // filled once by hand. This also works without a controller.
    refreshVersion();
    // Highlights the initial entry. It does not call onChange, so showing the first page is left
    // to the owner.
    refreshRows();
}

QWidget* SettingItemPage::SettingItem(SettingEnum entry) {
    auto* row = new MenuRow(entry);
    auto* tap = new TapArea(row, [this, entry] { choose(entry); });
    tap->setObjectName(SettingEntries::enumText(entry));
    tap->setCursor(Qt::PointingHandCursor);
    // Both lists must grow together, because refreshRows uses one index for the two.
    rows_.push_back({entry, tap});
    rowViews_.push_back(row);
    return tap;
}

QList<TapArea*> SettingItemPage::rows() const {
    QList<TapArea*> out;
    for (const auto& [entry, tap] : rows_)
        out << tap;
    return out;
}

void SettingItemPage::choose(SettingEnum entry) {
    // Stored before the callback runs, so an owner that asks for selected() in it gets the new
    // entry.
    selected_ = entry;
    refreshRows();
    // Runs again for an entry that is already selected. The maker captures just the entry, so it
    // can be kept longer than this menu, and each call of it builds a new page.
    if (onChange_) onChange_(entry, [entry] { return SettingEntries::createPage(entry); });
}

void SettingItemPage::refreshRows() {
    for (size_t i = 0; i < rows_.size(); ++i)
        static_cast<MenuRow*>(rowViews_[i])->setSelected(rows_[i].first == selected_);
}

void SettingItemPage::refreshVersion() {
    version_->setText(QString::fromUtf8("版本：") + (app_ ? app_->version() : QString()));
}

} // namespace orvan
