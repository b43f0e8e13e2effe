#pragma once
// The media container of downloaded and shipped files: every stored file's bytes appended to
// "container.bin", an index from virtual path to the bytes in "index.json" (enciphered with
// AES-256-CTR under the installation key in "key.bin"), all in the "vfs" data folder. Players
// read stored files through the local file server, by the URL of getFileUrl.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

namespace orvan {

// A call in the wrong state (before initialize, before the server started).
class VfsStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VirtualFileSystem {
public:
    static constexpr qint64 kCopyPiece = 4 * 1024 * 1024;

    // Process-wide; later calls return at once, concurrent first calls share one run.
    static QCoro::Task<void> initialize();
    // Stores the source file under the virtual path. Additions run one at a time.
    static QCoro::Task<void> addFileFromFile(QString virtualPath, QString sourceFile);
    static std::optional<QVariantMap> getFileInfo(const QString& virtualPath);
    // The bytes of a stored entry stored whole (plain, or enciphered with its own counter), for
    // small files such as subtitles. Raises for a path not stored or an entry of another shape.
    static QByteArray readFile(const QString& virtualPath);
    // The local file server's URL of a stored path; none when the path is not stored.
    static std::optional<QString> getFileUrl(const QString& virtualPath);
    // Starts the local file server (initialising the store first); its base URL.
    static QCoro::Task<QString> startHttpServer();

    static QString _normalizePath(const QString& path);
    static QString _physicalFileFor(const QString& virtualPath);
    static QByteArray _readFromContainer(qint64 offset, qint64 length);

    // For the file server (any thread): a copy of one entry, and of the whole index in order.
    static std::optional<nlohmann::ordered_json> entryFor(const QString& normalizedPath);
    static std::vector<std::pair<QString, nlohmann::ordered_json>> entries();
    static QString containerPath();
    static QByteArray key();
    static bool isInitialized();

    // Tests: forget all state (stops the server) so the next initialize reads the folder again.
    static void resetForTest();
};

} // namespace orvan
