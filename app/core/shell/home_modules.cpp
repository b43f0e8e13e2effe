#include "core/shell/home_modules.h"

#include "core/kit/placeholder_page.h"

#include <map>

namespace orvan {
namespace {
std::map<AppPage, HomeModules::Factory>& factories() {
    static std::map<AppPage, HomeModules::Factory> f;
    return f;
}
} // namespace

void HomeModules::registerModule(AppPage page, Factory factory) {
    factories()[page] = std::move(factory);
}
bool HomeModules::hasModule(AppPage page) {
    return factories().count(page) > 0;
}

QString HomeModules::tabTitle(AppPage page) {
    switch (page) {
    case AppPage::resource:
        return QString::fromUtf8("资源库");
    case AppPage::wordAssociation:
        return QString::fromUtf8("词联");
    case AppPage::courseware:
        return QString::fromUtf8("课件");
    case AppPage::setting:
        return QString::fromUtf8("个人设置");
    }
    return {};
}

QWidget* HomeModules::create(AppPage page) {
    auto it = factories().find(page);
    if (it != factories().end() && it->second)
        if (QWidget* w = it->second()) return w;
    auto* placeholder = new PlaceholderPage(tabTitle(page), QString::fromUtf8("该模块即将开放"));
    placeholder->setObjectName(QStringLiteral("homeModulePlaceholder"));
    placeholder->setAttribute(Qt::WA_StyledBackground, true);
    placeholder->setStyleSheet(
        QStringLiteral("#homeModulePlaceholder { background:#191919; border-radius:10px; }"));
    return placeholder;
}

} // namespace orvan
