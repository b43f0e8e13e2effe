#pragma once
// 三千词: the server's video levels of the 3000-word vocabulary as a row of level cards, the
// last position marked, and the one-key import of the built-in 3000-word pack.
#include "level_list_view.h"
#include "server/resource_records.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class WordList : public QWidget {
    Q_OBJECT
public:
    explicit WordList(int listType = 1, QWidget* parent = nullptr);

    LevelListView* view() const { return view_; }
    const std::vector<NewFileResourceDto>& entries() const { return entries_; }
    bool packPresent() const { return packPresent_; }

private:
    QCoro::Task<void> load();
    QCoro::Task<void> readPackState();
    void open(int levelIndex, const QString& entry);
    void importPack();

    int listType_;
    std::vector<NewFileResourceDto> entries_;
    bool packPresent_ = true;
    LevelListView* view_;
};

// The records of a video catalogue's levels as the level row shows them (cover URL with the
// storage base address and the suffix).
std::vector<LevelEntry> videoLevelEntries(const std::vector<NewFileResourceDto>& levels);

// Locates the last position of a video catalogue on a level row: the first id highlights a
// folder entry, the second names the current level (the first card when it is not in the row).
QCoro::Task<void> markVideoLastPosition(QPointer<LevelListView> view, int listType);

// Loads a video catalogue's levels into the view (entries receives the records; it belongs to
// the view's owner) and then marks the last position.
QCoro::Task<void> loadVideoLevels(QPointer<LevelListView> view, int listType,
                                  std::vector<NewFileResourceDto>* entries);

// Opens the video item list of a level: the folder's id, or for "更多" the first folder's id
// ("" for a level without folders).
void openVideoLevel(int listType, const NewFileResourceDto& level, const QString& entry);

} // namespace orvan
