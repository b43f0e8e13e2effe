#pragma once
#include "core/shell/app_controller.h"

#include <QWidget>

#include <functional>

namespace orvan {

// The home page's content modules by tab. Each subsystem registers the view of its tab, so the
// home page never names the modules' classes.
class HomeModules {
public:
    using Factory = std::function<QWidget*()>;
    static void registerModule(AppPage page, Factory factory);
    static bool hasModule(AppPage page);
    // A new view of the page's module; none while nothing is registered for it (the shell's own
    // tests leave the slot empty).
    static QWidget* create(AppPage page);
};

} // namespace orvan
