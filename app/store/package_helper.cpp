/*
 * Fetches a file over HTTP, unpacks a zip archive and tells the processor type, three services
 * that share no state with each other. A download is written to a temporary file piece by piece
 * and takes its final name only after status, transport errors and length have been checked.
 * Unpacking runs on a worker thread: the archive's size, entry count and total unpacked size are
 * checked before the first entry is written, then each entry is handled on its own, so one that
 * fails is logged and the rest go on. The processor type comes from a child process, and the first
 * answer is kept for later calls.
 */
#include "package_helper.h"

#include "core/base/network_access.h"

#include "worker_result.h"

#include "core/base/lazy_library.h"
#include "core/base/log.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>

#include <zip.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace orvan {

// ---------------------------------------------------------------- download

namespace {
// The manager is only borrowed here: callers take its address and must not delete it.
QNetworkAccessManager& plainClient() {
    return NetworkAccess::manager();
}

} // namespace

QCoro::Task<StreamedDownload> Download::streamToFile(QNetworkAccessManager* manager, QNetworkRequest request,
                                                     QString savePath,
                                                     std::function<void(qint64, qint64)> progress) {
    // Shared because the readyRead connection holds a copy: the reply, and so the lambda, lives
    // until deleteLater takes effect, which can be after this coroutine has ended.
    struct State {
        QSaveFile file;
        bool writeFailed = false;
        qint64 bytes = 0;
        explicit State(const QString& path) : file(path) {}
    };
    auto state = std::make_shared<State>(savePath);
    // Opened before the request goes out, so a path that cannot be written costs no network
    // traffic.
    if (!state->file.open(QIODevice::WriteOnly))
        throw std::runtime_error((QStringLiteral("无法写入文件: ") + savePath).toStdString());
    QNetworkReply* reply = manager->get(request);
    NetworkAccess::boundReadBuffer(reply);
    // Each piece goes to the file as it arrives; the body of another status is dropped.
    auto drain = [reply, state] {
        const QByteArray piece = reply->readAll();
        // Counted before the status check, so bytes also covers the dropped body of, say, a 404.
        state->bytes += piece.size();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
        // A failed write is only remembered, since throwing inside a signal handler is not
        // supported by Qt. Later pieces are still read and counted but no longer written, and the
        // failure is raised after the transfer ends.
        if (!state->writeFailed && state->file.write(piece) != piece.size()) state->writeFailed = true;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    if (progress) QObject::connect(reply, &QNetworkReply::downloadProgress, reply, progress);
    // Minus one means no time limit on the wait itself; a limit on a stalled transfer has to come
    // from the request, as downloadZipFileIsolate sets it.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // Takes what is still buffered in the reply when it finishes. Without this the tail of the
    // body could be missing from the file and the length check would fail.
    drain();
    // The reply is read further below. That works because deletion waits for the event loop and
    // nothing suspends between here and the return.
    reply->deleteLater();
    StreamedDownload outcome;
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.bytes = state->bytes;
    // Qt reports a status such as 404 as an error too. There the status already tells the caller
    // what happened, so error is filled only for a broken 200 answer or when no HTTP status
    // arrived (0).
    if (reply->error() != QNetworkReply::NoError && (outcome.status == 200 || outcome.status == 0))
        outcome.error = Log::redact(reply->errorString());
    // A connection that closes early may end without an error report: the length decides.
    const QVariant expected = reply->header(QNetworkRequest::ContentLengthHeader);
    // With a Content-Length of 1000 and 600 bytes received, the answer counts as unfinished. A
    // server that sends no length, as with a chunked body, leaves the header invalid and the check
    // is skipped.
    if (outcome.status == 200 && outcome.error.isEmpty() && expected.isValid() &&
        expected.toLongLong() != state->bytes)
        outcome.error =
            QStringLiteral("下载未完成: 收到 %1 / %2 字节").arg(state->bytes).arg(expected.toLongLong());
    if (outcome.status != 200 || !outcome.error.isEmpty()) {
        // Discards the temporary file, so an older file at savePath stays as it was.
        state->file.cancelWriting();
        co_return outcome;
    }
    // Reached only for a complete 200 answer. The commit renames the temporary file onto savePath,
    // and a write that failed earlier must stop it, or a file with a gap would replace the old
    // one.
    if (state->writeFailed || !state->file.commit())
        throw std::runtime_error((QStringLiteral("无法写入文件: ") + savePath).toStdString());
    outcome.saved = true;
    co_return outcome;
}

QCoro::Task<bool> Download::downloadZipFileIsolate(QVariantMap args) {
    const QString url = args.value(QStringLiteral("url")).toString();
    const QString savePath = args.value(QStringLiteral("savePath")).toString();
    const QString folder = QFileInfo(savePath).absolutePath();
    // QSaveFile does not create folders, so the parent must exist before streamToFile opens the
    // file.
    if (!QDir().mkpath(folder))
        throw std::runtime_error((QStringLiteral("无法创建目录: ") + folder).toStdString());
    QNetworkRequest request{QUrl(url)};
    // A server that stops sending ends the download instead of holding it for ever.
    request.setTransferTimeout(args.value(QStringLiteral("stallTimeoutMs"), kStallTimeoutMs).toInt());
    const StreamedDownload outcome = co_await streamToFile(&plainClient(), request, savePath);
    // After this line saved is false only for a status other than 200, which the caller gets as
    // false instead of an exception.
    if (!outcome.error.isEmpty()) throw std::runtime_error(outcome.error.toStdString());
    co_return outcome.saved;
}

// ---------------------------------------------------------------- unzip

bool Zip::isSafeEntryName(const QString& name) {
    QString n = name;
    // Backslashes count as separators too, so "a\..\b" splits into "a", ".." and "b" and is
    // refused.
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty() || n.startsWith(QLatin1Char('/'))) return false;
    if (n.size() >= 2 && n[1] == QLatin1Char(':')) return false; // drive names such as C:
    // Whole segments are compared: "a/../b" is refused while "notes..txt" passes.
    for (const QString& segment : n.split(QLatin1Char('/')))
        if (segment == QLatin1String("..")) return false;
    return true;
}

namespace {

// libzip, and the OpenSSL it links, are loaded when the first archive is unpacked.
struct ZipApi {
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_fopen_index) fopenIndex = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_file_strerror) fileStrerror = nullptr;
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_get_num_entries) getNumEntries = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
};

// Each field takes its type from the header's declaration, but the name is a plain string. A name
// paired with the wrong field would still compile and then call a function through the wrong
// signature, so the two must be kept in step.
ZipApi loadZip() {
    LibraryLoader lib(QStringLiteral("zip"), 4, QStringLiteral("无法加载解压库: "));
    ZipApi api;
    lib.resolve(api.discard, "zip_discard");
    lib.resolve(api.fclose, "zip_fclose");
    lib.resolve(api.fopenIndex, "zip_fopen_index");
    lib.resolve(api.strerror, "zip_strerror");
    lib.resolve(api.fread, "zip_fread");
    lib.resolve(api.fileStrerror, "zip_file_strerror");
    lib.resolve(api.open, "zip_open");
    lib.resolve(api.errorInitWithCode, "zip_error_init_with_code");
    lib.resolve(api.errorStrerror, "zip_error_strerror");
    lib.resolve(api.errorFini, "zip_error_fini");
    lib.resolve(api.getNumEntries, "zip_get_num_entries");
    lib.resolve(api.statIndex, "zip_stat_index");
    lib.requireAll();
    return api;
}

// Zip functions are called through this table; a direct call to zip_open would need the library at
// link time and undo the late loading.
const ZipApi& zipApi() {
    return lazyApi<ZipApi, &loadZip>();
}

// Discard closes the archive without writing changes, which fits an archive opened read-only.
struct ZipCloser {
    void operator()(zip_t* z) const { zipApi().discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zipApi().fclose(f); }
};

void logEntryFailure(const QString& name, const QString& error) {
    Log::error(QStringLiteral("解压zip文件失败: ") + name + QLatin1Char(' ') + error);
}

// Throws on any failure before the commit. The QSaveFile is then destroyed uncommitted, so no
// partly unpacked file appears at destination.
void unpackEntry(zip_t* archive, zip_uint64_t index, const QString& destination, zip_uint64_t size) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zipApi().fopenIndex(archive, index, 0));
    if (!file) throw std::runtime_error(zipApi().strerror(archive));
    QDir().mkpath(QFileInfo(destination).absolutePath());
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("无法创建文件");
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zipApi().fread(file.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) throw std::runtime_error(zipApi().fileStrerror(file.get()));
        if (n == 0) break;
        written += zip_uint64_t(n);
        // The size cap in unpackArchive adds up recorded sizes, so it holds only if no entry
        // yields more than it records. For a recorded 100000 bytes, reads of 65536 and 34464 pass,
        // and one further byte throws before it is written.
        if (written > size) throw std::runtime_error("解压数据超过记录的大小");
        if (out.write(buffer.constData(), n) != n) throw std::runtime_error("写入文件失败");
    }
    if (!out.commit()) throw std::runtime_error("写入文件失败");
}

void unpackArchive(const QString& zipFilePath, const QString& outputDir, qint64 maxEntries,
                   qint64 maxUnpacked) {
    QFile source(zipFilePath);
    if (source.size() > Zip::kMaxArchiveBytes) throw std::runtime_error("zip文件过大");
    if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error("无法读取zip文件");
    source.close();
    // libzip reads the archive from the file as it needs it, so unpacking holds one entry's
    // buffer in memory, never the archive.
    int code = 0;
    // The extra consistency check makes libzip refuse an archive whose directory and entry headers
    // disagree.
    std::unique_ptr<zip_t, ZipCloser> archive(
        zipApi().open(QFile::encodeName(zipFilePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zipApi().errorInitWithCode(&error, code);
        const std::string message = zipApi().errorStrerror(&error);
        zipApi().errorFini(&error);
        throw std::runtime_error("不是有效的zip文件: " + message);
    }
    const zip_int64_t count = zipApi().getNumEntries(archive.get(), 0);
    if (count > maxEntries) throw std::runtime_error("zip文件条目过多");
    zip_uint64_t unpacked = 0;
    // A first pass over the recorded sizes, so an archive over the cap is refused before anything
    // is written.
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zipApi().statIndex(archive.get(), zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            unpacked += st.size;
    }
    if (unpacked > zip_uint64_t(maxUnpacked)) throw std::runtime_error("zip文件解压后过大");

    // Absolute and cleaned, so it compares with the cleaned destinations below as plain text.
    const QString root = QDir::cleanPath(QFileInfo(outputDir).absoluteFilePath());
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zipApi().statIndex(archive.get(), zip_uint64_t(i), 0, &st) != 0) {
            logEntryFailure(QString::number(i), QString::fromUtf8(zipApi().strerror(archive.get())));
            continue;
        }
        const QString name = QString::fromUtf8(st.name);
        const QString destination = QDir::cleanPath(root + QLatin1Char('/') + name);
        // The slash after root matters: with root "/data/pkg", a path under "/data/pkg2" would
        // otherwise pass as being inside.
        if (!Zip::isSafeEntryName(name) || !destination.startsWith(root + QLatin1Char('/'))) {
            logEntryFailure(name, QStringLiteral("路径超出输出目录"));
            continue;
        }
        try {
            // A trailing separator marks a folder entry, which has no content to unpack.
            if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
                if (!QDir().mkpath(destination)) throw std::runtime_error("无法创建目录");
            } else {
                unpackEntry(archive.get(), zip_uint64_t(i), destination, st.size);
            }
        } catch (const std::exception& e) {
            logEntryFailure(name, QString::fromUtf8(e.what()));
        }
    }
}

} // namespace

// True means the archive was gone through, not that every entry was written, since skipped entries
// appear only in the log.
QCoro::Task<bool> Zip::unzipFileIsolate(QVariantMap args) {
    const QString zipFilePath = args.value(QStringLiteral("zipFilePath")).toString();
    const QString outputDir = args.value(QStringLiteral("outputDir")).toString();
    // Callers may set tighter caps than the defaults, never looser ones.
    const qint64 maxEntries =
        std::min(args.value(QStringLiteral("maxEntries"), kMaxEntries).toLongLong(), kMaxEntries);
    const qint64 maxUnpacked = std::min(
        args.value(QStringLiteral("maxUnpackedBytes"), kMaxUnpackedBytes).toLongLong(), kMaxUnpackedBytes);
    if (!QFileInfo(zipFilePath).isFile()) co_return false;
    // The run call copies its arguments, so the worker does not depend on this coroutine's
    // strings.
    QFuture<void> work = QtConcurrent::run(unpackArchive, zipFilePath, outputDir, maxEntries, maxUnpacked);
    co_await awaitWorker(work);
    co_return true;
}

// ---------------------------------------------------------------- processor

namespace {
// Empty means not asked yet, which differs from a kept unknown.
std::optional<SystemArchitecture>& keptArchitecture() {
    static std::optional<SystemArchitecture> kept;
    return kept;
}
QString& unameProgram() {
    static QString program = QStringLiteral("uname");
    return program;
}
QStringList& unameArguments() {
    static QStringList arguments{QStringLiteral("-m")};
    return arguments;
}
} // namespace

QString toString(SystemArchitecture architecture) {
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator added later.
    switch (architecture) {
    case SystemArchitecture::arm64:
        return QStringLiteral("SystemArchitecture.arm64");
    case SystemArchitecture::x86_64:
        return QStringLiteral("SystemArchitecture.x86_64");
    case SystemArchitecture::unknown:
        break;
    }
    return QStringLiteral("SystemArchitecture.unknown");
}

QCoro::Task<SystemArchitecture> SystemArchitectureHelper::getSystemArchitecture() {
    if (keptArchitecture()) co_return *keptArchitecture();
    SystemArchitecture result = SystemArchitecture::unknown;
    QProcess process;
    // A program that cannot be found fails here at once instead of after the start time-out.
    const QString program = QStandardPaths::findExecutable(unameProgram());
    bool started = false;
    if (!program.isEmpty()) started = co_await qCoro(process).start(program, unameArguments());
    if (!started) {
        Log::error(
            QStringLiteral("❌ 检测系统架构时发生错误: ") +
            (program.isEmpty() ? QStringLiteral("找不到命令 ") + unameProgram() : process.errorString()));
    } else {
        co_await qCoro(process).waitForFinished();
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
            const QString machine = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
            // Output is trimmed first, so "aarch64" with its line end matches and gives arm64.
            // Another name, such as "i686", leaves the result unknown.
            if (machine == QLatin1String("arm64") || machine == QLatin1String("aarch64"))
                result = SystemArchitecture::arm64;
            else if (machine == QLatin1String("x86_64"))
                result = SystemArchitecture::x86_64;
        } else {
            Log::error(QStringLiteral("❌ 无法获取系统架构信息: ") +
                       QString::fromUtf8(process.readAllStandardError()));
        }
    }
    // Failures are stored as well, so a machine without the command is not asked, and the error
    // not logged, again on later calls.
    keptArchitecture() = result;
    co_return result;
}

QCoro::Task<bool> SystemArchitectureHelper::isX86Architecture() {
    co_return co_await getSystemArchitecture() == SystemArchitecture::x86_64;
}

// Does not drop an answer already kept; resetForTest must be called too for the new command to be
// run.
void SystemArchitectureHelper::setCommandForTest(const QString& program, const QStringList& arguments) {
    unameProgram() = program;
    unameArguments() = arguments;
}

void SystemArchitectureHelper::resetForTest() {
    keptArchitecture().reset();
}

} // namespace orvan
