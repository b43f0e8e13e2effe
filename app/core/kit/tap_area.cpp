/*
 * Wraps a child widget and turns left releases and keyboard taps into handler calls through one
 * shared throttle. Once setKeyboardReachable has been called, gaining focus also shows a frame
 * around the child, built on first use and then reused.
 */
#include "core/kit/tap_area.h"

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/kit/focus_frame.h"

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

// Call this before PopupKeys::install, which gathers its stops once by focus policy, and before
// the first focus, when the radius is read.
void TapArea::setKeyboardReachable(int frameRadius) {
    frameRadius_ = frameRadius;
    ownFrame_ = true;
    setFocusPolicy(Qt::TabFocus);
}

void TapArea::tap() {
    const qint64 now = Clock::instance().nowMs();
    // The first tap passes because nothing is stored yet. Ignored taps do not extend the wait:
    // with taps at 0, 150 and 300 ms, the first and third run.
    if (lastAccepted_ && now - *lastAccepted_ <= intervalMs_) {
        Log::debug(QString::fromUtf8("点击过于频繁，忽略此次点击"));
        return;
    }
    lastAccepted_ = now;
    if (handler_) handler_();
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the area cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    tap();
}

void TapArea::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // A page's stop (PageKeys) gets its frame from the page, and only for Tab.
    if (!ownFrame_) return;
    if (!frame_) frame_ = new FocusFrame(this, frameRadius_);
    frame_->setGeometry(frameRect());
    frame_->raise();
    frame_->show();
}

void TapArea::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (frame_) frame_->hide();
}

void TapArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (frame_) frame_->setGeometry(frameRect());
}

QRect TapArea::frameRect() const {
    // Around what it shows: the area itself may be stretched by the row it sits in.
    if (QLayoutItem* item = layout() ? layout()->itemAt(0) : nullptr)
        if (QWidget* child = item->widget()) return child->geometry();
    return rect();
}

} // namespace orvan
