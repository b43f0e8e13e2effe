#include "core/shell/router.h"

#include "core/base/log.h"

#include <QLabel>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace orvan {
namespace {
std::map<QString, Router::PageFactory>& pageFactories() {
    static std::map<QString, Router::PageFactory> f;
    return f;
}
// Resumes the waiter from a zero timer after the page's destruction, so neither the pop nor the
// page's destructor runs the rest of the waiting coroutine. A waiter destroyed meanwhile is not
// resumed.
struct GoneAwaiter {
    explicit GoneAwaiter(QWidget* p) : page(p) {}
    QPointer<QWidget> page;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    QMetaObject::Connection connection;
    ~GoneAwaiter() { QObject::disconnect(connection); }
    bool await_ready() const noexcept { return !page; }
    void await_suspend(std::coroutine_handle<> waiter) {
        std::weak_ptr<bool> weak = alive;
        connection = QObject::connect(page.data(), &QObject::destroyed, [waiter, weak] {
            QTimer::singleShot(0, [waiter, weak] {
                if (weak.lock()) waiter.resume();
            });
        });
    }
    void await_resume() const noexcept {}
};

// The pushed page that is the page or holds it (a player inside a frame with the window strip),
// -1 for none.
qsizetype indexHolding(const QList<QPointer<QWidget>>& pushed, const QWidget* page) {
    if (!page) return -1;
    for (qsizetype i = pushed.size() - 1; i >= 0; --i)
        if (pushed[i] && (pushed[i].data() == page || pushed[i]->isAncestorOf(page))) return i;
    return -1;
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
    pageFactories()[name] = std::move(factory);
}
bool Router::hasRoute(const QString& name) {
    return pageFactories().count(name) > 0;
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
    auto it = pageFactories().find(name);
    if (it != pageFactories().end()) page = it->second(args);
    if (!page) {
        Log::error(QStringLiteral("未知路由: ") + name);
        auto* label = new QLabel(QStringLiteral("页面不存在"));
        label->setAlignment(Qt::AlignCenter);
        page = label;
    }
    QPointer<QWidget> old = currentPage_;
    // The whole stack goes: the pushed pages first, from the top.
    while (!pushed_.isEmpty()) {
        QPointer<QWidget> top = pushed_.takeLast();
        if (!top) continue;
        layout_->removeWidget(top);
        top->hide();
        top->deleteLater();
    }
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

QCoro::Task<void> Router::push(QWidget* page) {
    prunePushed();
    pushed_ << page;
    layout_->addWidget(page);
    layout_->setCurrentWidget(page);
    // A page deleted by someone else: the page below it shows again, not whichever the stack picks.
    connect(page, &QObject::destroyed, this, [this] {
        QTimer::singleShot(0, this, [this] {
            prunePushed();
            showTop();
        });
    });
    GoneAwaiter gone(page); // named: GCC 12 destroys a temporary awaiter twice
    co_await gone;
}

bool Router::pop(QWidget* page) {
    prunePushed();
    if (pushed_.isEmpty()) return false;
    qsizetype from = pushed_.size() - 1;
    if (page) {
        from = indexHolding(pushed_, page);
        if (from < 0) return false;
    }
    while (pushed_.size() > from) {
        QPointer<QWidget> top = pushed_.takeLast();
        if (!top) continue;
        layout_->removeWidget(top);
        top->hide();
        top->deleteLater(); // its player, timers and subscriptions end with it
    }
    showTop();
    return true;
}

bool Router::canPop() const {
    for (const auto& p : pushed_)
        if (p) return true;
    return false;
}

bool Router::holds(const QWidget* page) const {
    return indexHolding(pushed_, page) >= 0;
}

QWidget* Router::topPage() const {
    for (qsizetype i = pushed_.size() - 1; i >= 0; --i)
        if (pushed_[i]) return pushed_[i];
    return currentPage_;
}

void Router::prunePushed() {
    pushed_.removeAll(QPointer<QWidget>());
}

void Router::showTop() {
    if (QWidget* top = topPage()) layout_->setCurrentWidget(top);
}

} // namespace orvan
