#include "personal_list_page.h"

#include "core/base/log.h"

namespace orvan {

void PersonalListPage::endFailedLoad(quint64 generation, const QString& list, const std::exception& error) {
    if (generation != generation_) return;
    Log::warn(list + QStringLiteral("加载失败: ") + QString::fromUtf8(error.what()));
    loading_ = false;
    refresh();
    Q_EMIT loadFinished();
}

} // namespace orvan
