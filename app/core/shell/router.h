#pragma once
#include "core/kit/overlay_host.h"

#include <QPointer>
#include <QStackedLayout>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

namespace orvan {

namespace routes {
inline const QString home = QStringLiteral("/");
inline const QString login = QStringLiteral("/login");
inline const QString registerPage = QStringLiteral("/register");
inline const QString forgetPassword = QStringLiteral("/forgetPassword");
inline const QString crashLogs = QStringLiteral("/crash-logs");
inline const QString error = QStringLiteral("/error");
} // namespace routes

// The root navigator: named routes, each built by a factory registered by the module that
// owns the page. A navigation to a route replaces the whole stack; a full-window page (a player
// opened from the personal page) can be pushed above the current route, which stays alive
// beneath it with everything it shows.
class Router : public QWidget, public OverlayNavigation {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(const QVariantMap& arguments)>;

    explicit Router(QWidget* parent = nullptr);
    ~Router() override;

    // Registers (or replaces) the page of a route; takes effect for the next navigation.
    static void registerRoute(const QString& name, PageFactory factory);
    static bool hasRoute(const QString& name);
    // The live router of the window (the global navigation context), or nullptr.
    static Router* instance();

    // Replaces the whole stack with the named route (pushed pages included).
    void replaceAll(const QString& name, const QVariantMap& arguments = {});
    // Lays the page (taken over) over the whole window above the current route and shows it.
    // Completes on the event-loop turn after the page is gone, however it goes: popped, deleted,
    // or taken with the stack by replaceAll.
    QCoro::Task<void> push(QWidget* page);
    // Closes the topmost pushed page, or the given one when it is or lies in a pushed one (with
    // the pages above it); the page below shows again. False when there is nothing to close.
    bool pop(QWidget* page = nullptr);
    bool canPop() const;
    // Whether the page is one of the pushed ones or lies inside one (a player in a frame).
    bool holds(const QWidget* page) const;
    // The page shown: the topmost pushed page, else the route's.
    QWidget* topPage() const;
    QString currentRoute() const { return currentRoute_; }
    QVariantMap currentArguments() const { return currentArguments_; }
    QWidget* currentPage() const { return currentPage_; }

    // The message the error page shows: the navigation's own, else the current route's, else "未知错误".
    static QString errorMessage(const QVariantMap& navigationArguments,
                                const QVariantMap& currentRouteArguments);

    QWidget* overlayWindow() const override { return window(); }
    void onRootRouteReplaced(QObject* context, std::function<void()> action) override {
        connect(this, &Router::routeChanged, context, [action = std::move(action)] { action(); });
    }

Q_SIGNALS:
    void routeChanged(const QString& name);

private:
    void prunePushed();
    void showTop();

    QStackedLayout* layout_;
    QList<QPointer<QWidget>> pushed_;
    QPointer<QWidget> currentPage_;
    QString currentRoute_;
    QVariantMap currentArguments_;
};

} // namespace orvan
