#pragma once
// The signed-in user of the bench programs that run the application's own code in-process.
#include "test_async.h"

#include "core/session/prefs_manager.h"

namespace orvan::bench {

inline const QString kBenchUser = QStringLiteral("bench-user");

inline void signInBenchUser() {
    ResponseModel answer;
    answer.user = UserModel{};
    answer.user->user = User{};
    answer.user->user->id = kBenchUser;
    test::await(PrefsManager::setUser(answer));
}

} // namespace orvan::bench
