#pragma once
// The orderly end of the process: every layer that keeps threads, files or connections open
// registers a step, and the root screen runs them in order when the window closes, before it
// asks the host to end. Nothing is left for static destruction.
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace orvan {

class AppShutdown {
public:
    using Step = std::function<QCoro::Task<void>()>;

    // Adds a step; steps run in the order they were added. A step that fails is logged and
    // the next one runs.
    static void add(const QString& name, Step step);
    // Runs the steps once; a second call returns at once.
    static QCoro::Task<void> run();
    static bool hasRun();
    // Forgets the steps and that they ran (tests).
    static void resetForTest();
};

// Work nobody waits for whose effect must not be lost (a setting saved "without waiting"):
// started like spawn(), and shut-down waits for it within its bound.
void spawnWrite(QCoro::Task<void>&& task, const QString& where);

class PendingWrites {
public:
    static int count();
    // Waits until every write started by spawnWrite has finished, at most timeoutMs.
    // True when none is left.
    static QCoro::Task<bool> drain(int timeoutMs, int pollMs = 10);
};

} // namespace orvan
