#pragma once
// The background work every launch starts after fixed delays (the start-up schedule), provided by
// the modules that own it behind one interface that the composition root installs. Without one
// the schedule starts nothing (what a test of the core alone sees).
#include <qcoro/qcorotask.h>

namespace orvan {

class StartupTasks {
public:
    virtual ~StartupTasks() = default;

    // The word-couplet library's update from its packages (started, not awaited).
    virtual QCoro::Task<void> initializeWordsCouplet() = 0;
    // One tick of the subtitle-line analysis (awaited on each tick of its period).
    virtual QCoro::Task<void> analysisTick() = 0;
    // The phrase library's update from its packages (started, not awaited).
    virtual QCoro::Task<void> initializeShortSentences() = 0;
    // The built-in 3000-word pack: an unfinished download continues (started, not awaited).
    virtual QCoro::Task<void> initializeAll3000() = 0;

    // The installed tasks, or nullptr.
    static StartupTasks* installed();
    static void install(StartupTasks* tasks); // not owned; nullptr removes
};

} // namespace orvan
