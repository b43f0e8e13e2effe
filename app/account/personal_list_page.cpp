/*
 * Builds a list page's stacked body and settles failed loads: endFailedLoad sets the flags, then
 * the page's own refresh runs before loadFinished is emitted. makeBody must run before showCards,
 * which uses the views it creates.
 */
#include "personal_list_page.h"

#include "core/base/log.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/reload_panel.h"
#include "record_cards.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvan {

void PersonalListPage::endFailedLoad(quint64 generation, const QString& list, const std::exception& error,
                                     bool firstPage) {
    // An older load must not clear loading_, which now belongs to a newer one.
    if (generation != generation_) return;
    Log::warn(list + QStringLiteral("加载失败: ") + QString::fromUtf8(error.what()));
    loading_ = false;
    failed_ = firstPage;
    refresh();
    Q_EMIT loadFinished();
}

QWidget* PersonalListPage::makeBody() {
    body_ = new QStackedWidget;
    empty_ = new EmptyWidget(QStringLiteral("暂无数据"));
    cards_ = new RecordCardView;
    failedView_ = new QWidget;
    auto* column = new QVBoxLayout(failedView_);
    reload_ = new ReloadPanel(failedView_);
    column->addWidget(reload_, 0, Qt::AlignCenter);
    connect(reload_, &ReloadPanel::reloadRequested, this, [this] {
        failed_ = false;
        reload();
    });
    body_->addWidget(empty_);
    body_->addWidget(cards_);
    body_->addWidget(failedView_);
    return body_;
}

void PersonalListPage::showCards(bool any) {
    // Failure takes precedence: with failed_ set, the reload view shows even when any is true.
    body_->setCurrentWidget(failed_ ? failedView_ : any ? static_cast<QWidget*>(cards_) : empty_);
}

} // namespace orvan
