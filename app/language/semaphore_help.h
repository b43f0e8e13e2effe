#pragma once
// A counting limit for asynchronous tasks on one thread: a number of permits and a first-in,
// first-out queue of waiters. A task that ends, also by an error, hands its permit on.
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>

namespace orvan {

class Semaphore {
public:
    explicit Semaphore(int permits) : permits_(permits) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes a permit (waiting in turn when none is left), runs the task and hands the permit on;
    // the task's error is passed on after that.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> task) {
        co_await Acquire{this};
        std::exception_ptr error;
        try {
            co_await task();
        } catch (...) {
            error = std::current_exception();
        }
        release();
        if (error) std::rethrow_exception(error);
    }

    int available() const { return permits_; }
    int waiting() const { return int(waiters_.size()); }

private:
    struct Acquire {
        Semaphore* semaphore;
        bool await_ready() const noexcept {
            if (semaphore->permits_ > 0 && semaphore->waiters_.empty()) {
                --semaphore->permits_;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { semaphore->waiters_.push_back(handle); }
        void await_resume() const noexcept {}
    };

    void release() {
        if (waiters_.empty()) {
            ++permits_;
            return;
        }
        // The permit goes straight to the first waiter, which resumes on a later turn of the
        // event loop (never inside the releasing task's stack).
        std::coroutine_handle<> next = waiters_.front();
        waiters_.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    int permits_;
    std::deque<std::coroutine_handle<>> waiters_;
};

} // namespace orvan
