#pragma once
// Awaiting work handed to QtConcurrent. A worker's exception arrives wrapped in
// QUnhandledException; callers get the original exception back, with its message.
#include <QException>
#include <QFuture>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <type_traits>

namespace orvan {

template <typename T>
QCoro::Task<T> awaitWorker(QFuture<T> future) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

} // namespace orvan
