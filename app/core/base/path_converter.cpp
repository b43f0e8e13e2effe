/*
 * Works out the data folder and creates what is missing beneath it. base() takes the override
 * first, then the documents folder, then the temporary one; buildAbsolutePath() remembers the
 * result for cachedBase() and makes the directory, and buildAbsolutePathAndCreate() adds a last
 * resort in the working folder.
 */
#include "core/base/path_converter.h"

#include "core/base/host_channels.h"
#include "core/base/log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvan {
namespace {
QString& documentsOverride() {
    static QString s;
    return s;
}
// Empty until buildAbsolutePath() has resolved a base, so a reader of cachedBase() must expect
// that.
QString& lastBase() {
    static QString s;
    return s;
}

// One method name serves both ways: it is sent to the plug-in when registered, otherwise it
// selects the Qt location, where anything but the documents name means the temporary folder.
QCoro::Task<QString> folderFromPlatform(QString method) {
    if (HostChannels::registry().has(channel::pathProvider)) {
        const QVariant v = co_await HostChannels::invoke(channel::pathProvider, method);
        const QString path = v.toString();
        if (path.isEmpty())
            throw ChannelError(QString::fromUtf8("no_folder"), QString::fromUtf8("无法获取目录"));
        co_return path;
    }
    const auto location = method == QLatin1String("getApplicationDocumentsDirectory")
                              ? QStandardPaths::DocumentsLocation
                              : QStandardPaths::TempLocation;
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty()) throw ChannelError(QString::fromUtf8("no_folder"), QString::fromUtf8("无法获取目录"));
    co_return path;
}

QCoro::Task<QString> base() {
    if (!documentsOverride().isEmpty())
        co_return QDir(documentsOverride()).filePath(PathConverter::kFolderName);
    QString root;
    bool documentsFailed = false;
    try {
        root = co_await folderFromPlatform(QString::fromUtf8("getApplicationDocumentsDirectory"));
    } catch (...) {
        // Only a flag is set here because C++ forbids co_await inside a catch handler; the second
        // lookup follows the block, and its failure reaches the caller.
        documentsFailed = true;
    }
    if (documentsFailed) root = co_await folderFromPlatform(QString::fromUtf8("getTemporaryDirectory"));
    co_return QDir(root).filePath(PathConverter::kFolderName);
}
} // namespace

void PathConverter::setDocumentsOverride(const QString& documentsFolder) {
    documentsOverride() = documentsFolder;
    // Otherwise cachedBase() would still name the folder used before the override changed.
    lastBase().clear();
}

QString PathConverter::cachedBase() {
    return lastBase();
}

QCoro::Task<QString> PathConverter::buildAbsolutePath(QString subPath) {
    const QString b = co_await base();
    lastBase() = b;
    if (!subPath.isEmpty()) {
        const QString path = QDir::cleanPath(QDir(b).filePath(subPath));
        Log::debug(QString::fromUtf8("absolutePath: ") + path);
        if (!QFileInfo(path).isDir()) {
            // A failed creation is only logged and the path is returned all the same, so callers
            // that need the folder have to check for it.
            if (QDir().mkpath(path))
                Log::debug(QString::fromUtf8("✅ 目录创建成功: ") + path);
            else
                Log::error(QString::fromUtf8("❌ 目录创建失败: ") + path);
        }
        co_return path;
    }
    if (!QFileInfo(b).isDir()) {
        if (QDir().mkpath(b))
            Log::info(QString::fromUtf8("✅ 基础目录创建成功: ") + b);
        else
            Log::error(QString::fromUtf8("❌ 基础目录创建失败: ") + b);
    }
    co_return b;
}

QCoro::Task<QString> PathConverter::buildAbsolutePathAndCreate(QString subPath) {
    QString path;
    try {
        path = co_await buildAbsolutePath(subPath);
    } catch (...) {
        path.clear();
    }
    // Covers a thrown lookup as well as a folder that could not be made, which is tried once more
    // here. The fallback path is returned without being created.
    if (path.isEmpty() || (!QFileInfo(path).isDir() && !QDir().mkpath(path)))
        co_return QDir(QDir::currentPath()).filePath(subPath);
    co_return path;
}

} // namespace orvan
