#pragma once
// A fresh data folder and database per test case, and a signed-in user when a case needs one.
#include "test_platform.h"

#include "core/session/prefs_manager.h"
#include "recorded_messages.h"
#include "store/database_helper.h"

#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

namespace orvan::test {

// QCoro::waitFor of this QCoro version never returns when the task fails; these wait for a task
// and hand its failure back to the test as the exception it was.
template <typename T>
QCoro::Task<std::optional<T>> captureFailure(QCoro::Task<T> task, std::exception_ptr* error) {
    std::optional<T> result;
    try {
        result = co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return result;
}
inline QCoro::Task<bool> captureFailure(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
template <typename T>
T sync(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    auto result = QCoro::waitFor(captureFailure(std::move(task), &error));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Keeps the toasts a test caused.
using RecordingSink = InstalledMessages;

class StoreFixture {
public:
    explicit StoreFixture(const QString& databasePath = {}) : platform(std::make_unique<TestPlatform>()) {
        DatabaseHelper::resetForTest(databasePath);
    }
    ~StoreFixture() { DatabaseHelper::resetForTest(); }

    static void signIn(const QString& userId) {
        ResponseModel answer;
        answer.user = UserModel{};
        answer.user->user = User{};
        answer.user->user->id = userId;
        sync(PrefsManager::setUser(answer));
    }
    static void signOut() { sync(PrefsManager::clearUserInfo()); }

    static Rows rows(Sql sql, QVariantList args = {}) {
        return sync(DatabaseHelper::instance().rawQuery(std::move(sql), std::move(args)));
    }
    static QVariant scalar(Sql sql, QVariantList args = {}) {
        const Rows r = rows(std::move(sql), std::move(args));
        return r.isEmpty() ? QVariant() : r.first().first();
    }
    static void exec(Sql sql, QVariantList args = {}) {
        sync(
            DatabaseHelper::instance().run([sql, args](SqlConnection& db) { return db.execute(sql, args); }));
    }

    std::unique_ptr<TestPlatform> platform;
};

} // namespace orvan::test
