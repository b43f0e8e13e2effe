/*
 * Passes the page's commands to the attached control bar: steps, play and clip calls go to the
 * bar's state object, the opacity flag to the widget itself. The bar is held by a QPointer, so a
 * destroyed one reads as null and the commands do nothing.
 */
#include "video_control_bar_controller.h"

#include "video_control_bar_state.h"
#include "video_control_bar_widget.h"

namespace orvan {

VideoControlBarWidget* VideoControlBarController::bar() const {
    return bar_.data();
}

void VideoControlBarController::attach(VideoControlBarWidget* bar) {
    bar_ = bar;
    Q_EMIT attachedChanged(bar != nullptr);
}

void VideoControlBarController::detach(VideoControlBarWidget* bar) {
    // When a new bar attaches before the old one detaches, the late detach must not drop the new
    // bar or announce that none is attached.
    if (bar_ != bar) return;
    bar_ = nullptr;
    Q_EMIT attachedChanged(false);
}

void VideoControlBarController::prevSentence() {
    if (bar_) bar_->state()->onPrev();
}

void VideoControlBarController::nextSentence() {
    if (bar_) bar_->state()->onNext();
}

void VideoControlBarController::playPause() {
    if (bar_) bar_->state()->togglePlayPause();
}

void VideoControlBarController::setUseAnimatedOpacity(bool flag) {
    if (bar_) bar_->setUseAnimatedOpacity(flag);
}

void VideoControlBarController::clearCurrentSubtitle() {
    if (bar_) bar_->state()->clearCurrentSubtitle();
}

void VideoControlBarController::stratPaly(QList<ParsedSubtitleSegment> list) {
    if (bar_) bar_->state()->stratPaly(std::move(list));
}

void VideoControlBarController::stratPalyByIndex(int index) {
    if (bar_) bar_->state()->stratPalyByIndex(index);
}

void VideoControlBarController::replaceFromSlowToFast() {
    if (bar_) bar_->state()->replaceFromSlowToFast();
}

} // namespace orvan
