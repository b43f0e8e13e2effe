/*
 * Turns left-button events into two signals with one single-shot timer, relying on Qt's order for
 * a double click: press, release, double-click, release.
 */
#include "video_tap_layer.h"

#include <QMouseEvent>

namespace orvan {

VideoTapLayer::VideoTapLayer(int doubleTapMs, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    single_.setSingleShot(true);
    single_.setInterval(doubleTapMs);
    connect(&single_, &QTimer::timeout, this, &VideoTapLayer::tapped);
}

void VideoTapLayer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (swallowRelease_) { // the release of the second press of a double tap
        swallowRelease_ = false;
        return;
    }
    single_.start();
}

void VideoTapLayer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The first release has already started the timer; left running, it would send tapped after
    // doubleTapped.
    single_.stop();
    swallowRelease_ = true;
    Q_EMIT doubleTapped();
}

} // namespace orvan
