#pragma once
#include "host_api.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace orvan {

class MyApp;

// The start-up body, in its fixed order, run inside the guarded scope.
class AppStartup {
public:
    struct Steps {
        std::function<bool()> initMediaEngine;            // false: the failure was printed
        std::function<QCoro::Task<void>()> openDatabase;  // started, not awaited
        std::function<QCoro::Task<void>()> startSchedule; // started, not awaited
    };
    static Steps& steps();
    // The application-wide style sheet (dark scroll bars, selection and focus colours, font).
    static QString styleSheet();

    static QCoro::Task<void> run(HostContext* context);
    // The root view placed into the main window (nullptr before start-up finished).
    static MyApp* rootView();
};

} // namespace orvan
