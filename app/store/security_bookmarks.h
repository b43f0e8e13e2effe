#pragma once
#include <QString>

namespace orvan {

// Bookmarks of library files. On this platform a bookmark is the file's canonical absolute
// path; no sandbox needs a token, so access is always granted.
class SecurityBookmarks {
public:
    // The canonical absolute path of an existing file; any other text (the built-in pack's
    // storage keys name no file on disk) is kept as it is.
    static QString create(const QString& path);
    // The path of the bookmarked file; raises when the file no longer exists.
    static QString resolve(const QString& bookmark);
};

} // namespace orvan
