/*
 * Shows a three-level reading catalogue: two tab rows choose a folder and a card grid lists its
 * items. Opening the page and the reload panel both run initData, which loads the levels in
 * sequence and picks the starting tabs from the caller's folder or the recent record. A tab tap
 * marks the tab at once, then loads in a coroutine, and goes back to the state saved before the
 * tap if its request fails. The loaders share requestFailed_, which their callers clear first and
 * read afterwards to tell a failure from an overtaken answer. Each coroutine guards itself with a
 * QPointer, since the widget can be destroyed while it is suspended.
 */
#include "video_read_list.h"

#include "card_grid.h"
#include "catalogue_requests.h"
#include "catalogue_screens.h"
#include "core/base/event_bus.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/page_keys.h"
#include "core/kit/reload_panel.h"
#include "learning_navigator_state.h"
#include "server/big_read_api.h"
#include "tab_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {
namespace {
// Registered during static initialization, so no instance has to add the rules. The selectors
// match on object names, so they must stay equal to the names set in barOf and the constructor.
const bool videoReadListStyled = AppStyle::addRules(QStringLiteral("videoReadList"), QStringLiteral(R"(
#videoReadList { background:#191919; border-radius:8px; }
#videoReadListBar { border-bottom:1px solid #2A2A2B; }
#videoReadListCrumb { color:#8A8D93; font-size:14px; background:transparent; }
)"));

QWidget* barOf(QWidget* parent, int height) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("videoReadListBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(height);
    return bar;
}

// Gives the first match, or -1 when the id is unset or absent. Tap handlers treat -1 as "ignore",
// while initData turns it into 0 to fall back to the first entry.
int indexOf(const std::vector<ReadingListDto>& list, const std::optional<QString>& id) {
    if (!id) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == *id) return int(i);
    return -1;
}

std::vector<TabStrip::Tab> tabsOf(const std::vector<ReadingListDto>& list) {
    std::vector<TabStrip::Tab> tabs;
    for (const ReadingListDto& r : list)
        tabs.push_back({r.id, r.name});
    return tabs;
}
} // namespace

VideoReadList::VideoReadList(QString levelId, QString folderId, VideoReadListOptions options, QWidget* parent)
    : QWidget(parent), levelId_(std::move(levelId)), options_(options) {
    setObjectName(QStringLiteral("videoReadList"));
    // A QWidget subclass does not paint its style sheet background by itself; without this
    // attribute the colour and rounded corners would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    // An empty folderId leaves currentSecond_ unset, which lets initData take the second-level
    // folder from the recent record.
    if (!folderId.isEmpty()) currentSecond_ = folderId;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = barOf(this, 60);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(15, 8, 20, 8);
    barRow->setSpacing(15);
    back_ = CatalogueScreens::backButton(bar);
    connect(back_, &QPushButton::clicked, this, &VideoReadList::leave);
    PageKeys::addButton(back_);
    barRow->addWidget(back_);
    breadcrumb_ = new QLabel(bar);
    breadcrumb_->setObjectName(QStringLiteral("videoReadListCrumb"));
    // Folder names come from the server; plain text keeps any markup in them from being
    // interpreted.
    breadcrumb_->setTextFormat(Qt::PlainText);
    barRow->addWidget(breadcrumb_, 1);
    column->addWidget(bar);

    auto* second = barOf(this, 50);
    auto* secondLayout = new QHBoxLayout(second);
    secondLayout->setContentsMargins(8, 0, 8, 0);
    secondRow_ = new TabStrip(TabStrip::Look::underline, false, second);
    connect(secondRow_, &TabStrip::tabTapped, this, &VideoReadList::tapSecond);
    secondRow_->addToPageKeys();
    secondLayout->addWidget(secondRow_);
    column->addWidget(second);

    auto* third = barOf(this, 50);
    auto* thirdLayout = new QHBoxLayout(third);
    thirdLayout->setContentsMargins(8, 0, 8, 0);
    thirdRow_ = new TabStrip(TabStrip::Look::underline, false, third);
    connect(thirdRow_, &TabStrip::tabTapped, this, &VideoReadList::tapThird);
    thirdRow_->addToPageKeys();
    thirdLayout->addWidget(thirdRow_);
    column->addWidget(third);

    CardLook look;
    look.titleTop = 5;
    look.badgeSize = 25;
    look.badgeTop = 10;
    look.badgeRight = 10;
    grid_ = new CardGrid(look, this);
    grid_->fillRows();
    connect(grid_, &CardGrid::cardTapped, this, &VideoReadList::tapItem);
    grid_->addToPageKeys();
    column->addWidget(grid_, 1);
    reload_ = ReloadPanel::inColumn(
        column, {grid_}, [this] { spawn(initData(), QStringLiteral("阅读列表")); }, this);

    refreshBreadcrumb();
    // Started last because the load writes to the tab rows, grid and reload panel created above.
    spawn(initData(), QStringLiteral("阅读列表"));
}

// Copies what a tap may change before its items arrive. items_ is left out because getVideoList
// replaces it only on success, and seconds_ because taps do not reload it.
VideoReadList::Shown VideoReadList::shown() const {
    return Shown{currentSecond_, currentThird_, thirds_, crumb_};
}

// Undoes a tap whose request failed. The third row gets its tabs again, since a second-level tap
// may already have put another folder's tabs there; the second row only needs its selection moved
// back.
void VideoReadList::restore(const Shown& before) {
    currentSecond_ = before.second;
    currentThird_ = before.third;
    thirds_ = before.thirds;
    crumb_ = before.crumb;
    secondRow_->setCurrent(currentSecond_.value_or(QString()));
    thirdRow_->setTabs(tabsOf(thirds_));
    thirdRow_->setCurrent(currentThird_.value_or(QString()));
    refreshBreadcrumb();
    Q_EMIT tabLoadFailed();
}

QString VideoReadList::breadcrumb() const {
    return breadcrumb_->text();
}

// With no crumb_ the text ends right after the separator.
void VideoReadList::refreshBreadcrumb() {
    breadcrumb_->setText(QString::fromUtf8("大阅读") + QStringLiteral(" > ") +
                         (crumb_ ? crumb_->name : QString()));
}

QCoro::Task<bool> VideoReadList::getDataList(QString levelId) {
    QPointer<VideoReadList> self(this);
    std::vector<ReadingListDto> list;
    try {
        list = co_await BigReadApi::readList(CatalogueRequests::readList(levelId));
    } catch (const std::exception&) {
        // The list may be gone by the time a request fails (its page closed meanwhile).
        if (self) requestFailed_ = true;
        co_return false;
    }
    if (!self) co_return false;
    seconds_ = std::move(list);
    secondRow_->setTabs(tabsOf(seconds_));
    secondRow_->setCurrent(currentSecond_.value_or(QString()));
    co_return true;
}

// Loads the third-level tabs of one folder. Each call takes a new generation number before it
// suspends, and only the call still holding the latest number may apply its answer. If A is
// requested as 1 and B as 2, A's late answer finds 2 and is dropped.
QCoro::Task<bool> VideoReadList::getFolderDataList(QString secondId) {
    QPointer<VideoReadList> self(this);
    const quint64 generation = ++folderGeneration_;
    std::vector<ReadingListDto> list;
    try {
        list = co_await BigReadApi::readList(CatalogueRequests::readList(secondId));
    } catch (const std::exception&) {
        // An overtaken request must not raise the flag, or the newer load would be taken for
        // failed.
        if (self && generation == folderGeneration_) requestFailed_ = true;
        co_return false;
    }
    // Another second-level tab was chosen meanwhile: its own load shows its folders.
    if (!self) co_return false;
    if (generation != folderGeneration_) {
        ++droppedAnswers_;
        co_return false;
    }
    thirds_ = std::move(list);
    thirdRow_->setTabs(tabsOf(thirds_));
    thirdRow_->setCurrent(currentThird_.value_or(QString()));
    co_return true;
}

// Loads the items of one third-level folder, with its own generation counter so that item and
// folder requests do not cancel each other.
QCoro::Task<bool> VideoReadList::getVideoList(QString thirdId) {
    QPointer<VideoReadList> self(this);
    const quint64 generation = ++itemGeneration_;
    std::vector<ReadingListDto> list;
    try {
        list = co_await BigReadApi::readList(CatalogueRequests::readList(thirdId));
    } catch (const std::exception&) {
        if (self && generation == itemGeneration_) requestFailed_ = true;
        co_return false;
    }
    if (!self) co_return false;
    if (generation != itemGeneration_) {
        ++droppedAnswers_;
        co_return false;
    }
    // The folder and its items change together.
    currentThird_ = thirdId;
    // Needed after a second-level tap, where the first folder is loaded without its tab having
    // been tapped.
    thirdRow_->setCurrent(thirdId);
    items_ = std::move(list);
    rebuildGrid();
    Q_EMIT itemsApplied();
    co_return true;
}

QCoro::Task<void> VideoReadList::initData() {
    QPointer<VideoReadList> self(this);
    requestFailed_ = false;
    // Shared exit for the load. It checks self because a loader also returns false when the widget
    // has been destroyed.
    const auto finished = [self] {
        if (!self) return;
        // A request failed on the way: nothing of it is shown, "重新加载" starts it again.
        if (self->requestFailed_) self->reload_->standIn();
        Q_EMIT self->initialized();
    };
    if (!co_await getDataList(levelId_)) co_return finished();
    std::optional<RecentrecordsLevelsModel> record;
    try {
        record = co_await BigReadApi::getRecentRecordsLevels();
    } catch (const std::exception&) {
        // The record only helps choose the starting position, so its failure does not set
        // requestFailed_ and loading goes on.
        record.reset();
    }
    if (!self) co_return;
    // pids: the item's third-level folder, then its second-level folder. A caller's folder stays.
    if (record) {
        // The lambda lets each missing piece end the lookup early. With pids {t, s} and no folder
        // set, s becomes the second level and t the third; with only {t}, nothing is taken, as t's
        // parent would be unknown.
        [&] {
            if (!currentSecond_ || currentSecond_->isEmpty()) {
                if (record->pids.size() < 2) return;
                currentSecond_ = record->pids[1];
            }
            if (record->pids.empty()) return;
            currentThird_ = record->pids[0];
            if (!record->resourceId) return;
            lastLearned_ = record->resourceId->fileResource;
        }();
    }
    if (seconds_.empty()) co_return finished();
    // An unset or unknown id gives -1, which becomes 0 and selects the first tab; the empty check
    // above makes that index valid.
    const int i = std::max(0, indexOf(seconds_, currentSecond_));
    currentSecond_ = seconds_[size_t(i)].id;
    secondRow_->setCurrent(*currentSecond_);
    if (!co_await getFolderDataList(*currentSecond_)) co_return finished();
    if (thirds_.empty()) co_return finished();
    const int j = std::max(0, indexOf(thirds_, currentThird_));
    currentThird_ = thirds_[size_t(j)].id;
    thirdRow_->setCurrent(*currentThird_);
    if (!co_await getVideoList(*currentThird_)) co_return finished();
    // Runs after getVideoList because the position is looked up in the items_ it has just filled.
    if (lastLearned_) scrollToResource(*lastLearned_);
    finished();
}

void VideoReadList::rebuildGrid() {
    std::vector<CardItem> cards;
    for (const ReadingListDto& item : items_) {
        CardItem card;
        card.id = item.id;
        card.title = item.name;
        card.coverUrl =
            CatalogueRequests::coverUrl(item.cover.value_or(QString()), CatalogueRequests::kVideoCoverSuffix);
        // lastLearned_ has to be set before the items load, since the highlight is decided here.
        card.highlighted = lastLearned_ && *lastLearned_ == item.id;
        if (item.isRead) card.badge = CataloguePicture::readMark;
        cards.push_back(std::move(card));
    }
    grid_->cards()->setItems(std::move(cards));
}

void VideoReadList::scrollToResource(const QString& id) {
    const int index = indexOf(items_, id);
    if (index < 0) {
        Log::debug(QString::fromUtf8("未找到资源ID: ") + id);
        return;
    }
    // Deferred to the event loop so that pending layout can settle before the width is read.
    // Having this as context cancels the call if the widget is destroyed first.
    QTimer::singleShot(0, this, [this, index] {
        const int perRow = (grid_->width() - 20) / 246;
        if (perRow <= 0) {
            Log::debug(QString::fromUtf8("屏幕宽度不足以显示任何项目"));
            return;
        }
        // Integer division gives the row. At width 1250 a row holds 1230 / 246 = 5 cards, so index
        // 12 is in row 2 and the offset is 374.
        grid_->animateScrollTo(index / perRow * 187, options_.gridScrollMs);
    });
}

QCoro::Task<void> VideoReadList::secondTapped(QString id, Shown before) {
    QPointer<VideoReadList> self(this);
    requestFailed_ = false;
    const bool folders = co_await getFolderDataList(id);
    if (!self) co_return;
    if (!folders) {
        // False without requestFailed_ means a newer tap overtook this one, and its state must not
        // be overwritten.
        if (requestFailed_) restore(before);
        co_return;
    }
    if (thirds_.empty()) co_return;
    // Passes on the same snapshot, so a failure while loading items also undoes the second-level
    // change.
    co_await thirdTapped(thirds_.front().id, before);
}

QCoro::Task<void> VideoReadList::thirdTapped(QString id, Shown before) {
    QPointer<VideoReadList> self(this);
    requestFailed_ = false;
    const bool items = co_await getVideoList(id);
    if (self && !items && requestFailed_) restore(before);
}

void VideoReadList::tapSecond(const QString& id) {
    if (currentSecond_ && *currentSecond_ == id) return;
    const int i = indexOf(seconds_, id);
    if (i < 0) return;
    // Must be taken before the members below change, or restore would bring back the new tab.
    const Shown before = shown();
    currentSecond_ = id;
    crumb_ = seconds_[size_t(i)];
    secondRow_->setCurrent(id);
    refreshBreadcrumb();
    spawn(secondTapped(id, before), QStringLiteral("阅读列表"));
}

void VideoReadList::tapThird(const QString& id) {
    if (currentThird_ && *currentThird_ == id) return;
    const int i = indexOf(thirds_, id);
    if (i < 0) return;
    const Shown before = shown();
    currentThird_ = id;
    crumb_ = thirds_[size_t(i)];
    thirdRow_->setCurrent(id);
    refreshBreadcrumb();
    spawn(thirdTapped(id, before), QStringLiteral("阅读列表"));
}

// Opens the tapped item's page and reloads the grid when that page returns a result asking for it.
// The reload uses the returned categoryId, or else the folder current at that moment, not the one
// at the time of the tap.
void VideoReadList::tapItem(int index) {
    if (index < 0 || index >= int(items_.size())) return;
    QPointer<VideoReadList> self(this);
    LearningNavigatorState::push(
        CatalogueScreens::readingPage(items_[size_t(index)].id), [self](const QVariantMap& result) {
            if (!self || !result.value(QStringLiteral("isReresh")).toBool()) return;
            const QString folder = result.contains(QStringLiteral("categoryId"))
                                       ? result.value(QStringLiteral("categoryId")).toString()
                                       : self->currentThird_.value_or(QString());
            // The coroutine lambda takes self and folder as parameters because they are copied
            // into its frame; captures would die with the temporary lambda while the coroutine is
            // still suspended.
            spawn(
                [](QPointer<VideoReadList> self, QString id) -> QCoro::Task<void> {
                    if (self) co_await self->getVideoList(id);
                }(self, folder),
                QStringLiteral("阅读列表"));
        });
}

void VideoReadList::leave() {
    AppEventBus::emitToggleAppSidebar(eventBus(), true);
    LearningNavigatorState::back();
}

} // namespace orvan
