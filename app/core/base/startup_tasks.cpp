/*
 * Keeps one process-wide pointer to the installed start-up tasks, null until install sets it; a
 * later install replaces it.
 */
#include "core/base/startup_tasks.h"

namespace orvan {
namespace {
StartupTasks*& currentTasks() {
    static StartupTasks* tasks = nullptr;
    return tasks;
}
} // namespace

StartupTasks* StartupTasks::installed() {
    return currentTasks();
}

void StartupTasks::install(StartupTasks* tasks) {
    currentTasks() = tasks;
}

} // namespace orvan
