/*
 * Shows the learning history as cards grouped by day, with mode buttons and filters for class,
 * review state and date. A filter or mode change sets its member, repaints the header and calls
 * startLoad(1); scrolling, resizing and a finished load ask for the next page through
 * loadMoreIfNeeded(). loadData() adds the kept records to records_, groupStudyRecords() derives
 * groups_ from them and refresh() draws the cards from groups_. A page 1 load raises generation_,
 * which makes answers still under way stale. Popup callbacks and coroutines hold a QPointer
 * because they can outlast the page.
 */
#include "my_study.h"

#include "custom_date_picker.h"
#include "personal_icons.h"
#include "personal_player.h"
#include "record_cards.h"

#include "core/base/build_settings.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/app_style.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "core/kit/popup_keys.h"
#include "core/kit/slide_popup.h"
#include "core/kit/tap_area.h"
#include "core/kit/view_extensions.h"
#include "server/user_manager_api.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <map>

namespace orvan {

namespace {
const QColor kSelected(0x4C, 0x85, 0xFE);
const QColor kGrey(0x87, 0x87, 0x87);
constexpr int kLoadAhead = 200; // the next page is asked for this far before the end

// Registers the rules once, when the program's globals are initialised. The #myCollect selector
// gives the collections page its background too, so that page depends on this rule.
const bool myStudyStyled = AppStyle::addRules(QStringLiteral("myStudy"), QStringLiteral(R"(
#myStudy, #myCollect { background:#191919; }
#studyChoicePanel { background:#262628; border:1px solid #3A3A3A; border-radius:8px; }
#studyChoicePanel QPushButton { background:transparent; border:none; font-size:14px; border-radius:6px; }
#studyChoicePanel QPushButton:hover { background:#333336; }
)"));

// These texts are values as well as captions: loadData(), refreshHeader() and showChoosePopup()
// compare against the same literals, so a text changed here alone would no longer filter or be
// marked.
const QStringList kClassChoices{QStringLiteral("全部"), QStringLiteral("音乐"), QStringLiteral("学习")};
const QStringList kReviewChoices{QStringLiteral("全部"), QStringLiteral("已复习"), QStringLiteral("未复习")};
const QStringList kDateChoices{QStringLiteral("全部时间"), QStringLiteral("一周内"), QStringLiteral("一月内"),
                               QStringLiteral("一年内"), QStringLiteral("自定义")};

QString dayText(const QDateTime& moment) {
    return moment.date().toString(QStringLiteral("yyyy-MM-dd"));
}

PersonalIcon iconOf(StudyEnum mode) {
    switch (mode) {
    case StudyEnum::all:
        return PersonalIcon::modeAll;
    case StudyEnum::word3000:
        return PersonalIcon::word3000;
    case StudyEnum::bigRead:
        return PersonalIcon::bigRead;
    case StudyEnum::orvanLearn:
        break;
    }
    return PersonalIcon::orvanLearn;
}

// Records may carry either name of this type; open() compares the normalised form only.
QString normalisedType(const QString& typeName) {
    return typeName == QStringLiteral("三千词") ? QStringLiteral("3000词") : typeName;
}
} // namespace

// A choice popup's panel: the choices top to bottom, the present one blue.
QWidget* choicePanel(const QStringList& choices, const QString& present, std::function<void(QString)> choose,
                     std::function<void()> close) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("studyChoicePanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    for (const QString& choice : choices) {
        auto* b = new QPushButton(choice);
        b->setObjectName(QStringLiteral("studyChoice"));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(28);
        b->setStyleSheet(QStringLiteral("QPushButton { color:%1; } ")
                             .arg(choice == present ? kSelected.name() : kGrey.name()) +
                         PopupKeys::focusFrameRule());
        // close() comes before choose(), so the popup is on its way out when the choice starts a
        // load. The captures are copies because choice refers to the loop and choose and close are
        // parameters of this function.
        QObject::connect(b, &QPushButton::clicked, panel, [choice, choose, close] {
            close();
            choose(choice);
        });
        column->addWidget(b);
    }
    return panel;
}

MyStudy::MyStudy(QWidget* parent, int reloadDelayMs)
    : PersonalListPage(parent), reloadDelayMs_(reloadDelayMs) {
    Q_UNUSED(myStudyStyled);
    setObjectName(QStringLiteral("myStudy"));
    setAttribute(Qt::WA_StyledBackground, true);
    const QString now = today();
    // 复习状态 is not among kReviewChoices: it is the caption of an untouched filter, so the popup
    // marks no choice. Like 全部 it leaves the review condition empty in loadData().
    reviewFilter_ = QStringLiteral("复习状态");
    classFilter_ = QStringLiteral("全部");
    // The page opens on today alone: both ends of the range and the label are the same date.
    dateLabel_ = startDate_ = endDate_ = now;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    header->setFixedHeight(111);
    buildHeader(header);
    column->addWidget(header);
    column->addWidget(makeBody(), 1);
    connect(cards_, &RecordCardView::cardTapped, this,
            [this](int g, int i) { spawn(open(g, i), QStringLiteral("打开学习记录")); });
    connect(cards_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadMoreIfNeeded(); });
    if (QWidget* sheet = cards_->widget())
        PageKeys::addButton(
            sheet,
            [this] {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                if (!cards_->current()) {
                    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                    QCoreApplication::sendEvent(cards_->widget(), &down);
                    return;
                }
                QCoreApplication::sendEvent(cards_->widget(), &enter);
            },
            8, [] { return QRect(); });
    PageKeys::install(this);
    refresh();
    startLoad(1);
}

MyStudy::~MyStudy() {
    // A load still running must not touch the page: its generation is gone with it.
    ++generation_;
    if (popup_) popup_->close();
}

void MyStudy::buildHeader(QWidget* header) {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(12);
    for (StudyEnum mode : {StudyEnum::all, StudyEnum::word3000, StudyEnum::bigRead, StudyEnum::orvanLearn}) {
        QWidget* button = personalModeButton(
            int(iconOf(mode)), modeLabel(mode), [this, mode] { setMode(mode); }, nullptr);
        modeButtons_.push_back({mode, button});
        row->addWidget(button, 0, Qt::AlignVCenter); // its own height: the focus frame goes round it
    }
    row->addStretch(1);
    // Builds one filter button and hands its text and icon labels back through the two pointers.
    // The icon's number is stored as a property because refreshHeader() redraws the pixmap in blue
    // or grey and reads from there which icon it is.
    const auto filter = [&](QLabel** text, QLabel** mark, PersonalIcon icon, std::function<void()> onTap) {
        auto* face = new QWidget;
        auto* line = new QHBoxLayout(face);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(4);
        *text = makeLabel(QString(), kGrey.name(), 14);
        *mark = new QLabel;
        (*mark)->setProperty("icon", int(icon));
        line->addWidget(*text);
        line->addWidget(*mark);
        auto* tap = new TapArea(face, std::move(onTap));
        PageKeys::addButton(
            tap, [tap] { tap->tap(); }, 6);
        row->addWidget(tap, 0, Qt::AlignVCenter); // the popup opens right under the text
        return tap;
    };
    classButton_ =
        filter(&classText_, &classArrow_, PersonalIcon::down, [this] { showChoosePopup(Filter::classify); });
    reviewButton_ =
        filter(&reviewText_, &reviewArrow_, PersonalIcon::down, [this] { showChoosePopup(Filter::review); });
    dateButton_ =
        filter(&dateText_, &dateIcon_, PersonalIcon::calendar, [this] { showChoosePopup(Filter::date); });
    auto* resetFace = makeLabel(QStringLiteral("重置"), kGrey.name(), 14);
    resetFace->setContentsMargins(8, 6, 8, 6);
    auto* reset = new TapArea(resetFace, [this] { resetFilters(); });
    PageKeys::addButton(
        reset, [reset] { reset->tap(); }, 6);
    reset_ = reset;
    row->addWidget(reset, 0, Qt::AlignVCenter);
}

QString MyStudy::modeLabel(StudyEnum mode) {
    switch (mode) {
    case StudyEnum::all:
        return QStringLiteral("全部");
    case StudyEnum::word3000:
        return QStringLiteral("三千词");
    case StudyEnum::bigRead:
        return QStringLiteral("大阅读");
    case StudyEnum::orvanLearn:
        break;
    }
    return QStringLiteral("Orvan学");
}

// An empty result means that the request for 全部 names no kind. The numbers differ from
// MyCollect::modeType(), where 大阅读 is 2.
std::optional<int> MyStudy::modeType(StudyEnum mode) {
    switch (mode) {
    case StudyEnum::all:
        return std::nullopt;
    case StudyEnum::word3000:
        return 1;
    case StudyEnum::bigRead:
        return 3;
    case StudyEnum::orvanLearn:
        break;
    }
    return 2;
}

// Hours appear only when there are any, and then without padding: 65 gives 01:05 and 3725 gives
// 1:02:05 (3725 / 3600 = 1, 125 / 60 = 2, rest 5). A negative length counts as 0.
QString MyStudy::formatDuration(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600, minutes = seconds % 3600 / 60, rest = seconds % 60;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (hours == 0) return two(minutes) + QLatin1Char(':') + two(rest);
    return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(rest);
}

QColor MyStudy::typeColor(const QString& typeName) {
    if (typeName == QStringLiteral("3000词") || typeName == QStringLiteral("三千词"))
        return QColor(0x42, 0x85, 0xFE);
    if (typeName == QStringLiteral("大阅读")) return QColor(0xFA, 0xB8, 0x3C);
    if (typeName == QStringLiteral("Orvan学")) return QColor(0xA7, 0x7E, 0xFF);
    return QColor(0x4C, 0x85, 0xFE);
}

NewFileResourceDto MyStudy::convertStudyRecordToNewFileResource(const StudyRecordDto& record) {
    NewFileResourceDto out;
    out.id = record.rid;
    out.name = record.name;
    out.cover = record.cover;
    out.duration = record.duration;
    out.learningTime = record.learningTime;
    out.isFinish = record.isFinish;
    out.classify = record.classify;
    return out;
}

ReadingContentListDto MyStudy::convertStudyRecordToReadingContentList(const StudyRecordDto& record) {
    return ReadingContentListDto{record.rid, record.name, record.cover};
}

// Tries the ISO form first, then two forms with a space, the second with milliseconds; a text that
// fits none gives nullopt. The date is taken as written, without conversion to local time:
// 2024-03-05T23:30:00Z gives 2024年03月05日. Month and day are padded because groupStudyRecords()
// sorts these keys as text.
std::optional<QString> MyStudy::dayKey(const QString& studiesTime) {
    QDateTime at = QDateTime::fromString(studiesTime.trimmed(), Qt::ISODate);
    if (!at.isValid())
        at = QDateTime::fromString(studiesTime.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid())
        at = QDateTime::fromString(studiesTime.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!at.isValid()) return std::nullopt;
    const QDate d = at.date();
    return QStringLiteral("%1年%2月%3日")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// Read from the clock on every call, so after midnight a label with yesterday's date no longer
// equals it and refreshHeader() paints the date blue.
QString MyStudy::today() const {
    return dayText(Clock::instance().now());
}

QWidget* MyStudy::modeButton(StudyEnum mode) const {
    for (const auto& [m, w] : modeButtons_)
        if (m == mode) return w;
    return nullptr;
}

TapArea* MyStudy::filterButton(Filter filter) const {
    switch (filter) {
    case Filter::classify:
        return classButton_;
    case Filter::review:
        return reviewButton_;
    case Filter::date:
        break;
    }
    return dateButton_;
}

QLabel* MyStudy::filterText(Filter filter) const {
    switch (filter) {
    case Filter::classify:
        return classText_;
    case Filter::review:
        return reviewText_;
    case Filter::date:
        break;
    }
    return dateText_;
}

void MyStudy::setMode(StudyEnum mode) {
    mode_ = mode;
    // The class button is hidden in these two modes, so a class chosen earlier has to be dropped;
    // it would otherwise go on filtering unseen.
    if (mode == StudyEnum::bigRead || mode == StudyEnum::orvanLearn) classFilter_ = QStringLiteral("全部");
    refreshHeader();
    startLoad(1);
}

void MyStudy::setClassFilter(const QString& text) {
    classFilter_ = text;
    refreshHeader();
    startLoad(1);
}

void MyStudy::setReviewFilter(const QString& text) {
    reviewFilter_ = text;
    refreshHeader();
    startLoad(1);
}

void MyStudy::resetFilters() {
    // The mode is kept; the filters go back to the constructor's values, with today taken afresh.
    reviewFilter_ = QStringLiteral("复习状态");
    classFilter_ = QStringLiteral("全部");
    dateLabel_ = startDate_ = endDate_ = today();
    records_.clear();
    nextPage_ = 1;
    more_ = true;
    refreshHeader();
    startLoad(1);
}

void MyStudy::setDateRange(int days) {
    const QDateTime now = Clock::instance().now();
    // The cast comes first so that the whole product is 64-bit: 365 days are 31,536,000,000 ms,
    // more than a 32-bit int holds. For 7 days on 2024-03-08 the range is 2024-03-01 to
    // 2024-03-08.
    startDate_ = dayText(now.addMSecs(-qint64(days) * 24 * 3600 * 1000));
    endDate_ = dayText(now);
    // The number of days is the key to the label. 全部时间 arrives as 3650 and falls to the last
    // branch, so it reaches about ten years back.
    dateLabel_ = days == 7     ? QStringLiteral("一周内")
                 : days == 30  ? QStringLiteral("一月内")
                 : days == 365 ? QStringLiteral("一年内")
                               : QStringLiteral("全部时间");
    refreshHeader();
    startLoad(1);
}

void MyStudy::setCustomDate(QDate day) {
    // A single day is both ends of the range. The label keeps the yyyy-MM-dd form because
    // showCustomDatePicker() parses it to reopen on that day.
    startDate_ = endDate_ = dateLabel_ = day.toString(QStringLiteral("yyyy-MM-dd"));
    groups_.clear();
    refreshHeader();
    startLoad(1);
}

SlidePopupRoute* MyStudy::showChoosePopup(Filter filter) {
    // popup_ is shared by the choice popups and the calendar, so the open one is closed before
    // another takes its place.
    if (popup_) popup_->close();
    QPointer<MyStudy> self(this);
    QStringList choices;
    QString present;
    qreal width = 120, height = 140;
    std::function<void(QString)> choose;
    switch (filter) {
    case Filter::classify:
        choices = kClassChoices;
        present = classFilter_;
        choose = [self](QString c) {
            if (self) self->setClassFilter(c);
        };
        break;
    case Filter::review:
        choices = kReviewChoices;
        present = reviewFilter_;
        choose = [self](QString c) {
            if (self) self->setReviewFilter(c);
        };
        break;
    case Filter::date:
        choices = kDateChoices;
        present = dateLabel_;
        width = 175;
        height = 200;
        choose = [self](QString c) {
            if (!self) return;
            if (c == QStringLiteral("一周内")) self->setDateRange(7);
            if (c == QStringLiteral("一月内")) self->setDateRange(30);
            if (c == QStringLiteral("一年内")) self->setDateRange(365);
            if (c == QStringLiteral("全部时间")) self->setDateRange(3650);
            // The calendar opens once the choices have gone.
            if (c == QStringLiteral("自定义"))
                QTimer::singleShot(0, self, [self] {
                    if (self) self->showCustomDatePicker();
                });
        };
        break;
    }
    popup_ = SlidePopup::show(
        [choices, present, choose, width, height](std::function<void()> close) {
            QWidget* panel = choicePanel(choices, present, choose, close);
            panel->setFixedSize(int(width), int(height)); // the route lays it out at its own size
            return panel;
        },
        filterButton(filter), PopupDirection::below, height, 0, width);
    if (popup_) PopupKeys::install(popup_);
    return popup_;
}

SlidePopupRoute* MyStudy::showCustomDatePicker() {
    if (popup_) popup_->close();
    const QDate now = Clock::instance().now().date();
    // A label such as 一周内 is no date, so parsing fails and the calendar opens on today.
    QDate shown = QDate::fromString(dateLabel_, QStringLiteral("yyyy-MM-dd"));
    if (!shown.isValid()) shown = now;
    QPointer<MyStudy> self(this);
    popup_ = SlidePopup::show(
        [self, shown, now](std::function<void()> close) {
            auto* picker = new CustomDatePickerWidget(shown, now, [self, close](QDate day) {
                close();
                if (self) self->setCustomDate(day);
            });
            picker->setFixedSize(300, 200);
            return picker;
        },
        dateButton_, PopupDirection::below, 200, 0, 300);
    // The calendar takes the keyboard focus at once, so its arrow keys work without a click first.
    if (popup_)
        if (auto* picker = popup_->findChild<CustomDatePickerWidget*>())
            picker->setFocus(Qt::OtherFocusReason);
    return popup_;
}

void MyStudy::startLoad(int page) {
    spawn(loadData(page), QStringLiteral("学习记录"));
}

QCoro::Task<void> MyStudy::loadData(int page) {
    // A later page waits for the running load and for more to exist; page 1 always starts anew.
    if (page > 1 && (loading_ || !more_)) co_return;
    if (page == 1) {
        // Raised for page 1 only: later pages belong to the same list and share its generation,
        // while an answer still under way for the former filters is outdated from here on.
        ++generation_;
        groups_.clear();
        records_.clear();
        refresh();
    }
    const quint64 generation = generation_;
    // Set before the co_await, so scroll events during the request do not ask for the same page
    // again.
    loading_ = true;
    if (page == 1) loadStarted();
    const QString classFilter = classFilter_;
    std::optional<bool> review;
    if (reviewFilter_ == QStringLiteral("已复习")) review = true;
    if (reviewFilter_ == QStringLiteral("未复习")) review = false;
    QPointer<MyStudy> self(this);
    std::vector<StudyRecordDto> answer;
    try {
        answer = co_await UserManagerApi::GetStudyRecord(
            page, modeType(mode_), classFilter == QStringLiteral("全部") ? QString() : classFilter, review,
            startDate_, endDate_);
    } catch (const std::exception& e) {
        if (self) self->endFailedLoad(generation, QStringLiteral("学习记录"), e, page == 1);
        co_return;
    }
    // A stale answer leaves loading_ as it is, since the flag now speaks for the newer load.
    if (!self || generation != generation_) co_return;
    // Counted before the class filter: a full page of which only three records are kept still
    // means that more may follow, while a shorter one was the last.
    const bool full = int(answer.size()) >= kPageSize;
    std::vector<StudyRecordDto> kept;
    for (StudyRecordDto& r : answer)
        if (classFilter == QStringLiteral("全部") || (!r.classify.isEmpty() && r.classify == classFilter))
            kept.push_back(std::move(r));
    loading_ = false;
    more_ = full;
    if (page == 1) {
        records_ = std::move(kept);
        groups_.clear();
    } else {
        records_.insert(records_.end(), std::make_move_iterator(kept.begin()),
                        std::make_move_iterator(kept.end()));
    }
    // Advanced only after an answer, so a later page that failed is still the next one.
    nextPage_ = page + 1;
    groupStudyRecords();
    Q_EMIT loadFinished();
    // Content that does not reach past the view cannot be scrolled to its end: ask on at once.
    QTimer::singleShot(0, this, [this] { loadMoreIfNeeded(); });
}

// Adds the records not yet placed to their day groups, or builds all groups anew when none are.
// The map at leads from a day to its index in groups_; the sorting below moves the groups, so the
// map is rebuilt on each call.
void MyStudy::groupStudyRecords() {
    std::map<QString, size_t> at;
    size_t placed = 0;
    for (size_t i = 0; i < groups_.size(); ++i) {
        at[groups_[i].date] = i;
        placed += groups_[i].records.size();
    }
    // Records already grouped lie at the front of records_, so work resumes at their count.
    // Skipped or repeated records make the start too early, not too late: with 10 records of which
    // 9 were placed, a second page of 10 starts at index 9, and the id check below drops what is
    // already there.
    const size_t from = placed > 0 && placed < records_.size() ? placed : 0;
    if (from == 0) {
        groups_.clear();
        at.clear();
    }
    for (size_t i = from; i < records_.size(); ++i) {
        const StudyRecordDto& r = records_[i];
        const std::optional<QString> key = dayKey(r.studiesTime);
        if (!key) {
            // No day to place it under: it is left out of the list (and logged once here).
            Log::warn(QStringLiteral("学习记录时间无法识别: ") + r.studiesTime);
            continue;
        }
        auto it = at.find(*key);
        if (it == at.end()) {
            at[*key] = groups_.size();
            groups_.push_back({*key, {r}});
            continue;
        }
        auto& list = groups_[it->second].records;
        // Ids are compared within one day only; the same id on another day is a separate entry.
        if (std::none_of(list.begin(), list.end(), [&](const StudyRecordDto& o) { return o.id == r.id; }))
            list.push_back(r);
    }
    // Newest day first. The keys are zero-padded, so comparing them as text follows the calendar:
    // 2024年10月01日 sorts above 2024年09月30日.
    std::stable_sort(groups_.begin(), groups_.end(),
                     [](const StudyRecordGroup& a, const StudyRecordGroup& b) { return a.date > b.date; });
    // Within a day the time texts are compared as they came, which gives newest first as long as
    // they share one format.
    for (StudyRecordGroup& g : groups_)
        std::stable_sort(
            g.records.begin(), g.records.end(),
            [](const StudyRecordDto& a, const StudyRecordDto& b) { return a.studiesTime > b.studiesTime; });
    refresh();
}

void MyStudy::refreshHeader() {
    for (const auto& [mode, button] : modeButtons_)
        setModeSelected(button, mode == mode_);
    const bool classShown = mode_ == StudyEnum::all || mode_ == StudyEnum::word3000;
    classButton_->setVisible(classShown);
    const auto paint = [](QLabel* text, QLabel* mark, const QString& value, bool blue) {
        const QColor colour = blue ? kSelected : kGrey;
        text->setText(value);
        text->setStyleSheet(QStringLiteral("color:%1; font-size:14px;").arg(colour.name()));
        mark->setPixmap(PersonalIcons::pixmap(PersonalIcon(mark->property("icon").toInt()), 16, colour));
    };
    paint(classText_, classArrow_, classFilter_, classFilter_ != QStringLiteral("全部"));
    paint(reviewText_, reviewArrow_, reviewFilter_,
          reviewFilter_ == QStringLiteral("已复习") || reviewFilter_ == QStringLiteral("未复习"));
    // Any date text other than today's is blue, 一周内 and 全部时间 included.
    paint(dateText_, dateIcon_, dateLabel_, dateLabel_ != today());
}

void MyStudy::reload() {
    spawn(loadData(1), QStringLiteral("学习记录"));
}

void MyStudy::refresh() {
    refreshHeader();
    updateColumns();
    std::vector<RecordGroup> shown;
    // Groups and cards are handed over in the order of groups_ and its records, nothing skipped,
    // because open() uses the two indices of cardTapped directly on groups_.
    for (const StudyRecordGroup& g : groups_) {
        RecordGroup group{g.date, {}};
        for (const StudyRecordDto& r : g.records) {
            RecordCard card;
            card.coverUrl = r.cover.isEmpty()
                                ? QString()
                                : AppConfig::ossBaseUrl() + r.cover +
                                      QStringLiteral("?x-oss-process=image/resize,w_200/quality,q_90");
            // A record without a duration shows no progress instead of dividing by zero.
            card.progress = r.duration > 0 ? double(r.learningTime) / double(r.duration) : 0.0;
            card.name = r.name;
            card.nameLines = 2;
            card.browseNum = r.browseNum;
            card.timeText = formatDuration(r.learningTime) + QLatin1Char(' ');
            card.typeBadge = r.typeName;
            card.typeColor = typeColor(r.typeName);
            if (r.reviewCount > 0) card.reviewBadge = QStringLiteral("已复习%1次").arg(r.reviewCount);
            if (!r.classify.isEmpty())
                card.classMark = r.classify == QStringLiteral("音乐") ? RecordCard::ClassMark::music
                                                                      : RecordCard::ClassMark::study;
            group.cards.push_back(std::move(card));
        }
        shown.push_back(std::move(group));
    }
    cards_->setGroups(std::move(shown));
    showCards(!groups_.empty());
}

void MyStudy::updateColumns() {
    columns_ = RecordCardView::columnsFor(this);
    if (cards_) cards_->setColumns(columns_);
}

void MyStudy::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateColumns();
    // Put off to a later turn of the event loop, so that the scroll range can take in the new size
    // first; a taller window may leave room for another page.
    QTimer::singleShot(0, this, [this] { loadMoreIfNeeded(); });
}

void MyStudy::loadMoreIfNeeded() {
    // An empty list does not stop the search by itself: after a first page whose records were all
    // sifted out nextPage_ is 2, and the next page is still asked for.
    if (loading_ || !more_ || (records_.empty() && nextPage_ <= 1)) return;
    const QScrollBar* bar = cards_->verticalScrollBar();
    // With a maximum of 1000 the next page is due from 800 on. Content that fits the view has a
    // maximum of 0, so the test holds at once.
    if (bar->value() >= bar->maximum() - kLoadAhead) startLoad(nextPage_);
}

QCoro::Task<void> MyStudy::open(int group, int index) {
    if (group < 0 || group >= int(groups_.size())) co_return;
    const StudyRecordGroup& day = groups_[size_t(group)];
    if (index < 0 || index >= int(day.records.size())) co_return;
    // Copied before the first co_await, because a reload while the player is open replaces groups_
    // and with it day.
    const StudyRecordDto record = day.records[size_t(index)];
    const QString type = normalisedType(record.typeName);
    std::vector<StudyRecordDto> sameType;
    // Both forms of the 三千词 name count as one type, so the tapped record is in its own list.
    for (const StudyRecordDto& r : day.records)
        if (normalisedType(r.typeName) == type) sameType.push_back(r);
    QPointer<MyStudy> self(this);
    int delayMs = 0;
    if (type == QStringLiteral("3000词") || type == QStringLiteral("Orvan学")) {
        VideoPlayPageArgs args;
        args.frid = record.rid;
        for (const StudyRecordDto& r : sameType)
            args.resources.push_back(convertStudyRecordToNewFileResource(r));
        // The class filter is passed on for 3000词 only, and its reload waits for the delay; Orvan学
        // reloads as soon as the player has closed.
        if (type == QStringLiteral("3000词")) {
            args.classify = classFilter_;
            delayMs = reloadDelayMs_;
        }
        co_await PersonalPlayer::openVideo(std::move(args));
    } else if (type == QStringLiteral("大阅读")) {
        std::vector<ReadingContentListDto> list;
        for (const StudyRecordDto& r : sameType)
            list.push_back(convertStudyRecordToReadingContentList(r));
        AudioPlayPageArgs args;
        args.contentId = record.rid;
        args.fromCollect = false;
        // The reading list is fixed here and captured by copy, so the player can ask for it after
        // groups_ has changed.
        args.listProvider = [list]() -> QCoro::Task<std::vector<ReadingContentListDto>> { co_return list; };
        delayMs = reloadDelayMs_;
        co_await PersonalPlayer::openReading(std::move(args));
    } else {
        co_return;
    }
    if (!self) co_return;
    // The page can go while the player is open and again during the pause, so self is tested after
    // both.
    if (delayMs > 0) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (!self) co_return;
    }
    self->startLoad(1);
}

} // namespace orvan
