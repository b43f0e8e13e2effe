/*
 * Turns wheel events into sentence steps through two callbacks, limited by a time lock. handle()
 * takes the vertical turn from the event and handleDelta() decides, while offer() passes a page's
 * answer back to Qt as accepted or ignored.
 */
#include "sentence_wheel_stepper.h"

#include "core/base/clock.h"
#include "video_control_bar_controller.h"

#include <QWheelEvent>

namespace orvan {

SentenceWheelStepper::SentenceWheelStepper(VideoControlBarController* controller, qint64 lockMs)
    : lockMs_(lockMs) {
    QPointer<VideoControlBarController> bar(controller);
    // Without a controller both steps stay empty, and handleDelta() then declines each turn.
    if (!controller) return;
    next_ = [bar] {
        if (bar) bar->nextSentence();
    };
    previous_ = [bar] {
        if (bar) bar->prevSentence();
    };
}

SentenceWheelStepper::SentenceWheelStepper(std::function<void()> next, std::function<void()> previous,
                                           qint64 lockMs)
    : next_(std::move(next)), previous_(std::move(previous)), lockMs_(lockMs) {}

bool SentenceWheelStepper::handle(const QWheelEvent* event) {
    return event && handleDelta(event->angleDelta().y());
}

bool SentenceWheelStepper::handleDelta(int angleDeltaY) {
    if (angleDeltaY == 0 || !next_ || !previous_) return false;
    const qint64 now = Clock::instance().nowMs();
    // With a lock of 300, a step at 1000 swallows turns up to 1299. Swallowed turns do not extend
    // the lock.
    if (locked_ && now < lockedUntilMs_) return true; // taken, but no second step
    locked_ = true;
    lockedUntilMs_ = now + lockMs_;
    if (angleDeltaY < 0)
        next_();
    else
        previous_();
    return true;
}

void SentenceWheelStepper::offer(QWheelEvent* event, const std::function<bool(int)>& step) {
    if (step(event->angleDelta().y()))
        event->accept();
    else
        event->ignore();
}

} // namespace orvan
