#pragma once
// Services for bringing downloadable packages up to date: fetching a file, unpacking a zip
// archive safely, and telling the machine's processor.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace orvan {

class Download {
public:
    // {"url", "savePath"}: true when status 200 and the body was written; false for any other
    // status (nothing written). Transport and file errors are thrown.
    static QCoro::Task<bool> downloadZipFileIsolate(QVariantMap args);
};

class Zip {
public:
    // An archive larger than this, with more entries, or unpacking to more bytes is refused.
    static constexpr qint64 kMaxArchiveBytes = 1LL << 30;
    static constexpr qint64 kMaxEntries = 100000;
    static constexpr qint64 kMaxUnpackedBytes = 4LL << 30;

    // {"zipFilePath", "outputDir"} and optional tighter caps {"maxEntries", "maxUnpackedBytes"}: false when
    // the archive does not exist; an unreadable archive is thrown; a failing entry or one whose name leaves
    // the output folder is logged and skipped.
    static QCoro::Task<bool> unzipFileIsolate(QVariantMap args);
    // Whether an entry name stays inside the output folder ("..", absolute and drive names do not).
    static bool isSafeEntryName(const QString& name);
};

enum class SystemArchitecture { arm64, x86_64, unknown };
QString toString(SystemArchitecture architecture);

class SystemArchitectureHelper {
public:
    // Asks "uname -m" once per process; the answer (unknown included) is kept.
    static QCoro::Task<SystemArchitecture> getSystemArchitecture();
    static QCoro::Task<bool> isX86Architecture();
    // Tests: another program to ask, and forgetting the kept answer.
    static void setCommandForTest(const QString& program, const QStringList& arguments);
    static void resetForTest();
};

} // namespace orvan
