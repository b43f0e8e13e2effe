/*
 * Installs, starts and stops a local analysis service and turns its JSON answers into database
 * rows. A tick first brings the runtime up to date package by package, then looks for subtitles
 * still to be analysed and runs one background job for them. Launching means checking that the
 * port is free, starting the launcher in its own process group and polling the health address
 * until it answers 200. The process, its id, the started flag and the shutdown secret are shared
 * by launch, exit handler and stop. An exception that reaches the tick ends analysis for the whole
 * run.
 */
#include "nlp_service.h"

#include "nlp_service_support.h"

#include "device_settings.h"
#include "language_settings.h"
#include "nlp_labels.h"
#include "package_transfer.h"
#include "semaphore_help.h"

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/path_converter.h"
#include "core/base/time_utils.h"
#include "core/session/prefs_manager.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"
#include "store/worker_result.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace orvan {

namespace {

// Returns the pointer by reference so that instance() and resetForTest() can replace it; it is
// null until one of them has run.
NlpService*& current() {
    static NlpService* service = nullptr;
    return service;
}

// Replies are released through the event loop, since deleting one directly while its own signal is
// being delivered is not allowed by Qt.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Reads the file in pieces through the device, so a large archive does not have to fit in memory.
// The result is lower-case hexadecimal, and installPackage() compares it exactly, so the trusted
// digest must be written the same way.
QString sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("无法读取文件");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) throw std::runtime_error("无法读取文件");
    return QString::fromLatin1(hash.result().toHex());
}

// Moves every file of the staging folder over the runtime folder, then removes the staging folder.
void moveOver(const QString& staging, const QString& target) {
    QDir root(staging);
    // Hidden and system entries are included, otherwise dot files of a package would be lost when
    // the staging folder is removed.
    QDirIterator it(staging, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // The path relative to the staging folder is kept: "<staging>/bin/x" goes to
        // "<target>/bin/x". Files of the target that the package does not contain stay as they
        // are.
        const QString to = QDir(target).filePath(root.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        // A folder may stand where the new package has a file; it has to go before the file can
        // take its name.
        if (QFileInfo(to).isDir()) QDir(to).removeRecursively();
        // QFile::rename does not overwrite, so an existing file is removed first. A failure raises
        // in the middle of the move: files moved before it stay in the target, and the version is
        // not saved.
        QFile::remove(to);
        if (!QFile::rename(from, to)) throw std::runtime_error(("无法移动文件: " + to).toStdString());
        QFile::setPermissions(to, QFileInfo(to).permissions());
    }
    root.removeRecursively();
}

// Waits until the process has ended (or is gone) or the time is up.
QCoro::Task<void> waitForExit(QPointer<QProcess> process, int timeoutMs) {
    // The QPointer turns null when the process object is deleted, which also ends the wait.
    // Running out of time is not reported; callers check the state themselves afterwards.
    QElapsedTimer waited;
    waited.start();
    while (process && process->state() != QProcess::NotRunning && waited.elapsed() < timeoutMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// Carries a message meant for the user: installPackage() puts its text into the job and passes it
// on.
class DownloadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

void nlpLogLine(const QString& text) {
    Log::info(QStringLiteral("[分析服务] ") + text);
}

// Version 7 layout: milliseconds since the epoch, a per-thread sequence, then random bits. Random
// ids land all over the key's index, so every row of a large write touched another page; ids that
// grow with time are appended at its end.
QByteArray nlpTimeOrderedIdText() {
    // Each thread starts at a random sequence number and counts up, so ids made within one
    // millisecond still ascend, except where the twelve bits wrap from 4095 to 0.
    thread_local quint16 sequence = quint16(QRandomGenerator::global()->generate());
    const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch());
    const quint64 random = QRandomGenerator::global()->generate64();
    const quint16 seq = sequence++ & 0x0fff;
    quint8 bytes[16];
    // The 48-bit time is written with its highest byte first, so that comparing the texts compares
    // the times.
    for (int i = 0; i < 6; ++i)
        bytes[i] = quint8((ms >> (8 * (5 - i))) & 0xff);
    // The high half of byte 6 is the version and the low half the top of the sequence: 0xabc gives
    // the bytes 0x7a and 0xbc.
    bytes[6] = quint8(0x70 | (seq >> 8));
    bytes[7] = quint8(seq & 0xff);
    // The top two bits are fixed to binary 10, the standard UUID variant; six random bits follow,
    // and the remaining seven bytes are random as well.
    bytes[8] = quint8(0x80 | ((random >> 56) & 0x3f));
    for (int i = 9; i < 16; ++i)
        bytes[i] = quint8((random >> (8 * (15 - i))) & 0xff);
    // The UUID's text form (8-4-4-4-12 lower-case hexadecimal digits) written straight from the
    // bytes: every analysis row gets one.
    static constexpr char kHex[] = "0123456789abcdef";
    // 32 digits and 4 hyphens. The buffer starts uninitialised, so the loop must write exactly 36
    // characters.
    QByteArray text(36, Qt::Uninitialized);
    char* out = text.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        *out++ = kHex[bytes[i] >> 4];
        *out++ = kHex[bytes[i] & 0xf];
    }
    return text;
}

QString nlpTimeOrderedId() {
    return QString::fromLatin1(nlpTimeOrderedIdText());
}

// ---------------------------------------------------------------- life

namespace {
// 32 bytes of the system's random source as hexadecimal text.
QByteArray secretText() {
    // Eight words of four bytes, which become 64 hexadecimal characters and so fit an environment
    // variable and a request header unchanged.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}
} // namespace

// The secret is made once per service object. launch() hands it to the process and stopService()
// sends it back, so both must use the same member.
NlpService::NlpService(NlpServiceTimings timings)
    : timings_(timings), shutdownSecret_(secretText()), network_(std::make_unique<QNetworkAccessManager>()),
      transport_(std::make_unique<AnalysisTransport>()), context_(std::make_unique<QObject>()) {}

// The process group is killed while processId_ is still set. Deleting context_ then cuts the
// connection to the exit handler, which holds this object's address and must not run after it is
// gone.
NlpService::~NlpService() {
    transport_.reset();
    killProcessGroup();
    context_.reset();
    if (process_) process_->deleteLater();
}

// Created on first use with the default timings, unless resetForTest() has already put another one
// in place.
NlpService& NlpService::instance() {
    if (!current()) current() = new NlpService(NlpServiceTimings{});
    return *current();
}

// Deletes the present service, so references taken from instance() before this call are no longer
// valid.
void NlpService::resetForTest(NlpServiceTimings timings) {
    delete current();
    current() = new NlpService(timings);
}

qint64 NlpService::processId() const {
    return processId_;
}

// The flag is not cleared in the code here; from now on tick() returns at once.
void NlpService::stopForRun(const QString& why) {
    stoppedForRun_ = true;
    Log::error(QStringLiteral("[分析服务] 本次运行不再进行字幕解析: ") + why);
}

// ---------------------------------------------------------------- building blocks

std::optional<QString> NlpService::platformName(SystemArchitecture architecture) {
    // The name is part of the package address and the key for the trusted digest. An unknown
    // processor gives nullopt, and updateChain() then downloads nothing but can still use the
    // installed service.
    switch (architecture) {
    case SystemArchitecture::x86_64:
        return QStringLiteral("linux-x86_64");
    case SystemArchitecture::arm64:
        return QStringLiteral("linux-aarch64");
    case SystemArchitecture::unknown:
        break;
    }
    return std::nullopt;
}

// Platform and number are joined with a hyphen: package 2 for x86_64 ends in "linux-x86_64-2.zip".
QString NlpService::packageUrl(const QString& platform, qint64 n) {
    return LanguageConfig::analysisRuntimeBaseUrl() + QStringLiteral("OrvanEngDesktop/python-run-env/") +
           platform + QLatin1Char('-') + QString::number(n) + QStringLiteral(".zip");
}

// Form encoding, where a space is a plus sign: "a b+c" becomes "a+b%2Bc". The real plus is already
// escaped when the spaces are replaced, so the two cannot be confused.
QByteArray NlpService::encodeQueryValue(const QString& text) {
    QByteArray encoded = QUrl::toPercentEncoding(text);
    encoded.replace("%20", "+");
    return encoded;
}

QString NlpService::baseAddress() {
    return QStringLiteral("http://") + LanguageConfig::analysisHost() + QLatin1Char(':') +
           QString::number(LanguageConfig::analysisPort());
}

// Only the ends are trimmed, so an apostrophe or hyphen inside survives: "(Don't," gives "don't".
// A token without any word character, such as "--", gives an empty text, which tokensOfAnswer()
// drops.
QString NlpService::wordOfToken(const QString& token) {
    // The token without the characters around it that are no word characters (ASCII letters,
    // digits and '_', as a regular expression's \w means them); by hand, since a regular
    // expression per token cost more than the rest of a token's row.
    auto isWord = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    };
    qsizetype first = 0, last = token.size();
    while (first < last && !isWord(token[first]))
        ++first;
    while (last > first && !isWord(token[last - 1]))
        --last;
    return token.mid(first, last - first).toLower();
}

// Takes the time once, so all rows of one answer carry the same creation time.
QList<QVariantMap> NlpService::rowsOfAnswer(const QByteArray& body, const QString& contentType,
                                            const QString& subtitleId, const QString& ownerId) {
    return rowsOfAnswer(body, contentType, subtitleId, ownerId, TimeUtils::now());
}

// Decodes the answer, then keeps one entry per usable word in the order of the answer. An unknown
// character set, text that is no JSON object, or an entry that is no object raises; nothing of
// that answer is returned then.
std::vector<NlpService::AnswerToken> NlpService::tokensOfAnswer(const QByteArray& body,
                                                                const QString& contentType) {
    // The body's text by its declared character set: UTF-8 for JSON without one, Latin-1 for
    // anything else without one.
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    // Matches the parameter with or without quotes and in any case, as in charset="UTF-8".
    static const QRegularExpression charsetParam(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch charset = charsetParam.match(contentType);
    // The JSON parser takes UTF-8 bytes, so every other encoding is converted here; a body that is
    // already valid UTF-8 is passed on without a detour through QString.
    auto asUtf8 = [&]() -> QByteArray {
        if (charset.hasMatch()) {
            const QString name = charset.captured(1);
            // The service's own answers: already the parser's encoding.
            if (name.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 && body.isValidUtf8())
                return body;
            QStringDecoder decoder(name.toUtf8().constData());
            if (!decoder.isValid()) throw std::runtime_error("未知的字符集");
            return QString(decoder.decode(body)).toUtf8();
        }
        // Invalid bytes do not fail here: decoding puts replacement characters in their place, and
        // the parser decides about the result.
        if (type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json")))
            return body.isValidUtf8() ? body : QString::fromUtf8(body).toUtf8();
        return QString::fromLatin1(body).toUtf8();
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(asUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("应答不是JSON对象");
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    std::vector<AnswerToken> tokens;
    // A missing "data", or one that is no array, counts as an answer without words, not as an
    // error.
    if (!data.isArray()) return tokens;
    // Gives any JSON value as text: the number 3 becomes "3", arrays and objects become compact
    // JSON. Missing and null both give nullopt, so they stay distinct from an empty string.
    auto textOf = [](const QJsonObject& o, const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (v.isString()) return v.toString();
        if (v.isDouble()) return QString::number(v.toDouble());
        if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return QString::fromUtf8(
            QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
                .toJson(QJsonDocument::Compact));
    };
    const QJsonArray items = data.toArray();
    tokens.reserve(size_t(items.size()));
    for (const QJsonValue& item : items) {
        if (!item.isObject()) throw std::runtime_error("应答的条目不是对象");
        const QJsonObject o = item.toObject();
        AnswerToken t;
        t.pos = textOf(o, "pos");
        // Punctuation is dropped by its coarse part of speech before its token is looked at.
        if (t.pos == QStringLiteral("PUNCT")) continue;
        const std::optional<QString> token = textOf(o, "token");
        if (!token || token->isEmpty()) continue;
        t.word = wordOfToken(*token);
        if (t.word.isEmpty()) continue;
        const std::optional<QString> dep = textOf(o, "dep");
        t.tag = textOf(o, "tag");
        // The rules need plain strings, so missing labels go in as empty ones; t.tag and t.pos
        // themselves stay nullopt. The word passed is already trimmed and lower-cased.
        std::tie(t.abbr, t.abbrZh) = NlpLabels::actualFunctionByDep(
            dep.value_or(QString()), t.tag.value_or(QString()), t.pos.value_or(QString()), t.word);
        // A label that the tables do not know keeps its raw value while its Chinese name stays
        // missing.
        if (t.tag) t.tagZh = NlpLabels::tagZh(*t.tag);
        if (t.pos) t.posZh = NlpLabels::posZh(*t.pos);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Turns the tokens into maps keyed by column name, each with its own time-ordered id.
QList<QVariantMap> NlpService::rowsOfAnswer(const QByteArray& body, const QString& contentType,
                                            const QString& subtitleId, const QString& ownerId,
                                            const QString& createTime) {
    QList<QVariantMap> rows;
    // A missing value becomes an invalid QVariant instead of an empty string, so the row still
    // shows that there was none.
    auto opt = [](const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); };
    for (const AnswerToken& t : tokensOfAnswer(body, contentType))
        rows << QVariantMap{
            {QStringLiteral("id"), nlpTimeOrderedId()}, {QStringLiteral("create_time"), createTime},
            {QStringLiteral("user_id"), ownerId},       {QStringLiteral("subtitle_id"), subtitleId},
            {QStringLiteral("word"), t.word},           {QStringLiteral("tag"), opt(t.tag)},
            {QStringLiteral("tagZh"), opt(t.tagZh)},    {QStringLiteral("pos"), opt(t.pos)},
            {QStringLiteral("posZh"), opt(t.posZh)},    {QStringLiteral("abbr"), t.abbr},
            {QStringLiteral("abbrZh"), t.abbrZh}};
    return rows;
}

// ---------------------------------------------------------------- update chain

QCoro::Task<std::optional<QString>> NlpService::updateChain() {
    // Finds the folder to run from, installing newer packages one number at a time on the way.
    // Returns nullopt when there is neither an installed nor a bundled service. A failed check
    // ends the search quietly, while a failed installation raises to tick().
    const QString runtimeFolder =
        co_await PathConverter::buildAbsolutePathAndCreate(QStringLiteral("python"));
    const SystemArchitecture architecture = co_await SystemArchitectureHelper::getSystemArchitecture();
    const std::optional<QString> platform = platformName(architecture);
    qint64 installed = co_await DeviceSettings::readVersion(Module::python_run_env, kVersionName);
    // The service installed with the program counts as package 1: analysis needs no download,
    // and only a newer package, checked against its digest, takes its place.
    const QString bundled = LanguageConfig::bundledAnalysisService();
    const bool hasBundled = QFileInfo(QDir(bundled).filePath(QStringLiteral("server.js"))).isFile();
    // With nothing downloaded, the bundled copy lifts 0 to 1, so the loop starts by asking for
    // package 2.
    if (hasBundled && installed < 1) installed = 1;
    if (!platform) {
        if (!platformReported_) nlpLogLine(QStringLiteral("本机处理器没有可用的分析运行环境包"));
        platformReported_ = true;
    }
    while (platform) {
        const qint64 n = installed + 1;
        // Removes an archive left by an interrupted download, even if that number is not fetched
        // now.
        QFile::remove(QDir(runtimeFolder).filePath(QString::number(n) + QStringLiteral(".zip")));
        if (LanguageConfig::analysisRuntimeDigest(*platform, n).isEmpty()) {
            // No trusted digest: that number counts as "no newer package" (said once per number).
            if (unverifiedReported_ != n)
                nlpLogLine(QStringLiteral("没有版本 ") + QString::number(n) +
                           QStringLiteral(" 的可信校验值，不下载"));
            // Remembers the number, so that repeated ticks do not write the same line again.
            unverifiedReported_ = n;
            break;
        }
        const QString url = packageUrl(*platform, n);
        int status = 0;
        try {
            PackageTransferOptions options;
            options.connectTimeoutMs = timings_.downloadConnectTimeoutMs;
            status = co_await PackageTransfer::probe(url, options);
        } catch (const std::exception& e) {
            // Offline: an installed runtime is used as it is; without one there is nothing to do.
            nlpLogLine(QStringLiteral("无法检查分析运行环境包: ") + Log::redact(QString::fromUtf8(e.what())));
            break;
        }
        // Any other status means that there is no next package, which is the usual end of the
        // loop.
        if (status != 200) break;
        const QString platformText = *platform;
        co_await installPackage(n, platformText, runtimeFolder);
        // The stored version is read again because installPackage() can return normally without
        // installing, namely when the download answers 404 for number 2 or higher. Without this
        // check the loop would count a package that is not there.
        const qint64 after = co_await DeviceSettings::readVersion(Module::python_run_env, kVersionName);
        if (after != n) break; // a later number is missing: the chain ends normally
        installed = n;
    }
    if (installed < 1) co_return std::nullopt;
    runtimeVersion_ = installed;
    // The stored number decides, not the raised one: with a bundled copy, 0 or 1 runs the bundled
    // folder, and 2 or more runs the downloaded one.
    const qint64 downloaded = co_await DeviceSettings::readVersion(Module::python_run_env, kVersionName);
    if (hasBundled && downloaded <= 1) co_return bundled;
    co_return runtimeFolder;
}

// Works in a fixed order: download, compare the digest, unpack into a staging folder, look for
// native modules, move into place, save the version. Each step relies on the one before it.
// Failures mark the job as failed and are raised again.
QCoro::Task<void> NlpService::installPackage(qint64 n, QString platform, QString runtimeFolder) {
    auto job = std::make_shared<BackstageJob>(QStringLiteral("下载AI神经网络包 v") + QString::number(n) +
                                              QStringLiteral(" ..."));
    backstageJobs().addJob(job);
    const QString archive = QDir(runtimeFolder).filePath(QString::number(n) + QStringLiteral(".zip"));
    const QString url = packageUrl(platform, n);
    const QString trusted = LanguageConfig::analysisRuntimeDigest(platform, n);
    try {
        PackageTransferOptions options;
        options.connectTimeoutMs = timings_.downloadConnectTimeoutMs;
        options.stallTimeoutMs = timings_.downloadStallTimeoutMs;
        // The callback holds the job weakly, so a late progress report neither keeps a finished
        // job alive nor touches a deleted one.
        std::weak_ptr<BackstageJob> weak = job;
        options.progress = [weak](qint64 received, qint64 total) {
            BackstageJobPtr j = weak.lock();
            if (!j) return;
            // Without a known total there is no percentage, only the megabytes so far. With one,
            // 50 of 200 bytes shows as 25.0%.
            if (total > 0)
                j->emitJobChange(BackstageJobStatus::running,
                                 QStringLiteral("AI神经网络包下载进度: ") +
                                     QString::number(double(received) / double(total) * 100.0, 'f', 1) +
                                     QLatin1Char('%'));
            else
                j->emitJobChange(BackstageJobStatus::running,
                                 QStringLiteral("AI神经网络包下载完成: ") +
                                     QString::number(double(received) / 1024.0 / 1024.0, 'f', 2) +
                                     QStringLiteral(" MB"));
        };
        int status = 0;
        try {
            status = co_await PackageTransfer::download(url, archive, options);
        } catch (const PackageTransferError& e) {
            if (e.kind() == PackageTransferError::Kind::connectTimeout)
                throw DownloadFailure("下载超时，请检查网络连接");
            if (e.kind() == PackageTransferError::Kind::stalled)
                throw DownloadFailure("接收数据超时，文件可能过大或网络较慢");
            throw DownloadFailure(("下载python 服务包失败: " + e.message()).toStdString());
        }
        // From number 2 on, a missing package is no failure, because an earlier one is in use.
        // Returning without saving the version is what tells updateChain() to stop.
        if (status == 404 && n >= 2) {
            nlpLogLine(QStringLiteral("版本 ") + QString::number(n) + QStringLiteral(" 不存在，使用版本 1"));
            job->emitJobChange(BackstageJobStatus::success, QStringLiteral("AI神经网络包下载完成"));
            co_return;
        }
        if (status == 404) throw DownloadFailure("下载python 服务包失败: 文件不存在 (404)");
        if (status != 200)
            throw DownloadFailure(("下载python 服务包失败: HTTP " + QString::number(status)).toStdString());
        // A 200 answer can still leave no data; this gives a clearer message than a digest that
        // does not match.
        if (!QFileInfo(archive).isFile() || QFileInfo(archive).size() == 0)
            throw DownloadFailure("下载的文件为空或不存在");

        // Nothing is unpacked or run before the archive matches its trusted digest.
        QFuture<QString> hashing = QtConcurrent::run(sha256OfFile, archive);
        const QString digest = co_await awaitWorker(hashing);
        if (digest != trusted) {
            QFile::remove(archive);
            nlpLogLine(QStringLiteral("校验失败: 版本 ") + QString::number(n) +
                       QStringLiteral(" 的校验值不符"));
            throw DownloadFailure("AI神经网络包校验失败");
        }

        job->emitJobChange(BackstageJobStatus::running, QStringLiteral("AI神经网络包部署中..."));
        // A sibling of the runtime folder: the running files stay untouched until the package has
        // passed all checks, and moving usually stays within one file system.
        const QString staging = runtimeFolder + QStringLiteral(".staging");
        // Leftovers of an interrupted run would otherwise be moved into the runtime together with
        // this package.
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        QProcess unzip;
        // "-o" overwrites without asking; a question would wait for input that nobody gives.
        const QStringList unzipArgs{QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"),
                                    staging};
        const bool unzipStarted = co_await qCoro(unzip).start(QStringLiteral("unzip"), unzipArgs);
        if (unzipStarted) co_await qCoro(unzip).waitForFinished(600000);
        if (!unzipStarted || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
            // When the program could not be started there is no error output, so the text comes
            // from QProcess instead.
            const QString detail = unzipStarted ? QString::fromUtf8(unzip.readAllStandardError()).trimmed()
                                                : unzip.errorString();
            const QString line = QStringLiteral("[分析服务] 解压失败 (code=") +
                                 QString::number(unzip.exitCode()) + QStringLiteral("): ") + detail;
            Log::error(line);
            QDir(staging).removeRecursively();
            throw DownloadFailure(line.toStdString());
        }
        nlpLogLine(QStringLiteral("解压完成: ") + archive + QStringLiteral(" -> ") + runtimeFolder);
        // A native module would tie the runtime to one processor; the packages hold JavaScript only.
        QDirIterator natives(staging, {QStringLiteral("*.node")}, QDir::Files, QDirIterator::Subdirectories);
        if (natives.hasNext()) {
            QDir(staging).removeRecursively();
            throw DownloadFailure("AI神经网络包含有本机代码模块，已拒绝");
        }
        // Many files may have to be moved, so this runs on a worker; awaiting it also brings an
        // exception of moveOver() back here.
        QFuture<void> moving = QtConcurrent::run(moveOver, staging, runtimeFolder);
        co_await awaitWorker(moving);
        nlpLogLine(QStringLiteral("Linux 无需移除隔离属性或修复动态库路径"));
        job->emitJobChange(BackstageJobStatus::running, QStringLiteral("AI神经网络包部署完成..."));
        job->emitJobChange(BackstageJobStatus::success, QStringLiteral("AI神经网络包下载完成"));
        QFile::remove(archive);
        // Saved last, so a run that is interrupted earlier still shows the old number and fetches
        // this package again.
        co_await DeviceSettings::saveVersion(Module::python_run_env, kVersionName, n, kVersionDescription);
    } catch (const std::exception& e) {
        // Covers every failure above, including those that have already removed the archive;
        // removing a missing file does no harm.
        QFile::remove(archive);
        const QString message = QString::fromUtf8(e.what());
        job->emitJobChange(BackstageJobStatus::failed, message);
        throw;
    }
}

// ---------------------------------------------------------------- the service process

QCoro::Task<int> NlpService::healthStatus() {
    // Gives the HTTP status, or 0 when no answer came before the timeout: the attribute is unset
    // then and converts to 0. Network errors do not raise, so callers can simply poll.
    QNetworkRequest request(QUrl(baseAddress() + QStringLiteral("/health")));
    request.setTransferTimeout(timings_.healthTimeoutMs);
    ReplyPtr reply(network_->get(request));
    co_await reply.get();
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void NlpService::killProcessGroup() {
    // The guard matters: a process id of 0 would address this program's own group. The second
    // signal reaches the process directly in case it has no group of its own yet.
    if (processId_ > 0) {
        ::kill(-pid_t(processId_), SIGKILL);
        ::kill(pid_t(processId_), SIGKILL);
    }
}

QCoro::Task<void> NlpService::awaitEarlierProcess() {
    // Our own earlier process (asked to stop a moment ago) is given time to go, then ended.
    QPointer<QProcess> earlier = process_;
    co_await waitForExit(earlier, timings_.earlierProcessWaitMs);
    if (earlier && earlier->state() != QProcess::NotRunning) {
        nlpLogLine(QStringLiteral("上一个分析服务未按时退出，结束其进程组"));
        killProcessGroup();
        co_await waitForExit(earlier, 2000);
    }
}

// Starts the launcher and returns without waiting for the service to be ready; startService() does
// the polling. Raises when the launcher script is missing, before any process object is created.
void NlpService::launch(const QString& runtimeFolder) {
    if (runtimeFolder == LanguageConfig::bundledAnalysisService())
        nlpLogLine(QStringLiteral("使用随程序安装的副本 ") + runtimeFolder);
    else
        nlpLogLine(QStringLiteral("使用下载的运行环境 v") + QString::number(runtimeVersion_) +
                   QLatin1Char(' ') + runtimeFolder);
    // The folder counts as the environment itself when it holds bin/activate; otherwise its .venv
    // subfolder is passed on, without checking that it exists.
    const QString venv = QFileInfo(QDir(runtimeFolder).filePath(QStringLiteral("bin/activate"))).isFile()
                             ? runtimeFolder
                             : runtimeFolder + QStringLiteral("/.venv");
    if (venv != runtimeFolder) nlpLogLine(QStringLiteral("服务目录: ") + venv);
    const QString launcher = LanguageConfig::analysisLauncher();
    if (!QFileInfo(launcher).isFile()) {
        const QString line = QStringLiteral("[分析服务] 错误: 找不到启动脚本: ") + launcher;
        Log::error(line);
        throw std::runtime_error(line.toStdString());
    }
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SPACY_MODEL"), QStringLiteral("en_core_web_trf"));
    env.insert(QStringLiteral("HOST"), LanguageConfig::analysisHost());
    env.insert(QStringLiteral("PORT"), QString::number(LanguageConfig::analysisPort()));
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    env.insert(QStringLiteral("PYTHON_VENV_PATH"), venv);
    // In the environment, not on the command line, where every local user could read it.
    env.insert(QStringLiteral("SHUTDOWN_SECRET"), QString::fromLatin1(shutdownSecret_));
    process->setProcessEnvironment(env);
    // Its own process group, so stopping it also ends whatever the launcher started.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Builds one reader per output channel, each with its own buffer. After "ab\ncd" the line "ab"
    // is logged, and "cd" waits until its line end arrives.
    auto forward = [process](QProcess::ProcessChannel channel, const QString& prefix) {
        auto buffer = std::make_shared<QByteArray>();
        auto read = [process, channel, prefix, buffer] {
            // readAll() reads the current channel, and both readers share the process, so each
            // selects its own first.
            process->setReadChannel(channel);
            buffer->append(process->readAll());
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                const QByteArray line = buffer->left(end);
                buffer->remove(0, end + 1);
                // A fresh decoder per line keeps an invalid byte in one line from spoiling the
                // next. Cutting at the line end is possible before decoding, since that byte never
                // occurs inside a longer UTF-8 character.
                QStringDecoder utf8(QStringDecoder::Utf8);
                const QString text = utf8.decode(line);
                if (utf8.hasError())
                    Log::info(prefix + QStringLiteral("解码错误: 不是有效的UTF-8"));
                else
                    Log::info(prefix + text);
            }
        };
        return read;
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     forward(QProcess::StandardOutput, QStringLiteral("[分析服务 输出] ")));
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     forward(QProcess::StandardError, QStringLiteral("[分析服务 错误输出] ")));
    QObject::connect(
        process, &QProcess::finished, context_.get(), [this, process](int code, QProcess::ExitStatus) {
            nlpLogLine(QStringLiteral("分析服务已退出 (code=") + QString::number(code) + QLatin1Char(')'));
            // An older process may report its end after a new one was launched; it must not clear
            // the state of the new one.
            if (process_ == process) {
                lastExitCode_ = code;
                started_ = false;
                if (processId_ > 0)
                    ::kill(-pid_t(processId_), SIGKILL); // whatever the launcher left in its group
                // Cleared only after the kill, so that later calls of killProcessGroup() do not
                // signal a number the system may have given to another process.
                processId_ = 0;
            }
            process->deleteLater();
        });
    // Set before start(), so that the exit handler recognises this process as the current one even
    // if it ends quickly.
    process_ = process;
    lastExitCode_ = 0;
    process->start(QStringLiteral("/bin/bash"), {launcher});
    processId_ = process->processId();
}

// Returns when the service is ready and raises otherwise. A service already started and still
// running is kept, so calling this again is cheap.
QCoro::Task<void> NlpService::startService(QString runtimeFolder) {
    if (started_ && process_ && process_->state() != QProcess::NotRunning) co_return;
    started_ = false;

    // Something answering on the port before the launch: our own earlier process is awaited;
    // anything else is not ours to use or end.
    int before = co_await healthStatus();
    if (before != 0) {
        co_await awaitEarlierProcess();
        before = co_await healthStatus();
        if (before != 0) {
            const QString line = QStringLiteral("[分析服务] 端口 ") + LanguageConfig::analysisHost() +
                                 QLatin1Char(':') + QString::number(LanguageConfig::analysisPort()) +
                                 QStringLiteral(" 已被其他程序占用，无法启动分析服务");
            Log::error(line);
            throw std::runtime_error(line.toStdString());
        }
    }

    launch(runtimeFolder);
    QPointer<QProcess> process = process_;
    // The limit is on elapsed time rather than on the number of tries, because one health request
    // may itself take up to its timeout.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timings_.readinessMs) {
        if (!process || process->state() == QProcess::NotRunning) {
            // The exit handler schedules the process object for deletion, so it may already be
            // gone here; lastExitCode_ keeps the code for that case.
            const int code = process ? process->exitCode() : lastExitCode_;
            if (code == kLauncherNoInterpreter) {
                // Said in the job: the rest of the program works without analysis.
                Log::error(QStringLiteral("[分析服务] 未找到 node，字幕解析已停止"));
                throw std::runtime_error("未安装 Node.js，无法进行字幕解析（请安装 nodejs 软件包）");
            }
            const QString line = QStringLiteral("[分析服务] 分析服务启动后退出，请查看上面的输出");
            Log::error(line);
            throw std::runtime_error(line.toStdString());
        }
        const int status = co_await healthStatus();
        if (status == 200) {
            // The process can end while the health request is awaited, so it is checked again.
            // Continuing leads to the test at the top of the loop, which raises with the right
            // message.
            if (!process || process->state() == QProcess::NotRunning) continue; // someone else answered
            started_ = true;
            nlpLogLine(QStringLiteral("分析服务已就绪"));
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(timings_.healthPauseMs));
    }
    // The process still runs but never became ready; it is ended here so that it does not go on
    // holding the port.
    killProcessGroup();
    throw std::runtime_error("分析服务未就绪");
}

// Only sends the request and returns; whether the process really ends is checked by stopAtQuit()
// or, before the next launch, by awaitEarlierProcess(). The flag falls at once, so startService()
// no longer takes the service for usable.
void NlpService::stopService() {
    started_ = false;
    QNetworkRequest request(QUrl(baseAddress() + QStringLiteral("/shutdown")));
    request.setTransferTimeout(timings_.healthTimeoutMs);
    request.setRawHeader("X-Shutdown-Secret", shutdownSecret_);
    QNetworkReply* reply = network_->get(request);
    // Nobody awaits this reply, so it deletes itself when finished.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// Asks first, waits for the grace period, then kills the group and waits up to one more second.
// Returns at once when no process is running.
QCoro::Task<void> NlpService::stopAtQuit() {
    QPointer<QProcess> process = process_;
    if (!process || process->state() == QProcess::NotRunning) co_return;
    stopService();
    co_await waitForExit(process, timings_.shutdownGraceMs);
    if (process && process->state() != QProcess::NotRunning) {
        nlpLogLine(QStringLiteral("分析服务未在宽限期内退出，结束其进程组"));
        killProcessGroup();
        co_await waitForExit(process, 1000);
    }
}

// ---------------------------------------------------------------- the tick

QCoro::Task<void> NlpService::start() {
    co_await instance().tick();
}

// One round: update the runtime, count the open subtitles, run the job. Having no runtime or
// nothing to analyse is a normal end, and a later tick may try again.
QCoro::Task<void> NlpService::tick() {
    if (stoppedForRun_) co_return;
    // Declared outside the try block so that the handler can still reach the job.
    BackstageJobPtr job;
    try {
        const std::optional<QString> runtimeFolder = co_await updateChain();
        if (!runtimeFolder) co_return;
        const qint64 pending = co_await SubtitleApi::getUnAnalyzedSubtitleCount();
        if (pending <= 0) co_return;
        job = std::make_shared<BackstageJob>(kJobMessage);
        backstageJobs().addJob(job);
        const QString folder = *runtimeFolder;
        std::weak_ptr<BackstageJob> weak = job;
        // The job owns this function, so holding the job strongly inside it would form a cycle and
        // neither would be freed. The local job pointer keeps both alive while the task is
        // awaited.
        job->task = [this, weak, folder]() -> QCoro::Task<void> {
            if (BackstageJobPtr j = weak.lock()) co_await analyzeSubtitle(j, folder);
        };
        runtimeFolder_ = folder;
        co_await job->task();
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        // A job that has already reached its final status keeps it. When installing failed, no job
        // exists here yet, and installPackage() has reported the failure in its own.
        if (job && (job->status == BackstageJobStatus::pending || job->status == BackstageJobStatus::running))
            job->emitJobChange(BackstageJobStatus::failed, QStringLiteral("AI神经网络解析失败: ") + message);
        stopForRun(Log::redact(message));
    }
}

} // namespace orvan
