/*
 * Packs many files into one container that grows at its end and finds them again through an index
 * from virtual path to offset and length. Initialisation reads or creates the key, container and
 * index on a worker thread and publishes them as one process-wide state behind a mutex. Additions
 * pass through a single-thread pool: bytes go into the container first, then the entry into the
 * in-memory index, then the enciphered index to disk. Lookups copy what they need out under the
 * lock and do their file reading after releasing it. Initialisation must have finished before
 * files are added or their info or URL is asked for.
 */
#include "virtual_file_system.h"

#include "aes_ctr.h"
#include "local_file_server.h"
#include "worker_result.h"

#include "core/base/log.h"
#include "core/base/path_converter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <sys/stat.h>

#include <memory>
#include <mutex>

namespace orvan {

using OrderedJson = nlohmann::ordered_json;

namespace {

// These names are the on-disk layout: under a changed name, runInitialize would find nothing and
// create a new, empty file beside the old one.
const QString kKeyFile = QStringLiteral("key.bin");
const QString kContainerFile = QStringLiteral("container.bin");
const QString kIndexFile = QStringLiteral("index.json");

struct VfsState {
    std::mutex mutex; // guards everything below once initialised
    bool initialized = false;
    QByteArray key;
    QString folder, containerPath, indexPath;
    OrderedJson index = OrderedJson::object();
};

// The state is allocated once and never destroyed, so a worker thread still running at process
// exit finds a valid mutex.
VfsState& state() {
    static VfsState* s = new VfsState;
    return *s;
}

// Additions run on this single thread, one after another.
QThreadPool& additionPool() {
    // One thread is what keeps container offsets right: two additions at once would read the same
    // container size and write over each other.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// The run in progress, if there is one. The state's mutex does not cover it; initialize relies on
// having no suspension point between testing and setting it.
std::optional<QFuture<void>>& pendingInit() {
    static std::optional<QFuture<void>> pending;
    return pending;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((QStringLiteral("无法读取文件: ") + path).toStdString());
    return file.readAll();
}

// QSaveFile writes to a temporary file and replaces the target only in commit, so a failed write
// leaves the previous key or index file as it was.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error((QStringLiteral("无法写入文件: ") + path).toStdString());
}

// The index as stored: plain JSON (empty or starting with "{"), too short (empty index), or
// 16 bytes of counter block followed by the enciphered JSON.
// An object of objects, or none.
std::optional<OrderedJson> parseIndexText(const QByteArray& text) {
    try {
        OrderedJson parsed =
            OrderedJson::parse(text.constData(), text.constData() + text.size()); // rejects bad UTF-8
        if (!parsed.is_object()) return std::nullopt;
        // Lookups read fields of an entry by name, so one entry of another kind, as in {"/a": 1},
        // refuses the whole text.
        for (const auto& [path, entry] : parsed.items())
            if (!entry.is_object()) return std::nullopt;
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

OrderedJson decodeIndex(const QByteArray& stored, const QByteArray& key) {
    try {
        if (stored.isEmpty() || stored.startsWith('{')) {
            if (auto plain = parseIndexText(stored)) return *plain;
            // A counter block may itself begin with "{" (older writes did not avoid it).
            if (stored.size() <= aes_ctr::kBlockSize) return OrderedJson::object();
        } else if (stored.size() <= aes_ctr::kBlockSize) {
            return OrderedJson::object();
        }
        // With 40 stored bytes, the first 16 are the counter block and the other 24 the enciphered
        // JSON. A wrong key does not show here but in the next step, when the result fails to
        // parse and an empty index is returned.
        const QByteArray text =
            aes_ctr::apply(key, stored.left(aes_ctr::kBlockSize), stored.mid(aes_ctr::kBlockSize));
        return parseIndexText(text).value_or(OrderedJson::object());
    } catch (const std::exception&) {
        return OrderedJson::object();
    }
}

// A fresh counter block that does not begin with "{", so the stored index is never taken for
// plain JSON.
QByteArray newIndexIv() {
    // About one draw in 256 begins with "{" and is drawn again.
    for (;;) {
        QByteArray iv = aes_ctr::randomBytes(aes_ctr::kBlockSize);
        if (iv[0] != '{') return iv;
    }
}

// Each write takes a new counter block: in CTR mode, two texts enciphered with the same key and
// counter share one key stream. The block goes in front because decodeIndex needs it to decipher
// the rest.
QByteArray encodeIndex(const OrderedJson& index, const QByteArray& key) {
    const std::string text = index.dump();
    const QByteArray iv = newIndexIv();
    return iv + aes_ctr::apply(key, iv, QByteArray(text.data(), qsizetype(text.size())));
}

// Call this without holding the state's mutex: isInitialized locks it, and std::mutex cannot be
// locked twice by one thread.
void checkInitialized() {
    if (!VirtualFileSystem::isInitialized())
        throw VfsStateError("虚拟文件系统未初始化，请先调用 initialize()");
}

// Fractions are cut off, so 12.9 becomes 12; a value that is not a number raises.
qint64 number(const OrderedJson& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number()) return qint64(v.get<double>());
    throw std::runtime_error("条目数值无效");
}

// Whole milliseconds, the rest cut off: 5 s and 250999999 ns give 5250.
qint64 millis(const struct timespec& t) {
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// None when stat fails. A given size replaces the file's own, because for a stored entry the file
// is the container, whose size covers all entries.
std::optional<QVariantMap> statInfo(const QString& path, std::optional<qint64> size) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    const qint64 bytes = size ? *size : qint64(st.st_size);
    return QVariantMap{{QStringLiteral("size"), bytes},
                       {QStringLiteral("created"), millis(st.st_ctim)},
                       {QStringLiteral("modified"), millis(st.st_mtim)},
                       {QStringLiteral("originalSize"), bytes}};
}

// The stored size of an entry: totalPlainSize, the sum of segment lengths, length, or 0.
qint64 entrySize(const OrderedJson& entry) {
    if (entry.contains("totalPlainSize")) return number(entry["totalPlainSize"]);
    if (entry.contains("segments")) {
        qint64 sum = 0;
        const OrderedJson& segments = entry["segments"];
        if (!segments.is_array()) return 0;
        // A malformed length ends the sum but keeps what was added so far: lengths 100, 200, "x",
        // 50 give 300. Segments without plainLen are passed over.
        try {
            for (const OrderedJson& s : segments)
                if (s.is_object() && s.contains("plainLen")) sum += number(s["plainLen"]);
        } catch (const std::exception&) {
        }
        return sum;
    }
    if (entry.contains("length")) return number(entry["length"]);
    return 0;
}

// Everything is prepared in locals and published under the lock at the end, so a failure on the
// way leaves the state uninitialised and the call can be repeated. The key comes first because
// decoding the index needs it.
void runInitialize(const QString& folder) {
    VfsState& s = state();
    QDir().mkpath(folder);
    const QString keyPath = QDir(folder).filePath(kKeyFile);
    QByteArray key;
    if (QFile::exists(keyPath)) {
        key = readAll(keyPath);
        // A damaged key file must not silently become a shorter key.
        if (key.size() != aes_ctr::kKeySize)
            throw std::runtime_error("虚拟文件系统密钥文件长度错误: " + std::to_string(key.size()));
    } else {
        key = aes_ctr::randomBytes(aes_ctr::kKeySize);
        writeAtomically(keyPath, key);
    }
    const QString containerPath = QDir(folder).filePath(kContainerFile);
    const QString indexPath = QDir(folder).filePath(kIndexFile);
    QFile container(containerPath);
    // Append mode creates a missing container and leaves the bytes of an existing one alone.
    if (!container.open(QIODevice::Append)) throw std::runtime_error("无法打开虚拟文件系统容器");
    container.close();
    OrderedJson index = OrderedJson::object();
    // A new store starts with a plain "{}", which decodeIndex accepts; the first addition replaces
    // it with the enciphered form.
    if (!QFile::exists(indexPath))
        writeAtomically(indexPath, QByteArrayLiteral("{}"));
    else
        index = decodeIndex(readAll(indexPath), key);

    std::lock_guard lock(s.mutex);
    s.key = key;
    s.folder = folder;
    s.containerPath = containerPath;
    s.indexPath = indexPath;
    s.index = std::move(index);
    s.initialized = true;
    Log::info(QStringLiteral("虚拟文件系统初始化完成"));
    Log::debug(QStringLiteral("虚拟文件系统地址: ") + containerPath);
}

// Runs on the addition pool only. Bytes are stored as they are, without an "iv" field, so readFile
// returns them undeciphered. Adding a path again points its entry at the new bytes; the earlier
// ones stay in the container with no entry naming them.
void runAddition(const QString& path, const QString& sourceFile) {
    VfsState& s = state();
    QString containerPath, indexPath;
    QByteArray key;
    {
        std::lock_guard lock(s.mutex);
        containerPath = s.containerPath;
        indexPath = s.indexPath;
        key = s.key;
    }
    QFile source(sourceFile);
    QFile container(containerPath);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error((QStringLiteral("无法读取源文件: ") + sourceFile).toStdString());
    // ReadWrite, because QFile opened with WriteOnly alone would empty the container.
    if (!container.open(QIODevice::ReadWrite)) throw std::runtime_error("无法打开虚拟文件系统容器");
    // The new bytes start at the present end: with 100 bytes in the container, a 50-byte file gets
    // offset 100 and the next one 150.
    const qint64 offset = container.size();
    if (!container.seek(offset)) throw std::runtime_error("无法定位虚拟文件系统容器");
    const qint64 total = source.size();
    qint64 copied = 0;
    while (copied < total) {
        // Copying in pieces bounds the memory used: a 10 MiB source goes over as 4, 4 and 2 MiB.
        const qint64 piece = std::min(VirtualFileSystem::kCopyPiece, total - copied);
        if (!source.seek(copied)) throw std::runtime_error("读取源文件失败");
        const QByteArray buffer = source.read(piece);
        if (buffer.isEmpty()) break;
        if (container.write(buffer) != buffer.size()) throw std::runtime_error("写入虚拟文件系统容器失败");
        copied += buffer.size();
    }
    // The bytes must have left QFile's buffer before the index names them, since readers open the
    // container separately.
    if (!container.flush()) throw std::runtime_error("写入虚拟文件系统容器失败");
    container.close();
    const qint64 length = QFileInfo(sourceFile).size();
    source.close();

    QByteArray stored;
    {
        // The entry is set and the index enciphered in one locked step, so no reader sees it half
        // changed. The disk write follows outside the lock to keep lookups from waiting on it; the
        // single addition thread keeps these writes in order.
        std::lock_guard lock(s.mutex);
        s.index[path.toStdString()] = OrderedJson{{"offset", offset}, {"length", length}};
        stored = encodeIndex(s.index, key);
    }
    writeAtomically(indexPath, stored);
}

} // namespace

// Gives the form used as index key: "a\b.mp4" becomes "/a/b.mp4" and an empty path "/". Segments
// such as ".." stay, so _physicalFileFor has to deal with them.
QString VirtualFileSystem::_normalizePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
    return p;
}

bool VirtualFileSystem::isInitialized() {
    std::lock_guard lock(state().mutex);
    return state().initialized;
}

QCoro::Task<void> VirtualFileSystem::initialize() {
    if (isInitialized()) co_return;
    if (pendingInit()) {
        QFuture<void> shared = *pendingInit();
        co_await shared;
        co_return;
    }
    // Later callers wait on this promise while the first one does the work.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    pendingInit() = promise->future();
    std::exception_ptr failure;
    try {
        const QString sub = QStringLiteral("vfs");
        const QString folder = co_await PathConverter::buildAbsolutePathAndCreate(sub);
        QFuture<void> work = QtConcurrent::run(runInitialize, folder);
        co_await awaitWorker(work);
    } catch (...) {
        // The failure is held back so that the pending run is cleared and the promise finished on
        // either outcome; otherwise waiting callers would never resume. After a failure the next
        // call starts a new run.
        failure = std::current_exception();
    }
    pendingInit().reset();
    if (failure) promise->setException(failure);
    promise->finish();
    if (failure) std::rethrow_exception(failure);
}

// Completes once the index naming the file is on disk. A call before initialisation fails before
// anything is queued.
QCoro::Task<void> VirtualFileSystem::addFileFromFile(QString virtualPath, QString sourceFile) {
    checkInitialized();
    const QString path = _normalizePath(virtualPath);
    QFuture<void> work = QtConcurrent::run(&additionPool(), runAddition, path, sourceFile);
    co_await awaitWorker(work);
}

// Matches the exact key, so the caller normalises first: "a.srt" finds nothing where "/a.srt"
// does.
std::optional<nlohmann::ordered_json> VirtualFileSystem::entryFor(const QString& normalizedPath) {
    VfsState& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.index.find(normalizedPath.toStdString());
    if (it == s.index.end()) return std::nullopt;
    return *it;
}

std::vector<std::pair<QString, nlohmann::ordered_json>> VirtualFileSystem::entries() {
    VfsState& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::pair<QString, OrderedJson>> out;
    for (const auto& [path, entry] : s.index.items())
        out.emplace_back(QString::fromStdString(path), entry);
    return out;
}

QString VirtualFileSystem::containerPath() {
    std::lock_guard lock(state().mutex);
    return state().containerPath;
}

QByteArray VirtualFileSystem::key() {
    std::lock_guard lock(state().mutex);
    return state().key;
}

QString VirtualFileSystem::_physicalFileFor(const QString& virtualPath) {
    QString folder;
    {
        std::lock_guard lock(state().mutex);
        folder = state().folder;
    }
    // The leading slash is dropped because QDir::filePath returns an absolute path unchanged.
    // "/../x" cleans to a path beside the folder and gives an empty result. The slash added in the
    // comparison keeps a sibling such as "vfs2" from passing as "vfs".
    const QString relative = _normalizePath(virtualPath).mid(1);
    const QString candidate = QDir::cleanPath(QDir(folder).filePath(relative));
    // A path that climbs out of the folder names nothing of ours.
    if (candidate != folder && !candidate.startsWith(folder + QLatin1Char('/'))) return {};
    return candidate;
}

std::optional<QVariantMap> VirtualFileSystem::getFileInfo(const QString& virtualPath) {
    checkInitialized();
    const QString path = _normalizePath(virtualPath);
    const std::optional<OrderedJson> entry = entryFor(path);
    // A path without an entry may still be a loose file in the store's folder, which then reports
    // its own size and times.
    if (!entry) {
        const QString physical = _physicalFileFor(path);
        if (physical.isEmpty() || !QFileInfo::exists(physical)) return std::nullopt;
        return statInfo(physical, std::nullopt);
    }
    // The size is the entry's, the times are the container's.
    return statInfo(containerPath(), entrySize(*entry));
}

std::optional<QString> VirtualFileSystem::getFileUrl(const QString& virtualPath) {
    checkInitialized();
    if (!LocalFileServer::isStarted()) throw VfsStateError("HTTP服务器未启动，请先调用 startHttpServer()");
    const QString path = _normalizePath(virtualPath);
    if (!entryFor(path)) return std::nullopt;
    // Segments are encoded one by one so that the slashes between them survive: "/a b/c.mp4" ends
    // as "/file/a%20b/c.mp4".
    QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (QString& segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment, QByteArrayLiteral("!*'()")));
    return LocalFileServer::baseUrl() + QStringLiteral("/file/") + segments.join(QLatin1Char('/'));
}

QByteArray VirtualFileSystem::readFile(const QString& virtualPath) {
    const std::optional<OrderedJson> entry = entryFor(_normalizePath(virtualPath));
    if (!entry || !entry->contains("offset") || !entry->contains("length") ||
        !(*entry)["offset"].is_number_integer() || !(*entry)["length"].is_number_integer())
        throw std::runtime_error("虚拟文件不存在或无法读取");
    const qint64 offset = (*entry)["offset"].get<qint64>(), length = (*entry)["length"].get<qint64>();
    // The range must lie inside the container: offset 100 with length 50 needs at least 150 bytes.
    if (offset < 0 || length < 0 || offset + length > QFileInfo(containerPath()).size())
        throw std::runtime_error("条目超出容器范围");
    QByteArray bytes = _readFromContainer(offset, length);
    // Only entries with their own counter block, kept as base64, are enciphered; the same CTR
    // operation enciphers and deciphers.
    if (entry->contains("iv") && (*entry)["iv"].is_string())
        bytes = aes_ctr::apply(
            key(), QByteArray::fromBase64(QByteArray::fromStdString((*entry)["iv"].get<std::string>())),
            bytes);
    return bytes;
}

QByteArray VirtualFileSystem::_readFromContainer(qint64 offset, qint64 length) {
    QFile file(containerPath());
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("无法读取虚拟文件系统容器");
    if (!file.seek(offset)) throw std::runtime_error("无法定位虚拟文件系统容器");
    return file.read(length);
}

QCoro::Task<QString> VirtualFileSystem::startHttpServer() {
    if (!isInitialized()) co_await initialize();
    co_return LocalFileServer::start();
}

void VirtualFileSystem::resetForTest() {
    // Queued additions must end before the state is cleared, and the wait must come before taking
    // the lock, since runAddition locks the same mutex. The files on disk stay.
    additionPool().waitForDone();
    LocalFileServer::stopForTest();
    VfsState& s = state();
    std::lock_guard lock(s.mutex);
    s.initialized = false;
    s.key.clear();
    s.folder.clear();
    s.containerPath.clear();
    s.indexPath.clear();
    s.index = OrderedJson::object();
}

} // namespace orvan
