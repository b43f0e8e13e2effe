#pragma once
// Orvan学: the server's second set of video levels (list type 6) in the shared level-list design.
#include "server/resource_records.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace orvan {

class LevelListView;

class OrvanLearningList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListType = 6;
    explicit OrvanLearningList(QWidget* parent = nullptr);
    LevelListView* view() const { return view_; }

private:
    QCoro::Task<void> load();

    std::vector<NewFileResourceDto> entries_;
    LevelListView* view_;
};

} // namespace orvan
