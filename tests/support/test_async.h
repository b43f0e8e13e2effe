#pragma once
// Runs a task to its end in a test. Unlike QCoro::waitFor, an exception of the task is
// rethrown here instead of leaving the nested event loop running for ever.
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace orvan::test {

namespace detail {
inline QCoro::Task<void> catchVoid(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}
template <typename T>
QCoro::Task<void> catchValue(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error) {
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
}
} // namespace detail

template <typename T>
T await(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::catchVoid(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> out;
        QCoro::waitFor(detail::catchValue<T>(std::move(task), &out, &error));
        if (error) std::rethrow_exception(error);
        return std::move(*out);
    }
}

} // namespace orvan::test
