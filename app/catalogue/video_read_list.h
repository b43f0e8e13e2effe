#pragma once
// One level of the graded reading catalogue: its second-level folders as tabs, the third-level
// folders of the chosen one as a second row of tabs, and the reading items of the chosen
// third-level folder as cards; on opening it selects and scrolls to the item read last. A card
// opens the reading page; the grid reloads when that page asks for it.
#include "server/reading_records.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;

namespace orvan {

class CardGrid;
class ReloadPanel;
class TabStrip;

struct VideoReadListOptions {
    int gridScrollMs = 500;
};

class VideoReadList : public QWidget {
    Q_OBJECT
public:
    VideoReadList(QString levelId, QString folderId, VideoReadListOptions options = {},
                  QWidget* parent = nullptr);

    std::optional<QString> currentSecondId() const { return currentSecond_; }
    std::optional<QString> currentThirdId() const { return currentThird_; }
    const std::vector<ReadingListDto>& items() const { return items_; }
    std::optional<QString> lastLearnedId() const { return lastLearned_; }
    // Answers that a later tab had overtaken, dropped unapplied.
    int droppedAnswers() const { return droppedAnswers_; }
    QString breadcrumb() const;
    TabStrip* secondRow() const { return secondRow_; }
    TabStrip* thirdRow() const { return thirdRow_; }
    CardGrid* grid() const { return grid_; }
    QPushButton* backButton() const { return back_; }
    // "加载失败" with "重新加载" in the grid's place, shown when the first load failed.
    ReloadPanel* reloadPanel() const { return reload_; }

    void tapSecond(const QString& id);
    void tapThird(const QString& id);
    void tapItem(int index);
    void leave();

Q_SIGNALS:
    // The first load has run to its end (also when it stopped early).
    void initialized();
    void itemsApplied();
    // A tab's items could not be loaded: the tabs and the breadcrumb name what the grid shows.
    void tabLoadFailed();

private:
    // What the tabs and the breadcrumb name, put back when a tab's load fails.
    struct Shown {
        std::optional<QString> second;
        std::optional<QString> third;
        std::vector<ReadingListDto> thirds;
        std::optional<ReadingListDto> crumb;
    };
    Shown shown() const;
    void restore(const Shown& before);
    QCoro::Task<void> initData();
    QCoro::Task<bool> getDataList(QString levelId);
    QCoro::Task<bool> getFolderDataList(QString secondId);
    QCoro::Task<bool> getVideoList(QString thirdId);
    QCoro::Task<void> secondTapped(QString id, Shown before);
    QCoro::Task<void> thirdTapped(QString id, Shown before);
    void scrollToResource(const QString& id);
    void rebuildGrid();
    void refreshBreadcrumb();

    QString levelId_;
    VideoReadListOptions options_;
    std::vector<ReadingListDto> seconds_;
    std::optional<QString> currentSecond_;
    std::vector<ReadingListDto> thirds_;
    std::optional<QString> currentThird_;
    std::vector<ReadingListDto> items_;
    std::optional<QString> lastLearned_;
    std::optional<ReadingListDto> crumb_;
    // The rows and the grid load independently; a stale answer of either is dropped.
    quint64 folderGeneration_ = 0;
    quint64 itemGeneration_ = 0;
    int droppedAnswers_ = 0;
    // The last request of a load failed (not overtaken).
    bool requestFailed_ = false;

    QPushButton* back_ = nullptr;
    QLabel* breadcrumb_ = nullptr;
    TabStrip* secondRow_ = nullptr;
    TabStrip* thirdRow_ = nullptr;
    CardGrid* grid_ = nullptr;
    ReloadPanel* reload_ = nullptr;
};

} // namespace orvan
