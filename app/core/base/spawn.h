#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace orvan {

// Starts work that nobody awaits. An exception it raises is never lost: it reaches the
// guarded scope, which prints it and records a crash-log entry "全局Zone错误".
void spawn(QCoro::Task<void>&& task, const QString& where);

// The guarded scope of the whole program.
class GuardedScope {
public:
    // Records an error that nobody handled (crash-log entry, console lines).
    static void reportUncaught(std::exception_ptr error, const QString& where = {});
    // Text of an exception value; "" for none.
    static QString describe(std::exception_ptr error);
    // Stack of the calling thread as text.
    static QString currentStackTrace();
    // Replaces the handler (tests observe uncaught errors with it). nullptr restores the default.
    static void setHandler(std::function<void(std::exception_ptr, const QString&)> handler);
};

} // namespace orvan
