#pragma once
#include <QLabel>
#include <QWidget>

#include <functional>
#include <vector>

namespace orvan {

class AppController;
class TapArea;

// The entries of the personal menu, in this order; "成长记录" is never listed.
enum class SettingEnum { my, study, growth, collect };

// The title, drawn icon and page of an entry.
class SettingEntries {
public:
    static QString title(SettingEnum entry);
    static QString enumText(SettingEnum entry); // "SettingEnum.my"
    // A fresh page of the entry (an empty area for "成长记录").
    static QWidget* createPage(SettingEnum entry);
};

// The personal menu: a row for "个人信息", "学习记录" and "我的收藏" and, below them, the version box.
// A tap on a row highlights it and hands its entry, with a maker of its page, to onChange.
class SettingItemPage : public QWidget {
    Q_OBJECT
public:
    using PageMaker = std::function<QWidget*()>;
    explicit SettingItemPage(std::function<void(SettingEnum, PageMaker)> onChange, QWidget* parent = nullptr);

    SettingEnum selected() const { return selected_; }
    // The rows in the order shown, and the version text.
    QList<TapArea*> rows() const;
    QString versionText() const { return version_->text(); }
    // What a tap on the entry's row does.
    void choose(SettingEnum entry);

private:
    QWidget* SettingItem(SettingEnum entry);
    void refreshRows();
    void refreshVersion();

    std::function<void(SettingEnum, PageMaker)> onChange_;
    SettingEnum selected_ = SettingEnum::my;
    std::vector<std::pair<SettingEnum, TapArea*>> rows_;
    std::vector<QWidget*> rowViews_; // the drawn row inside each tap area
    AppController* app_ = nullptr;
    QLabel* version_;
};

} // namespace orvan
