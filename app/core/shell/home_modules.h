#pragma once
#include "core/shell/app_controller.h"

#include <QWidget>

#include <functional>

namespace orvan {

// The home page's content modules by tab. Each subsystem registers the view of its tab; until it
// does, a placeholder stands in, so the home page never names the modules' classes.
class HomeModules {
public:
    using Factory = std::function<QWidget*()>;
    static void registerModule(AppPage page, Factory factory);
    static bool hasModule(AppPage page);
    // A new view of the page's module (a placeholder when none is registered).
    static QWidget* create(AppPage page);
    static QString tabTitle(AppPage page);
};

} // namespace orvan
