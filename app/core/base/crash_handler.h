#pragma once
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

// Records every unexpected failure as one small JSON file in "crash_logs", and lists, reads,
// exports and deletes those files for the crash-log screen.
class CrashHandler {
public:
    // Installs the Qt message hook and the terminate hook and prepares the folder. Never fails.
    static QCoro::Task<void> initialize();
    // Writes a "ManualError" entry; completes after the file is written. Never fails.
    static QCoro::Task<void> logError(QString message, QString error, QString stackTrace = {},
                                      QVariantMap additionalInfo = {});

    static QCoro::Task<QList<QFileInfo>> getCrashLogFiles();
    static QCoro::Task<std::optional<QString>> readCrashLog(QFileInfo file);
    static QCoro::Task<QVariantMap> getCrashStats();
    static QCoro::Task<std::optional<QString>> exportAllCrashLogs();
    static QCoro::Task<void> cleanOldCrashLogs();

    // A framework (Qt) error: records a "FrameworkError" entry unless it is one of the ignored kinds.
    // With synchronous set, the file is written before returning (fatal messages, threads
    // without an event loop).
    static void reportFrameworkError(const QString& exception, const QString& library, const QString& context,
                                     const QString& stack, bool synchronous = false);
    // An error that reached the platform's dispatcher: records a "PlatformError" entry.
    // With synchronous set, the file is written before returning (the terminate path).
    static void handlePlatformError(const QString& exception, const QString& stack, bool synchronous = false);
    static bool shouldIgnoreError(const QString& errorText);

    static QString logDirectory();
    // Forgets the folder and version (tests start each case afresh).
    static void resetForTest();
    // The platform name written into each entry.
    static QString platformName();
};

} // namespace orvan
