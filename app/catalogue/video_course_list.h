#pragma once
// 视频课: the course categories as tabs and the videos of the chosen one as cards; a card opens
// the course page with the whole list of that category.
#include "server/resource_records.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class CardGrid;
class ReloadPanel;
class TabStrip;

class VideoCourseList : public QWidget {
    Q_OBJECT
public:
    explicit VideoCourseList(QWidget* parent = nullptr);

    const std::vector<ResourceClassRoomContentDto>& categories() const { return categories_; }
    std::optional<QString> selectedCategory() const { return selected_; }
    // The categories' answer (or its failure) has been applied.
    bool categoriesLoaded() const { return categoriesLoaded_; }
    // Answers of a category that a later tap had overtaken, dropped unapplied.
    int droppedAnswers() const { return droppedAnswers_; }
    const std::vector<ResourceClassRoomContentDto>& videos() const { return videos_; }
    TabStrip* tabs() const { return tabs_; }
    CardGrid* grid() const { return grid_; }
    // "加载失败" with "重新加载" in the list's place, shown when the categories could not load.
    ReloadPanel* reloadPanel() const { return reload_; }

    // The filled fraction of a card's line: min(max(browseNum, 0), duration) / lastTime, within
    // the track; none unless both duration and lastTime are non-zero.
    static double progressOf(const ResourceClassRoomContentDto& video);

    void tapCategory(const QString& id);
    void tapVideo(int index);

Q_SIGNALS:
    void videosApplied();
    // A category's videos could not load: the tab of the videos shown is marked again.
    void categoryLoadFailed();

private:
    QCoro::Task<void> start();
    // False when the request failed (the grid keeps what it showed).
    QCoro::Task<bool> loadVideos(QString categoryId);
    QCoro::Task<void> switchCategory(QString id, std::optional<QString> shown);
    void rebuildGrid();

    std::vector<ResourceClassRoomContentDto> categories_;
    std::optional<QString> selected_;
    std::vector<ResourceClassRoomContentDto> videos_;
    // Tabs tapped in quick succession: the answer of the last one selected wins.
    quint64 generation_ = 0;
    bool categoriesLoaded_ = false;
    int droppedAnswers_ = 0;
    TabStrip* tabs_ = nullptr;
    CardGrid* grid_ = nullptr;
    ReloadPanel* reload_ = nullptr;
};

} // namespace orvan
