#pragma once
#include "core/kit/overlay_host.h"

#include <QPointer>
#include <QStackedLayout>
#include <QVariantMap>
#include <QWidget>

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
// owns the page. Every navigation replaces the whole stack.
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

    // Replaces the whole stack with the named route.
    void replaceAll(const QString& name, const QVariantMap& arguments = {});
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
    QStackedLayout* layout_;
    QPointer<QWidget> currentPage_;
    QString currentRoute_;
    QVariantMap currentArguments_;
};

} // namespace orvan
