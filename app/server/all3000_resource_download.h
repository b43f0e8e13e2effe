#pragma once
// The built-in 3000-word video pack: downloaded once per installation from the object storage
// into the media container and the library (folder "3000", owner "3000"), with its subtitle
// lines, as one background job.
#include "server/resource_records.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvan {

class All3000ResourceDownload {
public:
    static constexpr int kDefaultStallTimeoutMs = 60000;

    // Starts the download job (isFirst: the user asked for the pack; otherwise only an unfinished
    // download is continued). Returns once the job has started, or at once when there is
    // nothing to do or a run is already in progress.
    static QCoro::Task<void> initialize(bool isFirst = false);
    // Plain GET of url into savePath; true when the answer was 200 and the file was written.
    // A transport failure, or no progress for the stall time-out, raises.
    static QCoro::Task<bool> downloadAll3000(QString url, QString savePath);

    // How long a download may go without progress before it ends with an error.
    static void setStallTimeoutMs(int ms);
    static int stallTimeoutMs();
    static bool isRunning();

    // The subtitle file's storage key: the video key with the suffix replaced by ".srt".
    static QString subtitleKeyOf(const QString& videoKey, const QString& suffixName);
    // A storage key is relative and never climbs out with ".." segments.
    static bool isSafeStorageKey(const QString& key);
    // The temporary file name of an entry: a digest of the server's name plus the extension,
    // so a name can never steer the path.
    static QString temporaryFileName(const QString& entryName, const QString& extension);
};

} // namespace orvan
