/*
 * Shows the collected items of one mode as cards and opens a tapped card in the reading or the
 * video player. setMode(), reload() and a closed player all lead to loadData(), which empties the
 * list, asks the server by kind, sifts the answer with keeps() and turns what remains into
 * entries_. refresh() then draws the mode buttons and the cards from mode_ and entries_, so those
 * members are set before it is called. generation_ decides which of several running loads may
 * still write.
 */
#include "my_collect.h"

#include "my_study.h"
#include "personal_icons.h"
#include "personal_player.h"
#include "record_cards.h"

#include "core/base/build_settings.h"
#include "core/base/spawn.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "server/collect_api.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvan {

MyCollect::MyCollect(QWidget* parent) : PersonalListPage(parent) {
    setObjectName(QStringLiteral("myCollect"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    header->setFixedHeight(111);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(12);
    const std::pair<CollectEnum, PersonalIcon> modes[] = {
        {CollectEnum::word3000, PersonalIcon::word3000},
        {CollectEnum::bigRead, PersonalIcon::bigRead},
        {CollectEnum::orvanLearn, PersonalIcon::orvanLearn}};
    for (const auto& [mode, icon] : modes) {
        // A plain copy, because C++17 does not let a lambda capture a structured binding.
        const CollectEnum m = mode;
        QWidget* button = personalModeButton(
            int(icon), modeLabel(mode), [this, m] { setMode(m); }, nullptr);
        modeButtons_.push_back({mode, button});
        row->addWidget(button, 0, Qt::AlignVCenter); // its own height: the focus frame goes round it
    }
    row->addStretch(1);
    column->addWidget(header);
    column->addWidget(makeBody(), 1);
    connect(cards_, &RecordCardView::cardTapped, this,
            [this](int, int i) { spawn(playVideo(i), QStringLiteral("打开收藏")); });
    // The card sheet is one key target as a whole: activating it passes Down to the cards while
    // none is current, and Return once one is. sendEvent() delivers at once, so the event can live
    // on the stack.
    if (QWidget* sheet = cards_->widget())
        PageKeys::addButton(
            sheet,
            [this] {
                QKeyEvent key(QEvent::KeyPress, cards_->current() ? Qt::Key_Return : Qt::Key_Down,
                              Qt::NoModifier);
                QCoreApplication::sendEvent(cards_->widget(), &key);
            },
            8, [] { return QRect(); });
    PageKeys::install(this);
    refresh();
    spawn(loadData(), QStringLiteral("我的收藏"));
}

MyCollect::~MyCollect() {
    ++generation_;
}

QString MyCollect::modeLabel(CollectEnum mode) {
    // The same buttons as the history's modes of those names.
    return MyStudy::modeLabel(mode == CollectEnum::word3000  ? StudyEnum::word3000
                              : mode == CollectEnum::bigRead ? StudyEnum::bigRead
                                                             : StudyEnum::orvanLearn);
}

// The kind is coarser than the mode: 三千词 and Orvan学 both ask for 1 and are told apart afterwards
// by keeps(). The numbers are not those of MyStudy::modeType(), where 大阅读 is 3.
int MyCollect::modeType(CollectEnum mode) {
    return mode == CollectEnum::bigRead ? 2 : 1;
}

// Of an answer with types 1, 6 and 4, 三千词 keeps the 1 and Orvan学 the 6, while the 4 appears in
// neither; 大阅读 takes whatever its own kind returned.
bool MyCollect::keeps(CollectEnum mode, qint64 recordType) {
    switch (mode) {
    case CollectEnum::word3000:
        return recordType == 1;
    case CollectEnum::bigRead:
        return true;
    case CollectEnum::orvanLearn:
        break;
    }
    return recordType == 6;
}

NewFileResourceDto MyCollect::convert(const CollectListDto& record) {
    NewFileResourceDto out;
    out.id = record.id;
    out.name = record.name;
    out.cover = record.cover;
    out.duration = record.duration;
    out.learningTime = record.learningTime;
    out.isFinish = record.isFinish;
    out.classify = QString::number(record.type);
    return out;
}

// A missing duration or one below 1 gives 0, which also avoids dividing by zero. With a duration
// of 200, 50 learnt gives 0.25 and 250 is held at 1.0.
double MyCollect::progressOf(const NewFileResourceDto& entry) {
    if (!entry.duration || *entry.duration < 1) return 0.0;
    return std::clamp(double(entry.learningTime) / double(*entry.duration), 0.0, 1.0);
}

void MyCollect::setMode(CollectEnum mode) {
    mode_ = mode;
    spawn(loadData(), QStringLiteral("我的收藏"));
}

QCoro::Task<void> MyCollect::loadData() {
    const quint64 generation = ++generation_;
    // The old cards go before the request starts, so one mode's entries do not show under another
    // mode's button.
    entries_.clear();
    loading_ = true;
    loadStarted();
    refresh();
    QPointer<MyCollect> self(this);
    std::vector<CollectListDto> answer;
    try {
        answer = co_await CollectApi::getCollectList(modeType(mode_), kPageSize);
    } catch (const std::exception& e) {
        // The list stays empty.
        if (self) self->endFailedLoad(generation, QStringLiteral("收藏"), e);
        co_return;
    }
    // An older load leaves without touching loading_, which by now belongs to the newer one.
    if (!self || generation != generation_) co_return;
    for (const CollectListDto& record : answer)
        if (keeps(mode_, record.type)) entries_.push_back(convert(record));
    loading_ = false;
    refresh();
    Q_EMIT loadFinished();
}

QCoro::Task<void> MyCollect::playVideo(int index) {
    if (index < 0 || index >= int(entries_.size())) co_return;
    QPointer<MyCollect> self(this);
    if (mode_ == CollectEnum::bigRead) {
        AudioPlayPageArgs args;
        args.contentId = entries_[size_t(index)].id;
        args.fromCollect = true;
        co_await PersonalPlayer::openReading(std::move(args));
    } else {
        VideoPlayPageArgs args;
        args.frid = entries_[size_t(index)].id;
        // The whole list goes along as a copy, so a reload while the player is open does not
        // change it.
        args.resources = entries_;
        co_await PersonalPlayer::openVideo(std::move(args));
    }
    if (self) spawn(self->loadData(), QStringLiteral("我的收藏"));
}

QWidget* MyCollect::modeButton(CollectEnum mode) const {
    for (const auto& [m, w] : modeButtons_)
        if (m == mode) return w;
    return nullptr;
}

void MyCollect::reload() {
    spawn(loadData(), QStringLiteral("我的收藏"));
}

void MyCollect::refresh() {
    for (const auto& [mode, button] : modeButtons_)
        setModeSelected(button, mode == mode_);
    updateColumns();
    RecordGroup group;
    // One card per entry and in the same order, since playVideo() uses the tapped card's index
    // directly on entries_.
    for (const NewFileResourceDto& e : entries_) {
        RecordCard card;
        card.coverUrl = AppConfig::ossBaseUrl() + e.cover.value_or(QString()) +
                        QStringLiteral("?x-oss-process=image/quality,q_10");
        // Without a cover the address built above would be only the base and the suffix, so it is
        // emptied.
        if (e.cover.value_or(QString()).isEmpty()) card.coverUrl.clear();
        card.progress = progressOf(e);
        card.name = e.name;
        card.nameLines = 1;
        // The class holds the record's type number here, so a 三千词 card shows the study mark.
        if (mode_ == CollectEnum::word3000 && !e.classify.isEmpty())
            card.classMark = e.classify == QStringLiteral("音乐") ? RecordCard::ClassMark::music
                                                                  : RecordCard::ClassMark::study;
        group.cards.push_back(std::move(card));
    }
    std::vector<RecordGroup> groups;
    if (!group.cards.empty()) groups.push_back(std::move(group));
    cards_->setGroups(std::move(groups));
    showCards(!entries_.empty());
}

void MyCollect::updateColumns() {
    columns_ = RecordCardView::columnsFor(this);
    cards_->setColumns(columns_);
}

void MyCollect::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateColumns();
}

} // namespace orvan
