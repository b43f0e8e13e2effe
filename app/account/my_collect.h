#pragma once
#include "personal_list_page.h"

#include "server/collect_records.h"
#include "server/resource_records.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <vector>

class QStackedWidget;

namespace orvan {

class RecordCardView;

// The modes of the collections, in the order of their buttons.
enum class CollectEnum { word3000, bigRead, orvanLearn };

// The personal page "我的收藏": the user's collection of one mode as a grid of cards, reopened in
// the matching player above the whole window; the list loads again when the player closes.
// Each load carries a generation: an answer of an older one (a mode tapped during a load, a player
// closed during one) changes nothing, so the list holds the selected mode's entries only.
class MyCollect : public PersonalListPage {
    Q_OBJECT
public:
    static constexpr int kPageSize = 9999;

    explicit MyCollect(QWidget* parent = nullptr);
    ~MyCollect() override;

    static QString modeLabel(CollectEnum mode);
    static int modeType(CollectEnum mode); // the kind asked for
    static bool keeps(CollectEnum mode, qint64 recordType);
    static NewFileResourceDto convert(const CollectListDto& record);
    static double progressOf(const NewFileResourceDto& entry);

    QCoro::Task<void> loadData();
    void setMode(CollectEnum mode);
    // What a tap on a card does; completes after the player closed and the reload began.
    QCoro::Task<void> playVideo(int index);

    CollectEnum mode() const { return mode_; }
    const std::vector<NewFileResourceDto>& entries() const { return entries_; }
    int columns() const { return columns_; }
    QWidget* modeButton(CollectEnum mode) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh() override;
    void reload() override;
    void updateColumns();

    CollectEnum mode_ = CollectEnum::word3000;
    int columns_ = 0;
    std::vector<NewFileResourceDto> entries_;
    std::vector<std::pair<CollectEnum, QWidget*>> modeButtons_;
};

// The page of the menu's "成长记录" entry, which the menu does not list: an empty area.
class GrowthRecord : public QWidget {
    Q_OBJECT
public:
    explicit GrowthRecord(QWidget* parent = nullptr) : QWidget(parent) {}
};

} // namespace orvan
