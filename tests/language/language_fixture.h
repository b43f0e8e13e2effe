#pragma once
// A fresh data folder and database per case, the stand-in storage serving numbered packages,
// and the messages of the background jobs.
#include "../store/store_fixture.h"
#include "stand_in_server.h"
#include "test_async.h"
#include "test_zip.h"

#include "core/base/backstage_job.h"
#include "core/base/event_bus.h"
#include "core/base/spawn.h"

#include <QCoreApplication>

#include <QMap>
#include <QSet>
#include <QStringList>

#include <mutex>

namespace orvan::test {

// Package files served by path under "/oss/" (GET and HEAD); any other path answers 404.
class PackageShelf {
public:
    explicit PackageShelf(StandInServer& server) {
        for (const char* method : {"GET", "HEAD"})
            server.routePrefix(method, "/oss/", [this](const RecordedRequest& r) {
                std::lock_guard lock(mutex_);
                ScriptedResponse out;
                out.contentType = "application/zip";
                auto it = files_.find(r.path);
                if (it == files_.end()) {
                    out.status = 404;
                    out.body = "missing";
                    out.contentType = "text/plain";
                    return out;
                }
                out.body = it->second.toStdString();
                out.status = getStatus_.count(r.path) && r.method == "GET" ? getStatus_[r.path] : 200;
                return out;
            });
    }
    void put(const std::string& path, const QByteArray& body) {
        std::lock_guard lock(mutex_);
        files_[path] = body;
    }
    // GET of the path answers this status while HEAD still answers 200.
    void failGet(const std::string& path, int status) {
        std::lock_guard lock(mutex_);
        getStatus_[path] = status;
    }

private:
    std::mutex mutex_;
    std::map<std::string, QByteArray> files_;
    std::map<std::string, int> getStatus_;
};

// The status and message of every job change, in order.
class JobRecorder {
public:
    JobRecorder() {
        for (const BackstageJobPtr& job : backstageJobs().jobs())
            before_.insert(job->id);
        subscription_ = eventBus().listen(events::backstageJobChange,
                                          [this](const BackstageJobEvent& e) { messages << e.message; });
    }
    QList<BackstageJobPtr> newJobs() const {
        QList<BackstageJobPtr> out;
        for (const BackstageJobPtr& job : backstageJobs().jobs())
            if (!before_.contains(job->id)) out << job;
        return out;
    }
    // Forgets the jobs and messages so far.
    void reset() {
        messages.clear();
        before_.clear();
        for (const BackstageJobPtr& job : backstageJobs().jobs())
            before_.insert(job->id);
    }
    QStringList messages;

private:
    QSet<QString> before_;
    EventSubscription subscription_;
};

// Per case: data folder and database, the stand-in storage as the object-storage base, the job
// messages, and the errors that reached the guarded scope (each would be a crash-log entry).
class PackageFixture {
public:
    PackageFixture() {
        qputenv("ORVAN_OSS_BASE_URL", QByteArray::fromStdString(server.baseUrl() + "/oss/"));
        // The build installs the service beside the test programs too; these cases are about
        // the downloaded runtime unless they point at a copy of their own.
        qputenv("ORVAN_ANALYSIS_SERVICE_DIR", "/nonexistent/analysis-service");
        GuardedScope::setHandler(
            [this](std::exception_ptr e, const QString&) { uncaught << GuardedScope::describe(e); });
    }
    ~PackageFixture() {
        // A failed job of this case must not start again in a later one when a server answers.
        for (const BackstageJobPtr& job : backstageJobs().jobs())
            job->retry = {};
        GuardedScope::setHandler(nullptr);
        qunsetenv("ORVAN_OSS_BASE_URL");
        qunsetenv("ORVAN_ANALYSIS_SERVICE_DIR");
    }
    // Points the storage base at a port where nothing listens.
    static void goOffline() {
        qputenv("ORVAN_OSS_BASE_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(StandInServer::unusedPort()) + "/oss/");
    }
    // Lets queued job events arrive.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    StoreFixture store;
    StandInServer server;
    PackageShelf shelf{server};
    JobRecorder jobs;
    QStringList uncaught;
};

} // namespace orvan::test
