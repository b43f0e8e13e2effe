/*
 * Gets signing answers, uploads pictures and downloads media, all as coroutines. An upload takes
 * two calls: ossSign fetches the signing answer, and uploadFile checks it, checks the target host
 * and posts the form. A download is streamed into a local folder and then handed to the media
 * store, which decides the address the caller gets. That store is one process-wide slot, read only
 * when a download has been saved, so a store installed during a transfer still receives that file.
 */
#include "oss_api.h"

#include "core/base/network_access.h"

#include "http_transfer.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/spawn.h"
#include "store/package_helper.h"
#include "store/virtual_file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

namespace orvan {
using namespace json;

namespace {
// Built on first use, so installing a store works at any point of start-up. The reference lets
// setMediaStore assign straight into the slot.
OSSApi::MediaStore& mediaStore() {
    static OSSApi::MediaStore store;
    return store;
}

// The name goes between the quotes unescaped, so pass only plain literals; text from outside needs
// the treatment of formFileName.
QHttpPart textPart(const char* name, const QByteArray& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(value);
    return part;
}

// An empty string passes this check; for "host" it is refused later by isAllowedUploadHost, which
// needs a host name.
QByteArray signedField(const Json& signing, const char* key) {
    auto it = signing.find(key);
    if (it == signing.end() || !it->is_string())
        throw DecodeError(std::string("签名应答缺少文本字段 ") + key);
    return QByteArray::fromStdString(it->get<std::string>());
}

// A file name from a caller must stay inside its folder.
bool isPlainFileName(const QString& name) {
    // The two dot names hold no separator but still mean a folder, so they are tested by
    // themselves. "a..b.mp3" passes, "a/b.mp3" does not.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The signing answer names where the file goes; the file (and the signed policy) is only sent to
// a configured storage host. Without a configured list, only the server's own host is trusted:
// an answer pointing anywhere else is refused rather than followed.
bool isAllowedUploadHost(const QUrl& target) {
    const QString host = target.host();
    // Must come first: an empty host would otherwise equal a blank entry in the list below.
    if (host.isEmpty()) return false;
    // The signed policy travels in the form: only over TLS, or in the clear to this machine.
    const QString scheme = target.scheme().toLower();
    const bool loopback =
        host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback)) return false;
    QStringList allowed = AppConfig::ossHosts();
    // The API host is a fallback, not an addition: once a list is configured, that host must be in
    // it to be accepted.
    if (allowed.isEmpty()) allowed << QUrl(ApiClient::instance().baseUrl()).host();
    // Whole names are compared, without regard to case or blanks around the entry. A subdomain
    // needs its own entry, and the port of the target plays no part.
    for (const QString& entry : allowed)
        if (entry.trimmed().compare(host, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A file name inside the quoted filename of a form part: a quote or a line break would end the
// field or the header early, so they go percent-encoded as browsers send them.
QString formFileName(QString name) {
    // For example, a"b.png becomes a%22b.png. A percent sign already in the name is left alone.
    name.replace(QLatin1Char('"'), QLatin1String("%22"));
    name.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    name.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return name;
}

// Used when no store is installed. It is a coroutine only to fit the MediaStore signature, and
// leaves the file in place.
QCoro::Task<std::optional<QString>> keepDownloadedFile(QString, QString localFile) {
    co_return QUrl::fromLocalFile(localFile).toString();
}
} // namespace

void OSSApi::setMediaStore(MediaStore store) {
    mediaStore() = std::move(store);
}

bool OSSApi::isAllowedUploadTarget(const QUrl& target) {
    return isAllowedUploadHost(target);
}

QCoro::Task<std::optional<Json>> OSSApi::ossSign(QString suffix, QString type) {
    try {
        ApiQuery query{{QStringLiteral("suffix"), suffix}, {QStringLiteral("type"), type}};
        Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/sys/oss/sign"), query);
        // Handed on unchecked; the fields are examined only when uploadFile reads them. A failure
        // gives none, which uploadFile answers with a DecodeError.
        co_return answer;
    } catch (...) {
        Log::error(QStringLiteral("获取上传签名失败: ") + GuardedScope::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

// Failures come in two forms. A missing signing field or an unreadable file raises before anything
// is sent; a refused host, a network error or an answer other than 204 is logged and gives false.
QCoro::Task<bool> OSSApi::uploadFile(std::optional<Json> signing, QString filePath, int stallTimeoutMs) {
    if (!signing || !signing->is_object()) throw DecodeError("没有上传签名");
    // Sent unchanged as the form field "key"; no file name is appended here, so it must already be
    // the complete object name.
    const QByteArray key = signedField(*signing, "dir");
    const QByteArray policy = signedField(*signing, "policy");
    const QByteArray accessId = signedField(*signing, "accessid");
    const QByteArray signature = signedField(*signing, "signature");
    const QUrl host(QString::fromUtf8(signedField(*signing, "host")));
    // The unique_ptr closes the file on the early exits below, until the form takes it over.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) throw std::runtime_error("无法读取上传文件");
    if (!isAllowedUploadHost(host)) {
        Log::error(QStringLiteral("上传出错: 服务器给出的存储地址 %1 不是允许的上传主机").arg(host.host()));
        co_return false;
    }

    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The signed fields go ahead of the file, because storage services with this kind of form
    // ignore fields that follow it.
    form->append(textPart("key", key));
    form->append(textPart("policy", policy));
    form->append(textPart("OSSAccessKeyId", accessId));
    form->append(textPart("signature", signature));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                           .arg(formFileName(QFileInfo(filePath).fileName())));
    // The part reads from the open file while sending instead of loading it into memory, and does
    // not own it. Making the file a child of the form keeps it alive as long as the form.
    filePart.setBodyDevice(file.get());
    file.release()->setParent(form);
    form->append(filePart);

    QNetworkRequest request(host);
    // Counts time without progress, not total time: a slow upload may run longer than this as long
    // as bytes keep moving.
    request.setTransferTimeout(stallTimeoutMs);
    QNetworkReply* reply = NetworkAccess::manager().post(request, form);
    // post() does not take ownership of the form. With this the reply owns the form and the form
    // owns the file, so deleting the reply frees all three.
    form->setParent(reply);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [](qint64 sent, qint64 total) {
        if (total > 0)
            Log::debug(QStringLiteral("上传进度: %1%").arg(qRound(100.0 * double(sent) / double(total))));
    });
    // No limit of its own here (-1); the transfer timeout above ends a stalled request.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // Deletion waits for the event loop, so the reply can still be read below. Do not add a
    // co_await after this line: the reply could be gone on resumption.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also reports 4xx and 5xx answers as errors, so what gets past this is an answer such as
    // 200 or 204.
    if (reply->error() != QNetworkReply::NoError) {
        Log::error(QStringLiteral("上传出错: ") + Log::redact(reply->errorString()));
        co_return false;
    }
    if (status == 204) {
        Log::info(QStringLiteral("文件上传成功: ") + QString::fromUtf8(key));
        co_return true;
    }
    Log::error(QStringLiteral("文件上传失败: ") +
               reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    co_return false;
}

namespace {
QCoro::Task<std::optional<QString>> storeInContainer(QString url, QString localFile) {
    co_await VirtualFileSystem::startHttpServer(); // opens the container when needed
    co_await VirtualFileSystem::addFileFromFile(url, localFile);
    // Runs only after the add has completed; if that raises, the local copy is kept.
    QFile::remove(localFile);
    co_return VirtualFileSystem::getFileUrl(url);
}
} // namespace

OSSApi::MediaStore OSSApi::containerMediaStore() {
    return &storeInContainer;
}

QCoro::Task<std::optional<QString>> OSSApi::downloadFile(QString url, QString name, int stallTimeoutMs) {
    // Checked before the path is joined, since QDir::filePath returns an absolute name as it is
    // and would ignore the folder.
    if (!isPlainFileName(name)) throw std::invalid_argument("下载文件名不合法");
    const QString folder =
        co_await PathConverter::buildAbsolutePathAndCreate(QStringLiteral("download/translate_audio"));
    const QString target = QDir(folder).filePath(name);

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(stallTimeoutMs); // a stalled download ends with an error
    // Written to the file as it arrives; a failed or cut-off download leaves no file.
    const std::function<void(qint64, qint64)> progress = [](qint64 received, qint64 total) {
        if (total > 0)
            Log::debug(QStringLiteral("Download progress: %1%")
                           .arg(qRound(100.0 * double(received) / double(total))));
    };
    const StreamedDownload outcome =
        co_await Download::streamToFile(&NetworkAccess::manager(), request, target, progress);
    if (!outcome.saved) {
        const QString text = outcome.error.isEmpty() ? QStringLiteral("下载失败") : outcome.error;
        // No answer (0) and a 200 whose body was not saved both become -1, so an error never
        // carries a success code of 200. A 404 stays 404.
        throw ApiException(outcome.status == 0 || outcome.status == 200 ? -1 : outcome.status, text);
    }
    // Copied, so that a setMediaStore call while the store is at work cannot replace the function
    // being run.
    const MediaStore store = mediaStore() ? mediaStore() : MediaStore(keepDownloadedFile);
    co_return co_await store(url, target);
}

} // namespace orvan
