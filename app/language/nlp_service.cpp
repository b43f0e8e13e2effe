#include "nlp_service.h"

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

NlpService*& current() {
    static NlpService* service = nullptr;
    return service;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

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
    QDirIterator it(staging, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = QDir(target).filePath(root.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (QFileInfo(to).isDir()) QDir(to).removeRecursively();
        QFile::remove(to);
        if (!QFile::rename(from, to)) throw std::runtime_error(("无法移动文件: " + to).toStdString());
        QFile::setPermissions(to, QFileInfo(to).permissions());
    }
    root.removeRecursively();
}

// Waits until the process has ended (or is gone) or the time is up.
QCoro::Task<void> waitForExit(QPointer<QProcess> process, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (process && process->state() != QProcess::NotRunning && waited.elapsed() < timeoutMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

class DownloadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void logLine(const QString& text) {
    Log::info(QStringLiteral("[分析服务] ") + text);
}

// A new analysis row's id: a time-ordered UUID (version 7 layout: milliseconds since the epoch,
// a per-thread sequence, then random bits). Random ids land all over the key's index, so every
// row of a large write touched another page; ids that grow with time are appended at its end.
QString timeOrderedId() {
    thread_local quint16 sequence = quint16(QRandomGenerator::global()->generate());
    const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch());
    const quint64 random = QRandomGenerator::global()->generate64();
    const quint16 seq = sequence++ & 0x0fff;
    QByteArray bytes(16, '\0');
    for (int i = 0; i < 6; ++i)
        bytes[i] = char((ms >> (8 * (5 - i))) & 0xff);
    bytes[6] = char(0x70 | (seq >> 8));
    bytes[7] = char(seq & 0xff);
    bytes[8] = char(0x80 | ((random >> 56) & 0x3f));
    for (int i = 9; i < 16; ++i)
        bytes[i] = char((random >> (8 * (15 - i))) & 0xff);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

} // namespace

// ---------------------------------------------------------------- life

namespace {
// 32 bytes of the system's random source as hexadecimal text.
QByteArray secretText() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}
} // namespace

NlpService::NlpService(NlpServiceTimings timings)
    : timings_(timings), shutdownSecret_(secretText()), network_(std::make_unique<QNetworkAccessManager>()),
      transport_(std::make_unique<AnalysisTransport>()), context_(std::make_unique<QObject>()) {}

NlpService::~NlpService() {
    transport_.reset();
    killProcessGroup();
    context_.reset();
    if (process_) process_->deleteLater();
}

NlpService& NlpService::instance() {
    if (!current()) current() = new NlpService(NlpServiceTimings{});
    return *current();
}

void NlpService::resetForTest(NlpServiceTimings timings) {
    delete current();
    current() = new NlpService(timings);
}

qint64 NlpService::processId() const {
    return processId_;
}

void NlpService::stopForRun(const QString& why) {
    stoppedForRun_ = true;
    Log::error(QStringLiteral("[分析服务] 本次运行不再进行字幕解析: ") + why);
}

// ---------------------------------------------------------------- building blocks

std::optional<QString> NlpService::platformName(SystemArchitecture architecture) {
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

QString NlpService::packageUrl(const QString& platform, qint64 n) {
    return LanguageConfig::analysisRuntimeBaseUrl() + QStringLiteral("OrvanEngDesktop/python-run-env/") +
           platform + QLatin1Char('-') + QString::number(n) + QStringLiteral(".zip");
}

QByteArray NlpService::encodeQueryValue(const QString& text) {
    QByteArray encoded = QUrl::toPercentEncoding(text);
    encoded.replace("%20", "+");
    return encoded;
}

QString NlpService::baseAddress() {
    return QStringLiteral("http://") + LanguageConfig::analysisHost() + QLatin1Char(':') +
           QString::number(LanguageConfig::analysisPort());
}

QString NlpService::wordOfToken(const QString& token) {
    static const QRegularExpression edges(QStringLiteral("^[^\\w]+|[^\\w]+$"));
    QString word = token;
    word.remove(edges);
    return word.toLower();
}

QList<QVariantMap> NlpService::rowsOfAnswer(const QByteArray& body, const QString& contentType,
                                            const QString& subtitleId, const QString& ownerId) {
    return rowsOfAnswer(body, contentType, subtitleId, ownerId, TimeUtils::now());
}

std::vector<NlpService::AnswerToken> NlpService::tokensOfAnswer(const QByteArray& body,
                                                                const QString& contentType) {
    // The body's text by its declared character set: UTF-8 for JSON without one, Latin-1 for
    // anything else without one.
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    static const QRegularExpression charsetParam(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch charset = charsetParam.match(contentType);
    QString text;
    if (charset.hasMatch()) {
        QStringDecoder decoder(charset.captured(1).toUtf8().constData());
        if (!decoder.isValid()) throw std::runtime_error("未知的字符集");
        text = decoder.decode(body);
    } else if (type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json"))) {
        text = QString::fromUtf8(body);
    } else {
        text = QString::fromLatin1(body);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("应答不是JSON对象");
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    std::vector<AnswerToken> tokens;
    if (!data.isArray()) return tokens;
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
        if (t.pos == QStringLiteral("PUNCT")) continue;
        const std::optional<QString> token = textOf(o, "token");
        if (!token || token->isEmpty()) continue;
        t.word = wordOfToken(*token);
        if (t.word.isEmpty()) continue;
        const std::optional<QString> dep = textOf(o, "dep");
        t.tag = textOf(o, "tag");
        std::tie(t.abbr, t.abbrZh) = NlpLabels::actualFunctionByDep(
            dep.value_or(QString()), t.tag.value_or(QString()), t.pos.value_or(QString()), t.word);
        if (t.tag) t.tagZh = NlpLabels::tagZh(*t.tag);
        if (t.pos) t.posZh = NlpLabels::posZh(*t.pos);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

QList<QVariantMap> NlpService::rowsOfAnswer(const QByteArray& body, const QString& contentType,
                                            const QString& subtitleId, const QString& ownerId,
                                            const QString& createTime) {
    QList<QVariantMap> rows;
    auto opt = [](const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); };
    for (const AnswerToken& t : tokensOfAnswer(body, contentType))
        rows << QVariantMap{
            {QStringLiteral("id"), timeOrderedId()}, {QStringLiteral("create_time"), createTime},
            {QStringLiteral("user_id"), ownerId},    {QStringLiteral("subtitle_id"), subtitleId},
            {QStringLiteral("word"), t.word},        {QStringLiteral("tag"), opt(t.tag)},
            {QStringLiteral("tagZh"), opt(t.tagZh)}, {QStringLiteral("pos"), opt(t.pos)},
            {QStringLiteral("posZh"), opt(t.posZh)}, {QStringLiteral("abbr"), t.abbr},
            {QStringLiteral("abbrZh"), t.abbrZh}};
    return rows;
}

// ---------------------------------------------------------------- update chain

QCoro::Task<std::optional<QString>> NlpService::updateChain() {
    const QString runtimeFolder =
        co_await PathConverter::buildAbsolutePathAndCreate(QStringLiteral("python"));
    const SystemArchitecture architecture = co_await SystemArchitectureHelper::getSystemArchitecture();
    const std::optional<QString> platform = platformName(architecture);
    qint64 installed = co_await DeviceSettings::readVersion(Module::python_run_env, kVersionName);
    // The service installed with the program counts as package 1: analysis needs no download,
    // and only a newer package, checked against its digest, takes its place.
    const QString bundled = LanguageConfig::bundledAnalysisService();
    const bool hasBundled = QFileInfo(QDir(bundled).filePath(QStringLiteral("server.js"))).isFile();
    if (hasBundled && installed < 1) installed = 1;
    if (!platform) {
        if (!platformReported_) logLine(QStringLiteral("本机处理器没有可用的分析运行环境包"));
        platformReported_ = true;
    }
    while (platform) {
        const qint64 n = installed + 1;
        QFile::remove(QDir(runtimeFolder).filePath(QString::number(n) + QStringLiteral(".zip")));
        if (LanguageConfig::analysisRuntimeDigest(*platform, n).isEmpty()) {
            // No trusted digest: that number counts as "no newer package" (said once per number).
            if (unverifiedReported_ != n)
                logLine(QStringLiteral("没有版本 ") + QString::number(n) +
                        QStringLiteral(" 的可信校验值，不下载"));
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
            logLine(QStringLiteral("无法检查分析运行环境包: ") + Log::redact(QString::fromUtf8(e.what())));
            break;
        }
        if (status != 200) break;
        const QString platformText = *platform;
        co_await installPackage(n, platformText, runtimeFolder);
        const qint64 after = co_await DeviceSettings::readVersion(Module::python_run_env, kVersionName);
        if (after != n) break; // a later number is missing: the chain ends normally
        installed = n;
    }
    if (installed < 1) co_return std::nullopt;
    runtimeVersion_ = installed;
    const qint64 downloaded = co_await DeviceSettings::readVersion(Module::python_run_env, kVersionName);
    if (hasBundled && downloaded <= 1) co_return bundled;
    co_return runtimeFolder;
}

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
        std::weak_ptr<BackstageJob> weak = job;
        options.progress = [weak](qint64 received, qint64 total) {
            BackstageJobPtr j = weak.lock();
            if (!j) return;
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
        if (status == 404 && n >= 2) {
            logLine(QStringLiteral("版本 ") + QString::number(n) + QStringLiteral(" 不存在，使用版本 1"));
            job->emitJobChange(BackstageJobStatus::success, QStringLiteral("AI神经网络包下载完成"));
            co_return;
        }
        if (status == 404) throw DownloadFailure("下载python 服务包失败: 文件不存在 (404)");
        if (status != 200)
            throw DownloadFailure(("下载python 服务包失败: HTTP " + QString::number(status)).toStdString());
        if (!QFileInfo(archive).isFile() || QFileInfo(archive).size() == 0)
            throw DownloadFailure("下载的文件为空或不存在");

        // Nothing is unpacked or run before the archive matches its trusted digest.
        QFuture<QString> hashing = QtConcurrent::run(sha256OfFile, archive);
        const QString digest = co_await awaitWorker(hashing);
        if (digest != trusted) {
            QFile::remove(archive);
            logLine(QStringLiteral("校验失败: 版本 ") + QString::number(n) + QStringLiteral(" 的校验值不符"));
            throw DownloadFailure("AI神经网络包校验失败");
        }

        job->emitJobChange(BackstageJobStatus::running, QStringLiteral("AI神经网络包部署中..."));
        const QString staging = runtimeFolder + QStringLiteral(".staging");
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        QProcess unzip;
        const QStringList unzipArgs{QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"),
                                    staging};
        const bool unzipStarted = co_await qCoro(unzip).start(QStringLiteral("unzip"), unzipArgs);
        if (unzipStarted) co_await qCoro(unzip).waitForFinished(600000);
        if (!unzipStarted || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
            const QString detail = unzipStarted ? QString::fromUtf8(unzip.readAllStandardError()).trimmed()
                                                : unzip.errorString();
            const QString line = QStringLiteral("[分析服务] 解压失败 (code=") +
                                 QString::number(unzip.exitCode()) + QStringLiteral("): ") + detail;
            Log::error(line);
            QDir(staging).removeRecursively();
            throw DownloadFailure(line.toStdString());
        }
        logLine(QStringLiteral("解压完成: ") + archive + QStringLiteral(" -> ") + runtimeFolder);
        // A native module would tie the runtime to one processor; the packages hold JavaScript only.
        QDirIterator natives(staging, {QStringLiteral("*.node")}, QDir::Files, QDirIterator::Subdirectories);
        if (natives.hasNext()) {
            QDir(staging).removeRecursively();
            throw DownloadFailure("AI神经网络包含有本机代码模块，已拒绝");
        }
        QFuture<void> moving = QtConcurrent::run(moveOver, staging, runtimeFolder);
        co_await awaitWorker(moving);
        logLine(QStringLiteral("Linux 无需移除隔离属性或修复动态库路径"));
        job->emitJobChange(BackstageJobStatus::running, QStringLiteral("AI神经网络包部署完成..."));
        job->emitJobChange(BackstageJobStatus::success, QStringLiteral("AI神经网络包下载完成"));
        QFile::remove(archive);
        co_await DeviceSettings::saveVersion(Module::python_run_env, kVersionName, n, kVersionDescription);
    } catch (const std::exception& e) {
        QFile::remove(archive);
        const QString message = QString::fromUtf8(e.what());
        job->emitJobChange(BackstageJobStatus::failed, message);
        throw;
    }
}

// ---------------------------------------------------------------- the service process

QCoro::Task<int> NlpService::healthStatus() {
    QNetworkRequest request(QUrl(baseAddress() + QStringLiteral("/health")));
    request.setTransferTimeout(timings_.healthTimeoutMs);
    ReplyPtr reply(network_->get(request));
    co_await reply.get();
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void NlpService::killProcessGroup() {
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
        logLine(QStringLiteral("上一个分析服务未按时退出，结束其进程组"));
        killProcessGroup();
        co_await waitForExit(earlier, 2000);
    }
}

void NlpService::launch(const QString& runtimeFolder) {
    if (runtimeFolder == LanguageConfig::bundledAnalysisService())
        logLine(QStringLiteral("使用随程序安装的副本 ") + runtimeFolder);
    else
        logLine(QStringLiteral("使用下载的运行环境 v") + QString::number(runtimeVersion_) + QLatin1Char(' ') +
                runtimeFolder);
    const QString venv = QFileInfo(QDir(runtimeFolder).filePath(QStringLiteral("bin/activate"))).isFile()
                             ? runtimeFolder
                             : runtimeFolder + QStringLiteral("/.venv");
    if (venv != runtimeFolder) logLine(QStringLiteral("服务目录: ") + venv);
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
    auto forward = [process](QProcess::ProcessChannel channel, const QString& prefix) {
        auto buffer = std::make_shared<QByteArray>();
        auto read = [process, channel, prefix, buffer] {
            process->setReadChannel(channel);
            buffer->append(process->readAll());
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                const QByteArray line = buffer->left(end);
                buffer->remove(0, end + 1);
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
            logLine(QStringLiteral("分析服务已退出 (code=") + QString::number(code) + QLatin1Char(')'));
            if (process_ == process) {
                lastExitCode_ = code;
                started_ = false;
                if (processId_ > 0)
                    ::kill(-pid_t(processId_), SIGKILL); // whatever the launcher left in its group
                processId_ = 0;
            }
            process->deleteLater();
        });
    process_ = process;
    lastExitCode_ = 0;
    process->start(QStringLiteral("/bin/bash"), {launcher});
    processId_ = process->processId();
}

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
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timings_.readinessMs) {
        if (!process || process->state() == QProcess::NotRunning) {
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
            if (!process || process->state() == QProcess::NotRunning) continue; // someone else answered
            started_ = true;
            logLine(QStringLiteral("分析服务已就绪"));
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(timings_.healthPauseMs));
    }
    killProcessGroup();
    throw std::runtime_error("分析服务未就绪");
}

void NlpService::stopService() {
    started_ = false;
    QNetworkRequest request(QUrl(baseAddress() + QStringLiteral("/shutdown")));
    request.setTransferTimeout(timings_.healthTimeoutMs);
    request.setRawHeader("X-Shutdown-Secret", shutdownSecret_);
    QNetworkReply* reply = network_->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QCoro::Task<void> NlpService::stopAtQuit() {
    QPointer<QProcess> process = process_;
    if (!process || process->state() == QProcess::NotRunning) co_return;
    stopService();
    co_await waitForExit(process, timings_.shutdownGraceMs);
    if (process && process->state() != QProcess::NotRunning) {
        logLine(QStringLiteral("分析服务未在宽限期内退出，结束其进程组"));
        killProcessGroup();
        co_await waitForExit(process, 1000);
    }
}

// ---------------------------------------------------------------- analysis

QCoro::Task<LineReply> NlpService::fetchLine(QString english) {
    QByteArray target = baseAddress().toUtf8() + "/analyze?text=" + encodeQueryValue(english);
    AnalysisTransport::Pending pending = transport_->get(std::move(target), timings_.requestTimeoutMs);
    co_return co_await pending;
}

QCoro::Task<LineAnalysis> NlpService::analyzeLine(QString subtitleId, QString english, QString ownerId) {
    const LineReply reply = co_await fetchLine(english);
    LineAnalysis out;
    out.answered = reply.status != 0;
    out.error = reply.error;
    if (reply.status != 200) co_return out;
    try {
        out.rows = rowsOfAnswer(reply.body, reply.contentType, subtitleId, ownerId);
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
        out.rows.clear();
    }
    co_return out;
}

namespace {

// The columns of an analysis row, in the order of the prepared insert.
const QStringList& analysisColumns() {
    static const QStringList columns{
        QStringLiteral("id"),          QStringLiteral("create_time"), QStringLiteral("user_id"),
        QStringLiteral("subtitle_id"), QStringLiteral("word"),        QStringLiteral("tag"),
        QStringLiteral("tagZh"),       QStringLiteral("pos"),         QStringLiteral("posZh"),
        QStringLiteral("abbr"),        QStringLiteral("abbrZh")};
    return columns;
}

const Sql& analysisInsert() {
    static const Sql sql = "INSERT INTO subtitle_nlp_analysis ("_sql + Sql::identifiers(analysisColumns()) +
                           ") VALUES ("_sql + Sql::placeholders(analysisColumns().size()) + ")"_sql;
    return sql;
}

// An answer with status 200 as the line task got it. Decoding it, building its rows (a random
// id and the labels per word) and encoding them take longer than sending the request: on the
// user-interface thread they held up the next requests, and on the database worker they made
// the pass's write longer than its requests. They are decoded on the thread pool in small
// groups while the pass's requests are still out.
struct AnswerToDecode {
    QString subtitleId;
    QString ownerId;
    QByteArray body;
    QString contentType;
    qint64 answeredAtMicros = 0;
};

// The tokens of one answer, all or none; an answer that gives none is said on the console.
std::vector<NlpService::AnswerToken> decodeAnswer(const AnswerToDecode& answer) {
    try {
        return NlpService::tokensOfAnswer(answer.body, answer.contentType);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("分析字幕失败 (subtitleId=") + answer.subtitleId + QStringLiteral("): ") +
                QString::fromUtf8(e.what()));
        return {};
    }
}

// A group's rows, in the order the answers arrived, ready for one prepared insert (the columns
// of analysisColumns()). Encoded straight from the tokens: a map per row cost more than the
// parsing.
EncodedRows encodedAnalysisRows(const QList<AnswerToDecode>& answers) {
    std::vector<std::vector<NlpService::AnswerToken>> decoded;
    decoded.reserve(size_t(answers.size()));
    qsizetype total = 0;
    for (const AnswerToDecode& answer : answers) {
        decoded.push_back(decodeAnswer(answer));
        total += qsizetype(decoded.back().size());
    }
    EncodedRows out(int(analysisColumns().size()));
    out.reserveRows(total);
    auto optional = [&out](const std::optional<QString>& value) {
        if (value)
            out.addText(*value);
        else
            out.addNull();
    };
    for (qsizetype a = 0; a < answers.size(); ++a) {
        const AnswerToDecode& answer = answers[a];
        const QString createTime = TimeUtils::isoLocal(answer.answeredAtMicros);
        for (const NlpService::AnswerToken& t : decoded[size_t(a)]) {
            out.addText(timeOrderedId());
            out.addText(createTime);
            out.addText(answer.ownerId);
            out.addText(answer.subtitleId);
            out.addText(t.word);
            optional(t.tag);
            optional(t.tagZh);
            optional(t.pos);
            optional(t.posZh);
            out.addText(t.abbr);
            out.addText(t.abbrZh);
        }
    }
    return out;
}

constexpr int kDecodeGroup = 25;

struct PassBatch {
    QList<AnswerToDecode> answers;       // not yet handed to the thread pool
    QList<QFuture<EncodedRows>> decoded; // groups being decoded, in order
    void decodeWaiting() {
        if (answers.isEmpty()) return;
        decoded << QtConcurrent::run(encodedAnalysisRows, std::exchange(answers, {}));
    }
    QStringList marked; // subtitle ids answered (or given up) in this pass, not yet handed to a write
    int answered = 0;
    bool wroteEarly = false; // some lines went to the database before the pass's end
};

// The fewest answered lines that go to the database while a pass's requests are out; the rest of
// a pass goes with its end. A commit writes out every page it touched, and the analysis rows
// touch pages all over their indexes: writes as small as an idle worker allowed (often under 20
// lines) cost the worker a third more time per line than writes of whole passes.
constexpr int kSmallestWrite = 200;

// Analysis rows can always be made again: a line whose rows and mark a power cut takes away
// (they are in one transaction, never one without the other) is pending again and is analysed
// once more. So their commits do not wait for the disk (with the write-ahead log, synchronous
// NORMAL still keeps the file whole); on a busy disk a commit's wait took up to 160 ms and held
// up every write behind it. The connection's own setting comes back after each write, before any other
// statement runs.
class CommitWithoutDiskWait {
public:
    explicit CommitWithoutDiskWait(SqlConnection& db) : db_(db) {
        const Rows rows = db_.query("PRAGMA synchronous"_sql);
        before_ = rows.isEmpty() ? 2 : rows.first().value(QStringLiteral("synchronous")).toLongLong();
        db_.exec("PRAGMA synchronous = NORMAL"_sql);
    }
    ~CommitWithoutDiskWait() {
        try {
            db_.exec("PRAGMA synchronous = "_sql + Sql::integer(before_));
        } catch (...) {
        }
    }
    CommitWithoutDiskWait(const CommitWithoutDiskWait&) = delete;
    CommitWithoutDiskWait& operator=(const CommitWithoutDiskWait&) = delete;

private:
    SqlConnection& db_;
    qint64 before_ = 2;
};

// One transaction: the rows of the decoded groups, then the marks of their lines (a line's rows
// and its mark are always written together).
QFuture<void> enqueueWrite(QList<QFuture<EncodedRows>> decoded, QStringList marked, QString userId,
                           std::function<void()> hook) {
    auto write = [decoded = std::move(decoded), marked = std::move(marked), userId,
                  hook = std::move(hook)](SqlConnection& db) {
        if (hook) hook();
        // One prepared statement per group of rows: a statement per row made the write take
        // about as long as the pass's requests. The groups are decoded by now or nearly so.
        QList<EncodedRows> groups;
        for (const QFuture<EncodedRows>& group : decoded)
            groups << group.result();
        const CommitWithoutDiskWait noDiskWait(db);
        db.transaction([&] {
            for (const EncodedRows& rows : groups)
                if (rows.rowCount() > 0) db.executeBatch(analysisInsert(), rows);
            QList<QVariantList> marks;
            for (const QString& id : marked)
                marks << QVariantList{1, id, userId};
            if (!marks.isEmpty())
                db.executeBatch("UPDATE subtitle SET need_nlp_analysis = ? WHERE id = ? AND user_id = ?"_sql,
                                marks);
        });
    };
    return DatabaseHelper::instance().enqueue(write);
}

} // namespace

namespace {
QCoro::Task<void> waitQuietly(QFuture<void> future) {
    try {
        co_await future;
    } catch (...) {
    }
}

// The analysis rows' indexes take their entries all over the index (by word and function), so
// with SQLite's default page cache of 2 MB a write spilled pages in the middle of its
// transaction, wrote them again at its commit and read them back for the next rows (for 5,000
// lines: 20,000 page reads and 32,000 page writes; 4,800 and 17,700 with this cache). The job
// runs with a page cache of this size, and the connection gets its own size back after the job
// (the cache shrinks again).
constexpr qint64 kJobPageCacheKb = 32 * 1024;

// Gives the connection's page cache size (in SQLite's terms) before it widens it for the job.
qint64 widenPageCache(SqlConnection& db) {
    const Rows rows = db.query("PRAGMA cache_size"_sql);
    const qint64 before =
        rows.isEmpty() ? -2000 : rows.first().value(QStringLiteral("cache_size")).toLongLong();
    db.exec("PRAGMA cache_size = "_sql + Sql::integer(-kJobPageCacheKb));
    return before;
}

// Gives the page cache its size back when the job ends, however it ends; queued behind the
// job's last statement.
struct JobPageCache {
    std::optional<qint64> before;
    JobPageCache() = default;
    JobPageCache(const JobPageCache&) = delete;
    JobPageCache& operator=(const JobPageCache&) = delete;
    ~JobPageCache() {
        if (!before) return;
        try {
            DatabaseHelper::instance().enqueue([size = *before](SqlConnection& db) {
                db.exec("PRAGMA cache_size = "_sql + Sql::integer(size));
            });
        } catch (...) {
        }
    }
};
} // namespace

QCoro::Task<void> NlpService::finishWrites(BackstageJobPtr job, std::shared_ptr<PassPipeline> pipe,
                                           size_t keep) {
    // A write that has ended is looked at at once, so that its failure ends the job early.
    while (!pipe->writes.empty() && (pipe->writes.size() > keep || pipe->writes.front().isFinished())) {
        QFuture<void> future = pipe->writes.front();
        pipe->writes.pop_front();
        try {
            co_await future;
        } catch (const std::exception& e) {
            const QString message =
                QStringLiteral("AI神经网络正在进行字幕解析资源处理失败: ") + QString::fromUtf8(e.what());
            job->emitJobChange(BackstageJobStatus::failed, message);
            throw;
        }
    }
}

QCoro::Task<NlpService::PassOutcome> NlpService::runPass(BackstageJobPtr job, AnalysisPassLines pass,
                                                         QString userId, std::shared_ptr<PassPipeline> pipe) {
    const QList<GetUnAnalyzedSubtitleDto>& lines = pass.lines;
    co_await startService(runtimeFolder_);
    const double done = pass.total > 0 ? double(pass.total - pass.waiting) / double(pass.total) * 100.0 : 0.0;
    job->emitJobChange(BackstageJobStatus::running,
                       QStringLiteral("AI神经网络正在进行字幕解析:") +
                           QString::number(std::clamp(done, 0.0, 100.0), 'f', 2) + QLatin1Char('%'));
    QStringList inPass;
    for (const GetUnAnalyzedSubtitleDto& line : lines)
        inPass << line.id;
    auto readExcluding = [userId](QStringList excluding) {
        auto read = [userId, excluding](SqlConnection& db) {
            return SubtitleApi::readAnalysisPass(db, userId, excluding);
        };
        return DatabaseHelper::instance().enqueue(read);
    };
    // The first pass reads the next one's lines now; later passes find them read already.
    if (!pipe->next) pipe->next = readExcluding(inPass);

    auto batch = std::make_shared<PassBatch>();
    Semaphore semaphore(timings_.maxInFlight);
    logLine(QStringLiteral("开始并发分析 ") + QString::number(lines.size()) +
            QStringLiteral(" 个字幕（并发数: ") + QString::number(timings_.maxInFlight) +
            QStringLiteral("）..."));

    // Whether the next pass's lines are in: then the pass after it is read at once (not in the
    // last pass, whose next one has no lines), ahead of this pass's writes, which may start.
    auto readAheadQueued = [pipe, inPass, readExcluding] {
        if (pipe->afterNext) return true;
        if (!pipe->next || !pipe->next->isFinished()) return false;
        AnalysisPassLines next;
        try {
            next = pipe->next->result();
        } catch (...) {
            return false; // the pass's end says why
        }
        if (next.lines.isEmpty()) return true;
        QStringList excluding = inPass;
        for (const GetUnAnalyzedSubtitleDto& line : next.lines)
            excluding << line.id;
        pipe->afterNext = readExcluding(excluding);
        return true;
    };
    auto writeGroup = [batch, pipe, userId, hook = timings_.beforePassWrite] {
        batch->decodeWaiting();
        batch->wroteEarly = true;
        pipe->writes.push_back(
            enqueueWrite(std::exchange(batch->decoded, {}), std::exchange(batch->marked, {}), userId, hook));
    };
    // The lines answered so far go to the database when the worker is done with the write
    // before and kSmallestWrite lines are waiting: the writes grow while the database is the
    // slower side.
    auto writeWhenIdle = [batch, pipe, readAheadQueued, writeGroup] {
        if (!readAheadQueued() || batch->marked.size() < kSmallestWrite) return;
        if (pipe->writes.empty() || pipe->writes.back().isFinished()) writeGroup();
    };
    // An unanswered line counts against itself only while the service is still there; a
    // service that went away is restarted by the next pass or tick instead.
    auto handle = [this, batch, writeWhenIdle](const GetUnAnalyzedSubtitleDto& line, const QString& owner,
                                               LineReply& reply, bool serviceAlive) {
        if (reply.status != 0) {
            ++batch->answered;
            batch->marked << line.id;
            strikes_.remove(line.id);
            // Any other status marks the line without rows.
            if (reply.status == 200)
                batch->answers << AnswerToDecode{line.id, owner, std::move(reply.body), reply.contentType,
                                                 Clock::instance().nowMicros()};
            if (batch->answers.size() >= kDecodeGroup) batch->decodeWaiting();
            writeWhenIdle();
            return;
        }
        logLine(QStringLiteral("分析字幕失败 (subtitleId=") + line.id + QStringLiteral("): ") + reply.error);
        if (!serviceAlive) return;
        const int strikes = ++strikes_[line.id];
        if (strikes >= timings_.strikesBeforeGivingUp) {
            // A line the service never answers is not sent for ever: it is marked without rows.
            logLine(QStringLiteral("字幕多次无应答，标记为已解析 (subtitleId=") + line.id + QLatin1Char(')'));
            batch->marked << line.id;
            strikes_.remove(line.id);
        }
    };
    auto attempt = [this, handle](GetUnAnalyzedSubtitleDto line, QString owner) -> QCoro::Task<bool> {
        LineReply reply = co_await fetchLine(line.english);
        bool alive = true;
        if (reply.status == 0) {
            const int health = co_await healthStatus();
            alive = health != 0;
        }
        const bool answered = reply.status != 0;
        handle(line, owner, reply, alive);
        co_return answered;
    };

    // Lines that went unanswered before are sent one at a time after the others, and only while
    // the service is alive, so one line that breaks the service takes no other line with it.
    QList<GetUnAnalyzedSubtitleDto> fresh;
    QList<GetUnAnalyzedSubtitleDto> suspects;
    for (const GetUnAnalyzedSubtitleDto& line : lines)
        (strikes_.contains(line.id) ? suspects : fresh) << line;

    std::vector<QCoro::Task<void>> tasks;
    for (const GetUnAnalyzedSubtitleDto& line : fresh) {
        const QString owner = line.is3000Word == 1 ? QStringLiteral("3000") : userId;
        auto one = [attempt, line, owner]() -> QCoro::Task<void> { co_await attempt(line, owner); };
        tasks.push_back(semaphore.run(one));
    }
    for (auto& task : tasks)
        co_await std::move(task);
    for (const GetUnAnalyzedSubtitleDto& line : suspects) {
        if (!started_) break;
        const QString owner = line.is3000Word == 1 ? QStringLiteral("3000") : userId;
        const bool answered = co_await attempt(line, owner);
        if (!answered) break; // the rest wait for a service that answers
    }

    logLine(QStringLiteral("所有分析任务完成，开始提交数据库..."));
    PassOutcome outcome;
    outcome.progressed = batch->answered > 0 || !batch->marked.isEmpty() || batch->wroteEarly;
    // The next pass's lines were read before this pass's writes; the pass after that was read
    // during this pass as soon as they were in, or is read now, ahead of this pass's last write.
    QFuture<AnalysisPassLines> next = *pipe->next;
    outcome.next = co_await next;
    readAheadQueued();
    pipe->next = std::exchange(pipe->afterNext, std::nullopt);
    // Writes run in order; a write of this pass and the last one of the pass before may still
    // be waiting, and the pass after next need not wait for them.
    co_await finishWrites(job, pipe, 2);
    batch->decodeWaiting();
    if (!batch->marked.isEmpty() || !batch->decoded.isEmpty()) writeGroup();
    co_return outcome;
}

QCoro::Task<void> NlpService::analyzeSubtitle(BackstageJobPtr job, QString runtimeFolder) {
    Q_UNUSED(runtimeFolder);
    auto pipe = std::make_shared<PassPipeline>();
    JobPageCache pageCache;
    std::exception_ptr failure;
    try {
        co_await DatabaseHelper::instance().database();
        pageCache.before = co_await DatabaseHelper::instance().run(widenPageCache);
        const QString userId = co_await PrefsManager::getUserId();
        auto readAll = [userId](SqlConnection& db) { return SubtitleApi::readAnalysisPass(db, userId, {}); };
        AnalysisPassLines pass = co_await DatabaseHelper::instance().run(readAll);
        for (;;) {
            if (pass.lines.isEmpty()) {
                // Nothing beside lines whose answers are still out or being written: once they
                // are in, look once more.
                co_await finishWrites(job, pipe);
                pipe->next.reset();
                pass = co_await DatabaseHelper::instance().run(readAll);
            }
            if (pass.lines.isEmpty()) {
                job->emitJobChange(BackstageJobStatus::success,
                                   QStringLiteral("AI神经网络正在进行字幕解析完成"));
                if (started_) stopService();
                silentTicks_ = 0;
                co_return;
            }
            PassOutcome outcome = co_await runPass(job, std::move(pass), userId, pipe);
            if (!outcome.progressed) {
                co_await finishWrites(job, pipe);
                // No line got an answer: the service is ended so the next tick starts a fresh one.
                killProcessGroup();
                started_ = false;
                job->emitJobChange(BackstageJobStatus::failed,
                                   QStringLiteral("AI神经网络解析服务无响应，稍后重试"));
                if (++silentTicks_ >= timings_.silentTicksBeforeStopping)
                    stopForRun(QStringLiteral("分析服务连续 ") + QString::number(silentTicks_) +
                               QStringLiteral(" 次无应答"));
                co_return;
            }
            silentTicks_ = 0;
            pass = std::move(outcome.next);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A pass that fails leaves no read or write running behind the job.
    for (std::optional<QFuture<AnalysisPassLines>>* read : {&pipe->next, &pipe->afterNext})
        if (*read) {
            QFuture<AnalysisPassLines> next = **read;
            read->reset();
            co_await waitQuietly(QFuture<void>(next));
        }
    while (!pipe->writes.empty()) {
        QFuture<void> write = pipe->writes.front();
        pipe->writes.pop_front();
        co_await waitQuietly(write);
    }
    std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- the tick

QCoro::Task<void> NlpService::start() {
    co_await instance().tick();
}

QCoro::Task<void> NlpService::tick() {
    if (stoppedForRun_) co_return;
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
        job->task = [this, weak, folder]() -> QCoro::Task<void> {
            if (BackstageJobPtr j = weak.lock()) co_await analyzeSubtitle(j, folder);
        };
        runtimeFolder_ = folder;
        co_await job->task();
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        if (job && (job->status == BackstageJobStatus::pending || job->status == BackstageJobStatus::running))
            job->emitJobChange(BackstageJobStatus::failed, QStringLiteral("AI神经网络解析失败: ") + message);
        stopForRun(Log::redact(message));
    }
}

} // namespace orvan
