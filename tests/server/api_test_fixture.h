#pragma once
// A fresh shared client pointed at a stand-in server with its default routes, a live router
// and recorded toasts, for the tests of the server connection.
#include "stand_in_defaults.h"
#include "stderr_capture.h"
#include "test_platform.h"

#include "core/session/prefs_manager.h"
#include "core/shell/router.h"
#include "core/shell/shell_session_events.h"
#include "server/api_client.h"
#include "server/request_feedback.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

namespace orvan::test {

struct RecordingToasts : RequestToasts {
    QStringList loading;
    int dismissed = 0;
    QStringList warnings;
    QStringList texts;
    void showLoading(const QString& text, int) override { loading << text; }
    void dismissLoading() override { ++dismissed; }
    void showWarning(const QString& text, int) override { warnings << text; }
    void showText(const QString& text, int, int, int) override { texts << text; }
    QStringList errors() const { return warnings + texts; }
    void clear() {
        loading.clear();
        warnings.clear();
        texts.clear();
        dismissed = 0;
    }
};

class ApiFixture {
public:
    explicit ApiFixture(ApiClientConfig config = {}, bool withRouter = true) {
        installDefaultRoutes(server);
        if (config.baseUrl.isEmpty()) config.baseUrl = QString::fromStdString(server.baseUrl());
        ApiClient::setInstance(std::make_unique<ApiClient>(config));
        RequestToasts::setInstance(&toasts);
        if (withRouter) router = std::make_unique<Router>();
        SessionEvents::install(&ShellSessionEvents::instance());
    }
    ~ApiFixture() {
        settle(); // toasts queued by this test land here, not in the next one
        RequestToasts::setInstance(nullptr);
        ApiClient::setInstance(nullptr);
        SessionEvents::install(nullptr);
    }

    static QString tokenKey() { return PrefsManager::key(QStringLiteral("UserToken")); }
    void setToken(const QString& token) { platform.secure[tokenKey()] = token; }
    std::optional<QString> storedToken() const {
        auto it = platform.secure.find(tokenKey());
        if (it == platform.secure.end()) return std::nullopt;
        return it->second;
    }
    QString route() const { return router ? router->currentRoute() : QString(); }
    // Lets queued toasts and deliveries run.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    TestPlatform platform;
    StandInServer server;
    RecordingToasts toasts;
    std::unique_ptr<Router> router;
};

// Runs a task to its end and gives the error it raised (or none). QCoro::waitFor alone would
// lose an exception and wait forever.
struct Caught {
    std::exception_ptr error;
};
template <typename T>
QCoro::Task<Caught> catching(QCoro::Task<T> task, std::optional<T>* result) {
    std::exception_ptr error;
    try {
        T value = co_await std::move(task);
        if (result) *result = std::move(value);
    } catch (...) {
        error = std::current_exception();
    }
    co_return Caught{error};
}

template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
    return QCoro::waitFor(catching(std::move(task), static_cast<std::optional<T>*>(nullptr))).error;
}

// Runs a task to its end and gives its value, raising its error.
template <typename T>
T resultOf(QCoro::Task<T> task) {
    std::optional<T> result;
    if (std::exception_ptr e = QCoro::waitFor(catching(std::move(task), &result)).error)
        std::rethrow_exception(e);
    return std::move(*result);
}

template <typename E, typename T>
std::optional<E> errorOf(QCoro::Task<T> task) {
    std::exception_ptr e = failureOf(std::move(task));
    if (!e) return std::nullopt;
    try {
        std::rethrow_exception(e);
    } catch (const E& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// A scripted answer of the stand-in.
inline ScriptedResponse answer(int status, std::string body, std::string contentType = "application/json") {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}
// The latest request the stand-in received on a path (empty when none came).
inline RecordedRequest last(const StandInServer& server, const std::string& path) {
    const auto all = server.requestsTo(path);
    return all.empty() ? RecordedRequest{} : all.back();
}

inline json::Json parsed(const std::string& body) {
    return json::Json::parse(body);
}

} // namespace orvan::test
