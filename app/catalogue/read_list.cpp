#include "read_list.h"

#include "catalogue_requests.h"
#include "catalogue_screens.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "learning_navigator_state.h"
#include "level_list_view.h"
#include "server/big_read_api.h"

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace orvan {

ReadList::ReadList(int listType, QWidget* parent) : QWidget(parent), listType_(listType) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    LevelListLook look;
    look.title = QString::fromUtf8("大阅读");
    look.tagline = QString::fromUtf8("有声书，蓝思分级");
    look.cardSize = QSize(265, 358);
    look.currentCardSize = QSize(355, 481);
    view_ = new LevelListView(look, this);
    // No indicator: the header and an empty row until the answer arrives.
    view_->setLoading(false);
    layout->addWidget(view_);
    connect(view_, &LevelListView::entryTapped, this, [this](int index, const QString& entry) {
        if (index < 0 || index >= int(entries_.size())) return;
        // "更多" lets the item list's last position choose the folder.
        const QString folderId = entry == LevelListView::kMore ? QString() : entry;
        LearningNavigatorState::push(CatalogueScreens::videoReadList(entries_[size_t(index)].id, folderId));
    });
    connect(view_, &LevelListView::reloadRequested, this,
            [this] { spawn(load(), QStringLiteral("大阅读列表")); });
    spawn(load(), QStringLiteral("大阅读列表"));
}

QCoro::Task<void> ReadList::load() {
    QPointer<ReadList> self(this);
    std::vector<ReadingListDto> levels;
    try {
        levels = co_await BigReadApi::readList(
            CatalogueRequests::readList(QString::fromLatin1(CatalogueRequests::kRoot)), true);
    } catch (const std::exception&) {
        // The header stays; "加载失败" and the way to load again take the row's place.
        if (self) view_->setFailed(true);
        co_return;
    }
    if (!self) co_return;
    Log::debug(QString::fromUtf8("大阅读列表(%1): %2 项").arg(listType_).arg(levels.size()));
    entries_ = std::move(levels);
    std::vector<LevelEntry> shown;
    for (const ReadingListDto& level : entries_) {
        LevelEntry e{level.id, level.name, {}};
        for (const ReadingListDto& folder : level.readFolders)
            e.folders.push_back(
                {folder.id, folder.name, CatalogueRequests::coverUrl(folder.cover.value_or(QString()))});
        shown.push_back(std::move(e));
    }
    view_->setEntries(std::move(shown));
    if (entries_.empty()) co_return;
    co_await markLastPosition();
}

QCoro::Task<void> ReadList::markLastPosition() {
    QPointer<ReadList> self(this);
    RecentrecordsLevelsModel record;
    try {
        record = co_await BigReadApi::getRecentRecordsLevels();
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || !record.isLog) co_return;
    // pids: the item, its folder, its level. Only a complete path marks anything; a level that
    // is not in the row leaves every card unmarked.
    if (record.pids.size() < 3) co_return;
    Log::debug(QStringLiteral("最近阅读: ") + record.pids[0]);
    const QString level = record.pids[2];
    const bool known =
        std::any_of(entries_.begin(), entries_.end(), [&](const ReadingListDto& e) { return e.id == level; });
    if (known) view_->setCurrentLevel(level);
    view_->setHighlighted(record.pids[1]);
}

} // namespace orvan
