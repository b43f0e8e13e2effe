/*
 * Turns a path into its canonical form and back into a checked path; create leaves unknown text
 * unchanged and accepts directories, while resolve throws for anything but an existing file.
 */
#include "security_bookmarks.h"

#include <QFileInfo>

#include <stdexcept>

namespace orvan {

QString SecurityBookmarks::create(const QString& path) {
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists()) return info.canonicalFilePath();
    return path;
}

QString SecurityBookmarks::resolve(const QString& bookmark) {
    const QFileInfo info(bookmark);
    if (bookmark.isEmpty() || !info.exists() || !info.isFile())
        throw std::runtime_error((QStringLiteral("文件不存在: ") + bookmark).toStdString());
    return info.canonicalFilePath();
}

} // namespace orvan
