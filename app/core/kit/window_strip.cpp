#include "core/kit/window_strip.h"

#include "core/base/spawn.h"
#include "core/base/window_manager.h"
#include "core/kit/view_extensions.h"
#include "core/kit/window_buttons.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

namespace orvan {

WindowStrip::WindowStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("windowStrip"));
    setFixedHeight(30);
    // The name centred over the whole strip, the buttons in its right corner.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* name = makeLabel(QStringLiteral("OrvanEng"), QStringLiteral("rgba(255,255,255,153)"), 12, 700);
    name->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    grid->addWidget(name, 0, 0, Qt::AlignCenter);
    buttons_ = new WindowButtons;
    grid->addWidget(buttons_, 0, 0, Qt::AlignRight | Qt::AlignTop);
}

void WindowStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressAt_ = event->globalPosition().toPoint();
}

void WindowStrip::mouseMoveEvent(QMouseEvent* event) {
    // The drag starts once the pointer has moved a few pixels: starting it on the press would
    // hand the pointer to the window manager and a double click would never arrive.
    if (!pressAt_ || (event->globalPosition().toPoint() - *pressAt_).manhattanLength() < 3) return;
    pressAt_.reset();
    spawn(WindowManager::startDragging(), QStringLiteral("拖动窗口"));
}

void WindowStrip::mouseReleaseEvent(QMouseEvent*) {
    pressAt_.reset();
}

void WindowStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    // The window is asked for its state, so a double click after the maximise button (or the
    // desktop's own shortcut) still does the opposite of what the window shows.
    if (event->button() == Qt::LeftButton)
        spawn(WindowButtons::toggleMaximized(), QStringLiteral("窗口最大化"));
}

} // namespace orvan
