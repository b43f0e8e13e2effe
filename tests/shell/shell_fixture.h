#pragma once
// A window of the usual size that the overlays of a test go into.
#include "overlay_host.h"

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
        for (QWidget* w : OverlayHost::overlays()) OverlayHost::remove(w);
        OverlayHost::setWindow(nullptr);
    }
};

} // namespace orvan::test
