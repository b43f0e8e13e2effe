#pragma once
// One level of a server video catalogue (三千词, type 1, or Orvan学, type 6): the level's folders
// as chips, the videos of the chosen folder as cards with the learner's progress, the video
// learned last marked and scrolled to, the folder popup with each folder's progress and, for
// 三千词, the class filter remembered per user. A card opens the server-video page; the grid
// reloads when that page closes.
#include "card_grid.h"
#include "core/base/event_bus.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/tap_area.h"
#include "server/resource_records.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace orvan {

class ReloadPanel;
class TabStrip;

struct VideoListOptions {
    int reloadDelayMs = 300; // after the video page has closed
    int gridScrollMs = 500;  // to the video learned last
    int stripScrollMs = 300; // a chip into the middle of the strip
};

class VideoList : public QWidget, public AppEventLisenterMixin {
    Q_OBJECT
public:
    static inline const QStringList kClasses{QString::fromUtf8("全部"), QString::fromUtf8("音乐"),
                                             QString::fromUtf8("学习")};

    VideoList(int type, QString levelId, QString folderId, NewFileResourceDto level,
              VideoListOptions options = {}, QWidget* parent = nullptr);
    ~VideoList() override;

    // What the screen shows, for tests.
    bool loading() const { return loading_; }
    const std::vector<NewFileResourceDto>& folders() const { return folders_; }
    QString currentFolderId() const { return currentFolderId_; }
    const std::vector<NewFileResourceDto>& visibleVideos() const { return visible_; }
    QString selectedClass() const { return selectedClass_; }
    std::optional<QString> lastLearnedId() const { return lastLearnedId_; }
    // Answers of video loads that a later load had overtaken, dropped unapplied.
    int droppedAnswers() const { return droppedAnswers_; }
    QString breadcrumb() const;
    CardGrid* grid() const { return grid_; }
    TabStrip* chips() const { return chips_; }
    QWidget* classButton() const { return classButton_; }
    QWidget* expandButton() const { return expandButton_; }
    // "加载失败" with "重新加载" beside the spinner, shown once the first load has failed.
    ReloadPanel* reloadPanel() const { return reload_; }
    QPushButton* backButton() const { return back_; }
    ModalOverlay* classPopup() const { return classPopup_; }
    ModalOverlay* categoryPopup() const { return categoryPopup_; }
    CardGrid* categoryGrid() const { return categoryGrid_; }
    // The width of a video card's progress line (the record's learning time becomes its
    // duration when it is finished).
    static qreal calculateProgressLength(NewFileResourceDto& video);
    // The filled fraction of a folder's bar: browseNum / size of its entry, 0..1; a size of 0
    // counts as full, no entry as empty.
    static double folderProgress(const std::vector<BeatTheLevelListByLevelDto>& progress,
                                 const QString& folderId);
    // The class shown for a record (three options), and the class sent to the video page.
    std::optional<QString> classifyForPlayer() const;

    // The actions of the screen's controls.
    void tapChip(const QString& folderId);
    void tapVideo(int visibleIndex);
    void chooseClass(const QString& option);
    void chooseCategory(const QString& folderId);
    void showClassPopup();
    void showCategoryPopup();
    void leave();

Q_SIGNALS:
    // Each load of videos has been applied (tests wait on it).
    void videosApplied();
    void firstLoadDone();
    // A folder's videos could not be loaded: the folder shown before is shown again.
    void folderLoadFailed();

private:
    // A load of videos is applied: says so (the end-to-end tests wait for it) and signals it.
    void videosShown();
    QCoro::Task<void> firstLoad(QString levelId);
    // The first load's end when a request failed: the spinner stays, the retry beside it.
    void firstLoadFailed();
    // Loads the folder's videos; false when the request failed (the grid keeps what it showed).
    QCoro::Task<bool> getVideoList(QString folderId);
    // Shows the folder and loads its videos; a failed load puts the folder shown before back,
    // so that the chips and the breadcrumb name the videos in the grid.
    QCoro::Task<void> switchFolder(NewFileResourceDto folder);
    QCoro::Task<void> loadSelectedClassFromSettings();
    QCoro::Task<void> getRecentRecordsLevels();
    QCoro::Task<void> saveClass(QString option);
    void applyVideoFilter();
    void scrollToResource(const QString& id);
    void scrollToIndex(int index);
    void scrollToCategoryIndex(int index);
    void rebuildChips();
    void rebuildGrid();
    void refreshTopBar();
    void setCurrentFolder(const NewFileResourceDto& folder);

    int type_;
    QString levelId_;
    NewFileResourceDto level_;
    VideoListOptions options_;
    bool loading_ = false;
    std::vector<NewFileResourceDto> folders_;
    QString currentFolderId_;
    std::optional<NewFileResourceDto> currentFolder_;
    std::vector<NewFileResourceDto> allVideos_;
    std::vector<NewFileResourceDto> visible_;
    std::vector<BeatTheLevelListByLevelDto> levelProgress_;
    QString selectedClass_ = kClasses.first();
    std::optional<QString> lastLearnedId_;
    // Loads of videos overlap (chips, the popup, the class, the reload): only the latest applies.
    quint64 videoGeneration_ = 0;
    int droppedAnswers_ = 0;

    QStackedLayout* stack_ = nullptr;
    ReloadPanel* reload_ = nullptr;
    QPushButton* back_ = nullptr;
    QLabel* breadcrumb_ = nullptr;
    TapArea* classButton_ = nullptr;
    QLabel* classIcon_ = nullptr;
    QLabel* classLabel_ = nullptr;
    QWidget* classFace_ = nullptr;
    TabStrip* chips_ = nullptr;
    TapArea* expandButton_ = nullptr;
    CardGrid* grid_ = nullptr;
    QPointer<ModalOverlay> classPopup_;
    QPointer<ModalOverlay> categoryPopup_;
    QPointer<CardGrid> categoryGrid_;
};

} // namespace orvan
