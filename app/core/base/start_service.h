#pragma once
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

namespace orvan {

// Runs a task once after a delay, or a named task periodically without two runs overlapping.
class DelayExecutor {
public:
    // Waits delayMs (a negative delay counts as 0), then runs and awaits the task; its failure
    // reaches the caller.
    template <typename T>
    static QCoro::Task<T> run(qint64 delayMs, std::function<QCoro::Task<T>()> task) {
        co_await sleep(delayMs);
        co_return co_await task();
    }
    static QCoro::Task<void> sleep(qint64 delayMs);

    // Starts a periodic timer for the named task; the first tick comes one period after the
    // call. A tick while the previous run is in progress does nothing. A failed run removes the
    // name's entry, stops the timer and passes the failure on to the guarded scope.
    static QTimer* scheduleEvery(std::function<QCoro::Task<void>()> task,
                                 QString name = QStringLiteral("nlp_service"), qint64 periodMs = 30000);

    // The running flags by name: true during a run, false after a successful one, absent
    // before the first run and after a failed one.
    static std::map<QString, bool>& running();
};

// The background work every launch starts by itself after fixed delays: the installed
// StartupTasks, or the services given (tests); an empty service schedules nothing.
class StartService {
public:
    struct Delays {
        qint64 wordsCoupletMs = 10000;
        qint64 nlpPeriodMs = 30000;
        qint64 shortSentenceMs = 60000;
        qint64 all3000Ms = 120000;
    };
    struct Services {
        std::function<QCoro::Task<void>()> wordsCoupletInitialize;  // started, not awaited
        std::function<QCoro::Task<void>()> nlpStart;                // awaited on each tick
        std::function<QCoro::Task<void>()> shortSentenceInitialize; // started, not awaited
        std::function<QCoro::Task<void>()> all3000Initialize;       // started, not awaited
    };
    // The installed StartupTasks as services; none when nothing is installed.
    static Services installedServices();

    StartService();
    StartService(Delays delays, Services services);
    // Schedules the entries and returns at once. Entries still waiting when the schedule goes are
    // dropped with it.
    QCoro::Task<void> start();
    QTimer* nlpTimer() const { return nlpTimer_; }

private:
    Delays delays_;
    Services services_;
    // Owns the one-shot timers of the entries still waiting, so that nothing of the schedule is
    // left unowned when the program ends before they fire.
    QObject waiting_;
    QPointer<QTimer> nlpTimer_;
};

} // namespace orvan
