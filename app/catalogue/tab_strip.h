#pragma once
// A row of tabs or chips over a model: the folder chips of the video list (wrapped rows that
// scroll up and down), the folder tabs of the reading list (one row, sideways) and the course
// tabs. Taps go through the shared drag filter, so a drag never selects a tab.
#include <QListView>

#include <vector>

class QStandardItemModel;

namespace orvan {

class TabStrip : public QListView {
    Q_OBJECT
public:
    enum class Look {
        underline, // the name over a 2-wide underline, blue for the current tab
        framed,    // 160 wide, the name centred (size 18); the current tab framed and blue
    };
    struct Tab {
        QString id;
        QString name;
    };
    TabStrip(Look look, bool wrapping, QWidget* parent = nullptr);

    void setTabs(const std::vector<Tab>& tabs);
    void setCurrent(const QString& id);
    QString current() const { return current_; }
    int count() const;
    QString idAt(int row) const;
    int rowOf(const QString& id) const;
    // A stop of the page's keyboard walk (PageKeys): the white frame round the keyboard's tab,
    // the arrows move it, Enter or Space chooses it.
    void addToPageKeys();
    // Scrolls so that the tab stands in the middle of the strip, animated.
    void scrollToMiddle(int row, int durationMs);
    // The text a tab shows: its whole name when it fits its room, else cut with an ellipsis.
    QString shownName(int row) const;
    static QString shownText(const QFont& font, const QString& name, int room);

Q_SIGNALS:
    void tabTapped(const QString& id);

private:
    void followCurrent();

    Look look_;
    QString current_;
    QStandardItemModel* model_;
};

} // namespace orvan
