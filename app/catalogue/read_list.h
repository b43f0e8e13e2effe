#pragma once
// 大阅读: the graded reading levels in the shared level-list design; a folder entry or "更多"
// opens the reading item list.
#include "server/reading_records.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace orvan {

class LevelListView;

class ReadList : public QWidget {
    Q_OBJECT
public:
    explicit ReadList(int listType = 4, QWidget* parent = nullptr);
    LevelListView* view() const { return view_; }

private:
    QCoro::Task<void> load();
    QCoro::Task<void> markLastPosition();

    int listType_;
    std::vector<ReadingListDto> entries_;
    LevelListView* view_;
};

} // namespace orvan
