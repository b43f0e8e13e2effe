/*
 * Runs the registered closing steps one after another and counts writes that nobody awaits, so
 * that closing can wait for them. spawnWrite raises the count, counted lowers it when the task
 * ends, and drain polls it until it reaches zero or time runs out. run does not call drain itself.
 */
#include "core/base/app_shutdown.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <utility>
#include <vector>

namespace orvan {
namespace {
struct Steps {
    std::vector<std::pair<QString, AppShutdown::Step>> list;
    bool ran = false;
};
Steps& steps() {
    static Steps* s = new Steps; // never destroyed: it may be used until the process ends
    return *s;
}

std::atomic<int>& pending() {
    static std::atomic<int> count{0};
    return count;
}

QCoro::Task<void> counted(QCoro::Task<void> task) {
    // The destructor lowers the count on a normal end and on an exception alike; otherwise one
    // failed write would keep drain waiting until its deadline.
    struct Done {
        ~Done() { pending().fetch_sub(1); }
    } done;
    co_await std::move(task);
}
} // namespace

void AppShutdown::add(const QString& name, Step step) {
    steps().list.emplace_back(name, std::move(step));
}

bool AppShutdown::hasRun() {
    return steps().ran;
}

void AppShutdown::resetForTest() {
    steps().list.clear();
    steps().ran = false;
}

QCoro::Task<void> AppShutdown::run() {
    if (steps().ran) co_return;
    // Set before the first await, so a second call made while the steps are still running returns
    // at once, without waiting for them.
    steps().ran = true;
    const auto list = steps().list; // a step may add or reset meanwhile
    for (const auto& [name, step] : list) {
        Log::info(QStringLiteral("关闭: ") + name);
        try {
            co_await step();
        } catch (...) {
            Log::error(QStringLiteral("关闭步骤失败 (%1): %2")
                           .arg(name, GuardedScope::describe(std::current_exception())));
        }
    }
    Log::info(QStringLiteral("关闭步骤完成"));
}

void spawnWrite(QCoro::Task<void>&& task, const QString& where) {
    // Counted before the start, because a task that finishes immediately would otherwise lower the
    // count before it was raised.
    pending().fetch_add(1);
    spawn(counted(std::move(task)), where);
}

int PendingWrites::count() {
    return pending().load();
}

QCoro::Task<bool> PendingWrites::drain(int timeoutMs, int pollMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (pending().load() > 0 && !deadline.hasExpired()) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(pollMs);
        // Awaiting the timer gives control back to the event loop, so the pending writes can
        // progress between two checks.
        co_await timer;
    }
    const int left = pending().load();
    if (left > 0) Log::warn(QStringLiteral("关闭时仍有 %1 项保存未完成").arg(left));
    co_return left == 0;
}

} // namespace orvan
