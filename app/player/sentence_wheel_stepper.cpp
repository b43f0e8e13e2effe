#include "sentence_wheel_stepper.h"

#include "core/base/clock.h"
#include "video_control_bar_controller.h"

#include <QWheelEvent>

namespace orvan {

SentenceWheelStepper::SentenceWheelStepper(VideoControlBarController* controller, qint64 lockMs)
    : controller_(controller), lockMs_(lockMs) {}

bool SentenceWheelStepper::handle(const QWheelEvent* event) {
    return event && handleDelta(event->angleDelta().y());
}

bool SentenceWheelStepper::handleDelta(int angleDeltaY) {
    if (angleDeltaY == 0 || !controller_) return false;
    const qint64 now = Clock::instance().nowMs();
    if (locked_ && now < lockedUntilMs_) return true; // taken, but no second step
    locked_ = true;
    lockedUntilMs_ = now + lockMs_;
    if (angleDeltaY < 0)
        controller_->nextSentence();
    else
        controller_->prevSentence();
    return true;
}

} // namespace orvan
