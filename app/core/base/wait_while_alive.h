#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace orvan {

// Waits `wait`, or less when `owner` is destroyed first; its result says whether the owner went.
// The destruction resumes the waiting coroutine at once (not through the event loop): a page or
// panel closed as the program ends must not leave its coroutines suspended for good, which a
// plain timer does once no event loop runs again.
class WaitWhileAlive {
public:
    WaitWhileAlive(QObject* owner, std::chrono::milliseconds wait) : owner_(owner), wait_(wait) {}

    bool await_ready() const noexcept { return !owner_; }
    void await_suspend(std::coroutine_handle<> waiting) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(),
                         [this, waiting] { finish(waiting, false); });
        released_ = QObject::connect(owner_, &QObject::destroyed, timer_.get(),
                                     [this, waiting] { finish(waiting, true); });
        timer_->start(wait_);
    }
    bool await_resume() const noexcept { return ownerWent_ || !owner_; }

private:
    void finish(std::coroutine_handle<> waiting, bool ownerWent) {
        timer_->stop();
        QObject::disconnect(released_);
        ownerWent_ = ownerWent;
        waiting.resume();
    }

    QPointer<QObject> owner_;
    std::chrono::milliseconds wait_;
    std::unique_ptr<QTimer> timer_; // made when waiting starts: the waiter itself may be moved before
    QMetaObject::Connection released_;
    bool ownerWent_ = false;
};

} // namespace orvan
