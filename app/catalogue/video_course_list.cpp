/*
 * Shows the course categories as a row of tabs over a grid of video cards. start() fetches the
 * categories, marks the first one and loads its videos; a tap on a tab goes through tapCategory()
 * and switchCategory() to the same loadVideos(), which fills videos_ and rebuilds the cards from
 * it. generation_ numbers those loads, so an answer overtaken by a later tap is dropped. The
 * coroutines hold a QPointer to the widget and test it after a wait, since the widget can be
 * deleted meanwhile.
 */
#include "video_course_list.h"

#include "card_grid.h"
#include "catalogue_requests.h"
#include "catalogue_screens.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/reload_panel.h"
#include "learning_navigator_state.h"
#include "server/resource_api.h"
#include "tab_strip.h"

#include <QPointer>
#include <QVBoxLayout>

namespace orvan {
namespace {
// The constant exists for its initialiser, which registers the rules. The selector has to match
// the object name set in the constructor.
const bool videoCourseListStyled = AppStyle::addRules(QStringLiteral("videoCourseList"), QStringLiteral(R"(
#videoCourseList { background:#191919; border-radius:8px; }
)"));
} // namespace

VideoCourseList::VideoCourseList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoCourseList"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabs_ = new TabStrip(TabStrip::Look::framed, false, this);
    tabs_->setFixedHeight(60);
    tabs_->setContentsMargins(8, 0, 8, 0);
    connect(tabs_, &TabStrip::tabTapped, this, &VideoCourseList::tapCategory);
    tabs_->addToPageKeys();
    column->addWidget(tabs_);
    CardLook look;
    look.progress = CardLook::Progress::line;
    look.titleTop = 3;
    look.margins = QMargins(8, 8, 8, 0);
    grid_ = new CardGrid(look, this);
    grid_->fillRows();
    connect(grid_, &CardGrid::cardTapped, this, &VideoCourseList::tapVideo);
    grid_->addToPageKeys();
    column->addWidget(grid_, 1);
    reload_ = ReloadPanel::inColumn(
        column, {tabs_, grid_}, [this] { spawn(start(), QStringLiteral("视频课列表")); }, this);
    // Comes last because start() uses the tabs, the grid and the reload panel, which must exist by
    // then.
    spawn(start(), QStringLiteral("视频课列表"));
}

// Example: browseNum 300, duration 100 and lastTime 80 give min(300, 100) / 80 = 1.25, clamped to
// 1; browseNum 30 gives 0.375.
double VideoCourseList::progressOf(const ResourceClassRoomContentDto& video) {
    if (video.duration == 0 || video.lastTime == 0) return 0;
    const double watched = double(std::min(std::max<qint64>(video.browseNum, 0), video.duration));
    // The width can pass the card for a short lastTime: it stops at the track's end.
    return std::clamp(watched / double(video.lastTime), 0.0, 1.0);
}

QCoro::Task<void> VideoCourseList::start() {
    QPointer<VideoCourseList> self(this);
    const auto answer = co_await ResourceApi::classroom();
    if (!self) co_return;
    if (!answer) {
        // Nothing to show but why, and the way to load again.
        categoriesLoaded_ = true;
        reload_->standIn();
        co_return;
    }
    categories_ = answer->content;
    std::vector<TabStrip::Tab> tabs;
    for (const auto& c : categories_)
        tabs.push_back({c.id, c.name});
    tabs_->setTabs(tabs);
    categoriesLoaded_ = true;
    if (categories_.empty()) co_return;
    selected_ = categories_.front().id;
    tabs_->setCurrent(*selected_);
    const bool loaded = co_await loadVideos(*selected_);
    if (self && !loaded) reload_->standIn();
}

QCoro::Task<bool> VideoCourseList::loadVideos(QString categoryId) {
    QPointer<VideoCourseList> self(this);
    const quint64 generation = ++generation_;
    const auto answer = co_await ResourceApi::classroom(CatalogueRequests::classroom(categoryId));
    if (!self) co_return true;
    // Tested before the failure below, so an overtaken request that failed counts as dropped too.
    // True tells the caller that there is nothing to put right.
    if (generation != generation_) {
        ++droppedAnswers_;
        co_return true;
    }
    if (!answer) co_return false;
    videos_ = answer->content;
    rebuildGrid();
    Log::debug(QString::fromUtf8("视频课列表已显示: %1 个视频").arg(videos_.size()));
    Q_EMIT videosApplied();
    co_return true;
}

QCoro::Task<void> VideoCourseList::switchCategory(QString id, std::optional<QString> shown) {
    QPointer<VideoCourseList> self(this);
    // The number loadVideos() is about to take with its own increment; a different generation_
    // afterwards means that another load has begun.
    const quint64 generation = generation_ + 1;
    const bool loaded = co_await loadVideos(id);
    // Failed, and no later tap has begun: the grid still shows the category tapped before.
    if (!self || loaded || generation != generation_ || !shown) co_return;
    selected_ = shown;
    tabs_->setCurrent(*shown);
    Q_EMIT categoryLoadFailed();
}

void VideoCourseList::rebuildGrid() {
    std::vector<CardItem> cards;
    for (const auto& v : videos_) {
        CardItem card;
        card.id = v.id;
        card.title = v.name;
        card.coverUrl = CatalogueRequests::coverUrl(v.cover, CatalogueRequests::kVideoCoverSuffix);
        card.progress = progressOf(v);
        cards.push_back(std::move(card));
    }
    grid_->cards()->setItems(std::move(cards));
}

void VideoCourseList::tapCategory(const QString& id) {
    // Read before selected_ is overwritten: switchCategory() marks this tab again if the load
    // fails.
    const std::optional<QString> shown = selected_;
    selected_ = id;
    tabs_->setCurrent(id);
    spawn(switchCategory(id, shown), QStringLiteral("视频课列表"));
}

void VideoCourseList::tapVideo(int index) {
    // Cards are built from videos_ in order, so a card's index is also the index of its record.
    if (index < 0 || index >= int(videos_.size())) return;
    // Nothing reloads when the course page is left.
    LearningNavigatorState::push(CatalogueScreens::coursePage(videos_[size_t(index)].id, videos_));
}

} // namespace orvan
