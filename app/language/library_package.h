#pragma once
// One numbered package of a language library on its way in: downloaded beside its unpack
// folder, unpacked with caps on entries and size, read file by file, then removed.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvan {

class LibraryPackage {
public:
    LibraryPackage(QString folder, qint64 number, qint64 maxEntries = 200000,
                   qint64 maxUnpackedBytes = 256LL << 20);

    QString archivePath() const;  // <folder>/<n>.zip
    QString unpackFolder() const; // <folder>/<n>

    // Downloads the package; false when the server has no such package (any status but 200).
    // Transport failures raise.
    QCoro::Task<bool> download(QString url);
    // Unpacks the downloaded archive into a fresh unpack folder; false when there is no archive.
    // An unreadable or oversized archive raises.
    QCoro::Task<bool> unpack();
    // Both: true when the package is unpacked and ready to read.
    QCoro::Task<bool> fetchAndUnpack(QString url);
    // Removes the archive and the unpack folder, on a worker: a package of tens of thousands of
    // files took minutes to delete on a busy disk, and the window stood still all that time.
    QCoro::Task<void> cleanUp() const;
    // After a failed load: removes what the package left, when it was begun. A failure to remove
    // is let be: what stays is removed before the next unpack.
    static QCoro::Task<void> cleanUpAfterFailure(const std::optional<LibraryPackage>& package);

    // The plain files directly inside a folder, by name.
    static QStringList topLevelFiles(const QString& folder);
    // Their number, counted on a worker.
    static QCoro::Task<int> countTopLevelFiles(QString folder);
    // A UTF-8 JSON object; anything else raises.
    static QJsonObject readJsonObject(const QString& path);

private:
    QString folder_;
    qint64 number_;
    qint64 maxEntries_;
    qint64 maxUnpackedBytes_;
};

} // namespace orvan
