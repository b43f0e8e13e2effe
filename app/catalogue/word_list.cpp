/*
 * Shows the video levels of one list type as a row of cards and opens the item list of the entry
 * the user taps. The constructor wires the view and starts two independent tasks: one loads the
 * levels and then marks the last position, the other reads the pack state that decides whether the
 * import entry is offered. The cards are built from entries_ in the same order, so the index a tap
 * reports picks the matching record. The loading functions hold the view through a QPointer,
 * because it can be destroyed while a request is awaited.
 */
#include "word_list.h"

#include "catalogue_requests.h"
#include "catalogue_screens.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "learning_navigator_state.h"
#include "level_list_view.h"
#include "server/all3000_resource_download.h"
#include "server/learning_list_api.h"
#include "server/user_manager_api.h"
#include "store/sys_setting_api.h"

#include <QPointer>
#include <QVBoxLayout>

namespace orvan {

std::vector<LevelEntry> videoLevelEntries(const std::vector<NewFileResourceDto>& levels) {
    std::vector<LevelEntry> out;
    for (const NewFileResourceDto& level : levels) {
        LevelEntry e{level.id, level.name, {}};
        for (const PlayFolder& f : level.playFolders) {
            QString cover;
            // The cover is a JSON value and get<std::string>() throws on other types, so a folder
            // whose cover is null or not a string keeps an empty cover.
            if (f.cover.is_string())
                cover = CatalogueRequests::coverUrl(QString::fromStdString(f.cover.get<std::string>()),
                                                    CatalogueRequests::kLevelCoverSuffix);
            e.folders.push_back({f.id, f.name, cover});
        }
        out.push_back(std::move(e));
    }
    return out;
}

// A failed request is only logged: the levels are already on screen and simply stay without a
// mark.
QCoro::Task<void> markVideoLastPosition(QPointer<LevelListView> view, int listType) {
    RecentrecordsLevelsModel record;
    try {
        record = co_await UserManagerApi::getRecentRecordsLevels(listType);
    } catch (const std::exception& e) {
        Log::debug(QStringLiteral("最近学习位置获取失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // This check has to follow the await and precede every use of view, which may have gone in the
    // meantime.
    if (!view || !record.isLog) co_return;
    // pids: the folder, then its level; whatever is missing ends the locating there.
    if (record.pids.empty()) co_return;
    // With pids ["f7", "l2"], folder f7 is highlighted and level l2 becomes current; with just
    // ["f7"], the current level stays as it was.
    view->setHighlighted(record.pids[0]);
    if (record.pids.size() < 2 || view->entries().empty()) co_return;
    const QString levelId = record.pids[1];
    QString current = view->entries().front().id;
    for (const LevelEntry& e : view->entries())
        if (e.id == levelId) {
            current = e.id;
            break;
        }
    view->setCurrentLevel(current);
}

QCoro::Task<void> loadVideoLevels(QPointer<LevelListView> view, int listType,
                                  std::vector<NewFileResourceDto>* entries) {
    std::vector<NewFileResourceDto> levels;
    try {
        levels = co_await LearningListApi::getLumoralian3(
            CatalogueRequests::videoList(listType, QString::fromLatin1(CatalogueRequests::kRoot)));
    } catch (const std::exception&) {
        // The client has shown its message; the indicator stays, with the way to load again.
        if (view) view->setFailed(true);
        co_return;
    }
    // The vector behind entries belongs to the view's owner, so it is written only while the view
    // still exists.
    if (!view) co_return;
    *entries = std::move(levels);
    view->setEntries(videoLevelEntries(*entries));
    view->setLoading(false);
    // Runs after setEntries because it looks the level up in view->entries(); on an empty row it
    // could not choose a current level.
    co_await markVideoLastPosition(view, listType);
    if (view)
        Log::debug(QStringLiteral("关卡列表已显示: 类型 %1，%2 个关卡，当前关卡 %3")
                       .arg(listType)
                       .arg(view->entries().size())
                       .arg(view->currentLevel().value_or(QStringLiteral("无"))));
}

void openVideoLevel(int listType, const NewFileResourceDto& level, const QString& entry) {
    QString folderId = entry;
    if (entry == LevelListView::kMore)
        folderId = level.playFolders.empty() ? QString() : level.playFolders.front().id;
    LearningNavigatorState::push(CatalogueScreens::videoList(listType, level.id, folderId, level));
}

WordList::WordList(int listType, QWidget* parent) : QWidget(parent), listType_(listType) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    LevelListLook look;
    look.title = QString::fromUtf8("三千词");
    look.tagline = QString::fromUtf8("三千词启航，知识腾飞");
    look.cardSize = QSize(265, 368);
    look.currentCardSize = QSize(355, 470);
    look.splitName = true;
    look.accentScrollBar = true;
    view_ = new LevelListView(look, this);
    layout->addWidget(view_);
    connect(view_, &LevelListView::entryTapped, this, &WordList::open);
    connect(view_, &LevelListView::importTapped, this, &WordList::importPack);
    // A reload repeats only the level request; the pack state is not read again.
    connect(view_, &LevelListView::reloadRequested, this,
            [this] { spawn(load(), QStringLiteral("三千词列表")); });
    spawn(load(), QStringLiteral("三千词列表"));
    spawn(readPackState(), QStringLiteral("三千词资源包状态"));
}

// Nothing touches this object after the await, so no guard is needed here; loadVideoLevels checks
// the view itself.
QCoro::Task<void> WordList::load() {
    co_await loadVideoLevels(view_, listType_, &entries_);
}

QCoro::Task<void> WordList::readPackState() {
    // Taken before the await, since the widget may be closed before the setting arrives and its
    // members must not be touched then.
    QPointer<WordList> self(this);
    const auto state =
        co_await SysSettingApi::getSysSetting(Module::all3000, QStringLiteral("download_state"), false);
    if (!self) co_return;
    // The existence of the setting decides; its content is not looked at.
    packPresent_ = state.has_value();
    view_->setImportVisible(!packPresent_);
}

void WordList::importPack() {
    packPresent_ = true;
    view_->setImportVisible(false);
    spawn(All3000ResourceDownload::initialize(true), QStringLiteral("三千词资源导入"));
}

void WordList::open(int levelIndex, const QString& entry) {
    // With three entries, indexes 0 to 2 pass, while -1 and 3 are ignored.
    if (levelIndex < 0 || levelIndex >= int(entries_.size())) return;
    openVideoLevel(listType_, entries_[size_t(levelIndex)], entry);
}

} // namespace orvan
