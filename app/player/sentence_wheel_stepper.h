#pragma once
#include <QPointer>
#include <QtGlobal>

#include <functional>

class QWheelEvent;

namespace orvan {

class VideoControlBarController;

// The players step sentences on the mouse wheel: wheel down is the next sentence, wheel up the
// previous one. After a step the wheel is locked for a moment, so one flick of a free-spinning
// wheel steps once; an event without a vertical turn is ignored.
class SentenceWheelStepper {
public:
    explicit SentenceWheelStepper(VideoControlBarController* controller, qint64 lockMs = 300);
    // A page without a control bar gives its own steps.
    SentenceWheelStepper(std::function<void()> next, std::function<void()> previous, qint64 lockMs = 300);
    // True when the event is a vertical wheel turn (stepped, or swallowed by the lock); the page
    // accepts the event then.
    bool handle(const QWheelEvent* event);
    // The same for a vertical wheel turn given directly (Qt's angleDelta().y()).
    bool handleDelta(int angleDeltaY);
    // Offers a widget's wheel event to a page's step (given the vertical turn): accepted when the
    // page took it, ignored (left to the parent) otherwise.
    static void offer(QWheelEvent* event, const std::function<bool(int angleDeltaY)>& step);

private:
    std::function<void()> next_;
    std::function<void()> previous_;
    qint64 lockMs_;
    qint64 lockedUntilMs_ = 0;
    bool locked_ = false;
};

} // namespace orvan
