/*
 * Shows one set of video levels in a shared list view and opens what is tapped there. load() hands
 * loadVideoLevels both the view and entries_, and a tap's index from the view picks the record in
 * entries_.
 */
#include "orvan_learning_list.h"

#include "core/base/spawn.h"
#include "level_list_view.h"
#include "word_list.h"

#include <QVBoxLayout>

namespace orvan {

OrvanLearningList::OrvanLearningList(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    LevelListLook look;
    look.title = QString::fromUtf8("Orvan学");
    look.tagline = QString::fromUtf8("三千词启航，知识腾飞");
    look.cardSize = QSize(265, 358);
    look.currentCardSize = QSize(355, 481);
    view_ = new LevelListView(look, this);
    layout->addWidget(view_);
    connect(view_, &LevelListView::entryTapped, this, [this](int index, const QString& entry) {
        // The index counts the view's levels, not these records, so one outside entries_ is
        // dropped.
        if (index < 0 || index >= int(entries_.size())) return;
        openVideoLevel(kListType, entries_[size_t(index)], entry);
    });
    connect(view_, &LevelListView::reloadRequested, this,
            [this] { spawn(load(), QStringLiteral("Orvan学列表")); });
    spawn(load(), QStringLiteral("Orvan学列表"));
}

QCoro::Task<void> OrvanLearningList::load() {
    co_await loadVideoLevels(view_, kListType, &entries_);
}

} // namespace orvan
