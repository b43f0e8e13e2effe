/*
 * Schedules background work with timers: up to three one-shot entries and one periodic task, which
 * start() arms without waiting for them. A one-shot entry spawns its work when its timer fires. A
 * periodic tick sets a flag under the task's name in running(), and runTick resets it when the run
 * ends, so runs under one name do not overlap; a failed run ends the periodic timer.
 */
#include "core/base/start_service.h"

#include "core/base/startup_tasks.h"

#include "core/base/spawn.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace orvan {

QCoro::Task<void> DelayExecutor::sleep(qint64 delayMs) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(std::max<qint64>(delayMs, 0)));
}

std::map<QString, bool>& DelayExecutor::running() {
    static std::map<QString, bool> r;
    return r;
}

namespace {
// The timer comes as a QPointer because it may be deleted while the task is suspended.
QCoro::Task<void> runTick(std::function<QCoro::Task<void>()> task, QString name, QPointer<QTimer> timer) {
    bool failed = false;
    std::exception_ptr error;
    try {
        co_await task();
    } catch (...) {
        failed = true;
        error = std::current_exception();
    }
    if (!failed) {
        DelayExecutor::running()[name] = false;
        co_return;
    }
    // The entry must go before the exception leaves: a flag left at true would make a later
    // schedule under the same name skip its ticks.
    DelayExecutor::running().erase(name);
    if (timer) {
        timer->stop();
        // deleteLater, not delete: a task that fails without suspending gets here while the
        // timer's own timeout slot is still running.
        timer->deleteLater();
    }
    std::rethrow_exception(error); // nobody catches it: the guarded scope records it
}

// Starts the work and returns without waiting for it.
QCoro::Task<void> startDetached(std::function<QCoro::Task<void>()> work, QString where) {
    spawn(work(), where);
    co_return;
}
} // namespace

QTimer* DelayExecutor::scheduleEvery(std::function<QCoro::Task<void>()> task, QString name, qint64 periodMs) {
    // The timer has no parent, so it lives until a run fails or the holder of the returned pointer
    // deletes it.
    auto* timer = new QTimer;
    QPointer<QTimer> guard(timer);
    QObject::connect(timer, &QTimer::timeout, timer, [task, name, guard] {
        auto& flags = running();
        auto it = flags.find(name);
        if (it != flags.end() && it->second) return; // the previous run is still going
        // Set before spawn, since a task that never suspends finishes inside that call and resets
        // the flag there. Set afterwards, it would stay true and block the following ticks.
        flags[name] = true;
        spawn(runTick(task, name, guard), name);
    });
    timer->start(int(periodMs));
    return timer;
}

StartService::Services StartService::installedServices() {
    Services out;
    StartupTasks* tasks = StartupTasks::installed();
    if (!tasks) return out;
    // The raw pointer is copied into the closures, so the tasks object must outlive the schedule,
    // even if another is installed later. The lambdas only pass on the task they get and are not
    // coroutines, so no coroutine of theirs refers to the captures once the closure is gone.
    out.wordsCoupletInitialize = [tasks] { return tasks->initializeWordsCouplet(); };
    out.nlpStart = [tasks] { return tasks->analysisTick(); };
    out.shortSentenceInitialize = [tasks] { return tasks->initializeShortSentences(); };
    out.all3000Initialize = [tasks] { return tasks->initializeAll3000(); };
    return out;
}

StartService::StartService() : StartService(Delays{}, installedServices()) {}

StartService::StartService(Delays delays, Services services)
    : delays_(delays), services_(std::move(services)) {}

QCoro::Task<void> StartService::start() {
    using Work = std::function<QCoro::Task<void>()>;
    auto once = [this](qint64 delayMs, Work work, QString where) {
        if (!work) return; // the owning module is not part of this build yet
        // A timer owned by the schedule, not a sleeping coroutine: one still waiting at the end
        // of the program is released with the schedule instead of being stranded.
        auto* timer = new QTimer(&waiting_);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, work, where] {
            // Deferred, because this lambda and its captures belong to the connection that goes
            // with the timer.
            timer->deleteLater();
            spawn(startDetached(work, where), where);
        });
        timer->start(int(std::max<qint64>(delayMs, 0)));
    };
    once(delays_.shortSentenceMs, services_.shortSentenceInitialize, QString::fromUtf8("短语句库初始化"));
    once(delays_.all3000Ms, services_.all3000Initialize, QString::fromUtf8("3000词资源检查"));
    if (services_.nlpStart)
        nlpTimer_ = DelayExecutor::scheduleEvery(services_.nlpStart, QStringLiteral("nlp_service"),
                                                 delays_.nlpPeriodMs);
    once(delays_.wordsCoupletMs, services_.wordsCoupletInitialize, QString::fromUtf8("词联库初始化"));
    co_return;
}

} // namespace orvan
