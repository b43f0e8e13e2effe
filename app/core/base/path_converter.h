#pragma once
#include "data_folder.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvan {

// Builds every path of the application's own data under <documents>/orvan_english_desktop/.
class PathConverter {
public:
    static inline const QString kFolderName = QString::fromLatin1(kDataFolderName);

    // The base, or the base joined with subPath; the folder is created when missing.
    static QCoro::Task<QString> buildAbsolutePath(QString subPath = {});
    // The base joined with subPath, created; the working folder joined with subPath on failure.
    static QCoro::Task<QString> buildAbsolutePathAndCreate(QString subPath);

    // Tests put the whole data set under their own folder (used instead of the documents folder).
    static void setDocumentsOverride(const QString& documentsFolder);
    // Synchronous base path for code that cannot wait (the crash handler's terminate path).
    static QString cachedBase();
};

} // namespace orvan
