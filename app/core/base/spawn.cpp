/*
 * Runs coroutines that nobody awaits and turns what they throw into a report. spawn wraps the task
 * in guarded, whose catch passes the exception to reportUncaught. A handler set with setHandler
 * takes over the whole report; without one the error's text and a stack go to the crash log,
 * itself written through spawn, and to Log.
 */
#include "core/base/spawn.h"

#include "core/base/app_exception.h"
#include "core/base/crash_handler.h"
#include "core/base/log.h"
#include "host_api.h"

#include <execinfo.h>

namespace orvan {
namespace {
std::function<void(std::exception_ptr, const QString&)>& customHandler() {
    static std::function<void(std::exception_ptr, const QString&)> h;
    return h;
}

// Both parameters are taken by value: the coroutine may still be suspended after spawn has
// returned, when a reference to the caller's string could dangle.
QCoro::Task<void> guarded(QCoro::Task<void> task, QString where) {
    try {
        co_await std::move(task);
    } catch (...) {
        GuardedScope::reportUncaught(std::current_exception(), where);
    }
}
} // namespace

void spawn(QCoro::Task<void>&& task, const QString& where) {
    // The wrapper catches everything; dropping its Task lets the coroutine run to its end.
    auto wrapper = guarded(std::move(task), where);
    Q_UNUSED(wrapper);
}

QString GuardedScope::describe(std::exception_ptr error) {
    // std::rethrow_exception must not be given a null pointer.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const ChannelError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& s) {
        return s;
    } catch (...) {
        return QString::fromUtf8("未知异常");
    }
}

QString GuardedScope::currentStackTrace() {
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    char** symbols = ::backtrace_symbols(frames, n);
    QStringList lines;
    // Frame 0 is this function itself, so it is left out and the numbering shifts: n = 5 gives #0
    // to #3. backtrace_symbols returns null when it fails, and the text is then empty.
    for (int i = 1; i < n && symbols; ++i)
        lines << QString::fromUtf8("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
    ::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

void GuardedScope::setHandler(std::function<void(std::exception_ptr, const QString&)> handler) {
    customHandler() = std::move(handler);
}

void GuardedScope::reportUncaught(std::exception_ptr error, const QString& where) {
    // An empty std::function tests false, which is how setHandler(nullptr) brings the default
    // report back.
    if (customHandler()) {
        customHandler()(error, where);
        return;
    }
    const QString text = describe(error);
    const QString stack = currentStackTrace();
    QVariantMap info;
    if (!where.isEmpty()) info.insert(QString::fromUtf8("where"), where);
    spawn(CrashHandler::logError(QString::fromUtf8("全局Zone错误"), text, stack, info),
          QString::fromUtf8("crash-log"));
    Log::error(QString::fromUtf8("全局错误: ") + text + QString::fromUtf8("\n堆栈跟踪: ") + stack);
    Log::error(QString::fromUtf8("未处理的错误 (%1): %2").arg(where, text));
}

} // namespace orvan
