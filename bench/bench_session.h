#pragma once
// The platform stand-ins, a fresh database and a signed-in user for the bench programs that run
// the application's own code in-process.
#include "test_async.h"
#include "test_platform.h"

#include "core/session/prefs_manager.h"
#include "store/database_helper.h"

namespace orvan::bench {

inline const QString kBenchUser = QStringLiteral("bench-user");

inline void signInBenchUser() {
    ResponseModel answer;
    answer.user = UserModel{};
    answer.user->user = User{};
    answer.user->user->id = kBenchUser;
    test::await(PrefsManager::setUser(answer));
}

// Everything a bench needs before its first measurement; the application's console lines are
// silenced once the session is set up.
struct BenchSession {
    test::TestPlatform platform;
    BenchSession() {
        DatabaseHelper::resetForTest(platform.documentsDir() + QStringLiteral("/app.db"));
        signInBenchUser();
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    }
};

} // namespace orvan::bench
