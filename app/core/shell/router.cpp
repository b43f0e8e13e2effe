#include "core/shell/router.h"

#include "core/base/log.h"

#include <QLabel>

namespace orvan {
namespace {
std::map<QString, Router::PageFactory>& factories() {
    static std::map<QString, Router::PageFactory> f;
    return f;
}
Router*& liveRouter() {
    static Router* r = nullptr;
    return r;
}
} // namespace

Router::Router(QWidget* parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    liveRouter() = this;
    OverlayHost::setNavigation(this);
}

Router::~Router() {
    if (liveRouter() == this) liveRouter() = nullptr;
    OverlayHost::clearNavigation(this);
}

void Router::registerRoute(const QString& name, PageFactory factory) {
    factories()[name] = std::move(factory);
}
bool Router::hasRoute(const QString& name) {
    return factories().count(name) > 0;
}
Router* Router::instance() {
    return liveRouter();
}

QString Router::errorMessage(const QVariantMap& navigationArguments,
                             const QVariantMap& currentRouteArguments) {
    const QString key = QStringLiteral("message");
    if (navigationArguments.contains(key) && !navigationArguments.value(key).isNull())
        return navigationArguments.value(key).toString();
    if (currentRouteArguments.contains(key) && !currentRouteArguments.value(key).isNull())
        return currentRouteArguments.value(key).toString();
    return QStringLiteral("未知错误");
}

void Router::replaceAll(const QString& name, const QVariantMap& arguments) {
    QVariantMap args = arguments;
    if (name == routes::error)
        args.insert(QStringLiteral("message"), errorMessage(arguments, currentArguments_));
    QWidget* page = nullptr;
    auto it = factories().find(name);
    if (it != factories().end()) page = it->second(args);
    if (!page) {
        Log::error(QStringLiteral("未知路由: ") + name);
        auto* label = new QLabel(QStringLiteral("页面不存在"));
        label->setAlignment(Qt::AlignCenter);
        page = label;
    }
    QPointer<QWidget> old = currentPage_;
    layout_->addWidget(page);
    layout_->setCurrentWidget(page);
    currentPage_ = page;
    currentRoute_ = name;
    currentArguments_ = args;
    if (old) {
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    Q_EMIT routeChanged(name);
}

} // namespace orvan
