#include "core/kit/tap_area.h"

#include "core/base/clock.h"
#include "core/base/log.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace orvan {

TapArea::TapArea(QWidget* child, std::function<void()> handler, QWidget* parent)
    : QWidget(parent), handler_(std::move(handler)) {
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    const qint64 now = Clock::instance().nowMs();
    if (lastAccepted_ && now - *lastAccepted_ <= intervalMs_) {
        Log::debug(QString::fromUtf8("点击过于频繁，忽略此次点击"));
        return;
    }
    lastAccepted_ = now;
    if (handler_) handler_();
}

} // namespace orvan
