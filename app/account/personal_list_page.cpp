#include "personal_list_page.h"

#include "core/base/log.h"
#include "core/kit/ov_input_field.h"
#include "record_cards.h"

#include <QStackedWidget>

namespace orvan {

void PersonalListPage::endFailedLoad(quint64 generation, const QString& list, const std::exception& error) {
    if (generation != generation_) return;
    Log::warn(list + QStringLiteral("加载失败: ") + QString::fromUtf8(error.what()));
    loading_ = false;
    refresh();
    Q_EMIT loadFinished();
}

QWidget* PersonalListPage::makeBody() {
    body_ = new QStackedWidget;
    empty_ = new EmptyWidget(QStringLiteral("暂无数据"));
    cards_ = new RecordCardView;
    body_->addWidget(empty_);
    body_->addWidget(cards_);
    return body_;
}

void PersonalListPage::showCards(bool any) {
    body_->setCurrentWidget(any ? static_cast<QWidget*>(cards_) : empty_);
}

} // namespace orvan
