/*
 * Brings one numbered zip archive to disk, unpacks it and removes it again. The archive and its
 * unpack folder share the number as their name inside the same folder, so every step finds them
 * without further state. The order is download, unpack, read, clean up; a caller reads the
 * unpacked files with the static helpers. Deleting and counting run on a worker while the
 * coroutine waits.
 */
#include "library_package.h"

#include "package_transfer.h"

#include "store/package_helper.h"
#include "store/worker_result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace orvan {

// Touches no file; it only keeps the number that names the paths and the two caps that unpack()
// passes on.
LibraryPackage::LibraryPackage(QString folder, qint64 number, qint64 maxEntries, qint64 maxUnpackedBytes)
    : folder_(std::move(folder)), number_(number), maxEntries_(maxEntries),
      maxUnpackedBytes_(maxUnpackedBytes) {}

QString LibraryPackage::archivePath() const {
    return QDir(folder_).filePath(QString::number(number_) + QStringLiteral(".zip"));
}

QString LibraryPackage::unpackFolder() const {
    return QDir(folder_).filePath(QString::number(number_));
}

QCoro::Task<bool> LibraryPackage::download(QString url) {
    const QString target = archivePath();
    const int status = co_await PackageTransfer::download(url, target);
    co_return status == 200;
}

namespace {
// Deletes a folder and everything in it on a worker (named: see the coroutine rules).
QCoro::Task<void> removeFolder(QString folder, QString alsoFile = {}) {
    // The lambda copies both paths, because it runs on another thread. The archive goes first and
    // only when a path was given; unpack() leaves it out, since it still needs the archive.
    auto removal = [folder, alsoFile] {
        if (!alsoFile.isEmpty()) QFile::remove(alsoFile);
        QDir(folder).removeRecursively();
    };
    QFuture<void> removing = QtConcurrent::run(removal);
    co_await awaitWorker(removing);
}
} // namespace

QCoro::Task<bool> LibraryPackage::unpack() {
    // A folder left by an interrupted run must not add its files to this package.
    co_await removeFolder(unpackFolder());
    const QVariantMap args{{QStringLiteral("zipFilePath"), archivePath()},
                           {QStringLiteral("outputDir"), unpackFolder()},
                           {QStringLiteral("maxEntries"), maxEntries_},
                           {QStringLiteral("maxUnpackedBytes"), maxUnpackedBytes_}};
    const bool unpacked = co_await Zip::unzipFileIsolate(args);
    co_return unpacked;
}

QCoro::Task<bool> LibraryPackage::fetchAndUnpack(QString url) {
    const bool downloaded = co_await download(url);
    if (!downloaded) co_return false;
    const bool unpacked = co_await unpack();
    co_return unpacked;
}

QCoro::Task<void> LibraryPackage::cleanUp() const {
    co_await removeFolder(unpackFolder(), archivePath());
}

// The package is taken by reference across a suspension, so the caller must keep it alive until
// this task ends. An empty optional means that nothing was begun.
QCoro::Task<void> LibraryPackage::cleanUpAfterFailure(const std::optional<LibraryPackage>& package) {
    if (!package) co_return;
    try {
        co_await package->cleanUp();
    } catch (const std::exception&) {
        // What stays is removed before the next unpack.
    }
}

QCoro::Task<int> LibraryPackage::countTopLevelFiles(QString folder) {
    auto count = [folder] { return int(topLevelFiles(folder).size()); };
    QFuture<int> counting = QtConcurrent::run(count);
    const int n = co_await awaitWorker(counting);
    co_return n;
}

QStringList LibraryPackage::topLevelFiles(const QString& folder) {
    QDir dir(folder);
    QStringList out;
    // Hidden files count too, while subfolders and symbolic links are left out. Sorting by name
    // gives callers a stable order, and countTopLevelFiles() uses this same list, so the number
    // and the files agree.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        out << info.absoluteFilePath();
    return out;
}

// Raises on an unreadable file, on a parse error (with the parser's text) and on valid JSON of
// another kind, such as an array. An empty object passes.
QJsonObject LibraryPackage::readJsonObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("无法读取文件");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
    if (!document.isObject()) throw std::runtime_error("内容不是JSON对象");
    return document.object();
}

} // namespace orvan
