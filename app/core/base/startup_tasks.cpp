#include "core/base/startup_tasks.h"

namespace orvan {
namespace {
StartupTasks*& current() {
    static StartupTasks* tasks = nullptr;
    return tasks;
}
} // namespace

StartupTasks* StartupTasks::installed() {
    return current();
}

void StartupTasks::install(StartupTasks* tasks) {
    current() = tasks;
}

} // namespace orvan
