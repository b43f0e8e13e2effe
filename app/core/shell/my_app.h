#pragma once
#include "core/shell/router.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace orvan {

// The root view: clears the stored sign-in, registers the long-lived controllers, starts the
// local file server, listens to window events, and holds the route navigator.
class MyApp : public QWidget {
    Q_OBJECT
public:
    // The start work that the first page does not need (signing out what the last run left, the
    // version, the local file server) starts after the first frame, or after startWorkBoundMs
    // when the view is not shown.
    explicit MyApp(QWidget* parent = nullptr, int startWorkBoundMs = 300);
    ~MyApp() override;

    Router* router() const { return router_; }

    // The shut-down sequence run when the window reports that it is closing.
    static QCoro::Task<void> onWindowClose();
    // Steps of other modules awaited by the shut-down sequence before the window goes (for
    // example stopping a child process). A failing step is logged and the sequence goes on.
    static std::vector<std::function<QCoro::Task<void>()>>& quitSteps();

private:
    void onWindowEvent(const QString& event);
    Router* router_;
    int windowListener_ = 0;
};

} // namespace orvan
