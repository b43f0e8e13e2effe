#pragma once
// A window of the usual size that the overlays of a test go into.
#include "core/kit/overlay_host.h"

#include <QTest>
#include <QWidget>

namespace orvan::test {

struct OverlayWindow {
    QWidget window;
    explicit OverlayWindow(QSize size = QSize(1280, 720)) {
        window.resize(size);
        window.show();
        OverlayHost::setWindow(&window);
    }
    ~OverlayWindow() {
        for (QWidget* w : OverlayHost::overlays())
            OverlayHost::remove(w);
        OverlayHost::setWindow(nullptr);
    }
};

} // namespace orvan::test

#include "core/base/app_context.h"
#include "core/base/message_sink.h"
#include "core/kit/dialog_helper.h"
#include "core/shell/app_controller.h"
#include "core/shell/router.h"
#include "core/shell/shell_module.h"
#include "test_platform.h"

#include <memory>

namespace orvan::test {

// The platform stand-ins, a window with the root router, the shell controller and routes.
struct ShellHarness {
    std::unique_ptr<TestPlatform> platform = std::make_unique<TestPlatform>();
    std::unique_ptr<OverlayWindow> window = std::make_unique<OverlayWindow>();
    Router* router = nullptr;

    ShellHarness() {
        window->window.setObjectName(QStringLiteral("shotWindow"));
        window->window.setStyleSheet(QStringLiteral("#shotWindow { background:#121212; }"));
        router = new Router(&window->window);
        router->setGeometry(window->window.rect());
        router->show();
        if (!AppController::app())
            AppContext::instance().put(QStringLiteral("AppController"), new AppController);
        ShellModule::install();
        MessageSink::setInstance(nullptr); // tests that look at toasts install their own manager
    }
    ~ShellHarness() {
        DialogHelper::resetForTest();
        delete router;
    }
};

} // namespace orvan::test
