/*
 * Shows one level's folders as a strip of chips and the chosen folder's videos as a grid of cards,
 * and opens a tapped video in a player page. firstLoad fetches the level progress, the folders and
 * the first videos in turn; later changes go through switchFolder and getVideoList. Answers pass
 * from allVideos_ through applyVideoFilter into visible_, whose order the grid's rows share.
 * videoGeneration_ goes up with each video request, so an answer that a newer request has
 * overtaken is recognised and dropped. The coroutines hold a QPointer to the page and test it
 * after waiting, because the page can be closed meanwhile.
 */
#include "video_list.h"

#include "card_grid.h"
#include "catalogue_picture.h"
#include "catalogue_requests.h"
#include "catalogue_screens.h"
#include "core/base/click_utils.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/drag_scroll.h"
#include "core/kit/kit_icons.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/page_keys.h"
#include "core/kit/popup_keys.h"
#include "core/kit/reload_panel.h"
#include "core/kit/tap_area.h"
#include "learning_navigator_state.h"
#include "server/api_client.h"
#include "server/learning_list_api.h"
#include "server/user_manager_api.h"
#include "store/sys_setting_api.h"
#include "tab_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvan {
namespace {
// The rules are registered while this namespace constant is initialised, before a page is built.
// The selectors match the object names set below, so renaming a widget means changing both places.
// The active="true" rule depends on a dynamic property that refreshTopBar sets.
const bool videoListStyled = AppStyle::addRules(QStringLiteral("videoList"), QStringLiteral(R"(
#videoList { background:#191919; border-radius:8px; }
#videoListBar { border-bottom:1px solid #2A2A2B; }
#videoListCrumb { color:#8A8D93; font-size:14px; background:transparent; }
#videoListClass { background:#1B1B1C; border:1px solid #2E2E2F; border-radius:8px; }
#videoListClass[active="true"] { background:#4285FE; border-color:#4285FE; }
#videoListClassText { color:#FFFFFF; font-size:14px; background:transparent; }
#videoListExpand { border:1px solid #4285FE; border-radius:8px; background:transparent; }
#videoListExpandText { color:#FFFFFF; font-size:14px; background:transparent; }
#videoListEmpty { color:#8A8D93; font-size:15px; background:transparent; }
#classPopup { background:#1B1B1B; border-radius:10px; }
#classOptionText { font-size:16px; font-weight:500; background:transparent; }
#categoryPopup { background:#202021; border-radius:12px; }
#categoryTitle { color:#FFFFFF; font-size:18px; font-weight:600; background:transparent; }
#categoryClose { background:transparent; border:none; border-radius:6px; }
#categoryClose:hover, #categoryClose:focus { background:#2E2E2F; outline:none; }
)"));

const QColor kListAccent(0x42, 0x85, 0xFE);

// Options other than the two named here, including the first entry of kClasses, get the filter
// picture.
CataloguePicture::Kind classIconOf(const QString& option) {
    if (option == QString::fromUtf8("音乐")) return CataloguePicture::classMusic;
    if (option == QString::fromUtf8("学习")) return CataloguePicture::classStudy;
    return CataloguePicture::filter;
}

// The label ignores the mouse, so a press on the picture reaches the widget beneath it instead of
// ending at the label.
QLabel* pictureLabel(CataloguePicture::Kind kind, QSize size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(CataloguePicture::pixmap(kind, size, colour));
    label->setFixedSize(size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A tap area of the page that Tab reaches, framed round what it shows.
void addTapStop(TapArea* tap) {
    PageKeys::addButton(
        tap, [tap] { tap->tap(); }, 8, [tap] { return tap->frameRect(); });
}
} // namespace

VideoList::VideoList(int type, QString levelId, QString folderId, NewFileResourceDto level,
                     VideoListOptions options, QWidget* parent)
    : QWidget(parent), type_(type), levelId_(std::move(levelId)), level_(std::move(level)), options_(options),
      currentFolderId_(std::move(folderId)) {
    setObjectName(QStringLiteral("videoList"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The order in which pages are added fixes their indices, which firstLoad uses as plain
    // numbers: 0 is the spinner with the retry, 1 the bars and grid, 2 the text for an empty
    // level.
    stack_ = new QStackedLayout(this);
    auto* spinnerPage = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new ArcSpinner(40, 3, kListAccent, 3, spinnerPage), 0, Qt::AlignCenter);
    spinnerLayout->addSpacing(24);
    reload_ = new ReloadPanel(spinnerPage);
    reload_->hide();
    // A retry runs the whole of firstLoad again, from the level progress on, whichever of its
    // requests failed. The panel is hidden first so that only the spinner shows while the new
    // attempt runs.
    connect(reload_, &ReloadPanel::reloadRequested, this, [this] {
        reload_->hide();
        spawn(firstLoad(levelId_), QStringLiteral("视频列表"));
    });
    spinnerLayout->addWidget(reload_, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);
    stack_->addWidget(spinnerPage);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top bar: "返回上一级", the breadcrumb and, for 三千词, the class button.
    auto* bar = new QWidget(content);
    bar->setObjectName(QStringLiteral("videoListBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(60);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(15, 8, 20, 8);
    barRow->setSpacing(15);
    back_ = CatalogueScreens::backButton(bar);
    connect(back_, &QPushButton::clicked, this, &VideoList::leave);
    PageKeys::addButton(back_);
    barRow->addWidget(back_);
    breadcrumb_ = new QLabel(bar);
    breadcrumb_->setObjectName(QStringLiteral("videoListCrumb"));
    // Level and folder names come from the server; as plain text, a name containing angle brackets
    // is shown literally and is not read as markup.
    breadcrumb_->setTextFormat(Qt::PlainText);
    barRow->addWidget(breadcrumb_, 1);
    // classFace_ and its icon and label exist only for type 1. Code that touches them has to test
    // classFace_ first, as refreshTopBar does.
    if (type_ == 1) {
        classFace_ = new QWidget;
        classFace_->setObjectName(QStringLiteral("videoListClass"));
        classFace_->setAttribute(Qt::WA_StyledBackground, true);
        auto* faceRow = new QHBoxLayout(classFace_);
        faceRow->setContentsMargins(10, 0, 10, 0);
        faceRow->setSpacing(6);
        classIcon_ = pictureLabel(CataloguePicture::filter, QSize(16, 16), Qt::white, classFace_);
        faceRow->addWidget(classIcon_);
        classLabel_ = new QLabel(classFace_);
        classLabel_->setObjectName(QStringLiteral("videoListClassText"));
        faceRow->addWidget(classLabel_, 1);
        faceRow->addWidget(pictureLabel(CataloguePicture::arrowUp, QSize(14, 14), Qt::white, classFace_));
        classButton_ = new TapArea(
            classFace_, [this] { showClassPopup(); }, bar);
        classButton_->setFixedSize(102, 42);
        addTapStop(classButton_);
        classButton_->setAccessibleName(QString::fromUtf8("分类筛选"));
        barRow->addWidget(classButton_);
    }
    column->addWidget(bar);

    // The folder strip: chips in wrapped rows (the first row shows) and "展开".
    auto* strip = new QWidget(content);
    strip->setObjectName(QStringLiteral("videoListBar"));
    strip->setAttribute(Qt::WA_StyledBackground, true);
    strip->setFixedHeight(60);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(10, 3, 20, 3);
    stripRow->setSpacing(10);
    chips_ = new TabStrip(TabStrip::Look::underline, true, strip);
    connect(chips_, &TabStrip::tabTapped, this, &VideoList::tapChip);
    chips_->addToPageKeys();
    stripRow->addWidget(chips_, 1);
    auto* expandFace = new QWidget;
    expandFace->setObjectName(QStringLiteral("videoListExpand"));
    expandFace->setAttribute(Qt::WA_StyledBackground, true);
    auto* expandRow = new QHBoxLayout(expandFace);
    expandRow->setContentsMargins(0, 0, 0, 0);
    expandRow->setSpacing(6);
    expandRow->addStretch(1);
    auto* expandText = new QLabel(QString::fromUtf8("展开"), expandFace);
    expandText->setObjectName(QStringLiteral("videoListExpandText"));
    expandRow->addWidget(expandText);
    expandRow->addWidget(pictureLabel(CataloguePicture::chevronDown, QSize(16, 16), Qt::white, expandFace));
    expandRow->addStretch(1);
    expandButton_ = new TapArea(
        expandFace, [this] { showCategoryPopup(); }, strip);
    expandButton_->setFixedSize(160, 39);
    addTapStop(expandButton_);
    expandButton_->setAccessibleName(QString::fromUtf8("展开"));
    stripRow->addWidget(expandButton_, 0, Qt::AlignVCenter);
    column->addWidget(strip);

    CardLook look;
    look.progress = CardLook::Progress::line;
    look.titleTop = 3;
    grid_ = new CardGrid(look, content);
    grid_->fillRows();
    connect(grid_, &CardGrid::cardTapped, this, &VideoList::tapVideo);
    grid_->addToPageKeys();
    column->addWidget(grid_, 1);
    stack_->addWidget(content);

    // The empty page needs a back button of its own, because the stack hides the content page
    // together with the bar that holds back_.
    auto* empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(15, 8, 15, 8);
    auto* emptyBack = CatalogueScreens::backButton(empty);
    connect(emptyBack, &QPushButton::clicked, this, &VideoList::leave);
    PageKeys::addButton(emptyBack);
    emptyColumn->addWidget(emptyBack, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* emptyText = new QLabel(QString::fromUtf8("该关卡暂无内容"), empty);
    emptyText->setObjectName(QStringLiteral("videoListEmpty"));
    emptyColumn->addWidget(emptyText, 1, Qt::AlignCenter);
    stack_->addWidget(empty);
    stack_->setCurrentIndex(1);

    // This needs breadcrumb_ and, for type 1, the class widgets, so it comes after they are built.
    // No folder is known yet, and the breadcrumb ends after its second separator until
    // setCurrentFolder runs.
    refreshTopBar();
    setupAppEventListeners();
    // This stays last: a QCoro task starts running at once and continues to its first wait, so
    // firstLoad already uses stack_ inside this call and later relies on the chips and the grid.
    spawn(firstLoad(levelId_), QStringLiteral("视频列表"));
}

// The popups' options call back into this page through a captured this, so popups still open are
// closed along with it.
VideoList::~VideoList() {
    clearSubscriptions();
    if (classPopup_) classPopup_->close();
    if (categoryPopup_) categoryPopup_->close();
}

QString VideoList::breadcrumb() const {
    return breadcrumb_->text();
}

// Rebuilds the breadcrumb and the class button from type_, level_, currentFolder_ and
// selectedClass_. Call it after changing the folder or the class; setCurrentFolder, saveClass and
// loadSelectedClassFromSettings do so.
void VideoList::refreshTopBar() {
    const QString catalogue = type_ == 1 ? QString::fromUtf8("三千词") : QString::fromUtf8("Orvan学");
    breadcrumb_->setText(catalogue + QStringLiteral(" > ") + level_.name + QStringLiteral(" > ") +
                         (currentFolder_ ? currentFolder_->name : QString()));
    if (!classFace_) return;
    const bool all = selectedClass_ == kClasses.first();
    classIcon_->setPixmap(CataloguePicture::pixmap(classIconOf(selectedClass_), QSize(16, 16), Qt::white));
    classLabel_->setText(selectedClass_);
    // An unset property reads as false, which equals the wanted value while the first class is
    // selected; the isValid test makes sure the property is still written once. After that the
    // style is touched only when the value changes.
    if (classFace_->property("active").toBool() != !all || !classFace_->property("active").isValid()) {
        classFace_->setProperty("active", !all);
        // Qt does not re-evaluate a style sheet's property selectors when a dynamic property
        // changes, so the widget is unpolished and polished again to pick up the active colours.
        classFace_->style()->unpolish(classFace_);
        classFace_->style()->polish(classFace_);
    }
}

// The player gets a class only in the type 1 catalogue; the other catalogues pass no value, which
// differs from passing the first class.
std::optional<QString> VideoList::classifyForPlayer() const {
    if (type_ != 1) return std::nullopt;
    return selectedClass_;
}

// Gives the learned part on a scale of 0 to 230: a duration of 200 with a learning time of 50
// gives 57.5. A finished video counts as learned in full, and that is written back into the
// caller's record, so the entries of visible_ that tapVideo hands to the player carry it too.
// Without a duration the result is 0.
qreal VideoList::calculateProgressLength(NewFileResourceDto& video) {
    if (video.isFinish && video.duration) video.learningTime = *video.duration;
    if (!video.duration || video.learningTime == 0) return 0;
    // A duration of 0 with learning time has no width of its own: the line stays empty.
    if (*video.duration <= 0) return 0;
    // The learning time can exceed the duration or be negative; clamping keeps the result within 0
    // to 230.
    const qint64 learned = std::clamp<qint64>(video.learningTime, 0, *video.duration);
    return 230.0 * double(learned) / double(*video.duration);
}

double VideoList::folderProgress(const std::vector<BeatTheLevelListByLevelDto>& progress,
                                 const QString& folderId) {
    // The first entry with the folder's id decides: 3 browsed of 12 gives 0.25. A folder without
    // an entry counts as not begun and gives 0.
    for (const BeatTheLevelListByLevelDto& entry : progress) {
        if (entry.id != folderId) continue;
        const double q = double(entry.browseNum) / double(entry.size);
        // A size of 0 makes the quotient NaN or infinite, and clamping a NaN would not give a
        // usable number. Such a folder counts as complete.
        if (!std::isfinite(q)) return 1.0;
        return std::clamp(q, 0.0, 1.0);
    }
    return 0.0;
}

// --- Loading ---

QCoro::Task<void> VideoList::firstLoad(QString levelId) {
    // Runs four steps in order: level progress, stored class, folders, videos of the chosen
    // folder. A failed request among the first, third and fourth ends the load with the spinner
    // page and the retry showing; results stored by earlier steps stay until a retry replaces
    // them.
    QPointer<VideoList> self(this);
    loading_ = true;
    stack_->setCurrentIndex(0);
    try {
        const json::Json answer = co_await ApiClient::instance().get(
            QStringLiteral("/api/BeatTheLevel/GetBeatTheLevelList"), CatalogueRequests::levelProgress());
        if (!self) co_return;
        // The list is built aside and moved in whole, so a retry replaces the old progress and
        // does not add to it. An answer that is not an array leaves it empty, and array entries
        // that are not objects are skipped.
        std::vector<BeatTheLevelListByLevelDto> progress;
        if (answer.is_array())
            for (const auto& entry : answer)
                if (entry.is_object()) progress.push_back(BeatTheLevelListByLevelDto::fromJson(entry));
        levelProgress_ = std::move(progress);
    } catch (const std::exception& e) {
        Log::info(QString::fromUtf8("获取关卡列表: ") + QString::fromUtf8(e.what()));
        if (self) firstLoadFailed();
        co_return;
    }
    co_await loadSelectedClassFromSettings();
    if (!self) co_return;
    std::vector<NewFileResourceDto> folders;
    try {
        folders = co_await LearningListApi::getLumoralian3(CatalogueRequests::videoList(type_, levelId));
    } catch (const std::exception&) {
        if (self) firstLoadFailed();
        co_return;
    }
    if (!self) co_return;
    folders_ = std::move(folders);
    rebuildChips();
    if (folders_.empty()) {
        // Nothing to choose: the level says so, and keeps its way back.
        loading_ = false;
        stack_->setCurrentIndex(2);
        Q_EMIT firstLoadDone();
        co_return;
    }
    // The folder asked for may not be in the list; index 0 then stands, and the first folder
    // opens. The list is known not to be empty here.
    size_t i = 0;
    for (size_t k = 0; k < folders_.size(); ++k)
        if (folders_[k].id == currentFolderId_) {
            i = k;
            break;
        }
    // A copy, because the code waits several times before its last use and folders_ could be
    // replaced in the meantime.
    const NewFileResourceDto chosen = folders_[i];
    // Taking a new number makes video answers still on their way stale. The number is compared
    // again below, since a chip or the popup may start a newer load while this one waits.
    const quint64 generation = ++videoGeneration_;
    std::vector<NewFileResourceDto> videos;
    try {
        videos = co_await LearningListApi::getLumoralian3(CatalogueRequests::videoList(type_, chosen.id));
    } catch (const std::exception&) {
        if (self) firstLoadFailed();
        co_return;
    }
    if (!self) co_return;
    if (generation == videoGeneration_) {
        allVideos_ = std::move(videos);
        co_await loadSelectedClassFromSettings();
        if (!self) co_return;
        applyVideoFilter();
    }
    setCurrentFolder(chosen);
    // The zero timer fires once control is back in the event loop, after the content page has been
    // brought to the front below. With this as its context it does not fire if the page is
    // destroyed first.
    QTimer::singleShot(0, this, [this, i] { scrollToCategoryIndex(int(i)); });
    loading_ = false;
    stack_->setCurrentIndex(1);
    Q_EMIT firstLoadDone();
    // The recent record is fetched after the page is on screen, so a slow answer delays only the
    // highlighted card and the scroll to it, not the videos.
    if (generation == videoGeneration_) {
        co_await getRecentRecordsLevels();
        if (self && generation == videoGeneration_) videosShown();
    }
}

void VideoList::firstLoadFailed() {
    // The server connection has said what went wrong; the spinner stays, with the retry.
    reload_->show();
}

QCoro::Task<bool> VideoList::getVideoList(QString folderId) {
    // Returns false only when the request itself failed. An overtaken answer or a closed page
    // returns true, because then switchFolder must not put the former folder back.
    QPointer<VideoList> self(this);
    const quint64 generation = ++videoGeneration_;
    std::vector<NewFileResourceDto> videos;
    try {
        videos = co_await LearningListApi::getLumoralian3(CatalogueRequests::videoList(type_, folderId));
    } catch (const std::exception&) {
        // The grid, the filter and the marks stay as they were.
        co_return false;
    }
    // A later load (another chip, the popup, the reload) has taken over: this answer is stale.
    if (!self) co_return true;
    if (generation != videoGeneration_) {
        ++droppedAnswers_;
        co_return true;
    }
    allVideos_ = std::move(videos);
    // applyVideoFilter reads selectedClass_, so the stored class has to be in place before it
    // runs. This is another wait, which is why page and generation are tested once more on the
    // next line.
    co_await loadSelectedClassFromSettings();
    if (!self || generation != videoGeneration_) co_return true;
    applyVideoFilter();
    co_await getRecentRecordsLevels();
    if (self && generation == videoGeneration_) videosShown();
    co_return true;
}

QCoro::Task<void> VideoList::switchFolder(NewFileResourceDto folder) {
    // Marks the new folder at once, before its videos arrive, and remembers the one shown so that
    // a failure can be undone.
    QPointer<VideoList> self(this);
    const std::optional<NewFileResourceDto> shown = currentFolder_;
    setCurrentFolder(folder);
    // getVideoList raises videoGeneration_ by one before its first wait, so this is the number its
    // request will get. With the counter at 4 it is 5; finding 6 afterwards means another load has
    // begun, and the folder that load has set is left alone.
    const quint64 generation = videoGeneration_ + 1;
    const bool loaded = co_await getVideoList(folder.id);
    // Failed, and no later load has begun: the grid still holds the videos of the folder shown
    // before, which the chips and the breadcrumb name again.
    if (!self || loaded || generation != videoGeneration_ || !shown) co_return;
    setCurrentFolder(*shown);
    for (size_t i = 0; i < folders_.size(); ++i)
        if (folders_[i].id == shown->id) scrollToCategoryIndex(int(i));
    Q_EMIT folderLoadFailed();
}

// Called after the recent record has been dealt with, also when that request failed or held
// nothing usable, so listeners of videosApplied find the grid filled and its highlight decided.
void VideoList::videosShown() {
    Log::debug(QString::fromUtf8("视频列表已显示: %1 个视频").arg(visible_.size()));
    Q_EMIT videosApplied();
}

QCoro::Task<void> VideoList::loadSelectedClassFromSettings() {
    QPointer<VideoList> self(this);
    const auto stored =
        co_await SysSettingApi::getSysSetting(Module::all3000, QStringLiteral("word3000_classify"));
    if (!self) co_return;
    // An absent, empty or unknown stored value leaves selectedClass_ unchanged, so it remains one
    // of the entries of kClasses and the comparisons with them keep working.
    if (stored && !stored->isEmpty() && kClasses.contains(*stored)) selectedClass_ = *stored;
    refreshTopBar();
}

void VideoList::applyVideoFilter() {
    // Fills visible_ anew from allVideos_, which stays complete, so a change of class needs no
    // request. The first class and type 6 let everything through. Otherwise videos without a class
    // stay visible beside the matching ones: with 音乐 chosen, the 音乐 and the unclassified videos
    // remain and those of 学习 go.
    visible_.clear();
    for (const NewFileResourceDto& v : allVideos_)
        if (selectedClass_ == kClasses.first() || type_ == 6 || v.classify == selectedClass_ ||
            v.classify.isEmpty())
            visible_.push_back(v);
    rebuildGrid();
}

QCoro::Task<void> VideoList::getRecentRecordsLevels() {
    QPointer<VideoList> self(this);
    // Remembers the number of the load it belongs to without starting a new one; if the folder
    // changes while the record is fetched, the mark is not applied to the other folder's cards.
    const quint64 generation = videoGeneration_;
    RecentrecordsLevelsModel record;
    try {
        record = co_await UserManagerApi::getRecentRecordsLevels(type_);
    } catch (const std::exception&) {
        // The mark is an extra: without the record the videos stay usable, so a failure is passed
        // over and an earlier lastLearnedId_ remains.
        co_return;
    }
    if (!self || generation != videoGeneration_) co_return;
    if (!record.isLog || record.pids.size() < 2 || !record.resourceId) co_return;
    lastLearnedId_ = record.resourceId->fileResource;
    // The cards exist already, so the model is updated directly. lastLearnedId_ is kept as well,
    // because rebuildGrid makes new items after a change of class and has to highlight the same
    // video again.
    grid_->cards()->setHighlighted(*lastLearnedId_);
    scrollToResource(*lastLearnedId_);
}

void VideoList::rebuildGrid() {
    std::vector<CardItem> items;
    items.reserve(visible_.size());
    // The loop takes a non-const reference because calculateProgressLength may set the learning
    // time of a finished video in visible_ itself.
    for (NewFileResourceDto& v : visible_) {
        CardItem item;
        item.id = v.id;
        item.title = v.name;
        item.coverUrl =
            CatalogueRequests::coverUrl(v.cover.value_or(QString()), CatalogueRequests::kVideoCoverSuffix);
        // Dividing by the same 230 turns the length into a share from 0 to 1: 57.5 becomes 0.25.
        item.progress = calculateProgressLength(v) / 230.0;
        item.highlighted = lastLearnedId_ && *lastLearnedId_ == v.id;
        if (type_ == 1 && !v.classify.isEmpty()) {
            const bool music = v.classify == QString::fromUtf8("音乐");
            item.badge = music ? CataloguePicture::classMusic : CataloguePicture::classStudy;
            item.badgeColor = music ? QColor(0xFF, 0x8A, 0x3D) : QColor(0x3D, 0xD6, 0x8C);
        }
        items.push_back(std::move(item));
    }
    grid_->cards()->setItems(std::move(items));
}

void VideoList::rebuildChips() {
    std::vector<TabStrip::Tab> tabs;
    for (const NewFileResourceDto& f : folders_)
        tabs.push_back({f.id, f.name});
    chips_->setTabs(tabs);
    // If currentFolderId_ is not among the folders, no chip matches yet; firstLoad then calls
    // setCurrentFolder with the folder it fell back to.
    chips_->setCurrent(currentFolderId_);
}

// The one place that changes the current folder, keeping id, record, chip and breadcrumb in step.
// It loads nothing; switchFolder adds that.
void VideoList::setCurrentFolder(const NewFileResourceDto& folder) {
    currentFolderId_ = folder.id;
    currentFolder_ = folder;
    chips_->setCurrent(folder.id);
    refreshTopBar();
}

// --- Scrolling ---

void VideoList::scrollToResource(const QString& id) {
    int index = -1;
    for (size_t i = 0; i < visible_.size(); ++i)
        if (visible_[i].id == id) {
            index = int(i);
            break;
        }
    if (index < 0) {
        Log::debug(QString::fromUtf8("未找到资源ID: ") + id);
        return;
    }
    // Deferred to the event loop, so that pending layout work can come first and the grid's width
    // is the one scrollToIndex should divide by.
    QTimer::singleShot(0, this, [this, index] { scrollToIndex(index); });
}

void VideoList::scrollToIndex(int index) {
    // The fixed estimate of a card with its gap: 246 across, 187 down.
    const int perRow = grid_->width() / 246;
    if (perRow <= 0) {
        Log::debug(QString::fromUtf8("屏幕宽度不足以显示任何项目"));
        return;
    }
    grid_->animateScrollTo(index / perRow * 187, options_.gridScrollMs);
}

void VideoList::scrollToCategoryIndex(int index) {
    chips_->scrollToMiddle(index, options_.stripScrollMs);
}

// --- Actions ---

void VideoList::tapChip(const QString& folderId) {
    // A tap on the chip already current does nothing; chooseCategory has no such test. An id no
    // longer in folders_ is ignored.
    if (folderId == currentFolderId_) return;
    for (const NewFileResourceDto& f : folders_)
        if (f.id == folderId) {
            spawn(switchFolder(f), QStringLiteral("视频列表"));
            return;
        }
}

void VideoList::tapVideo(int visibleIndex) {
    // The index comes from the grid's rows, which rebuildGrid makes in the order of visible_; the
    // check guards the access if the two differ for a moment.
    if (visibleIndex < 0 || visibleIndex >= int(visible_.size())) return;
    QWidget* page = CatalogueScreens::serverVideo(visible_[size_t(visibleIndex)].id, visible_, folders_,
                                                  classifyForPlayer());
    // The callback runs when the player page returns, perhaps after this list is gone, so it holds
    // a QPointer and not a bare this.
    QPointer<VideoList> self(this);
    LearningNavigatorState::push(page, [self](const QVariantMap&) {
        if (!self) return;
        // The page's reports reach the server first; then the new progress and mark are read.
        QTimer::singleShot(self->options_.reloadDelayMs, self, [self] {
            // The coroutine lambda captures nothing and takes the pointer as a parameter:
            // parameters are copied into the coroutine's frame, while captures live in the lambda
            // object, which is destroyed as soon as this statement ends.
            if (self)
                spawn(
                    [](QPointer<VideoList> list) -> QCoro::Task<void> {
                        // The folder is read when the timer fires, so the reload follows a change
                        // of folder made during the delay.
                        if (list) co_await list->getVideoList(list->currentFolderId_);
                    }(self),
                    QStringLiteral("视频列表"));
        });
    });
}

void VideoList::leave() {
    AppEventBus::emitToggleAppSidebar(eventBus(), true);
    LearningNavigatorState::back();
}

QCoro::Task<void> VideoList::saveClass(QString option) {
    // The button changes at once, but the grid is filtered and the popup closed only after the
    // setting has been saved. Loads read the class from the settings again, so a choice that was
    // not stored would be replaced at the next load.
    QPointer<VideoList> self(this);
    selectedClass_ = option;
    refreshTopBar();
    co_await SysSettingApi::saveSysSetting(Module::all3000, QStringLiteral("word3000_classify"), option,
                                           QString::fromUtf8("三千词分类筛选设置"));
    if (!self) co_return;
    applyVideoFilter();
    if (classPopup_) classPopup_->close();
}

void VideoList::chooseClass(const QString& option) {
    spawn(saveClass(option), QStringLiteral("三千词分类"));
}

void VideoList::showClassPopup() {
    // Only one class popup is open at a time; a second tap on the button leaves it as it is.
    if (classPopup_) return;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("classPopup"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 10, 10, 0);
    column->setSpacing(0);
    for (const QString& option : kClasses) {
        const QColor colour = option == selectedClass_ ? QColor(0x4C, 0x85, 0xFE) : QColor(0x87, 0x87, 0x87);
        auto* face = new QWidget;
        auto* row = new QHBoxLayout(face);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(8);
        row->addWidget(pictureLabel(classIconOf(option), QSize(16, 16), colour, face));
        auto* text = new QLabel(option, face);
        text->setObjectName(QStringLiteral("classOptionText"));
        text->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
        row->addWidget(text, 1);
        auto* tap = new TapArea(
            face, [this, option] { chooseClass(option); }, panel);
        tap->setObjectName(QStringLiteral("classOption"));
        tap->setAccessibleName(option);
        tap->setFixedWidth(80);
        tap->setKeyboardReachable(6);
        column->addWidget(tap);
        column->addSpacing(10);
    }
    // No layout places the panel in this overlay, so it must take its natural size now; place
    // below reads its width.
    panel->adjustSize();
    auto* overlay = new ModalOverlay(panel, Qt::transparent, true, ModalOverlay::Placement::free);
    classPopup_ = overlay;
    if (!overlay->open()) return;
    // Tab walks the options, Enter or Space chooses one, Esc closes.
    PopupKeys::install(overlay);
    // At the window's top right: 165 below the top, 20 from the right edge.
    const auto place = [overlay, panel] {
        // With 80 for an option and margins of 10 on both sides the panel is 100 wide, so in an
        // overlay 1280 wide it stands at x = 1160. The lower bound of 0 keeps its left edge
        // visible in a very narrow window.
        panel->move(std::max(0, overlay->width() - 20 - panel->width()), 165);
    };
    place();
    // Keeps the panel at the right edge when the window changes size. The filter is a child of the
    // overlay and is deleted with it, and it returns false so that the overlay still handles the
    // resize itself.
    struct Follow : QObject {
        std::function<void()> place;
        Follow(QObject* parent, std::function<void()> p) : QObject(parent), place(std::move(p)) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize) place();
            return false;
        }
    };
    overlay->installEventFilter(new Follow(overlay, place));
}

void VideoList::showCategoryPopup() {
    // Only one category popup is open at a time. Its cards are built from folders_ and
    // levelProgress_ on opening, without a request.
    if (categoryPopup_) return;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("categoryPopup"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 12, 0);
    auto* title = new QLabel(QString::fromUtf8("选择分类"), panel);
    title->setObjectName(QStringLiteral("categoryTitle"));
    header->addWidget(title, 1);
    auto* close = new QPushButton(panel);
    close->setObjectName(QStringLiteral("categoryClose"));
    close->setIcon(QIcon(KitIcons::pixmap(KitIcon::close, 20, Qt::white)));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(32, 32);
    close->setAccessibleName(QString::fromUtf8("关闭"));
    close->setCursor(Qt::PointingHandCursor);
    header->addWidget(close);
    column->addLayout(header);

    CardLook look;
    look.size = QSize(240, 240);
    look.coverHeight = 0;
    look.radius = 10;
    look.background = QColor(0x25, 0x25, 0x25);
    look.progress = CardLook::Progress::bar;
    look.titleLines = 1;
    look.spacing = 10;
    look.margins = QMargins(20, 20, 20, 20);
    look.fallback = CataloguePicture::logo;
    look.ground = QColor(0x20, 0x20, 0x21);
    auto* grid = new CardGrid(look, panel);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    std::vector<CardItem> items;
    for (const NewFileResourceDto& f : folders_) {
        CardItem item;
        item.id = f.id;
        item.title = f.name;
        item.coverUrl =
            CatalogueRequests::coverUrl(f.cover.value_or(QString()), CatalogueRequests::kFolderCoverSuffix);
        item.progress = folderProgress(levelProgress_, f.id);
        item.highlighted = f.id == currentFolderId_;
        items.push_back(std::move(item));
    }
    grid->cards()->setItems(std::move(items));
    // The popup opens with the keyboard on the list: it stands on the current folder.
    if (const int row = grid->cards()->rowOf(currentFolderId_); row >= 0)
        grid->setCurrentIndex(grid->cards()->index(row));
    // Square cells: as many columns of at least 240 as the width gives.
    grid->setCellSizer([](int width) {
        // The 40 is the sum of the left and right margins. A width of 900 leaves 860, which holds
        // 3 columns; minus two gaps of 10, each cell is 840 / 3 = 280. The lower bounds of one
        // column and 60 keep the size positive while the grid is still very narrow.
        const int columns = std::max(1, (width - 40) / 240);
        const int cell = std::max(60, (width - 40 - (columns - 1) * 10) / columns);
        return QSize(cell, cell);
    });
    // The throttle is shared with the lambda and lives as long as the connection, so taps in quick
    // succession are judged by the same object and do not start several loads.
    auto throttle = std::make_shared<TapThrottle>();
    connect(grid, &CardGrid::cardTapped, this, [this, grid, throttle](int row) {
        if (!throttle->accept()) return;
        if (const CardItem* item = grid->cards()->item(row)) chooseCategory(item->id);
    });
    column->addWidget(grid, 1);
    categoryGrid_ = grid;

    auto* overlay = new ModalOverlay(panel, QColor(0, 0, 0, 120), true);
    // A large window gives 90% of its width and 80% of its height: 1000 by 600 makes 900 by 480.
    // In a small one the other limit applies and 40 stay free: a width of 300 gives 260, not 270.
    overlay->setPanelSizer([](const QSize& window) {
        return QSize(std::min(int(window.width() * 0.9), window.width() - 40),
                     std::min(int(window.height() * 0.8), window.height() - 40));
    });
    categoryPopup_ = overlay;
    connect(close, &QPushButton::clicked, overlay, &ModalOverlay::close);
    if (!overlay->open()) return;
    // Tab goes between the close button and the folders (standing on a folder), Enter acts.
    PopupKeys::install(overlay);
}

void VideoList::chooseCategory(const QString& folderId) {
    // The popup closes before the load begins, so the strip's scroll and the new videos appear in
    // plain view. If the id matches no folder, closing is all that happens.
    if (categoryPopup_) categoryPopup_->close();
    for (size_t i = 0; i < folders_.size(); ++i)
        if (folders_[i].id == folderId) {
            scrollToCategoryIndex(int(i));
            // Unlike a chip, the popup reloads the current folder too.
            spawn(switchFolder(folders_[i]), QStringLiteral("视频列表"));
            return;
        }
}

} // namespace orvan
