#pragma once
// Services for bringing downloadable packages up to date: fetching a file, unpacking a zip
// archive safely, and telling the machine's processor.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace orvan {

// What became of a download streamed into a file.
struct StreamedDownload {
    int status = 0;     // the HTTP status; 0 when no answer arrived
    bool saved = false; // a complete 200 answer is in the file
    QString error;      // the transport failure, when there was one (log-safe)
    qint64 bytes = 0;   // body bytes received
};

class Download {
public:
    // Streams the answer of a GET into savePath as it arrives, so a body never sits in memory
    // whole. The file appears (atomically, replacing an older one) only for a complete 200
    // answer: another status, a transport failure or a body shorter than its Content-Length
    // leaves no file. A file that cannot be written is thrown.
    static QCoro::Task<StreamedDownload> streamToFile(QNetworkAccessManager* manager, QNetworkRequest request,
                                                      QString savePath,
                                                      std::function<void(qint64, qint64)> progress = {});

    // {"url", "savePath"}: true when status 200 and the whole body was written; false for any
    // other status (nothing written). Transport and file errors, a cut-off body included, are
    // thrown and leave no file, as is a transfer that receives nothing for "stallTimeoutMs"
    // (kStallTimeoutMs when not given).
    static QCoro::Task<bool> downloadZipFileIsolate(QVariantMap args);
    static constexpr int kStallTimeoutMs = 60000;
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
